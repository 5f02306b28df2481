#pragma once

// The frame a stage editor view draws now, read back from its GL widget; for
// the window tests that check what a view shows.
#include "editor/glwidget.h"
#include "editor/graphicsview.h"

#include <QtGui/QImage>

#include <GL/gl.h>

inline QImage frameOf(GraphicsView *view)
{
    view->setShouldPaint(true);
    view->viewport()->repaint();
    auto *gl = static_cast<GLWidget *>(view->viewport());
    gl->makeCurrent();
    glFinish();
    QImage image(gl->width(), gl->height(), QImage::Format_RGBA8888);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, gl->width(), gl->height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    return image.mirrored();
}
