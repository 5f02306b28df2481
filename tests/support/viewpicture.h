#pragma once

// Reading back what a view of the window drew, and the rectangles the window
// tests place quads with.
#include "editor/graphicsview.h"

#include <QtGui/QImage>
#include <QtGui/QPolygonF>
#include <QtOpenGL/QGLWidget>

#include <GL/gl.h>

// The last frame the view drew: its back buffer after the swap (Mesa's
// software rasteriser keeps it). Read from GL rather than grabbed from the
// screen, where windows of tests running beside this one may cover the view.
inline QImage shownPicture(GraphicsView *view)
{
    auto *gl = qobject_cast<QGLWidget *>(view->viewport());
    gl->makeCurrent();
    glFinish();
    QImage image(gl->width(), gl->height(), QImage::Format_RGBA8888);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, gl->width(), gl->height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    return image.mirrored().convertToFormat(QImage::Format_RGB32);
}

// Bottom left, bottom right, top right, top left (y up), as quads keep them.
inline QPolygonF rectangle(double left, double bottom, double right, double top)
{
    return QPolygonF() << QPointF(left, bottom) << QPointF(right, bottom) << QPointF(right, top)
                       << QPointF(left, top);
}
