/*
 * Opens a second connection to the X server and uses it to find windows by name, query them,
 * destroy them or ask them to close. A lookup walks the live window tree afresh, so nothing but
 * the connection and the replaced error handler is kept between calls. The calls that act on a
 * window end with XSync, so the server has processed the request when they return.
 */
#include "tests/outputs/otherxclient.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <vector>

struct OtherXClient::Private {
    Display *display = nullptr;
    XErrorHandler previousHandler = nullptr;
};

namespace {

// Errors of this connection (a window gone between two requests) are answered
// in the calls' results, never by ending the test.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

std::vector<Window> children(Display *display, Window window)
{
    Window root = 0;
    Window parent = 0;
    Window *list = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    // A window without children yields a null list; a non-null one is Xlib's memory and is copied
    // before it is freed.
    if (XQueryTree(display, window, &root, &parent, &list, &count) != 0 && list) {
        result.assign(list, list + count);
        XFree(list);
    }
    return result;
}

bool named(Display *display, Window window, const QByteArray &name)
{
    char *text = nullptr;
    if (XFetchName(display, window, &text) == 0 || !text)
        return false;
    const bool same = name == text;
    XFree(text);
    return same;
}

bool holds(Display *display, Window window, const QByteArray &name)
{
    if (named(display, window, name))
        return true;
    for (Window child : children(display, window))
        if (holds(display, child, name))
            return true;
    return false;
}

} // namespace

OtherXClient::OtherXClient() : d(std::make_unique<Private>())
{
    // An Xlib error handler counts for the whole process, not for one connection, so the previous
    // one is kept for the destructor to put back.
    d->previousHandler = XSetErrorHandler(ignoreErrors);
    d->display = XOpenDisplay(nullptr);
}

OtherXClient::~OtherXClient()
{
    // Closed before the handler is restored, so errors still arriving during the close meet the
    // ignoring one.
    if (d->display)
        XCloseDisplay(d->display);
    XSetErrorHandler(d->previousHandler);
}

bool OtherXClient::connected() const
{
    return d->display != nullptr;
}

unsigned long OtherXClient::topLevelHolding(const QString &name)
{
    if (!d->display)
        return 0;
    const QByteArray text = name.toUtf8();
    for (Window window : children(d->display, DefaultRootWindow(d->display)))
        if (holds(d->display, window, text))
            return window;
    return 0;
}

bool OtherXClient::isViewable(unsigned long window)
{
    XWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    if (!d->display || XGetWindowAttributes(d->display, window, &attributes) == 0)
        return false;
    return attributes.map_state == IsViewable;
}

void OtherXClient::destroyWindow(unsigned long window)
{
    if (!d->display)
        return;
    XDestroyWindow(d->display, window);
    XSync(d->display, False);
}

void OtherXClient::sendDeleteWindow(unsigned long window)
{
    if (!d->display)
        return;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d->display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(d->display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever that client has selected.
    XSendEvent(d->display, window, False, NoEventMask, &event);
    XSync(d->display, False);
}
