#include "editor/displaylinkhandle.h"

DisplayLinkHandle::DisplayLinkHandle(DisplayLink::OutputCallback callback, GraphicsView *view)
    : callback(callback), view(view)
{
}

DisplayLinkHandle::~DisplayLinkHandle()
{
    release();
}

void DisplayLinkHandle::release()
{
    if (!link)
        return;
    // Joins the link's thread: no callback runs once this returns.
    if (link->isRunning())
        link->stop();
    link.reset();
}
