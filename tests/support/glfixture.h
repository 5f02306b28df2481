#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <memory>

class QGLContext;
class QGLFramebufferObject;
class QOffscreenSurface;
class QOpenGLContext;

// A real OpenGL context (Mesa under Xvfb) in the compatibility profile the
// program draws with, current on construction, with a framebuffer object that
// has a combined depth and stencil buffer. The QGL classes work on it.
class GlFixture
{
public:
    explicit GlFixture(const QSize &size = QSize(64, 64));
    ~GlFixture();

    bool isValid() const;
    QString error() const { return m_error; }

    QGLContext *context() const { return m_glContext; }
    QGLFramebufferObject *framebuffer() const { return m_fbo.get(); }
    QSize size() const { return m_size; }

    void makeCurrent();
    // Binds the framebuffer and sets the viewport to it.
    void bindFramebuffer();
    void releaseFramebuffer();

    // The framebuffer's pixels, top row first (image y = height - 1 - GL y).
    QImage readPixels();
    // The RGBA bytes of one pixel in GL coordinates (origin bottom-left).
    QRgb pixelAt(int x, int y);

    // Compares two images channel by channel within the tolerance; on a
    // mismatch both are saved as PNGs (named after the test) and the first
    // difference is described in *why.
    static bool compare(const QImage &actual, const QImage &expected, int tolerance, const QString &name, QString *why = nullptr);

private:
    QSize m_size;
    QString m_error;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    QGLContext *m_glContext = nullptr; // owned by m_context's association
    std::unique_ptr<QGLFramebufferObject> m_fbo;
};
