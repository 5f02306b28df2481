#pragma once

#include <QtOpenGL/QGLWidget>

namespace gxl3d {
class Renderer;
}

// The OpenGL widget behind every GL surface of the program: the hidden shared
// widget whose context all others share, the viewport of every graphics view
// and the media preview. Painting is done by the view that owns the widget;
// buffers are swapped by that view at the end of its frame. Main thread only.
class GLWidget : public QGLWidget
{
    Q_OBJECT

public:
    // A display that cannot give the format's multisampling (Xvfb) gets a
    // context without it; the widget logs the fallback.
    GLWidget(const QGLFormat &format, QWidget *parent, const QGLWidget *shareWidget);
    ~GLWidget() override;

    // The settings every GL widget of the program gets; also run by subclasses
    // built through other QGLWidget constructors.
    void init();

    // The largest texture side the driver accepts: 30000 until the first GL
    // initialisation of the process lowers it to GL_MAX_TEXTURE_SIZE. The
    // media library's limit itself (MediaModel::maxTextureSize), which the
    // views set and the library reads when it opens media.
    static int &maxTextureSize;
    // The 3D engine's OpenGL renderer, made and initialised by the first GL
    // widget initialised, with its context current; every later widget shares
    // that context group and so the renderer's buffers. Null until then, and
    // null when the engine could not make one.
    static gxl3d::Renderer *engineRenderer;

    // The two process-wide formats, filled by the main window before the first
    // GL widget exists. Display: multisampling, swap interval 1, double
    // buffered. Offscreen (the fixture render view): multisampling, swap
    // interval 0, single buffered.
    static QGLFormat &displayFormat();
    static QGLFormat &offscreenFormat();

    // The GL initialisation; the main window calls it directly after making the
    // widget's context current.
    void initializeGL() override;

protected:
    // Draws nothing: a view's picture comes only from the view's paint.
    void paintGL() override;

private:
    void fallBackWithoutMultisampling(const QGLWidget *shareWidget);
};
