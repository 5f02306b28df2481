#include "editor/glwidget.h"

#include "core/log.h"
#include "engine3d/core/kernel.h"
#include "engine3d/renderer/renderer.h"
#include "media/library/mediamodel.h"

#include <GL/gl.h>

int &GLWidget::maxTextureSize = MediaModel::maxTextureSize;
gxl3d::Renderer *GLWidget::engineRenderer = nullptr;

namespace {

bool g_textureSizeQueried = false;

} // namespace

GLWidget::GLWidget(const QGLFormat &format, QWidget *parent, const QGLWidget *shareWidget)
    : QGLWidget(format, parent, shareWidget)
{
    init();
    if (format.sampleBuffers() && (!isValid() || !this->format().sampleBuffers()))
        fallBackWithoutMultisampling(shareWidget);
}

GLWidget::~GLWidget() = default;

void GLWidget::fallBackWithoutMultisampling(const QGLWidget *shareWidget)
{
    // The X server (Xvfb in tests and headless runs) offers no multisampled
    // visual: the context is made again from the same format without it, so
    // every GL widget of the program still shares one kind of context.
    QGLFormat plain = format();
    plain.setSampleBuffers(false);
    plain.setSamples(0);
    qLogMsg() << "GLWidget: the display gives no multisampling; the GL context is made again without it";
    const QGLContext *share = shareWidget ? shareWidget->context() : nullptr;
    setContext(new QGLContext(plain, this), share, true);
    if (!isValid())
        qLogMsg() << "GLWidget: no valid GL context without multisampling either";
}

void GLWidget::init()
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("GLWidget"));
    setAttribute(Qt::WA_MouseTracking);
    // The view swaps once, at the end of its frame.
    setAutoBufferSwap(false);
}

QGLFormat &GLWidget::displayFormat()
{
    static QGLFormat format;
    return format;
}

QGLFormat &GLWidget::offscreenFormat()
{
    static QGLFormat format;
    return format;
}

void GLWidget::initializeGL()
{
    // One query per process: every context of the program is on the same driver.
    if (!g_textureSizeQueried) {
        g_textureSizeQueried = true;
        GLint size = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        if (size > 0 && size < maxTextureSize)
            maxTextureSize = size;
    }
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // The engine's renderer belongs to the first context initialised; the
    // others share its buffers. A failed init leaves no renderer behind.
    if (!engineRenderer) {
        gxl3d::Renderer *renderer = gxl3d::Kernel::get_instance()->create_renderer(true);
        if (renderer && renderer->init())
            engineRenderer = renderer;
        else
            qLogMsg() << "GLWidget: the 3D engine's OpenGL renderer could not be initialised";
    }
}

void GLWidget::paintGL()
{
    glGetError();
}
