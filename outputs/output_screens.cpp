// Display assignment and output windows of Output.
#include "outputs/output.h"

#include "core/log.h"
#include "outputs/devicetree.h"
#include "outputs/outputwindow.h"

#include <QtCore/QScopedValueRollback>
#include <QtCore/QTimer>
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

    if (m_desktopWindow)
        m_desktopWindow->hide();
    if (!m_fullScreenWindow)
        m_fullScreenWindow = createFullScreenWindow(host ? host->mainWindow() : nullptr, this,
            [this](QFrame *window) { replaceLostWindow(window); });
    qLogMsg() << "Full screen using " << r.left() << r.top() << "-" << r.width() << "x" << r.height();

    if (onMainDisplay && !m_replacingWindow && !m_fullScreenWindow->isVisible() && host
        && host->fullScreenNoticeEnabled()) {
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
    m_fullScreenWindow->layout()->addWidget(m_view);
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
    if (m_desktopWindow)
        m_desktopWindow->hide();
    else
        m_desktopWindow = createDesktopWindow(m_name, this, [this](QFrame *window) { replaceLostWindow(window); });

    const QSize size = desktopPixelSize();
    // An output on the None screen that was not placed by hand starts at the
    // desktop's corner.
    const bool atSavedPlace = outputPreview() || isHandSetDesktop() || !m_screen;
    const QPoint topLeft = atSavedPlace ? m_dgeometry.topLeft() : QPoint(0, 0);
    const qreal dpr = qApp->devicePixelRatio();
    m_desktopWindow->setGeometry(QRect(topLeft, size));
    m_desktopWindow->setFixedSize(qRound(size.width() / dpr), qRound(size.height() / dpr));
    m_desktopWindow->layout()->addWidget(m_view);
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
    const QSize size = desktopPixelSize();
    if (m_desktopWindow->size() == size)
        return;
    const qreal dpr = qApp->devicePixelRatio();
    m_desktopWindow->setFixedSize(qRound(size.width() / dpr), qRound(size.height() / dpr));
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
