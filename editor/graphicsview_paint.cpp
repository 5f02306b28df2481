// Painting of GraphicsView: one frame per render-tick mark, the display link
// and the fixture rendering for DMX sampling.
#include "editor/graphicsview.h"

#include "core/applicationservices.h"
#include "core/installable.h"
#include "core/log.h"
#include "core/profiling.h"
#include "dmx/dmxtransmitter.h"
#include "document/document.h"
#include "editor/displaylinkhandle.h"
#include "editor/fpscounters.h"
#include "editor/glwidget.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsviewhost.h"
#include "editor/syphonpublishhelper.h"
#include "outputs/output.h"
#include "surfaces/shaders/testcard.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QScrollBar>

#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Soak hook: with KORVALITE_FRAME_TIMES naming a file, each frame an output
// view draws appends "<view> <microseconds>" (steady clock) to it.
void noteOutputFrame(const QString &view)
{
    static std::FILE *file = [] {
        const char *path = std::getenv("KORVALITE_FRAME_TIMES");
        return path && *path ? std::fopen(path, "a") : nullptr;
    }();
    if (!file)
        return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(file, "%s %lld\n", qPrintable(view),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
    std::fflush(file);
}

// Sets a flag for the duration of a frame.
class FrameScope
{
public:
    explicit FrameScope(bool &flag) : m_flag(flag) { m_flag = true; }
    ~FrameScope() { m_flag = false; }
    FrameScope(const FrameScope &) = delete;
    FrameScope &operator=(const FrameScope &) = delete;

private:
    bool &m_flag;
};

void setFramePen(QPainter *painter, const QColor &color)
{
    painter->setPen(QPen(QBrush(color), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
}

} // namespace

QRectF GraphicsView::stageDrawingRect() const
{
    GraphicsScene *s = graphicsScene();
    if (!s)
        return QRectF();
    const QRectF stage = s->stageRect(true);
    const double W = stage.width();
    const double H = stage.height();
    const double ratio = s->document() ? s->document()->outputRatio() : 1.0;
    return QRectF((W - H * ratio) / 2.0, 0.0, H * ratio, H);
}

QTransform GraphicsView::sceneToOutputTransform() const
{
    GraphicsScene *s = graphicsScene();
    if (!s || !m_output)
        return QTransform();
    const double w = width();
    const double h = height();
    const QSizeF size = s->mapSizeFromNormalized(QSizeF(m_output->scaledWidth(), m_output->scaledHeight()));
    const double sw = size.width();
    const double sh = size.height();
    if (sw == 0 || sh == 0)
        return QTransform();
    const QPointF p = s->mapFromNormalized(m_output->position());
    QTransform t;
    t.translate(w / 2, h / 2);
    t.scale(w / sw, h / sh);
    t.scale(m_output->flip().width(), m_output->flip().height());
    t.rotate(-m_output->rotation());
    t.translate(-sw / 2, -sh / 2);
    t.translate(sw / 2 - p.x(), sh / 2 - p.y());
    return t;
}

void GraphicsView::setOutputTransform()
{
    setTransform(m_testPattern ? QTransform() : sceneToOutputTransform());
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void GraphicsView::paintEvent(QPaintEvent *event)
{
    // Only the render tick draws: any other request becomes a request for
    // the next frame.
    if (!m_frameDue) {
        if (GraphicsScene *s = graphicsScene())
            Q_EMIT s->repaintNeeded();
        return;
    }
    // A window the X server has not exposed yet cannot take a swap: the frame
    // stays due and is drawn by the paint that the exposure brings.
    auto *glWidget = qobject_cast<QGLWidget *>(viewport());
    const QWindow *surface = glWidget ? glWidget->windowHandle() : nullptr;
    if (surface && !surface->isExposed())
        return;
    m_frameDue = false;
    m_linkVisible.store(isVisible(), std::memory_order_release);
    ProfilingScope profiling(QStringLiteral("GraphicsView::PaintEvent"));

    if (m_logFps && tickFpsCounter(objectName()))
        qLogMsg() << "virtual void GraphicsView::paintEvent(QPaintEvent *)" << objectName() << "Fps:"
                  << currentFps(objectName());

    if (!glWidget || !glWidget->isValid())
        return;

    if (m_output) {
        noteOutputFrame(objectName());
        setOutputTransform();
    }

    FrameScope frame(m_painting);
    if (m_syphonPublishing) {
        glWidget->makeCurrent();
        beginSyphonFrame();
    }
    QPainter painter(viewport());
    // Only once the painter has started: the frame then goes to the
    // publisher's frame buffer.
    if (m_syphonPublishing && m_syphonHelper && m_syphonHelper->isBound())
        m_syphonHelper->bindTarget();

    if (!m_displayLink) {
        m_displayLink = std::make_unique<DisplayLinkHandle>(&GraphicsView::displayLinkCallback, this);
        startDisplayLink(m_displayLink.get());
    }

    const QRectF rect = mapToScene(event->region().boundingRect()).boundingRect().united(stageDrawingRect());

    painter.setRenderHints(painter.renderHints(), false);
    painter.setRenderHints(renderHints());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (isTransformed())
        painter.setWorldTransform(viewportTransform());

    if (m_blackout) {
        // Black from the first frame after the switch.
        painter.resetTransform();
        painter.fillRect(QRect(QPoint(0, 0), viewport()->size()), Qt::black);
        painter.end();
    } else if (m_testPattern) {
        drawTestPattern(&painter);
    } else {
        // Texts of the last frame go; a scene that wants one sets it again
        // while it draws.
        m_frameWarningText.clear();
        painter.save();
        drawBackground(&painter, rect);
        painter.beginNativePainting();
        if (m_overlayEnabled) {
            scene()->render(&painter, rect, rect, Qt::IgnoreAspectRatio);
            painter.endNativePainting();
            painter.restore();
            drawForeground(&painter, rect);
            if (m_rubberBandActive && m_rubberBandRect.left() <= m_rubberBandRect.right()
                && m_rubberBandRect.top() <= m_rubberBandRect.bottom()) {
                painter.resetTransform();
                painter.setBrush(QColor(11, 215, 243, 30));
                setFramePen(&painter, QColor(255, 255, 255, 180));
                painter.drawRect(m_rubberBandRect);
            }
        } else {
            // The scene's background pass alone: the surfaces, no items.
            QGraphicsView::drawBackground(&painter, rect);
            painter.endNativePainting();
            painter.restore();
            drawFullsceneCursor(&painter, rect);
        }
        painter.end();
    }

    if (m_syphonPublishing) {
        if (painter.isActive())
            painter.end();
        endSyphonFrame();
    }
    glWidget->swapBuffers();
}

void GraphicsView::drawBackground(QPainter *painter, const QRectF &rect)
{
    Q_UNUSED(rect)
    if (!dynamic_cast<GLWidget *>(painter->device()))
        return;
    painter->beginNativePainting();
    const QColor c = scene() ? scene()->backgroundBrush().color() : QColor(Qt::black);
    glClearColor(GLfloat(c.redF()), GLfloat(c.greenF()), GLfloat(c.blueF()), 0.0f);
    // The colour alone: no plain surface reads depth or stencil, and those
    // that do clear what they read before they draw (a 3D surface its depth,
    // a masked quad the stencil under itself and its mask), so that a frame
    // spends no fill on buffers nothing reads.
    glClear(GL_COLOR_BUFFER_BIT);
    painter->endNativePainting();
}

namespace {

// The picture scaled to the rectangle's height, keeping its proportions,
// centred horizontally.
void drawStagePicture(QPainter *painter, const QRectF &pixelRect, const QPixmap &picture, double opacity,
    QPainter::CompositionMode mode)
{
    if (picture.isNull() || opacity <= 0)
        return;
    const int rx = qRound(pixelRect.x());
    const int ry = qRound(pixelRect.y());
    const int rw = qRound(pixelRect.width());
    const int rh = qRound(pixelRect.height());
    const int pw = picture.width();
    const int ph = picture.height();
    if (ph == 0)
        return;
    const double k = double(rh) / ph;
    const int tw = qRound(pw * k);
    const int th = qRound(ph * k);
    const QRect target(rx + rw / 2 - tw / 2, ry, tw, th);
    const QPainter::CompositionMode oldMode = painter->compositionMode();
    const double oldOpacity = painter->opacity();
    painter->setCompositionMode(mode);
    painter->setOpacity(opacity);
    painter->drawPixmap(target, picture);
    painter->setCompositionMode(oldMode);
    painter->setOpacity(oldOpacity);
}

} // namespace

void GraphicsView::drawForeground(QPainter *painter, const QRectF &rect)
{
    QGraphicsView::drawForeground(painter, rect);
    const QRectF pixels = pixelRect();
    drawStagePicture(painter, pixels, m_stageBackgroundImage, m_stageBackgroundOpacity,
        QPainter::CompositionMode_DestinationOver);
    drawStagePicture(painter, pixels, m_stageMaskImage, m_stageMaskOpacity, QPainter::CompositionMode_SourceOver);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    drawFullsceneCursor(painter, rect);
    painter->setBrush(Qt::NoBrush);
    drawWarningText(painter);
    painter->restore();
}

void GraphicsView::drawFullsceneCursor(QPainter *painter, const QRectF &rect)
{
    if (!m_fullsceneCursor || !m_cursorVisible)
        return;
    GraphicsScene *s = graphicsScene();
    const QPointF p = m_cursorScenePos + (s ? s->dragOffset() : QPointF()) + QPointF(0.5, 0.5);
    setFramePen(painter, Qt::white);
    painter->drawLine(QPointF(rect.left(), p.y()), QPointF(rect.left() + rect.width(), p.y()));
    painter->drawLine(QPointF(p.x(), rect.top()), QPointF(p.x(), rect.top() + rect.height()));
}

void GraphicsView::drawWarningText(QPainter *painter)
{
    const QString text = warningText();
    if (text.isEmpty())
        return;
    painter->resetTransform();
    setFramePen(painter, m_warningColor);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(qMax(1, width() / text.size()));
    painter->setFont(font);
    painter->drawText(QRect(0, 0, width(), height()), Qt::AlignCenter, text);
}

void GraphicsView::drawTestPattern(QPainter *painter)
{
    painter->save();
    if (scene())
        painter->fillRect(mapToScene(QRect(QPoint(0, 0), viewport()->size())).boundingRect(), scene()->backgroundBrush());
    GraphicsScene *s = graphicsScene();
    if (m_output && s) {
        const QSizeF size = s->mapSizeFromNormalized(QSizeF(m_output->scaledWidth(), m_output->scaledHeight()));
        // The card at 1:1 pixels, whatever the output's placement.
        painter->resetTransform();
        drawTestCard(painter, QRectF(0, 0, width(), height()), QPointF(size.width(), size.height()), m_output->name());
    } else if (!m_output) {
        setWarningText(tr("TEST PATTERN"));
    }
    painter->restore();
    drawWarningText(painter);
    painter->end();
}

void GraphicsView::drawFixtures()
{
    m_frameDue = false;
    ApplicationServices *application = CFInstallable<ApplicationServices>::installed();
    DMXTransmitter *transmitter = application ? application->dmxTransmitterIfActive() : nullptr;
    if (!transmitter)
        return;
    GraphicsScene *s = graphicsScene();
    Document *document = s ? s->document() : nullptr;
    QAbstractItemModel *fixtures = document ? document->fixturesProxy() : nullptr;
    if (!fixtures || fixtures->rowCount() <= 0) {
        // Universes that were drawn go on until they have been sent blank.
        transmitter->transmitChangesIfAnyActiveUniverse();
        return;
    }

    ProfilingScope profiling(QStringLiteral("GraphicsView::drawFixtures"));
    if (m_logFps && tickFpsCounter(objectName()))
        qLogMsg() << "void GraphicsView::drawFixtures()" << objectName() << "Fps:" << currentFps(objectName());

    auto *glWidget = qobject_cast<QGLWidget *>(viewport());
    if (!glWidget || !glWidget->isValid())
        return;
    const QRectF rect = stageDrawingRect();
    FrameScope frame(m_painting);
    QPainter painter(viewport());
    painter.setRenderHints(painter.renderHints(), false);
    painter.setRenderHints(renderHints());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    transmitter->clearFramebuffer();
    // This view being the fixture render view, the scene draws the fixtures
    // into the transmitter's channel image and nothing on screen.
    QGraphicsView::drawBackground(&painter, rect);
    transmitter->transmitChanges();
    painter.end();
}

// Display link ---------------------------------------------------------------------------------

void GraphicsView::startDisplayLink(DisplayLinkHandle *handle)
{
    handle->release();
    handle->link = DisplayLink::createWithActiveDisplays();
    if (!handle->link)
        return;
    // Bound to the screen the view is on when it first paints; a later move to
    // another screen keeps this one.
    if (QWindow *window = handle->view->window()->windowHandle())
        if (QScreen *screen = window->screen())
            handle->link->setCurrentDisplay(screen);
    handle->link->setOutputCallback(handle->callback, handle->view);
    handle->link->start();
}

int GraphicsView::displayLinkCallback(DisplayLink *link, qint64 now, qint64 outputTime, void *context)
{
    Q_UNUSED(link)
    Q_UNUSED(now)
    Q_UNUSED(outputTime)
    if (GraphicsViewHost *host = GraphicsViewHost::current())
        host->onVBL(static_cast<GraphicsView *>(context));
    return 0;
}
