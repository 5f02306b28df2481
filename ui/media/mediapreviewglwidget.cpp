#include "ui/media/mediapreviewglwidget.h"

#include "core/attribute.h"
#include "core/log.h"
#include "media/library/visual.h"
#include "media/library/visualdisplayer.h"
#include "platform/displaylink/displaylink.h"

#include <QtGui/QScreen>
#include <QtGui/QWindow>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <exception>

// The preview's display link with what its thread calls back.
struct PreviewDisplayLink {
    PreviewDisplayLink(DisplayLink::OutputCallback callback, MediaPreviewGLWidget *context)
        : callback(callback), context(context)
    {
    }
    ~PreviewDisplayLink() { release(); }
    PreviewDisplayLink(const PreviewDisplayLink &) = delete;
    PreviewDisplayLink &operator=(const PreviewDisplayLink &) = delete;

    // Stops the link, joining its thread, and lets it go.
    void release()
    {
        if (!link)
            return;
        if (link->isRunning())
            link->stop();
        link.reset();
    }

    DisplayLink::OutputCallback callback;
    MediaPreviewGLWidget *context;
    std::unique_ptr<DisplayLink> link;
};

MediaPreviewGLWidget::MediaPreviewGLWidget(bool doubleBuffered, QWidget *parent, const QGLWidget *shareWidget)
    : GLWidget(doubleBuffered ? GLWidget::displayFormat() : GLWidget::offscreenFormat(), parent, shareWidget),
      m_displayer(std::make_unique<KVVisualDisplayer>())
{
    // Drawn as a triangle fan from the top right; texture row 0 at the top.
    m_quadVertices = {QVector3D(1, 1, 0), QVector3D(-1, 1, 0), QVector3D(-1, -1, 0), QVector3D(1, -1, 0)};
    m_quadTexCoords = {QVector2D(1, 0), QVector2D(0, 0), QVector2D(0, 1), QVector2D(1, 1)};

    // The media panel's preview is silent whatever the visual's own setting.
    m_displayer->setAudioEnabled(false);
    m_displayer->setPlaying(true);
    connect(m_displayer.get(), &KVVisualDisplayer::newImageAvailable, this,
            [this](KVVisualDisplayer *) { Q_EMIT visualNewImageAvailable(); });
    m_displayer->setVisual(nullptr, false, false);
    hide();
}

MediaPreviewGLWidget::~MediaPreviewGLWidget()
{
    m_displayer->setVisual(nullptr, false, false);
    hide();
    // Joins the link's thread before the flag it writes goes.
    m_displayLink.reset();
}

DisplayLink *MediaPreviewGLWidget::displayLink() const
{
    return m_displayLink ? m_displayLink->link.get() : nullptr;
}

void MediaPreviewGLWidget::setVisual(KVVisual *visual)
{
    m_displayer->setVisual(visual, false, false);
    m_frameChanged = true;
    setVisible(visual && visual->isOnline());
}

void MediaPreviewGLWidget::setPreviewEnabled(bool on)
{
    KVVisual *visual = m_displayer->current();
    m_frameChanged = true;
    setVisible(on && visual && visual->isOnline());
}

void MediaPreviewGLWidget::onMediaAboutToBeRemoved(KVVisual *visual)
{
    // The preview never hands over, so the current visual is the only one held.
    if (visual && visual == m_displayer->current()) {
        m_displayer->setVisual(nullptr, false, false);
        m_frameChanged = true;
    }
}

void MediaPreviewGLWidget::refresh(const boost::posix_time::ptime &frameTime)
{
    // A hidden preview pulls no frames.
    const bool visible = isVisible();
    m_displayer->setPlaying(visible);
    if (!visible)
        return;
    const int targetHeight = width() * 9 / 16;
    if (height() != targetHeight) {
        // Held to that height already, yet another: the window system's
        // answer to an earlier size came after the last one was set (a busy
        // machine). Setting the same bounds again would change nothing.
        if (minimumHeight() == targetHeight && maximumHeight() == targetHeight)
            resize(width(), targetHeight);
        else
            setFixedHeight(targetHeight);
    }
    bool newImage = false;
    m_displayer->trigger(frameTime, newImage);
    if (newImage) {
        m_frameChanged = true;
        Q_EMIT visualNewImageAvailable();
    }
}

// A paint the window system asks for (the window exposed or resized) has lost
// what the window showed: it is drawn whether or not the link ticked, or the
// window would keep what lay there before (a strip of an earlier layout) until
// the picture changed. The frames of the render tick come through updateGL,
// not here, and still wait for the link.
void MediaPreviewGLWidget::paintEvent(QPaintEvent *event)
{
    m_redrawPending.store(1, std::memory_order_relaxed);
    GLWidget::paintEvent(event);
}

void MediaPreviewGLWidget::paintGL()
{
    try {
        if (!m_displayLink) {
            m_displayLink = std::make_unique<PreviewDisplayLink>(&MediaPreviewGLWidget::previewDisplayLinkCallback, this);
            startDisplayLink();
        }
        if (m_redrawPending.load(std::memory_order_relaxed) == 0)
            return;

        // The window's buffer is the widget's size times the device pixel
        // ratio, rounded as Qt sizes native windows; the ratio is fractional
        // at screen scalings such as 125 % and 150 %.
        const int w = width();
        const int h = height();
        const qreal ratio = devicePixelRatioF();
        glViewport(0, 0, qRound(w * ratio), qRound(h * ratio));
        const float grey = GroundGrey / 255.0f;
        glClearColor(grey, grey, grey, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);

        KVVisual *visual = m_displayer->currentVisual();
        if (!m_updatesSuspended && visual && visual->texture())
            drawVisual(visual, w, h, ratio);

        swapBuffers();
        m_redrawPending.store(0, std::memory_order_relaxed);
        m_frameChanged = false;
        m_drawnSize = QSize(w, h);
    } catch (...) {
        qLogMsg() << "Exception trapped drawing visual with OpenGL";
    }
}

void MediaPreviewGLWidget::drawVisual(KVVisual *visual, int w, int h, qreal ratio)
{
    const std::shared_ptr<Texture> texture = visual->texture();
    const qint64 vw = visual->width();
    const qint64 vh = visual->height();
    // Nothing to fit, or nothing to fit into: the ground alone.
    if (!texture || texture->name == Texture::NoTexture || vw <= 0 || vh <= 0 || w <= 0 || h <= 0)
        return;

    // Aspect fit in whole pixels of the picture as shown (pixels that are
    // not square widen or narrow it; the texture keeps its texels); a near
    // fit fills the widget.
    const qint64 shownW = vw * visual->pixelAspectNumerator();
    const qint64 shownH = vh * visual->pixelAspectDenominator();
    qint64 fitW = shownW * h / shownH;
    qint64 fitH = h;
    if (fitW > w) {
        fitH = shownH * w / shownW;
        fitW = w;
    }
    if (std::llabs(fitW - w) < 10)
        fitW = w;
    if (std::llabs(fitH - h) < 10)
        fitH = h;
    // The fitted rectangle's edges in the buffer's pixels.
    const qint64 left = (w - fitW) / 2;
    const qint64 bottom = (h - fitH) / 2;
    const int x0 = qRound(left * ratio);
    const int y0 = qRound(bottom * ratio);
    glViewport(x0, y0, qRound((left + fitW) * ratio) - x0, qRound((bottom + fitH) * ratio) - y0);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, m_quadVertices.constData());
    glTexCoordPointer(2, GL_FLOAT, 0, m_quadTexCoords.constData());

    const bool rectangle = texture->target == 2;
    const GLenum target = rectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    glActiveTexture(GL_TEXTURE0);
    glDisable(rectangle ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB);
    glEnable(target);
    glBindTexture(target, texture->name);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // Flips: the visual's own, and a texture stored bottom-up turned once
    // more. Rectangle textures are addressed in pixels.
    const double sx = visual->flipX ? -1.0 : 1.0;
    double sy = visual->flipY ? -1.0 : 1.0;
    if (texture->flipped)
        sy = -sy;
    const double tx = sx < 0 ? -1.0 : 0.0;
    const double ty = sy < 0 ? -1.0 : 0.0;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    if (rectangle)
        glScaled(sx * double(vw), sy * double(vh), 1.0);
    else
        glScaled(sx, sy, 1.0);
    glTranslated(tx, ty, 0.0);

    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    glActiveTexture(GL_TEXTURE0);

    glDrawArrays(GL_TRIANGLE_FAN, 0, m_quadVertices.size());

    glBindTexture(target, 0);
    glDisable(target);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void MediaPreviewGLWidget::startDisplayLink()
{
    if (!m_displayLink)
        return;
    m_displayLink->release();
    m_displayLink->link = DisplayLink::createWithActiveDisplays();
    // Without a link the first frame is drawn and the preview stays so.
    if (!m_displayLink->link)
        return;
    // Follows the screen the preview is on when it first paints.
    if (QWindow *handle = window()->windowHandle())
        if (QScreen *screen = handle->screen())
            m_displayLink->link->setCurrentDisplay(screen);
    m_displayLink->link->setOutputCallback(m_displayLink->callback, m_displayLink->context);
    m_displayLink->link->start();
}

int MediaPreviewGLWidget::previewDisplayLinkCallback(DisplayLink *link, qint64 now, qint64 outputTime, void *context)
{
    Q_UNUSED(link)
    Q_UNUSED(now)
    Q_UNUSED(outputTime)
    static_cast<MediaPreviewGLWidget *>(context)->m_redrawPending.store(1, std::memory_order_relaxed);
    return 0;
}
