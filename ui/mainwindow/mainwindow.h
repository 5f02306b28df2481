#pragma once

#include "core/namedobject.h"
#include "editor/graphicsviewhost.h"
#include "outputs/outputwindow.h"
#include "ui/media/sharedglcontext.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMainWindow>

#include <atomic>
#include <vector>

class Document;
class GLWidget;
class GraphicsScene;
class GraphicsSceneUv;
class GraphicsView;
class QSplitter;

// The one top-level window: it owns the document, the two stage scenes, the
// UV, preview and fixture render views and the views of the output windows,
// and runs the render tick that draws them all. It is the host of the output
// windows. Main thread only, except onVBL(), which the display-link threads
// call.
class MainWindow : public QMainWindow,
                   public CFNamedObject,
                   public OutputWindowHost,
                   public GraphicsViewHost,
                   public SharedGlContext
{
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    // Set as the constructor's first step and never cleared; nothing may use
    // it once the destructor has begun.
    static MainWindow *s_instance;

    std::string name() const override { return "MainWindow"; }

    Document *document() const { return m_document; }
    GLWidget *sharedGLWidget() const { return m_sharedGLWidget; }
    GraphicsScene *positionScene() const { return m_positionScene; }
    GraphicsSceneUv *uvScene() const { return m_uvScene; }
    GraphicsView *uvView() const { return m_uvView; }
    GraphicsView *previewView() const { return m_previewView; }
    GraphicsView *fixtureRenderView() const { return m_fixtureRenderView; }
    const std::vector<GraphicsView *> &outputViews() const { return m_outputViews; }
    QTimer *refreshTimer() { return &m_refreshTimer; }

    // --- Render tick ------------------------------------------------------------

    // Called on a display-link thread: records a vertical blank of the view.
    void onVBL(GraphicsView *view) override;
    bool viewUpdatesEnabled() const override;
    bool quitting() const override { return m_quitting; }
    // The time of the end of the last drawn frame (Clock microseconds), or
    // kInvalidTime before the first.
    qint64 lastRefreshTime() const { return m_lastRefreshTime; }
    qint64 lastOutputVblTime() const { return m_lastOutputVblTime.load(std::memory_order_acquire); }
    bool outputVblPending() const { return m_outputVblPending.load(std::memory_order_acquire) != 0; }
    bool editorVblPending() const { return m_editorVblPending.load(std::memory_order_acquire) != 0; }
    static constexpr qint64 kInvalidTime = INT64_MIN;

    // --- Output window host ---------------------------------------------------------

    QGraphicsView *createOutputView(Output *output) override;
    void deleteOutputView(QGraphicsView *view) override;
    QWidget *mainWindow() const override;
    bool outputPreview() const override { return m_desktopMode; }
    bool fullScreenNoticeEnabled() const override { return m_showFullScreenHint; }
    void setKeepAspect(QGraphicsView *view, bool enabled, int width, int height) override;
    QSizeF mapSizeFromNormalized(QGraphicsView *view, const QSizeF &size) const override;

    bool m_desktopMode = true;
    bool m_showFullScreenHint = true;

public Q_SLOTS:
    // The tick of the 1 ms refresh timer.
    void refreshIfNeeded();
    // Finishes the GL work of the last drawn frame and makes the shared
    // context current; code that creates or releases GL resources outside a
    // paint calls it first.
    void finishGlAndMakeSharedContextCurrent() override;
    void onVisualUpdated();
    void onRepaintRequest();
    // A visible line container runs a line animation.
    bool anyLineAnimationRunning();
    void editedVisualChanged(int editedVisualId);

private Q_SLOTS:
    void updateEditedMedia();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createScenes();
    void createViews();
    GLWidget *createViewport(const QString &name, bool offscreen, QWidget *parent);
    void setUpEditorView(GraphicsView *view, GLWidget *glWidget);
    void connectScenesAndViews();
    void tick();

    Document *m_document = nullptr;
    GLWidget *m_sharedGLWidget = nullptr;
    GraphicsScene *m_positionScene = nullptr;
    GraphicsSceneUv *m_uvScene = nullptr;
    GraphicsView *m_uvView = nullptr;
    GraphicsView *m_previewView = nullptr;
    GraphicsView *m_fixtureRenderView = nullptr;
    std::vector<GraphicsView *> m_outputViews;
    QSplitter *m_splitter = nullptr;

    QTimer m_refreshTimer;
    bool m_visualUpdated = false;
    bool m_repaintRequested = false;
    bool m_frameDrawn = false;
    // Written by the display-link threads, cleared by the tick.
    std::atomic<int> m_outputVblPending{1};
    std::atomic<int> m_editorVblPending{1};
    std::atomic<qint64> m_lastOutputVblTime{kInvalidTime};
    qint64 m_lastRefreshTime = kInvalidTime;
    bool m_quitting = false;
};
