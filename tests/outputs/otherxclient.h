#pragma once

// Another client of the test's X server, as a window manager or a tool such as
// xdotool would be: it finds the program's windows by name and acts on them
// through a display connection of its own. Xlib stays in its source file.
#include <QtCore/QRect>
#include <QtCore/QString>

#include <memory>

class OtherXClient
{
public:
    // Connects to $DISPLAY; connected() says whether that worked.
    OtherXClient();
    ~OtherXClient();
    OtherXClient(const OtherXClient &) = delete;
    OtherXClient &operator=(const OtherXClient &) = delete;

    bool connected() const;
    // The top-level window (a child of the root) that is the window named
    // `name` or holds it; 0 when there is none.
    unsigned long topLevelHolding(const QString &name);
    // Whether the window exists and is mapped with all its ancestors.
    bool isViewable(unsigned long window);
    // XDestroyWindow.
    void destroyWindow(unsigned long window);
    // What a window manager sends when its close box is clicked: a
    // ClientMessage WM_PROTOCOLS / WM_DELETE_WINDOW.
    void sendDeleteWindow(unsigned long window);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
