#pragma once

class GraphicsView;

// What the views need of the window that drives them: the blanks of their
// display links go to it, and it says whether its updates are suspended and
// whether the program is quitting. The main window installs itself; without a
// host blanks are dropped, updates count as enabled and closes are allowed.
class GraphicsViewHost
{
public:
    virtual ~GraphicsViewHost();

    // Called on the view's display-link thread, once per refresh.
    virtual void onVBL(GraphicsView *view) = 0;
    // Main thread.
    virtual bool viewUpdatesEnabled() const = 0;
    virtual bool quitting() const = 0;

    // Installs a host (not owned); null removes it. Any thread may read it.
    static void install(GraphicsViewHost *host);
    static GraphicsViewHost *current();
};
