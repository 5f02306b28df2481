/*
 * Shows a graphics scene in a widget and handles zooming, fitting, window size and position, frame
 * publishing and the GL projection of the stage. Display settings are stored and followed by an
 * update request on the viewport, so the next paint picks them up. When an output is set, scale,
 * pixel rectangle and projection come from it instead of from the view's transform, and window
 * moves and ratio-fitted sizes are reported back to it. Each view also filters the events of the
 * whole application and stands in a shared list of live views until its destructor takes it out.
 */
#include "editor/graphicsview.h"

#include "core/geometry.h"
#include "core/log.h"
#include "document/document.h"
#include "editor/displaylinkhandle.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsviewhost.h"
#include "editor/syphonpublishhelper.h"
#include "outputs/output.h"

#include <QtCore/QSettings>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMoveEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtOpenGL/QGLWidget>
#include <QtWidgets/QGesture>
#include <QtWidgets/QScrollBar>

#include <GL/gl.h>

#include <algorithm>

GraphicsView::GraphicsView(QWidget *parent) : QGraphicsView(parent)
{
    init();
}

GraphicsView::GraphicsView(QGraphicsScene *scene, QWidget *parent) : QGraphicsView(scene, parent)
{
    init();
}

void GraphicsView::init()
{
    m_syphonPublishing = false;
    m_syphonHelper = std::make_unique<SyphonPublishHelper>();
    // Settings that were not stored count as off.
    QSettings settings;
    m_logFps = settings.value(QStringLiteral("logFPS"), false).toBool();
    const bool slowUpdate = settings.value(QStringLiteral("slowupdate"), false).toBool();
    qLogMsg() << "void GraphicsView::init()" << "slowUpdate sets to" << (slowUpdate ? "true" : "false");
    m_warningColor = Qt::red;

    setFrameStyle(0);
    // zoomBy places the view itself with centerOn, so Qt must not move it as well when the scale
    // changes.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setDragMode(QGraphicsView::NoDrag);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The space bar switches every view to hand dragging, whatever has the focus.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
    liveViews().push_back(this);
    // A title and a close button only, for a view shown as a window of its own.
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // The available size of this screen is the limit setKeepRatio works with. A position outside
    // all screens falls back to the primary one.
    QScreen *screen = QGuiApplication::screenAt(mapToGlobal(QPoint(0, 0)));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        m_screenSize = screen->availableGeometry().size();
}

GraphicsView::~GraphicsView()
{
    qLogMsg() << "Closing view " << objectName();
    // Leaves the list first, so that code walking the live views does not meet one that is being
    // taken apart. The display link is released before it is destroyed.
    std::vector<GraphicsView *> &views = liveViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    stopDisplayLink();
    m_displayLink.reset();
    // The publisher's frame buffers belong to the viewport's context.
    if (auto *glWidget = qobject_cast<QGLWidget *>(viewport()))
        glWidget->makeCurrent();
    m_syphonHelper.reset();
    qLogMsg() << "Deleted view " << objectName();
}

void GraphicsView::stopDisplayLink()
{
    if (m_displayLink)
        m_displayLink->release();
}

// Properties ---------------------------------------------------------------------------

void GraphicsView::setOverlayEnabled(bool enable)
{
    m_overlayEnabled = enable;
    viewport()->update();
}

void GraphicsView::setFullsceneCursor(bool on)
{
    if (on == m_fullsceneCursor)
        return;
    m_fullsceneCursor = on;
    if (!on)
        return;
    // Starts from where the mouse is now instead of waiting for its next move. Outside the view
    // the cursor is hidden and the old scene position kept; in a view 800 wide, x = 799 is inside
    // and 800 is not.
    const QPoint q = mapFromGlobal(QCursor::pos());
    m_cursorVisible = QRect(0, 0, width(), height()).contains(q);
    if (m_cursorVisible)
        m_cursorScenePos = mapToScene(q);
    viewport()->update();
}

QString GraphicsView::warningText() const
{
    return m_frameWarningText.isEmpty() ? m_warningText : m_frameWarningText;
}

void GraphicsView::setWarningText(const QString &text)
{
    // A text set while the frame is drawn belongs to that frame (the next scene
    // frame starts without it); one set between frames stays until changed.
    if (m_painting) {
        // No update is requested here: asking for one during a paint would make each paint cause
        // the next.
        m_frameWarningText = text;
        return;
    }
    if (text == m_warningText)
        return;
    m_warningText = text;
    viewport()->update();
}

void GraphicsView::setWarningColor(const QColor &color)
{
    if (color == m_warningColor)
        return;
    m_warningColor = color;
    viewport()->update();
}

void GraphicsView::setBlackout(bool blackout)
{
    m_blackout = blackout;
    viewport()->update();
}

void GraphicsView::setTestPattern(bool on)
{
    m_testPattern = on;
    viewport()->update();
}

void GraphicsView::setStageBackgroundImage(QString filename)
{
    // An empty name removes the image, and so does a file that cannot be loaded, since both give a
    // null pixmap. The mask image works the same way.
    m_stageBackgroundImage = filename.isEmpty() ? QPixmap() : QPixmap(filename);
    viewport()->update();
}

void GraphicsView::setStageMaskImage(QString filename)
{
    m_stageMaskImage = filename.isEmpty() ? QPixmap() : QPixmap(filename);
    viewport()->update();
}

void GraphicsView::setStageBackgroundImage(QPixmap pixmap)
{
    m_stageBackgroundImage = pixmap;
    viewport()->update();
}

void GraphicsView::setStageBackgroundOpacity(double opacity)
{
    m_stageBackgroundOpacity = opacity;
    viewport()->update();
}

void GraphicsView::setStageMaskImage(QPixmap pixmap)
{
    m_stageMaskImage = pixmap;
    viewport()->update();
}

void GraphicsView::setStageMaskOpacity(double opacity)
{
    m_stageMaskOpacity = opacity;
    viewport()->update();
}

void GraphicsView::setShouldPaint(bool shouldPaint)
{
    // Just marks the frame as due or not; it does not ask for a repaint.
    m_frameDue = shouldPaint;
}

void GraphicsView::positionUpdate()
{
    viewport()->update();
}

void GraphicsView::setCursorPosition(QPointF scenePos)
{
    m_cursorScenePos = scenePos;
    m_cursorVisible = true;
    viewport()->update();
}

void GraphicsView::hideCursor()
{
    // The scene position is kept; setCursorPosition shows the cursor again.
    m_cursorVisible = false;
    viewport()->update();
}

void GraphicsView::setSyphonPublishing(bool on)
{
    if (!m_syphonHelper)
        return;
    if (on && !m_syphonHelper->server()) {
        // The server is made by the next paint, with the context current.
        viewport()->update();
    } else if (!on && m_syphonHelper->server()) {
        // Stopping happens at once, unlike starting, so the context is made current here instead
        // of relying on a paint.
        if (auto *glWidget = qobject_cast<QGLWidget *>(viewport()))
            glWidget->makeCurrent();
        m_syphonHelper->stopServer();
    }
    m_syphonPublishing = on;
}

QSize GraphicsView::viewportPixelSize() const
{
    // Rounded as Qt sizes the native window; the ratio is fractional at
    // screen scalings such as 125 % and 150 %.
    const QWidget *target = viewport();
    const qreal ratio = target->devicePixelRatioF();
    // A width of 1001 at a ratio of 1.5 is 1501.5 and gives 1502 pixels; cutting off the fraction
    // would lose one.
    return QSize(qRound(target->width() * ratio), qRound(target->height() * ratio));
}

void GraphicsView::beginSyphonFrame()
{
    // A helper whose setup failed is not tried again on each frame.
    if (!m_syphonPublishing || !m_syphonHelper || m_syphonHelper->failedInit())
        return;
    m_syphonHelper->beginFrame(objectName(), viewportPixelSize());
}

void GraphicsView::endSyphonFrame()
{
    // Tests isBound, so a frame that was not begun is not ended either.
    if (!m_syphonPublishing || !m_syphonHelper || !m_syphonHelper->isBound())
        return;
    m_syphonHelper->endFrame(viewportPixelSize());
}

void GraphicsView::setOutput(Output *output)
{
    // Null detaches the view from its output and leaves the window title as it was.
    m_output = output;
    if (output)
        setWindowTitle(output->name());
}

// Queries ---------------------------------------------------------------------------------

GraphicsScene *GraphicsView::graphicsScene() const
{
    // Null for a missing scene or one of another class, which is why callers test the result.
    return qobject_cast<GraphicsScene *>(scene());
}

QRectF GraphicsView::sceneStageRect(bool withMediaRatio) const
{
    GraphicsScene *s = graphicsScene();
    return s ? s->stageRect(withMediaRatio) : QRectF();
}

QRectF GraphicsView::pixelRect() const
{
    if (m_output)
        return QRectF(m_output->screenGeometry());
    GraphicsScene *s = graphicsScene();
    return s ? s->outputSizeRect() : QRectF();
}

QSizeF GraphicsView::pixelsToSceneSize(const QSize &size) const
{
    // An output has one scale for both axes. At a scale of 2, 100 x 50 pixels cover 50 x 25 scene
    // units.
    const double sx = m_output ? m_output->scale() : transform().m11();
    const double sy = m_output ? m_output->scale() : transform().m22();
    return QSizeF(size.width() / sx, size.height() / sy);
}

// Zoom and fit ------------------------------------------------------------------------------

void GraphicsView::zoomBy(double factor)
{
    const QPoint centre((viewport()->width() - 1) / 2, (viewport()->height() - 1) / 2);
    if (testAttribute(Qt::WA_UnderMouse)) {
        // The scene point under the cursor stays put, as far as the scroll
        // bars let it; the rest is kept for the next zoom.
        const QPoint c = viewport()->mapFromGlobal(QCursor::pos());
        // Example along x, with scene and pixels equal at first, centre 400 and cursor 600: the
        // anchor is 600. After zooming by 2 the centre lies 100 scene units left of the cursor, so
        // the target is 500 and the cursor is over 600 again. If centerOn ends at 500.5, the 0.5
        // is kept and taken off the next anchor.
        const QPointF anchor = mapToScene(c) - m_zoomOffset;
        scale(factor, factor);
        const QPointF target = mapToScene(centre) - mapToScene(c) + anchor;
        centerOn(target);
        m_zoomOffset = mapToScene(centre) - target;
        const QScrollBar *h = horizontalScrollBar();
        const QScrollBar *v = verticalScrollBar();
        // At the end of a scroll bar the difference is the distance the view could not travel, not
        // a rounding rest. Carried over, it would make the next zoom jump. A bar without a range
        // counts as being at its end.
        if (h->value() == h->minimum() || h->value() == h->maximum())
            m_zoomOffset.setX(0);
        if (v->value() == v->minimum() || v->value() == v->maximum())
            m_zoomOffset.setY(0);
    } else {
        // The point centerOn puts back is the viewport's exact middle; the
        // integer pixel left of it would walk the view one pixel per zoom.
        const QPointF middle(viewport()->width() / 2.0, viewport()->height() / 2.0);
        // mapToScene takes whole pixels only, so the exact middle goes through the inverted
        // transform. For a width of 800 that is 400.0, where the integer centre is 399.
        const QPointF p = viewportTransform().inverted().map(middle);
        scale(factor, factor);
        centerOn(p);
    }
    // Done after scaling, so the items see the new transform.
    if (GraphicsScene *s = graphicsScene())
        s->updateSelectedItemsGeometry();
}

void GraphicsView::zoomIn()
{
    qLogMsg() << "void GraphicsView::zoomIn()" << objectName();
    // The inverse of the step in zoomOut, so one step in and one step out restore the scale.
    zoomBy(1.0 / 0.9);
}

void GraphicsView::zoomOut()
{
    qLogMsg() << "void GraphicsView::zoomOut()" << objectName();
    zoomBy(0.9);
}

void GraphicsView::actualSize()
{
    qLogMsg() << "void GraphicsView::actualSize()" << objectName();
    // Resets the scale to one scene unit per widget pixel and drops any rotation, then centres on
    // the scene rectangle.
    setTransform(QTransform());
    const QRectF r = sceneRect();
    centerOn(r.topLeft() + QPointF(r.width() / 2, r.height() / 2));
}

void GraphicsView::fitVisibleInView()
{
    if (GraphicsScene *s = graphicsScene())
        fitInView(s->visibleItemsBoundingRect(), Qt::KeepAspectRatio);
}

void GraphicsView::fitSelSurfInView()
{
    GraphicsScene *s = graphicsScene();
    if (!s)
        return;
    QRectF r = s->selectedSurfacesBoundingRect();
    // An empty or flat selection rectangle gives no usable scale, so the visible items are fitted
    // instead.
    if (r.width() <= 0 || r.height() <= 0)
        r = s->visibleItemsBoundingRect();
    fitInView(r, Qt::KeepAspectRatio);
}

// Window ------------------------------------------------------------------------------------

void GraphicsView::setKeepRatio(bool keep, int width, int height)
{
    // Sizes below 1 are raised to 1, which keeps the divisor from being zero. 1920 x 1080 has the
    // divisor 120 and is stored as 16:9, also when keep is false.
    width = width > 0 ? width : 1;
    height = height > 0 ? height : 1;
    const int g = gcd(width, height);
    m_ratioNumerator = width / g;
    m_ratioDenominator = height / g;
    // Set before the window is resized, so that resizeEvent already holds the new ratio.
    m_keepRatio = keep;
    if (!keep)
        return;
    QWidget *w = window();
    if (width > m_screenSize.width() || height > m_screenSize.height())
        w->resize(fitSizeToRatio(m_screenSize, m_ratioNumerator, m_ratioDenominator));
    else
        w->resize(width, height);
    // Pulls the window back from the right and bottom edges. On a screen 1920 wide, a window 1280
    // wide at x = 800 would end at 2080 and is moved to 640.
    if (w->x() + w->width() > m_screenSize.width())
        w->move(m_screenSize.width() - w->width(), w->y());
    if (w->y() + w->height() > m_screenSize.height())
        w->move(w->x(), m_screenSize.height() - w->height());
}

bool GraphicsView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Gesture:
        return pinchGesture(static_cast<QGestureEvent *>(event));
    case QEvent::Show:
        // Atomic, with release order, so that a thread reading it with acquire order also sees
        // what was written before. Installing the filter again on a later show does not double it,
        // as Qt moves an installed filter instead of adding it twice.
        m_linkVisible.store(true, std::memory_order_release);
        // An output view lives inside its output's window: that window's moves
        // are the ones the output keeps.
        if (m_output && window() != this)
            window()->installEventFilter(this);
        break;
    case QEvent::Hide:
        m_linkVisible.store(false, std::memory_order_release);
        break;
    default:
        break;
    }
    return QGraphicsView::event(event);
}

bool GraphicsView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The type is tested before the cast, since events of all kinds and from all objects pass
    // through here. Each view with scrolling enabled reacts to the key, but only one under the
    // pointer swallows it.
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && m_scrollEnabled
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        spaceBar(static_cast<QKeyEvent *>(event));
        // The key reaches no widget while the pointer is over a view.
        if (testAttribute(Qt::WA_UnderMouse))
            return true;
        return QGraphicsView::eventFilter(watched, event);
    }
    if (m_output && type == QEvent::Move && watched == window() && watched != this)
        m_output->setDesktopWindowPosition(window()->pos());
    return QGraphicsView::eventFilter(watched, event);
}

void GraphicsView::moveEvent(QMoveEvent *event)
{
    // Applies when the view is itself the window; inside another window its position is relative
    // to the parent, and eventFilter reports the window's moves instead.
    if (m_output && isWindow())
        m_output->setDesktopWindowPosition(event->pos());
    QWidget::moveEvent(event);
}

void GraphicsView::resizeEvent(QResizeEvent *event)
{
    if (m_keepRatio) {
        // The resize below sends another resize event, and this ends once the fitted size equals
        // the one that came in. The output is told the fitted size, not the raw one.
        const QSize size = fitSizeToRatio(event->size(), m_ratioNumerator, m_ratioDenominator);
        if (m_output)
            m_output->setDesktopWindowSize(size);
        if (size != event->size())
            resize(size);
    }
    QGraphicsView::resizeEvent(event);
    // A resized window never shows a stale frame.
    m_frameDue = true;
    GraphicsViewHost *host = GraphicsViewHost::current();
    // repaint draws at once, while update would wait for the event loop. A host can hold this
    // back; without a host it is done.
    if (!host || host->viewUpdatesEnabled())
        viewport()->repaint();
}

void GraphicsView::closeEvent(QCloseEvent *event)
{
    GraphicsViewHost *host = GraphicsViewHost::current();
    // While a host is running and not quitting, the close request is refused and the view stays
    // open.
    if (host && !host->quitting()) {
        event->ignore();
        return;
    }
    QGraphicsView::closeEvent(event);
}

// GL stage projection ---------------------------------------------------------------------------

void GraphicsView::applyGlStageProjection(QPainter *painter, const QTransform &transform)
{
    // In GL units the stage reaches from -aspect to aspect across and from 1 at the top to -1 at
    // the bottom. glOrtho multiplies the current matrix, so the caller must have selected and
    // prepared it.
    const QRectF stage = sceneStageRect(true);
    const double W = stage.width();
    const double H = stage.height();
    if (W <= 0 || H <= 0)
        return;
    const double aspect = W / H;
    GraphicsScene *s = graphicsScene();

    if (m_output && s) {
        // For a stage of 1920 x 1080, a and b are both 2 / 1080. An output starting at (960, 0)
        // and measuring 960 x 1080 then gets left 0, right 1.778, top 1 and bottom -1.
        const QSizeF size = s->mapSizeFromNormalized(QSizeF(m_output->scaledWidth(), m_output->scaledHeight()));
        const double a = 2.0 * aspect / W;
        const double b = 2.0 / H;
        const QPointF p = s->mapFromNormalized(m_output->stageTopLeft());
        // The output rectangle's extent in GL stage units, whatever the stage
        // rectangle's size.
        const double left = p.x() * a - aspect;
        const double right = left + size.width() * a;
        const double top = 1.0 - p.y() * b;
        const double bottom = top - size.height() * b;
        glOrtho(left, right, bottom, top, -100, 100);
        // Flip and rotation turn about the output's own centre; without the two translations they
        // would swing it around the middle of the stage.
        const double cx = (left + right) / 2.0;
        const double cy = (top + bottom) / 2.0;
        glTranslated(cx, cy, 0);
        glScaled(m_output->flip().width(), m_output->flip().height(), 1);
        glRotated(m_output->rotation(), 0, 0, 1);
        glTranslated(-cx, -cy, 0);
        return;
    }

    const QTransform t = transform * painter->worldTransform();
    // A rotated or sheared view cannot be written as an axis-aligned glOrtho box, so the matrix is
    // left as it is.
    if (t.type() > QTransform::TxScale)
        return;
    // GL units per device pixel. With a 1920 x 1080 stage, scale 0.5, dx 100 and a device 1160
    // wide, ax is about 0.0037 and the box runs from -2.148 to 2.148. Pixel 100 then falls on
    // -1.778, the left edge of the stage.
    const double ax = 2.0 * aspect / (W * t.m11());
    const double ay = 2.0 / (H * t.m22());
    const double dx = t.dx();
    const double dy = t.dy();
    const double pw = painter->device()->width();
    const double ph = painter->device()->height();
    glOrtho(-aspect - dx * ax, pw * ax - aspect - dx * ax, 1 - ph * ay + dy * ay, 1 + dy * ay, -100, 100);
}
