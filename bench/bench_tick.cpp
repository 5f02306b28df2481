// The render tick drawing N textured quads into a 1920 x 1080 output view,
// against bare GL drawing of the same quads with the same texture into the
// same window in the same run. Each frame: a fake output blank, a repaint
// request, one tick (which finishes the previous frame's GL work first); the
// bare loop draws, swaps and finishes per frame likewise. The bare loop draws
// the pixels the tick draws (the two frames are compared before timing) and
// clears the colour alone: the least work for those pixels, as no plain quad
// reads depth or stencil. The same N quads are then timed each with a mask
// over half of it (the "masked" row), against the plain tick of the same
// round: what a mask costs beside the quad it cuts. The loops take turns for
// several rounds, the order turned round every round, so that all see the
// same machine load; prints the median milliseconds per frame, the medians of
// the rounds' ratios and the machine load. Needs an X display (xvfb-run).
// Quad counts given on the command line replace the default list (1, 16, 64,
// 256 and 1,024), e.g. to profile one size alone; "--masked" or "--plain"
// before them times that tick alone, for a profiler.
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

double tickFrameMs(MainWindow &window, GraphicsView *view, int frames = kFrames)
{
    QElapsedTimer timer;
    timer.start();
    for (int frame = 0; frame < frames; ++frame) {
        window.onVBL(view);
        window.onRepaintRequest();
        window.refreshIfNeeded();
        // The tick runs from the event loop, which also delivers the visuals'
        // frames.
        QCoreApplication::processEvents();
    }
    window.finishGlAndMakeSharedContextCurrent();
    return timer.nsecsElapsed() / 1e6 / frames;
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

// Each quad with a mask over one half of its mesh, or none.
void setMasked(Document *document, int n, bool masked)
{
    for (int i = 0; i < n; ++i) {
        auto *quad = static_cast<Quad *>(document->surfaceAt(i));
        quad->setMaskEnabled(masked);
        if (masked)
            quad->setMaskPositions(QPolygonF(
                QVector<QPointF>{ QPointF(-1, 1), QPointF(0, 1), QPointF(0, -1), QPointF(-1, -1) }));
    }
}

// The colour of the shown frame at a point of the stage (normalised, 4:3).
QRgb shownAt(GraphicsView *view, const QPointF &stagePoint)
{
    auto *gl = qobject_cast<QGLWidget *>(view->viewport());
    gl->makeCurrent();
    const int px = int((stagePoint.x() + 1.3333) / 2.6667 * gl->width());
    const int py = int((stagePoint.y() + 1.0) / 2.0 * gl->height());
    const QImage shown = shownFrame(view);
    return shown.pixel(px, shown.height() - 1 - py);
}

bool lit(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c) > 0; }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    installMediaServices();

    // Which ticks are timed: both by default, one alone for a profiler.
    bool timePlain = true;
    bool timeMasked = true;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--masked")) {
            timePlain = false;
            continue;
        }
        if (argument == QLatin1String("--plain")) {
            timeMasked = false;
            continue;
        }
        const int n = argument.toInt();
        if (n > 0)
            counts.push_back(n);
    }
    if (counts.empty())
        counts = {1, 16, 64, 256, 1024};

    // Per size two rows: the plain quads, then the same quads masked. Both
    // ratios are medians of the rounds' ratios: the tick against the bare
    // loop of the plain quads (colour cleared alone), and against the plain
    // tick of the same round.
    std::printf("%-6s %-7s %14s %14s %10s %11s %6s\n", "quads", "kind", "tick ms/frame", "bare ms/frame",
        "tick/bare", "tick/plain", "load");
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
        const QRectF first = cornersOf(0, n).boundingRect();
        if (!lit(shownAt(view, first.center()))) {
            std::printf("the tick drew no quad at %d quads\n", n);
            return 1;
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
        const GLbitfield colourClear = GL_COLOR_BUFFER_BIT;

        // The bare loop must show the frame the tick shows, pixel for pixel.
        const QImage ticked = shownFrame(view);
        bareFrameMs(view, texture->name, target, textureMatrix, vertices, colourClear);
        const QImage bare = shownFrame(view);
        const int differing = differingPixels(ticked, bare);
        if (differing > 0) {
            std::printf("the bare loop draws another frame than the tick at %d quads: %d pixels differ\n", n, differing);
            ticked.save(QStringLiteral("bench_tick_tick.png"));
            bare.save(QStringLiteral("bench_tick_bare.png"));
            return 1;
        }

        // Masked, the first quad shows one half and not the other.
        setMasked(document, n, true);
        tickFrameMs(window, view);
        const QPointF leftQuarter(first.left() + first.width() * 0.25, first.center().y());
        const QPointF rightQuarter(first.left() + first.width() * 0.75, first.center().y());
        if (lit(shownAt(view, leftQuarter)) == lit(shownAt(view, rightQuarter))) {
            std::printf("the masked quads do not show their masks at %d quads\n", n);
            shownFrame(view).save(QStringLiteral("bench_tick_masked.png"));
            return 1;
        }
        setMasked(document, n, false);

        std::vector<double> ticks, bares, maskedTicks;
        std::vector<double> ratios, maskedRatios, maskedToPlain;
        auto timeTick = [&](bool masked) {
            if ((masked && !timeMasked) || (!masked && !timePlain))
                return 0.0;
            setMasked(document, n, masked);
            // A mask set anew is cut into triangles by its first frame.
            tickFrameMs(window, view, 2);
            return tickFrameMs(window, view);
        };
        for (int round = 0; round < kRounds; ++round) {
            double tick = 0.0;
            double colour = 0.0;
            double masked = 0.0;
            if (round % 2 == 0) {
                tick = timeTick(false);
                colour = bareFrameMs(view, texture->name, target, textureMatrix, vertices, colourClear);
                masked = timeTick(true);
            } else {
                masked = timeTick(true);
                colour = bareFrameMs(view, texture->name, target, textureMatrix, vertices, colourClear);
                tick = timeTick(false);
            }
            ticks.push_back(tick);
            bares.push_back(colour);
            maskedTicks.push_back(masked);
            ratios.push_back(tick / colour);
            maskedRatios.push_back(masked / colour);
            maskedToPlain.push_back(tick > 0.0 ? masked / tick : 0.0);
        }
        const double load = benchstats::loadAverage();
        if (timePlain)
            std::printf("%-6d %-7s %14.3f %14.3f %10.2f %11.2f %6.1f\n", n, "plain", median(ticks), median(bares),
                median(ratios), 1.0, load);
        if (timeMasked)
            std::printf("%-6d %-7s %14.3f %14.3f %10.2f %11.2f %6.1f\n", n, "masked", median(maskedTicks),
                median(bares), median(maskedRatios), median(maskedToPlain), load);
        std::fflush(stdout);
        setMasked(document, n, false);
        window.deleteOutputView(view);
    }
    return 0;
}
