// The render tick drawing N textured quads into a 1920 x 1080 output view,
// against bare GL drawing of the same quads with the same texture into the
// same window in the same run. Each frame: a fake output blank, a repaint
// request, one tick (which finishes the previous frame's GL work first); the
// bare loop draws, swaps and finishes per frame likewise. The two take turns
// for several rounds, the order swapped every round, so that both see the
// same machine load; prints the median milliseconds per frame and the median
// of the rounds' tick / bare ratios, and the machine load. Needs an X display
// (xvfb-run). Quad counts given on the command line replace the default list
// (1, 16, 64, 256 and 1,024), e.g. to profile one size alone.
#include "bench/benchstats.h"
#include "core/attribute.h"
#include "document/document.h"
#include "editor/graphicsview.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "outputs/output.h"
#include "surfaces/quad.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtOpenGL/QGLWidget>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int kFrames = 60;
const int kRounds = 5;

using benchstats::median;

// Quad i of n, in normalised stage coordinates (4:3 stage), bottom left first.
QPolygonF cornersOf(int i, int n)
{
    const int columns = n <= 1 ? 1 : (n <= 16 ? 4 : (n <= 64 ? 8 : (n <= 256 ? 16 : 32)));
    const int rows = (n + columns - 1) / columns;
    const double w = 2.6667 / columns;
    const double h = 2.0 / rows;
    const double left = -1.3333 + (i % columns) * w + w * 0.05;
    const double bottom = -1.0 + (i / columns) * h + h * 0.05;
    return QPolygonF() << QPointF(left, bottom) << QPointF(left + w * 0.9, bottom) << QPointF(left + w * 0.9, bottom + h * 0.9)
                       << QPointF(left, bottom + h * 0.9);
}

double tickFrameMs(MainWindow &window, GraphicsView *view)
{
    QElapsedTimer timer;
    timer.start();
    for (int frame = 0; frame < kFrames; ++frame) {
        window.onVBL(view);
        window.onRepaintRequest();
        window.refreshIfNeeded();
        // The tick runs from the event loop, which also delivers the visuals'
        // frames.
        QCoreApplication::processEvents();
    }
    window.finishGlAndMakeSharedContextCurrent();
    return timer.nsecsElapsed() / 1e6 / kFrames;
}

double bareFrameMs(GraphicsView *view, GLuint texture, GLenum target, int n)
{
    auto *gl = qobject_cast<QGLWidget *>(view->viewport());
    gl->makeCurrent();
    QElapsedTimer timer;
    timer.start();
    for (int frame = 0; frame < kFrames; ++frame) {
        glViewport(0, 0, gl->width(), gl->height());
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1.3333, 1.3333, -1, 1, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(target);
        glBindTexture(target, texture);
        const double tw = target == GL_TEXTURE_2D ? 1.0 : 1024.0;
        const double th = target == GL_TEXTURE_2D ? 1.0 : 768.0;
        for (int i = 0; i < n; ++i) {
            const QPolygonF c = cornersOf(i, n);
            glBegin(GL_QUADS);
            glTexCoord2d(0, th); glVertex2d(c[0].x(), c[0].y());
            glTexCoord2d(tw, th); glVertex2d(c[1].x(), c[1].y());
            glTexCoord2d(tw, 0); glVertex2d(c[2].x(), c[2].y());
            glTexCoord2d(0, 0); glVertex2d(c[3].x(), c[3].y());
            glEnd();
        }
        glDisable(target);
        // Left bound, the texture would take the filtering settings the
        // scene applies to whatever is bound when its pass starts.
        glBindTexture(target, 0);
        gl->swapBuffers();
        glFinish();
        QCoreApplication::processEvents();
    }
    return timer.nsecsElapsed() / 1e6 / kFrames;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    installMediaServices();

    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const int n = QString::fromLocal8Bit(argv[i]).toInt();
        if (n > 0)
            counts.push_back(n);
    }
    if (counts.empty())
        counts = {1, 16, 64, 256, 1024};

    std::printf("%-6s %14s %14s %8s %6s\n", "quads", "tick ms/frame", "bare ms/frame", "ratio", "load");
    for (int n : counts) {
        MainWindow window;
        window.refreshTimer()->stop();
        Document *document = window.document();
        const int card = document->getDefaultVisualId();
        for (int i = 0; i < n; ++i) {
            auto *quad = new Quad(QStringLiteral("Q%1").arg(i));
            quad->setPositions(cornersOf(i, n));
            quad->setVisualId(card);
            const int row = document->rowCount();
            document->beginSurfaceInsertion(row);
            document->_insertSurface(row, -1, quad);
            document->endSurfaceInsertion();
        }
        Output output(QStringLiteral("Bench"));
        output.setScaledSize(QSizeF(2.6667, 2.0));
        auto *view = static_cast<GraphicsView *>(window.createOutputView(&output));
        view->setGeometry(0, 0, 1920, 1080);
        view->show();
        if (!QTest::qWaitForWindowExposed(view))
            return 1;
        // The document's own output window would be drawn by every tick as
        // well, while the bare loop draws one window: only the measured view
        // stays shown, as for a show with one output.
        for (GraphicsView *other : window.outputViews()) {
            if (other != view)
                other->window()->hide();
        }
        // Warm-up: visuals started, textures uploaded, links running.
        tickFrameMs(window, view);
        // The tick must really have drawn the quads: the first one's middle is lit.
        {
            auto *gl = qobject_cast<QGLWidget *>(view->viewport());
            gl->makeCurrent();
            const QPointF centre = cornersOf(0, n).boundingRect().center();
            const int px = int((centre.x() + 1.3333) / 2.6667 * gl->width());
            const int py = int((centre.y() + 1.0) / 2.0 * gl->height());
            const QImage shown = QGuiApplication::primaryScreen()->grabWindow(gl->winId()).toImage();
            const QRgb c = shown.pixel(px, shown.height() - 1 - py);
            if (qRed(c) + qGreen(c) + qBlue(c) == 0) {
                std::printf("the tick drew no quad at (%d, %d)\n", px, py);
                return 1;
            }
        }

        KVVisual *visual = document->mediaModel()->visualById(card, false);
        const std::shared_ptr<Texture> texture = visual ? visual->texture() : nullptr;
        if (!texture) {
            std::printf("no texture for the test card\n");
            return 1;
        }
        const GLenum target = texture->target == 2 ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
        bareFrameMs(view, texture->name, target, n);
        std::vector<double> ticks;
        std::vector<double> bares;
        std::vector<double> ratios;
        for (int round = 0; round < kRounds; ++round) {
            double tick = 0.0;
            double bare = 0.0;
            if (round % 2 == 0) {
                tick = tickFrameMs(window, view);
                bare = bareFrameMs(view, texture->name, target, n);
            } else {
                bare = bareFrameMs(view, texture->name, target, n);
                tick = tickFrameMs(window, view);
            }
            ticks.push_back(tick);
            bares.push_back(bare);
            ratios.push_back(tick / bare);
        }
        std::printf("%-6d %14.3f %14.3f %8.2f %6.1f\n", n, median(ticks), median(bares), median(ratios),
            benchstats::loadAverage());
        std::fflush(stdout);
        window.deleteOutputView(view);
    }
    return 0;
}
