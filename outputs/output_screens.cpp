// Display assignment and output windows of Output.
#include "outputs/output.h"

#include "core/log.h"
#include "outputs/devicetree.h"
#include "outputs/outputwindow.h"

#include <QtCore/QScopedValueRollback>
#include <QtCore/QTimer>
#include <QtCore/QVector>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QLayout>

#include <algorithm>
#include <cmath>

namespace {

// The picture an output on the None screen shows when it was not placed by hand.
const QRect kDesktopPicture(QPoint(0, 0), QPoint(1023, 767));

const int kResizeDelayMs = 200;

// The most pixels a side of a desktop window may have: a few times the
// largest screen. The window system would give a larger window a backing
// store of gigabytes, which it fails to make or to show.
int desktopSideLimit()
{
    int largest = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QSizeF size = QSizeF(screen->geometry().size()) * screen->devicePixelRatio();
        largest = std::max({largest, qRound(size.width()), qRound(size.height())});
    }
    const int kNoScreen = 4096;
    return 4 * (largest > 0 ? largest : kNoScreen);
}

// A window side in pixels, rounded as qRound does, from 0 up to the limit;
// NaN gives 0.
int pixelSide(double value, int limit)
{
    if (std::isnan(value))
        return 0;
    return qRound(std::clamp(value, 0.0, double(limit)));
}

// The virtual desktop (the X screen) of each of Qt's screens, numbered as the
// device tree numbers them: in order of first appearance.
QVector<int> desktopNumbers(const QList<QScreen *> &screens)
{
    QVector<int> numbers;
    QList<QScreen *> leaders;
    for (QScreen *screen : screens) {
        int desktop = -1;
        for (int i = 0; i < leaders.size() && desktop < 0; ++i)
            if (leaders.at(i)->virtualSiblings().contains(screen))
                desktop = i;
        if (desktop < 0) {
            desktop = leaders.size();
            leaders.append(screen);
        }
        numbers.append(desktop);
    }
    return numbers;
}

// Qt's screen of a display of the device tree: the one of its X screen with
// its connector's name. Null when Qt has none such (a display list of the
// tests' own).
QScreen *screenOfDisplay(const OutputDisplay *display)
{
    if (!display)
        return nullptr;
    const QList<QScreen *> screens = QGuiApplication::screens();
    const QVector<int> desktops = desktopNumbers(screens);
    for (int i = 0; i < screens.size(); ++i)
        if (desktops.at(i) == display->xScreen() && screens.at(i)->name() == display->connector())
            return screens.at(i);
    return nullptr;
}

// The screen of the main window's desktop that holds the point (desktop
// coordinates), where the desktop windows go; the main window's own when
// none does.
QScreen *desktopScreenAt(const QPoint &point)
{
    const OutputWindowHost *host = OutputWindowHost::current();
    const QWidget *mainWindow = host ? host->mainWindow() : nullptr;
    QScreen *home = mainWindow ? mainWindow->screen() : QGuiApplication::primaryScreen();
    if (!home)
        return nullptr;
    const QList<QScreen *> siblings = home->virtualSiblings();
    for (QScreen *screen : siblings)
        if (screen->geometry().contains(point))
            return screen;
    return home;
}

// A size in pixels of the screen the window is on as the window's size (in
// Qt's device-independent pixels).
QSize independentSize(const QSize &pixels, const QWidget *window)
{
    const QScreen *screen = window->screen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    return QSize(qRound(pixels.width() / ratio), qRound(pixels.height() / ratio));
}

// Without a main window nothing is previewed: the queries answer with the
// outputs' displays.
bool outputPreview()
{
    const OutputWindowHost *host = OutputWindowHost::current();
    return host && host->outputPreview();
}

} // namespace

QGraphicsView *Output::view() const
{
    return m_view;
}

QFrame *Output::desktopWindow() const
{
    return m_desktopWindow;
}

QFrame *Output::fullScreenWindow() const
{
    return m_fullScreenWindow;
}

// Pairing -------------------------------------------------------------------------

void Output::logAssignment(const OutputScreen *entry) const
{
    const QRect &g = m_geometry;
    if (entry) {
        const QRect &e = entry->geometry();
        qLogMsg() << "Assign screen (" << entry->screenName() << "-" << e.left() << "," << e.top() << "-" << e.width()
                  << "x" << e.height() << ") to output (" << m_screenName << " - " << g.left() << "," << g.top() << "-"
                  << g.width() << "x" << g.height() << ")";
    } else {
        qLogMsg() << "Unassign screen to output (" << m_screenName << "-" << g.left() << "," << g.top() << "-"
                  << g.width() << "x" << g.height() << ")";
    }
}

bool Output::pair(OutputScreen *entry)
{
    QPointer<Output> self(this);
    OutputScreen *old = m_screen;
    m_screen = entry;
    const quint64 changes = ++m_displayChanges;
    if (old)
        old->detach(this);
    // A real screen that showed another output takes itself from it. That
    // output shows its window again, which may run a nested event loop.
    if (entry)
        entry->attach(this);
    return self && m_displayChanges == changes;
}

void Output::assignScreen(OutputScreen *entry)
{
    if (entry == m_screen)
        return;
    logAssignment(entry);
    // Whatever changed this output meanwhile has also shown it.
    if (!pair(entry))
        return;
    QPointer<Output> self(this);
    if (m_active)
        showWindow();
    if (!self)
        return;
    updateBackgroundPixmap();
    updateMaskPixmap();
}

void Output::setScreen(int type, const QRect &geometry, const QString &screenName, OutputScreen *entry)
{
    m_screenName = screenName;
    m_screenType = type;
    m_geometry = geometry;
    // The pairing is completed here, silently, so that it holds whatever the
    // caller does next; telling the entry afterwards changes nothing.
    if (entry != m_screen && !pair(entry))
        return;
    QPointer<Output> self(this);
    if (m_active)
        showWindow();
    if (!self)
        return;
    updateBackgroundPixmap();
    updateMaskPixmap();
}

void Output::releaseDisplay()
{
    deleteView();
    if (m_screen) {
        logAssignment(nullptr);
        OutputScreen *old = m_screen;
        m_screen = nullptr;
        old->detach(this);
    }
}

// View and windows ---------------------------------------------------------------

void Output::updateView()
{
    if (m_active) {
        createView();
        showWindow();
    } else {
        deleteView();
    }
}

void Output::createView()
{
    if (m_view)
        return;
    OutputWindowHost *host = OutputWindowHost::current();
    if (!host)
        return;
    m_view = host->createOutputView(this);
    ++m_displayChanges;
}

void Output::deleteView()
{
    if (m_view) {
        QGraphicsView *view = m_view;
        m_view = nullptr;
        ++m_displayChanges;
        if (OutputWindowHost *host = OutputWindowHost::current())
            host->deleteOutputView(view);
        else
            delete view;
    }
    delete m_desktopWindow.data();
    delete m_fullScreenWindow.data();
}

void Output::showWindow()
{
    if (!m_view)
        return;
    // Supersedes a full-screen show waiting on its notice.
    ++m_displayChanges;
    const bool preview = outputPreview();
    if (!preview && !isHandSetDesktop() && m_screen) {
        if (m_screen->type() != OutputScreen::NoneScreen) {
            showFullScreen();
            return;
        }
    } else if (!preview && !isHandSetDesktop()) {
        hideWindows();
        return;
    }
    showDesktopWindow();
}

void Output::hideWindows()
{
    if (m_fullScreenWindow) {
        m_fullScreenWindow->showNormal();
        m_fullScreenWindow->hide();
    }
    if (m_desktopWindow)
        m_desktopWindow->hide();
}

void Output::showFullScreen()
{
    OutputWindowHost *host = OutputWindowHost::current();
    const QRect r = m_screen->geometry();
    const bool onMainDisplay = m_screen->type() & OutputScreen::MainDisplay;
    QScreen *target = screenOfDisplay(m_screen->display());

    if (m_desktopWindow)
        m_desktopWindow->hide();
    const bool wasShown = m_fullScreenWindow && m_fullScreenWindow->isVisible();
    // The window goes to the display's screen before it takes the display's
    // rectangle: Qt keeps a window on the screen it was on until the window
    // system reports it elsewhere, and sizes it and the view's pixels by that
    // screen's scale. A window of another X screen cannot move there at all
    // and gives way to a new one.
    if (m_fullScreenWindow && !putOnScreen(m_fullScreenWindow, target)) {
        QFrame *old = m_fullScreenWindow;
        if (m_view->parentWidget() == old)
            m_view->setParent(nullptr);
        delete old;
    }
    if (!m_fullScreenWindow)
        m_fullScreenWindow = createFullScreenWindow(host ? host->mainWindow() : nullptr, target, this,
            [this](QFrame *window) { replaceLostWindow(window); });
    qLogMsg() << "Full screen using " << r.left() << r.top() << "-" << r.width() << "x" << r.height();

    if (onMainDisplay && !m_replacingWindow && !wasShown && host && host->fullScreenNoticeEnabled()) {
        QPointer<Output> self(this);
        const quint64 changes = m_displayChanges;
        showFullScreenNotice();
        // The notice ran an event loop: a display change or an edit may have
        // moved, hidden or deleted the output meanwhile, and shown it again.
        if (!self || m_displayChanges != changes || !m_view || !m_fullScreenWindow)
            return;
        host = OutputWindowHost::current();
    }

    if (host)
        host->setKeepAspect(m_view, false, 0, 0);
    m_view->setGeometry(r);
    m_view->setFixedSize(r.size());
    m_fullScreenWindow->setGeometry(r);
    m_fullScreenWindow->setFixedSize(r.size());
    addViewToWindow(m_fullScreenWindow, m_view);
    m_fullScreenWindow->show();
    if (onMainDisplay) {
        m_fullScreenWindow->activateWindow();
        m_fullScreenWindow->setFocus(Qt::OtherFocusReason);
    }
}

QSize Output::desktopPixelSize() const
{
    const OutputWindowHost *host = OutputWindowHost::current();
    if (!host || !m_view)
        return QSize();
    // The products in single precision, as the stage sizes them.
    const QSizeF stage(float(m_stageSize.width() * m_scale), float(m_stageSize.height() * m_scale));
    const QSizeF pixels = host->mapSizeFromNormalized(m_view, stage);
    const int limit = desktopSideLimit();
    const QSize size(pixelSide(pixels.width(), limit), pixelSide(pixels.height(), limit));
    if (!(pixels.width() <= limit && pixels.height() <= limit)) {
        qLogMsg() << "Output" << m_name << "desktop window of" << pixels.width() << "x" << pixels.height()
                  << "pixels held to" << size.width() << "x" << size.height();
    }
    return size;
}

void Output::showDesktopWindow()
{
    OutputWindowHost *host = OutputWindowHost::current();
    if (m_fullScreenWindow) {
        m_fullScreenWindow->showNormal();
        m_fullScreenWindow->hide();
    }
    // An output on the None screen that was not placed by hand starts at the
    // desktop's corner.
    const bool atSavedPlace = outputPreview() || isHandSetDesktop() || !m_screen;
    const QPoint topLeft = atSavedPlace ? m_dgeometry.topLeft() : QPoint(0, 0);
    // The window has the output's size in pixels of the screen it is shown
    // on, so it goes there first and is sized by that screen's scale.
    QScreen *screen = desktopScreenAt(topLeft);
    if (m_desktopWindow) {
        m_desktopWindow->hide();
        putOnScreen(m_desktopWindow, screen);
    } else {
        m_desktopWindow =
            createDesktopWindow(m_name, screen, this, [this](QFrame *window) { replaceLostWindow(window); });
    }

    const QSize size = desktopPixelSize();
    m_desktopWindow->setGeometry(QRect(topLeft, size));
    m_desktopWindow->setFixedSize(independentSize(size, m_desktopWindow));
    addViewToWindow(m_desktopWindow, m_view);
    {
        const QSignalBlocker blocker(m_desktopWindow.data());
        m_desktopWindow->show();
    }

    if (host)
        host->setKeepAspect(m_view, false, 0, 0);
    m_view->setGeometry(0, 0, m_desktopWindow->width(), m_desktopWindow->height());
    m_view->setFixedSize(m_desktopWindow->size());

    // The main window stays in front of the desktop windows.
    if (QWidget *mainWindow = host ? host->mainWindow() : nullptr) {
        mainWindow->activateWindow();
        mainWindow->raise();
    }
}

void Output::replaceLostWindow(QFrame *window)
{
    if (window != m_desktopWindow && window != m_fullScreenWindow)
        return;
    const bool showedView = m_view && m_view->parentWidget() == window;
    qLogMsg() << "Output" << m_name << "lost its window: another program destroyed it; a new one is made";
    // The view lives on in a new window, with everything set on it.
    if (showedView)
        m_view->setParent(nullptr);
    delete window;
    if (!showedView || !m_active)
        return;
    // The operator was told how to leave full screen when it was first shown.
    const QScopedValueRollback<bool> replacing(m_replacingWindow, true);
    showWindow();
}

void Output::scheduleDesktopWindowResize()
{
    if (m_desktopWindow && m_desktopWindow->isVisible())
        QTimer::singleShot(kResizeDelayMs, this, &Output::delayedUpdateDesktopWindowSize);
}

void Output::delayedUpdateDesktopWindowSize()
{
    if (!m_view || !m_desktopWindow || !m_desktopWindow->isVisible())
        return;
    // In pixels of the screen the window is on now (the operator may have
    // moved it to a display of another scale).
    const QSize size = independentSize(desktopPixelSize(), m_desktopWindow);
    if (m_desktopWindow->size() == size)
        return;
    m_desktopWindow->setFixedSize(size);
    m_view->setFixedSize(m_desktopWindow->size());
}

void Output::setDesktopWindowPosition(const QPoint &position)
{
    if (outputPreview() || m_screenType == 0)
        m_dgeometry.moveTopLeft(position);
}

void Output::setDesktopWindowSize(const QSize &size)
{
    if (outputPreview() || m_screenType == 0)
        m_dgeometry.setSize(size);
}

void Output::updateWindowTitle()
{
    if (m_desktopWindow)
        m_desktopWindow->setWindowTitle(m_name);
}

// Display queries -------------------------------------------------------------------

QRect Output::screenGeometry() const
{
    if (!outputPreview() && !isHandSetDesktop() && m_screen)
        return m_screen->type() != OutputScreen::NoneScreen ? m_screen->geometry() : kDesktopPicture;
    return m_dgeometry;
}

QSize Output::screenSize() const
{
    if (isHandSetDesktop())
        return m_dgeometry.size();
    if (!m_screen)
        return m_geometry.size();
    if (m_screen->type() != OutputScreen::NoneScreen)
        return m_screen->geometry().size();
    return kDesktopPicture.size();
}

QRect Output::matchingGeometry() const
{
    if (isHandSetDesktop())
        return m_dgeometry;
    if (!m_screen || m_screen->type() != OutputScreen::NoneScreen)
        return m_geometry;
    return kDesktopPicture;
}

QString Output::matchingScreenName() const
{
    return m_screenType != 0 ? m_screenName : QString();
}

QString Output::currentScreenName() const
{
    if (!m_screen || isHandSetDesktop())
        return QString();
    return m_screen->screenName();
}

bool Output::matchesScreen(OutputScreen *entry) const
{
    if (!entry)
        return false;
    return OutputScreen::sameScreen(entry->type(), entry->geometry(), entry->screenName(), m_screenType,
        screenGeometry(), currentScreenName());
}

bool Output::isOnDisplay() const
{
    if (isHandSetDesktop())
        return false;
    if (!m_screen)
        return true;
    return m_screen->type() != OutputScreen::NoneScreen;
}

bool Output::isOnMainDisplay() const
{
    return m_screen && (m_screen->type() & OutputScreen::MainDisplay);
}
