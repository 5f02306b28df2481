#include "ui/mainwindow/mainwindow.h"

#include "core/log.h"
#include "core/settingskeys.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "ui/media/mediapreviewglwidget.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QScopedValueRollback>
#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QTabBar>

// The window's close, the way out of the program; the application-wide event
// filter (the window watches every object of the program) and the suspension
// of the window's updates.

namespace {

// How long a suspension keeps the window from repainting.
const int kUpdateSuspensionMs = 100;

} // namespace

void MainWindow::closeEvent(QCloseEvent *event)
{
    bool agreed = false;
    {
        const QScopedValueRollback<bool> asking(m_askingToClose, true);
        agreed = okToContinue();
    }
    if (!agreed) {
        event->ignore();
        return;
    }
    writeSettings();
    m_quitting = true;
    event->accept();
    QCoreApplication::quit();
}

void MainWindow::requestQuit()
{
    if (!m_askingToClose) {
        close();
        return;
    }
    // Asked again while the question waits: nobody is there to answer it.
    // Leaving every event loop closes the question too (unanswered, so
    // nothing is saved) and the program ends as after a close.
    qLogMsg() << "Quit requested again while asking to save: ending without saving the project";
    writeSettings();
    m_quitting = true;
    QCoreApplication::exit(0);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
        // A live resize repaints nothing until it has rested.
        if (watched == this && isVisible())
            disableUpdatesTemporarly();
        break;
    case QEvent::ToolTip:
        // The program shows no tool tips.
        return true;
    case QEvent::Wheel:
        // Tab bars do not change tab under the wheel.
        if (qobject_cast<QTabBar *>(watched))
            return true;
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const bool pressed = event->type() == QEvent::KeyPress;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_S) {
            // Snapping while S is held, when it is not on anyway.
            if (m_snapAction && !m_snapAction->isChecked()) {
                if (m_positionScene)
                    m_positionScene->setSnapping(pressed);
                if (m_uvScene)
                    m_uvScene->setSnapping(pressed);
            }
        } else if (key == Qt::Key_Control) {
            // With logging off, "Enable Log" shows in the Tools menu only
            // while the key is down.
            QSettings settings;
            if (m_enableLogAction && m_disableLogAction && !readSetting(settings, SettingsKeys::LogEnabled)) {
                m_enableLogAction->setVisible(pressed);
                m_disableLogAction->setVisible(false);
            }
        } else if (key == Qt::Key_R) {
            // The stage scene hears R whichever widget has the focus.
            if (m_positionScene && watched != m_positionScene)
                static_cast<QObject *>(m_positionScene)->event(event);
        }
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::enterEvent(QEvent *event)
{
    // The pointer came in: show the cursor the window asks for once the
    // entering is over.
    QTimer::singleShot(1, this, &MainWindow::forceMouseCursorUpdate);
    QMainWindow::enterEvent(event);
}

void MainWindow::disableUpdatesTemporarly()
{
    // The preview shows only its ground until the suspension ends.
    if (m_mediaPreview && m_mediaPreview->isVisible()) {
        m_mediaPreview->setUpdatesSuspended(true);
        m_mediaPreview->updateGL();
    }
    setUpdatesEnabled(false);
    QTimer::singleShot(kUpdateSuspensionMs, Qt::PreciseTimer, this, &MainWindow::reEnableUpdates);
    ++m_updatesDisabledCount;
}

void MainWindow::reEnableUpdates()
{
    // A call without a suspension running is ignored: counting it would keep
    // the next suspension from ever ending.
    if (m_updatesDisabledCount <= 0)
        return;
    if (--m_updatesDisabledCount != 0)
        return;
    if (m_mediaPreview)
        m_mediaPreview->setUpdatesSuspended(false);
    setUpdatesEnabled(true);
    repaint();
}

void MainWindow::forceMouseCursorUpdate()
{
    const QCursor current = cursor();
    unsetCursor();
    setCursor(current);
}
