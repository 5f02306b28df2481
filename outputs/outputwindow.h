#pragma once

#include <functional>

class Output;
class QObject;
class QFrame;
class QGraphicsView;
class QScreen;
class QSizeF;
class QString;
class QWidget;

// What an output's windows need of the main window and of the stage views: the
// main window makes one view per active output and the output puts it into one
// of its two windows. The main window installs itself as the host; tests
// install a host of their own. Without a host no view is made, so nothing is
// shown, and nothing is previewed. Main thread only.
class OutputWindowHost
{
public:
    virtual ~OutputWindowHost();

    // A new view showing the output (named after it), not yet in a window.
    virtual QGraphicsView *createOutputView(Output *output) = 0;
    // Forgets and deletes a view made by createOutputView.
    virtual void deleteOutputView(QGraphicsView *view) = 0;
    // The parent of the full-screen windows, brought back to the front after a
    // desktop window is shown; may be null.
    virtual QWidget *mainWindow() const = 0;
    // While set, every output is shown in its desktop window.
    virtual bool outputPreview() const = 0;
    // Whether the full-screen notice may be shown.
    virtual bool fullScreenNoticeEnabled() const = 0;
    virtual void setKeepAspect(QGraphicsView *view, bool enabled, int width, int height) = 0;
    // A size in stage units as pixels of the view's stage scene.
    virtual QSizeF mapSizeFromNormalized(QGraphicsView *view, const QSizeF &size) const = 0;
    // Escape pressed in an output window: back to the desktop windows. A
    // full-screen window on the only display holds the keyboard, so the way
    // out has to be heard there.
    virtual void leaveFullScreen() {}

    // Installs a host (not owned); null removes it.
    static void install(OutputWindowHost *host);
    static OutputWindowHost *current();
};

// What an output's window reports when another X client destroyed its native
// window (or one inside it, such as the view's GL viewport): queued on the
// owner, with the window, which then shows nothing and holds no native window
// of its own; the owner makes a new one. Dropped when owner or window are gone.
using LostWindowHandler = std::function<void(QFrame *window)>;

// The output windows. A close request of the window system (a window
// manager's close box, WM_DELETE_WINDOW) is refused while the view the window
// holds refuses to close, that is while the program runs.
//
// Each is made on the screen given, so that its native window is created
// there: Qt would make it on the screen of its parent (the main window's) or
// the one its frame overlaps most, and with one X screen per graphics card
// or projector a native window never leaves the X screen it was made on. A
// null screen leaves the choice to Qt.
// The frameless window that covers a display; parent is the main window.
QFrame *createFullScreenWindow(QWidget *parent, QScreen *screen, QObject *owner, LostWindowHandler lost);
// The ordinary desktop window of an output, without parent.
QFrame *createDesktopWindow(const QString &title, QScreen *screen, QObject *owner, LostWindowHandler lost);

// Puts an output window on the screen before it is shown, so that it takes
// that screen's place and scale: true when it is there now or will be made
// there (a null screen asks nothing). A native window of another X screen
// (another virtual desktop) cannot move; the window has to be made anew on
// that screen.
bool putOnScreen(QWidget *window, QScreen *screen);
// Adds the view to the window's layout. Native windows cannot change X
// screens: when the view's are on another virtual desktop than the window,
// they are let go first, and the view makes them anew inside the window.
void addViewToWindow(QFrame *window, QWidget *view);

// Tells the operator how to leave full screen: a message box that closes itself
// after 5 seconds. It runs modally, with the application's timers and events
// going on meanwhile. With a dialog responder installed (tests) it goes to the
// responder instead.
void showFullScreenNotice();

// Whether the notice is up, its nested event loop running.
bool fullScreenNoticeShowing();
// Runs fn once the notice has closed and the call that showed it has returned
// to the event loop (queued on context's thread; dropped when context is gone).
// Without a notice up it is queued at once. Display changes wait for this, so
// that no screen is deleted under the feet of the code that showed the notice.
void afterFullScreenNotice(QObject *context, std::function<void()> fn);
