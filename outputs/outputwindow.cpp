#include "outputs/outputwindow.h"

#include "core/dialogs.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtWidgets/QFrame>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QShortcut>
#include <QtWidgets/QVBoxLayout>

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

QFrame *createFullScreenWindow(QWidget *parent)
{
    // No Qt::WA_PaintOnScreen: on X11 it leaves every widget of the window that
    // paints with QPainter (the frame, the view's own frame) without a paint
    // engine. The view's OpenGL viewport draws straight to the screen anyway.
    auto *window = new QFrame(parent, Qt::Window | Qt::FramelessWindowHint | Qt::MaximizeUsingFullscreenGeometryHint);
    window->setCursor(Qt::BlankCursor);
    addViewLayout(window);
    addEscapeKey(window);
    return window;
}

QFrame *createDesktopWindow(const QString &title)
{
    auto *window = new QFrame(nullptr,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint
            | Qt::WindowCloseButtonHint);
    window->setWindowTitle(title);
    addViewLayout(window);
    addEscapeKey(window);
    return window;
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
