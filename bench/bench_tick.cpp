// The render tick drawing N textured quads into a 1920 x 1080 output view,
// against bare GL drawing of the same quads with the same texture into the
// same window in the same run. Each frame: a fake output blank, a repaint
// request, one tick (which finishes the previous frame's GL work first); the
// bare loop draws, swaps and finishes per frame likewise. The bare loop draws
// the pixels the tick draws (the two frames are compared before timing) and
// clears what the tick's frame clears: colour, depth and stencil, since every
// output frame starts from cleared depth and stencil buffers, and a swap may
// leave those undefined on some drivers. For comparison it is timed clearing
// the colour alone as well. The loops take turns for several rounds, the
// order turned round every round, so that all see the same machine load;
// prints the median milliseconds per frame, the median of the rounds' ratios
// and the machine load. Needs an X display (xvfb-run). Quad counts given on
// the command line replace the default list (1, 16, 64, 256 and 1,024), e.g.
// to profile one size alone.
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
const int kRounds = 7;
// The output's width in stage units (a 4:3 stage, 2 high).
const double kStageWidth = 2.6667;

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

// One vertex of the bare loop: the quad's UV point, then its position.
struct BareVertex {
    GLfloat s, t, x, y;
};

// The texture matrix the scene draws a visual with
// (GraphicsScene::bindVisualTexture): orientation, the rectangle texture's
// size, the media ratio about the middle. Loaded by the same calls, so that
// the two loops sample the texture at the same points to the last bit.
struct TextureMatrix {
    double sx = 1.0, sy = 1.0, tx = 0.0, ty = 0.0;
    GLfloat ratio[16] = {};

    TextureMatrix(const KVVisual &visual, const Texture &texture, double mediaRatio)
    {
        const bool rectangle = texture.target == 2;
        const double fx = visual.flipX ? -1.0 : 1.0;
        double fy = visual.flipY ? 1.0 : -1.0;
        if (texture.flipped)
            fy = -fy;
        sx = rectangle ? fx * visual.width() : fx;
        sy = rectangle ? fy * visual.height() : fy;
        tx = visual.flipX ? -1.0 : 0.0;
        ty = fy == -1.0 ? -1.0 : 0.0;
        const float a = float(1.0 / mediaRatio);
        const GLfloat m[16] = { a, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, (1.0f - a) * 0.5f, 0, 0, 1 };
        std::copy(m, m + 16, ratio);
    }

    void load() const
    {
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glScaled(sx, sy, 1.0);
        glTranslated(tx, ty, 0.0);
        glMultMatrixf(ratio);
    }
};

double bareFrameMs(GraphicsView *view, GLuint texture, GLenum target, const TextureMatrix &textureMatrix,
    const std::vector<BareVertex> &vertices, GLbitfield clearMask)
{
    auto *gl = qobject_cast<QGLWidget *>(view->viewport());
    gl->makeCurrent();
    QElapsedTimer timer;
    timer.start();
    for (int frame = 0; frame < kFrames; ++frame) {
        glViewport(0, 0, gl->width(), gl->height());
        glClearColor(0, 0, 0, 0);
        glClear(clearMask);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The output's projection (GraphicsView::applyGlStageProjection).
        glOrtho(-kStageWidth / 2, kStageWidth / 2, -1, 1, -100, 100);
        textureMatrix.load();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(target);
        glBindTexture(target, texture);
        for (std::size_t i = 0; i + 4 <= vertices.size(); i += 4) {
            glBegin(GL_QUADS);
            for (std::size_t k = i; k < i + 4; ++k) {
                glTexCoord2f(vertices[k].s, vertices[k].t);
                glVertex2f(vertices[k].x, vertices[k].y);
            }
            glEnd();
        }
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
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

QImage shownFrame(GraphicsView *view)
{
    auto *gl = qobject_cast<QGLWidget *>(view->viewport());
    return QGuiApplication::primaryScreen()->grabWindow(gl->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of two frames whose colours differ.
int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if ((pa[x] & 0xffffffu) != (pb[x] & 0xffffffu))
                ++count;
        }
    }
    return count;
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

    // The first ratio: tick / bare clearing what the tick clears; the second:
    // tick / bare clearing the colour alone.
    std::printf("%-6s %14s %14s %8s %14s %8s %6s\n", "quads", "tick ms/frame", "bare ms/frame", "ratio",
        "colour-only ms", "ratio", "load");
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
        output.setScaledSize(QSizeF(kStageWidth, 2.0));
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
        const TextureMatrix textureMatrix(*visual, *texture, document->mediaRatioForVisual(visual));
        std::vector<BareVertex> vertices;
        for (int i = 0; i < n; ++i) {
            const QPolygonF corners = cornersOf(i, n);
            const QPolygonF &uvs = document->surfaceAt(i)->uvs();
            for (int k = 0; k < 4; ++k) {
                vertices.push_back({ GLfloat(uvs.value(k).x()), GLfloat(uvs.value(k).y()), GLfloat(corners[k].x()),
                    GLfloat(corners[k].y()) });
            }
        }
        const GLbitfield sameClears = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
        const GLbitfield colourClear = GL_COLOR_BUFFER_BIT;

        // The bare loop must show the frame the tick shows, pixel for pixel.
        const QImage ticked = shownFrame(view);
        bareFrameMs(view, texture->name, target, textureMatrix, vertices, sameClears);
        const QImage bare = shownFrame(view);
        const int differing = differingPixels(ticked, bare);
        if (differing > 0) {
            std::printf("the bare loop draws another frame than the tick at %d quads: %d pixels differ\n", n, differing);
            ticked.save(QStringLiteral("bench_tick_tick.png"));
            bare.save(QStringLiteral("bench_tick_bare.png"));
            return 1;
        }
        bareFrameMs(view, texture->name, target, textureMatrix, vertices, colourClear);

        std::vector<double> ticks;
        std::vector<double> bares;
        std::vector<double> colours;
        std::vector<double> ratios;
        std::vector<double> colourRatios;
        for (int round = 0; round < kRounds; ++round) {
            double tick = 0.0;
            double same = 0.0;
            double colour = 0.0;
            if (round % 2 == 0) {
                tick = tickFrameMs(window, view);
                same = bareFrameMs(view, texture->name, target, textureMatrix, vertices, sameClears);
                colour = bareFrameMs(view, texture->name, target, textureMatrix, vertices, colourClear);
            } else {
                colour = bareFrameMs(view, texture->name, target, textureMatrix, vertices, colourClear);
                same = bareFrameMs(view, texture->name, target, textureMatrix, vertices, sameClears);
                tick = tickFrameMs(window, view);
            }
            ticks.push_back(tick);
            bares.push_back(same);
            colours.push_back(colour);
            ratios.push_back(tick / same);
            colourRatios.push_back(tick / colour);
        }
        std::printf("%-6d %14.3f %14.3f %8.2f %14.3f %8.2f %6.1f\n", n, median(ticks), median(bares),
            median(ratios), median(colours), median(colourRatios), benchstats::loadAverage());
        std::fflush(stdout);
        window.deleteOutputView(view);
    }
    return 0;
}
