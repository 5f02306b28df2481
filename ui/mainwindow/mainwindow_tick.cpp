// The render tick of MainWindow: vertical blanks of the views turn into frames.
#include "ui/mainwindow/mainwindow.h"

#include "core/applicationservices.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/installable.h"
#include "core/log.h"
#include "editor/glwidget.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "media/library/visualdisplayer.h"
#include "scripting/scriptdialog.h"
#include "ui/media/mediapreviewglwidget.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <GL/gl.h>

#include <cstdlib>
#include <exception>

namespace {

// Outputs that blanked this recently set the pace; the editor views wait.
const qint64 kOutputPaceUs = 100000;
// With nothing changing the controls and the fixtures still run this often.
const qint64 kQuietPeriodUs = 100000;

bool isRecent(qint64 stamp, qint64 now, qint64 period)
{
    // A clock that stepped backwards counts as elapsed time.
    return stamp != MainWindow::kInvalidTime && std::llabs(now - stamp) < period;
}

} // namespace

void MainWindow::onVBL(GraphicsView *view)
{
    // The display-link thread: atomics only. The view pointers compared here
    // are set before any link starts and cleared only after every link joined.
    if (!view || !view->isVisibleForDisplayLink())
        return;
    if (view == m_uvView || view == m_previewView) {
        m_editorVblPending.store(1, std::memory_order_release);
    } else {
        m_outputVblPending.store(1, std::memory_order_release);
        m_lastOutputVblTime.store(Clock::current().microseconds(), std::memory_order_release);
    }
}

void MainWindow::onVisualUpdated()
{
    m_visualUpdated = true;
}

void MainWindow::onRepaintRequest()
{
    m_repaintRequested = true;
}

void MainWindow::refreshIfNeeded()
{
    try {
        tick();
    } catch (const std::exception &e) {
        qLogMsg() << "Exception in the render tick:" << e.what();
    } catch (...) {
        qLogMsg() << "Exception in the render tick";
    }
}

void MainWindow::tick()
{
    // Pacing: output blanks drive the frame rate; an editor blank draws only
    // while the outputs are quiet; with no blank at all, a frame is drawn only
    // when no visible editor view has a link to wait for.
    const qint64 start = Clock::current().microseconds();
    if (!m_outputVblPending.load(std::memory_order_acquire)) {
        if (isRecent(m_lastOutputVblTime.load(std::memory_order_acquire), start, kOutputPaceUs))
            return;
        if (!m_editorVblPending.load(std::memory_order_acquire)
            && ((m_previewView && m_previewView->isVisible()) || (m_uvView && m_uvView->isVisible())))
            return;
    }

    finishGlAndMakeSharedContextCurrent();

    const boost::posix_time::ptime frameTime = KVVisualDisplayer::frameTimeNow();
    if (m_mediaPreview)
        m_mediaPreview->refresh(frameTime);
    m_uvScene->triggerVisuals(frameTime);
    m_positionScene->triggerVisuals(frameTime);

    // A pulse with nothing new runs the controls and the fixtures' sampling
    // but draws no view: every view would only show its last frame again.
    // What the controls change asks for a repaint through the scenes and is
    // drawn at the next blank.
    const bool somethingNew = m_visualUpdated || m_repaintRequested || anyLineAnimationRunning()
        || m_lastRefreshTime == kInvalidTime;
    const bool editorsDue = m_editorVblPending.load(std::memory_order_acquire) && viewUpdatesEnabled();
    const bool pulseOnly = !somethingNew && !(m_editorRepaintOwed && editorsDue);
    if (pulseOnly && std::llabs(Clock::current().microseconds() - m_lastRefreshTime) <= kQuietPeriodUs)
        return;

    {
        // What the controls and the script start must not open a box: the
        // frame would wait for it, and this timer stays blocked meanwhile.
        const Dialogs::NobodyToAsk nobody;
        // The control input of this frame reaches the project before it is drawn.
        if (ApplicationServices *application = CFInstallable<ApplicationServices>::installed())
            application->beforeSceneRendering();
        // The script's frame callables see this frame's control input.
        if (m_scriptDialog)
            m_scriptDialog->emitLoop();
    }

    m_repaintRequested = false;
    if (m_visualUpdated) {
        glFinish();
        m_visualUpdated = false;
    }
    m_frameDrawn = true;

    m_fixtureRenderView->drawFixtures();

    std::vector<GraphicsView *> views;
    if (somethingNew)
        views = m_outputViews;
    if (!pulseOnly && editorsDue) {
        views.push_back(m_previewView);
        views.push_back(m_uvView);
        m_editorRepaintOwed = false;
    } else if (somethingNew) {
        // Drawn on an output blank alone: what was asked for (a surface just
        // added) must still reach the editor views at their next blank.
        m_editorRepaintOwed = true;
    }
    for (GraphicsView *view : views) {
        QWidget *viewport = view->viewport();
        if (!viewport->isVisible())
            continue;
        view->setShouldPaint(true);
        // An output window the window system has not mapped yet is painted
        // all the same.
        if (!view->testAttribute(Qt::WA_Mapped))
            viewport->setAttribute(Qt::WA_Mapped);
        viewport->repaint();
    }

    m_outputVblPending.store(0, std::memory_order_release);
    m_editorVblPending.store(0, std::memory_order_release);

    // Drawn only when it has something new and its own display link ticked
    // since its last frame.
    if (m_mediaPreview && m_mediaPreview->isVisible() && m_mediaPreview->needsFrame())
        m_mediaPreview->updateGL();

    m_lastRefreshTime = Clock::current().microseconds();
}

void MainWindow::finishGlAndMakeSharedContextCurrent()
{
    // The GL work of a frame is finished at the start of the next one, per
    // context, rather than stalling the frame that issued it.
    if (m_frameDrawn) {
        auto finish = [](GraphicsView *view) {
            if (auto *glWidget = qobject_cast<QGLWidget *>(view->viewport())) {
                glWidget->makeCurrent();
                glFinish();
            }
        };
        for (GraphicsView *view : m_outputViews)
            finish(view);
        for (GraphicsView *view : {m_previewView, m_uvView})
            if (view && view->isVisible())
                finish(view);
        m_frameDrawn = false;
    }
    if (m_sharedGLWidget)
        m_sharedGLWidget->makeCurrent();
}
