#pragma once

#include "platform/displaylink/displaylink.h"

#include <memory>

class GraphicsView;

// The display link of one view, created at the view's first paint and owned
// by the view. The link's thread calls callback with the view as context once
// per refresh of the view's screen; the callback only reports the blank to
// the main window.
struct DisplayLinkHandle {
    DisplayLinkHandle(DisplayLink::OutputCallback callback, GraphicsView *view);
    ~DisplayLinkHandle();
    DisplayLinkHandle(const DisplayLinkHandle &) = delete;
    DisplayLinkHandle &operator=(const DisplayLinkHandle &) = delete;

    // Stops the link (joining its thread) and releases it; nothing without one.
    void release();

    DisplayLink::OutputCallback callback;
    GraphicsView *view;
    std::unique_ptr<DisplayLink> link;
};
