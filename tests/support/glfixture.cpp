/*
 * Sets up an off-screen OpenGL context with a framebuffer object, reads its pixels back and
 * compares images. The constructor stops at the first step that fails and stores the reason, so
 * check isValid() before drawing or reading. Both read functions make the context current and
 * leave the framebuffer bound.
 */
#include "tests/support/glfixture.h"

#include <QtCore/QDir>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QSurfaceFormat>
#include <QtOpenGL/QGLContext>
#include <QtOpenGL/QGLFramebufferObject>
#include <QtTest/QTest>

#include <GL/gl.h>

#include <cstdlib>

GlFixture::GlFixture(const QSize &size)
    : m_size(size)
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);

    m_context = std::make_unique<QOpenGLContext>();
    m_context->setFormat(format);
    m_context->setShareContext(QOpenGLContext::globalShareContext());
    if (!m_context->create()) {
        m_error = QStringLiteral("cannot create an OpenGL context (is there an X display?)");
        return;
    }
    m_surface = std::make_unique<QOffscreenSurface>();
    // Takes the format the context really got, which may differ from the one requested, so that
    // the two match.
    m_surface->setFormat(m_context->format());
    m_surface->create();
    if (!m_context->makeCurrent(m_surface.get())) {
        m_error = QStringLiteral("cannot make the OpenGL context current");
        return;
    }
    // QGLFramebufferObject works through a current QGLContext, so the wrapper must exist before
    // the framebuffer is made.
    m_glContext = QGLContext::fromOpenGLContext(m_context.get());

    QGLFramebufferObjectFormat fboFormat;
    fboFormat.setAttachment(QGLFramebufferObject::CombinedDepthStencil);
    fboFormat.setInternalTextureFormat(GL_RGBA8);
    m_fbo = std::make_unique<QGLFramebufferObject>(size, fboFormat);
    if (!m_fbo->isValid()) {
        m_error = QStringLiteral("cannot create a framebuffer object");
        return;
    }
    bindFramebuffer();
}

GlFixture::~GlFixture()
{
    // The framebuffer's GL objects can only be freed with their context current, hence this order.
    // The null checks cover a constructor that returned early.
    if (m_context && m_surface)
        m_context->makeCurrent(m_surface.get());
    m_fbo.reset();
    if (m_context)
        m_context->doneCurrent();
}

bool GlFixture::isValid() const
{
    return m_error.isEmpty() && m_fbo && m_fbo->isValid();
}

void GlFixture::makeCurrent()
{
    m_context->makeCurrent(m_surface.get());
}

void GlFixture::bindFramebuffer()
{
    m_fbo->bind();
    // The viewport is not part of the framebuffer's state, so binding alone would keep the
    // previous one.
    glViewport(0, 0, m_size.width(), m_size.height());
}

void GlFixture::releaseFramebuffer()
{
    m_fbo->release();
}

QImage GlFixture::readPixels()
{
    makeCurrent();
    m_fbo->bind();
    glFinish();
    QImage image(m_size, QImage::Format_RGBA8888);
    // Four-byte pixels fill rows without padding, which matches QImage's 32-bit aligned lines: 64
    // pixels are 256 bytes in both.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, m_size.width(), m_size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    // GL delivers the bottom row first; the vertical flip puts the top row first.
    return image.mirrored(false, true);
}

QRgb GlFixture::pixelAt(int x, int y)
{
    makeCurrent();
    m_fbo->bind();
    glFinish();
    unsigned char rgba[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return qRgba(rgba[0], rgba[1], rgba[2], rgba[3]);
}

bool GlFixture::compare(const QImage &actualIn, const QImage &expectedIn, int tolerance, const QString &name, QString *why)
{
    // One common format makes the bytes comparable and fixes the order R, G, B, A: byte 10 of a
    // row is pixel 2, channel 2 (blue).
    const QImage actual = actualIn.convertToFormat(QImage::Format_RGBA8888);
    const QImage expected = expectedIn.convertToFormat(QImage::Format_RGBA8888);
    QString reason;
    if (actual.size() != expected.size()) {
        reason = QStringLiteral("sizes differ: %1x%2 against %3x%4")
                     .arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
    } else {
        // The break below leaves only the inner loop; the non-empty reason ends this one.
        for (int y = 0; y < actual.height() && reason.isEmpty(); ++y) {
            const uchar *a = actual.constScanLine(y);
            const uchar *e = expected.constScanLine(y);
            for (int x = 0; x < actual.width() * 4; ++x) {
                // The tolerance is inclusive: with 2, 100 against 102 passes and 103 fails. Alpha
                // counts like the colours.
                if (std::abs(int(a[x]) - int(e[x])) > tolerance) {
                    reason = QStringLiteral("pixel (%1, %2) channel %3: %4 against %5")
                                 .arg(x / 4).arg(y).arg(x % 4).arg(a[x]).arg(e[x]);
                    break;
                }
            }
        }
    }
    if (reason.isEmpty())
        return true;

    QString folder = QString::fromLocal8Bit(qgetenv("KORVALITE_TEST_ARTIFACTS"));
    // Used when the environment variable is unset or empty.
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
    QDir().mkpath(folder);
    const QString base = folder + QLatin1Char('/') + name;
    // The name becomes part of the file name, so a later mismatch under the same name overwrites
    // these images.
    actual.save(base + QStringLiteral("-actual.png"));
    expected.save(base + QStringLiteral("-expected.png"));
    if (why)
        *why = reason + QStringLiteral(" (images saved as %1-*.png)").arg(base);
    return false;
}
