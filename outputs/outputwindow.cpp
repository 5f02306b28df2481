#include "outputs/outputwindow.h"

#include "core/dialogs.h"

#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QCursor>
#include <QtGui/QOpenGLContext>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QShortcut>
#include <QtWidgets/QVBoxLayout>

#include <xcb/xcb.h>

#include <algorithm>

namespace {

const int kNoticeDurationMs = 5000;

OutputWindowHost *g_host = nullptr;
int g_noticeDepth = 0;

struct Deferred {
    QPointer<QObject> context;
    std::function<void()> fn;
};

QList<Deferred> &deferredCalls()
{
    static QList<Deferred> calls;
    return calls;
}

void queue(QObject *context, const std::function<void()> &fn)
{
    QTimer::singleShot(0, context, fn);
}

void showNotice()
{
    const QString title = QCoreApplication::translate("Output", "Korvalite");
    // The full-screen shortcut is Ctrl+T (there is no command key here).
    const QString text = QCoreApplication::translate("Output",
        "You can use CTRL+T to exit the full screen mode.\nThis warning will close automatically in 5 seconds");
    // The dialog seam answers for the operator where one is installed, and an
    // unattended run must not wait even the five seconds.
    if (Dialogs::responder() || qEnvironmentVariableIntValue("KORVALITE_TESTING") != 0) {
        Dialogs::warning(nullptr, title, text, QMessageBox::NoButton);
        return;
    }
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, nullptr);
    QTimer::singleShot(kNoticeDurationMs, &box, &QDialog::accept);
    // The key the notice names works while it is up, whichever window has the
    // keyboard: the box is modal, so the main window's own shortcut is not
    // heard until it closes.
    auto *leave = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), &box);
    leave->setContext(Qt::ApplicationShortcut);
    QObject::connect(leave, &QShortcut::activated, &box, [&box] {
        box.accept();
        if (OutputWindowHost *host = OutputWindowHost::current())
            host->leaveFullScreen();
    });
    box.exec();
}

// Whether the window, or a native window inside it, is the X window `id`. Only
// windows that Qt holds a platform window for count: asking a QWindow without
// one for its id would make one.
bool holdsNativeWindow(QWindow *window, xcb_window_t id)
{
    if (!window || !window->handle())
        return false;
    if (window->winId() == id)
        return true;
    const QList<QWindow *> inside = window->findChildren<QWindow *>();
    return std::any_of(inside.begin(), inside.end(),
        [id](QWindow *child) { return child->handle() && child->winId() == id; });
}

// Lets go of a native window Qt holds and of those inside it. No context may
// stay bound to a drawable that is gone.
void destroyNativeWindow(QWindow *native)
{
    if (QOpenGLContext *current = QOpenGLContext::currentContext()) {
        const QList<QWindow *> inside = native->findChildren<QWindow *>();
        QSurface *surface = current->surface();
        if (surface == native || std::find(inside.begin(), inside.end(), surface) != inside.end())
            current->doneCurrent();
    }
    native->destroy();
}

// The outermost native windows Qt holds for the widget and the widgets inside
// it (the view's own and its GL viewport's).
void collectNativeWindows(QWidget *widget, QList<QWindow *> *natives)
{
    if (QWindow *native = widget->windowHandle()) {
        if (native->handle())
            natives->append(native);
        return;
    }
    const QList<QWidget *> children = widget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        if (!child->isWindow())
            collectNativeWindows(child, natives);
}

// Tells a window that has no parent yet the screen its native window is to
// be made on. The attribute makes Qt hold the window's QWindow without making
// the native window; on a window with a parent it would make every other
// child of the parent native as well, so it is set and cleared before the
// parent is.
void prepareOnScreen(QWidget *window, QScreen *screen)
{
    if (!screen)
        return;
    window->setAttribute(Qt::WA_NativeWindow, true);
    window->windowHandle()->setScreen(screen);
    window->setAttribute(Qt::WA_NativeWindow, false);
}

// The window of an output.
class OutputFrame : public QFrame
{
public:
    OutputFrame(QWidget *parent, Qt::WindowFlags flags, QObject *owner, LostWindowHandler lost);

    // The X server destroyed the window's native window or one inside it (the
    // X window of the view's GL viewport goes with it). Qt still holds their
    // ids and would go on drawing into them. Qt's platform windows are let go
    // at once (which hides the window, so no frame is drawn into it any
    // more), then the owner hears of it. The frames drawn between the
    // server's destroy and this notice are made harmless in
    // windowgeometry.cpp.
    void nativeWindowDestroyed()
    {
        destroyNativeWindow(windowHandle());
        QTimer::singleShot(0, m_owner, [window = QPointer<QFrame>(this), lost = m_lost] {
            if (window)
                lost(window);
        });
    }

protected:
    // The view the window holds decides: it refuses while the program runs,
    // and the window stays with it.
    void closeEvent(QCloseEvent *event) override
    {
        const QList<QWidget *> children = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget *child : children) {
            if (child->isWindow())
                continue;
            QCloseEvent request;
            QCoreApplication::sendEvent(child, &request);
            if (!request.isAccepted()) {
                event->ignore();
                return;
            }
        }
        QFrame::closeEvent(event);
    }

private:
    QObject *m_owner;
    LostWindowHandler m_lost;
};

// Hears the X server's DestroyNotify events (every X client may destroy any
// window) and tells the output window that still holds the destroyed window.
// Windows Qt destroys itself are no longer held by the time their event
// arrives. Installed with the first output window, for the process.
class DestroyedWindowFilter : public QAbstractNativeEventFilter
{
public:
    static void install()
    {
        static auto *filter = new DestroyedWindowFilter;
        // Installing again changes nothing.
        QCoreApplication::instance()->installNativeEventFilter(filter);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override
    {
        Q_UNUSED(result)
        if (eventType != "xcb_generic_event_t")
            return false;
        // The server's own notice only: one another client sends (the top bit
        // set) destroys nothing.
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (event->response_type != XCB_DESTROY_NOTIFY)
            return false;
        const xcb_window_t id = reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            auto *frame = dynamic_cast<OutputFrame *>(window);
            if (frame && holdsNativeWindow(frame->windowHandle(), id)) {
                frame->nativeWindowDestroyed();
                break;
            }
        }
        // Qt's own handling finds no window of its own for the id any more.
        return false;
    }
};

OutputFrame::OutputFrame(QWidget *parent, Qt::WindowFlags flags, QObject *owner, LostWindowHandler lost)
    : QFrame(parent, flags), m_owner(owner), m_lost(std::move(lost))
{
    DestroyedWindowFilter::install();
}

void addViewLayout(QFrame *window)
{
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// Escape in any output window leaves full screen; the desktop mode's own key
// reaches these windows as an application shortcut of the main window.
void addEscapeKey(QFrame *window)
{
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(escape, &QShortcut::activated, window, [] {
        if (OutputWindowHost *host = OutputWindowHost::current())
            host->leaveFullScreen();
    });
}

} // namespace

OutputWindowHost::~OutputWindowHost() = default;

void OutputWindowHost::install(OutputWindowHost *host)
{
    g_host = host;
}

OutputWindowHost *OutputWindowHost::current()
{
    return g_host;
}

QFrame *createFullScreenWindow(QWidget *parent, QScreen *screen, QObject *owner, LostWindowHandler lost)
{
    // No Qt::WA_PaintOnScreen: on X11 it leaves every widget of the window that
    // paints with QPainter (the frame, the view's own frame) without a paint
    // engine. The view's OpenGL viewport draws straight to the screen anyway.
    const Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::MaximizeUsingFullscreenGeometryHint;
    auto *window = new OutputFrame(nullptr, flags, owner, std::move(lost));
    prepareOnScreen(window, screen);
    if (parent)
        window->setParent(parent, flags);
    window->setCursor(Qt::BlankCursor);
    addViewLayout(window);
    addEscapeKey(window);
    return window;
}

QFrame *createDesktopWindow(const QString &title, QScreen *screen, QObject *owner, LostWindowHandler lost)
{
    auto *window = new OutputFrame(nullptr,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint
            | Qt::WindowCloseButtonHint,
        owner, std::move(lost));
    prepareOnScreen(window, screen);
    window->setWindowTitle(title);
    addViewLayout(window);
    addEscapeKey(window);
    return window;
}

bool putOnScreen(QWidget *window, QScreen *screen)
{
    if (!screen)
        return true;
    QWindow *native = window->windowHandle();
    if (!native)
        return window->screen() == screen;
    QScreen *current = native->screen();
    if (current == screen)
        return true;
    // Qt would destroy and make again a native window of another desktop,
    // with whatever it holds.
    if (native->handle() && current && !current->virtualSiblings().contains(screen))
        return false;
    // Within one desktop the native window stays; Qt takes the screen's
    // scale for it and for what it holds. Without a native window it is made
    // there.
    native->setScreen(screen);
    return native->screen() == screen;
}

void addViewToWindow(QFrame *window, QWidget *view)
{
    if (view->window() != window) {
        QList<QWindow *> natives;
        collectNativeWindows(view, &natives);
        QScreen *to = window->screen();
        for (QWindow *native : natives) {
            QScreen *from = native->screen();
            if (from && to && from != to && !from->virtualSiblings().contains(to))
                destroyNativeWindow(native);
        }
    }
    window->layout()->addWidget(view);
}

void showFullScreenNotice()
{
    ++g_noticeDepth;
    showNotice();
    if (--g_noticeDepth > 0)
        return;
    const QList<Deferred> calls = deferredCalls();
    deferredCalls().clear();
    for (const Deferred &call : calls)
        if (call.context)
            queue(call.context, call.fn);
}

bool fullScreenNoticeShowing()
{
    return g_noticeDepth > 0;
}

void afterFullScreenNotice(QObject *context, std::function<void()> fn)
{
    if (g_noticeDepth > 0)
        deferredCalls().append({context, std::move(fn)});
    else
        queue(context, fn);
}
