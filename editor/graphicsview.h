#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QSet>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QGraphicsView>

#include <atomic>
#include <memory>
#include <vector>

class DisplayLink;
class GraphicsScene;
class Output;
class SyphonPublishHelper;
class QGestureEvent;
struct DisplayLinkHandle;

// The OpenGL view of a stage scene: the two editor views ("UvView",
// "Preview"), the hidden "FixtureRenderView" and one view per active output.
// Its viewport is a GLWidget; it draws only when the render tick has marked a
// frame due, and then swaps the buffers itself. Main thread only, except
// isVisibleForDisplayLink(), which the display-link thread reads.
class GraphicsView : public QGraphicsView
{
    Q_OBJECT
    Q_PROPERTY(bool fullsceneCursor READ fullsceneCursor WRITE setFullsceneCursor)
    Q_PROPERTY(bool overlayEnabled READ overlayEnabled WRITE setOverlayEnabled)
    Q_PROPERTY(QString warningText READ warningText WRITE setWarningText)
    Q_PROPERTY(QColor warningColor READ warningColor WRITE setWarningColor)

public:
    // Output views.
    explicit GraphicsView(QWidget *parent = nullptr);
    // Editor views and the fixture render view.
    GraphicsView(QGraphicsScene *scene, QWidget *parent);
    ~GraphicsView() override;

    // --- Properties and state ---------------------------------------------------

    bool fullsceneCursor() const { return m_fullsceneCursor; }
    void setFullsceneCursor(bool on);
    bool overlayEnabled() const { return m_overlayEnabled; }
    // The text drawn over the view: a text set during this frame (the UV
    // scene's "MEDIA OFFLINE", "TEST PATTERN"), else the one set between
    // frames (the main window's "BLACKOUT"), which stays until changed.
    QString warningText() const;
    void setWarningText(const QString &text);
    const QColor &warningColor() const { return m_warningColor; }
    void setWarningColor(const QColor &color);
    bool testPattern() const { return m_testPattern; }
    void setTestPattern(bool on);
    bool blackout() const { return m_blackout; }
    bool zoomEnabled() const { return m_zoomEnabled; }
    void setZoomEnabled(bool enabled) { m_zoomEnabled = enabled; }
    bool scrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    bool quartzInteractive() const { return m_quartzInteractive; }
    // While on, every mouse and key event goes out as a quartz* signal and
    // never reaches the scene, whose handles hide.
    void setQuartzInteractive(bool on);
    // Tells the output views where the pointer is (on) or that it is gone
    // (off); the flag itself is not kept.
    void setOutputCursorEnabled(bool on);
    bool rubberBandActive() const { return m_rubberBandActive; }
    QRect rubberBandRect() const { return m_rubberBandRect; }
    // Offers the view's frames to other programs under the view's object
    // name (for an output view, the output's name). Switching on makes the
    // server at the next paint; switching off stops and deletes it.
    void setSyphonPublishing(bool on);
    bool syphonPublishing() const { return m_syphonPublishing; }
    SyphonPublishHelper *syphonPublishHelper() const { return m_syphonHelper.get(); }

    Output *output() const { return m_output; }
    void setOutput(Output *output);
    bool isFixtureRenderView() const { return m_isFixtureRenderView; }
    void setFixtureRenderView(bool on) { m_isFixtureRenderView = on; }

    // Set by the render tick before its synchronous repaint and by a resize;
    // the paint draws only while set and clears it.
    bool isFrameDue() const { return m_frameDue; }

    // The window keeps width:height (reduced) when resized; called when an
    // output's window is shown.
    void setKeepRatio(bool keep, int width, int height);
    bool keepRatio() const { return m_keepRatio; }
    // The area a kept-ratio window must fit in: the available desktop of the
    // view's screen at construction.
    QSize screenSize() const { return m_screenSize; }
    void setScreenSize(const QSize &size) { m_screenSize = size; }

    // The visibility that the display-link thread reads, kept by the main
    // thread from the view's show and hide events.
    bool isVisibleForDisplayLink() const { return m_linkVisible.load(std::memory_order_acquire); }
    DisplayLinkHandle *displayLink() const { return m_displayLink.get(); }
    // Stops the view's display link and joins its thread (the main window does
    // this for every view before it tears itself down).
    void stopDisplayLink();

    // --- Queries ----------------------------------------------------------------

    GraphicsScene *graphicsScene() const;
    QRectF sceneStageRect(bool withMediaRatio) const;
    // An output view: the output's pixel rectangle; else the scene's output size.
    QRectF pixelRect() const;
    QSizeF pixelsToSceneSize(const QSize &size) const;

    // The shared zoom step of the slots, the wheel and the pinch.
    void zoomBy(double factor);

    // Multiplies the current GL matrix by the projection that maps the stage
    // onto what this view shows; the scene's background pass calls it with the
    // projection matrix current and set to the identity.
    void applyGlStageProjection(QPainter *painter, const QTransform &transform);

    // Applies the running rubber band to the scene's selection: Shift adds to
    // the selection the band started with, Alt takes away from it, both
    // intersect; without either the band alone decides.
    void updateRubberBandSelection(Qt::KeyboardModifiers modifiers);

Q_SIGNALS:
    void cursorMoved(QPointF scenePos);
    void cursorLeaved();
    // Local paths of the dropped media files, in drop order.
    void mediasDropped(QStringList filenames);
    // The events of the Quartz interactive mode; each event lives only for
    // the duration of the emission.
    void quartzKeyPressEvent(QKeyEvent *event);
    void quartzKeyReleaseEvent(QKeyEvent *event);
    void quartzMousePressEvent(QMouseEvent *event);
    void quartzMouseReleaseEvent(QMouseEvent *event);
    void quartzMouseMoveEvent(QMouseEvent *event);
    void quartzMouseDoubleClickEvent(QMouseEvent *event);

public Q_SLOTS:
    void fitVisibleInView();
    void fitSelSurfInView();
    void zoomIn();
    void zoomOut();
    void actualSize();
    void setCursorPosition(QPointF scenePos);
    void hideCursor();
    void setBlackout(bool blackout);
    void setStageBackgroundImage(QString filename);
    void setStageMaskImage(QString filename);
    void setOverlayEnabled(bool enable);
    void setStageBackgroundImage(QPixmap pixmap);
    void setStageBackgroundOpacity(double opacity);
    void setStageMaskImage(QPixmap pixmap);
    void setStageMaskOpacity(double opacity);
    void drawFixtures();
    void setShouldPaint(bool shouldPaint);

protected Q_SLOTS:
    void positionUpdate();

protected:
    bool event(QEvent *event) override;
    // Installed on the application object: a held space bar puts every view
    // that scrolls into hand dragging, wherever the focus is.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    virtual bool pinchGesture(QGestureEvent *event);
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

    void drawTestPattern(QPainter *painter);
    void drawWarningText(QPainter *painter);
    void drawFullsceneCursor(QPainter *painter, const QRectF &rect);
    // (Re)creates and starts the handle's link.
    static void startDisplayLink(DisplayLinkHandle *handle);
    // Runs on the link's thread with the view as context: reports the blank to
    // the main window; returns 0.
    static int displayLinkCallback(DisplayLink *link, qint64 now, qint64 outputTime, void *context);

private:
    void init();
    // Around one paint while publishing: the frame goes to the publisher's
    // frame buffer while it has clients, then is published and drawn back.
    void beginSyphonFrame();
    void endSyphonFrame();
    // The viewport's size in device pixels.
    QSize viewportPixelSize() const;
    // Every view of the program, in construction order (main thread).
    static std::vector<GraphicsView *> &liveViews();
    // A real press or release of the space bar switches every view that
    // scrolls into or out of hand dragging.
    static void spaceBar(QKeyEvent *event);
    // The Quartz interactive mode's copy of a mouse event, at the scene point
    // of the pointer's pixel; true when the event was handed out.
    bool forwardQuartzMouseEvent(QMouseEvent *event);
    // The part of a drag-enter or drag-move both share.
    void acceptDrag(QDragMoveEvent *event);
    // The pointer position inside the view when it is there.
    bool cursorInView(QPoint *position) const;
    void setOutputTransform();
    // The part of the stage the output ratio shows, centred horizontally.
    QRectF stageDrawingRect() const;
    QTransform sceneToOutputTransform() const;

    bool m_overlayEnabled = true;
    bool m_fullsceneCursor = false;
    QPointF m_cursorScenePos;
    bool m_cursorVisible = false;
    bool m_testPattern = false;
    bool m_zoomEnabled = true;
    bool m_blackout = false;
    bool m_scrollEnabled = true;
    bool m_quartzInteractive = false;
    bool m_syphonPublishing = false;
    std::unique_ptr<SyphonPublishHelper> m_syphonHelper;
    bool m_logFps = false;
    QPointF m_zoomOffset;
    QPixmap m_stageBackgroundImage;
    double m_stageBackgroundOpacity = 1.0;
    QPixmap m_stageMaskImage;
    double m_stageMaskOpacity = 1.0;
    // Set between frames; stays until changed.
    QString m_warningText;
    // Set while a frame is drawn; every scene frame starts without it.
    QString m_frameWarningText;
    QColor m_warningColor = Qt::red;
    bool m_keepRatio = false;
    int m_ratioNumerator = 1;
    int m_ratioDenominator = 1;
    QSize m_screenSize;
    bool m_rubberBandActive = false;
    QPoint m_rubberBandOrigin;
    QRect m_rubberBandRect;
    // The selection the running band combines with, taken when the band's
    // press arrived; only compared against, never dereferenced.
    QSet<QGraphicsItem *> m_selectionAtPress;
    Output *m_output = nullptr;
    bool m_isFixtureRenderView = false;
    bool m_frameDue = true;
    bool m_painting = false;
    std::atomic<bool> m_linkVisible{false};
    std::unique_ptr<DisplayLinkHandle> m_displayLink;
};
