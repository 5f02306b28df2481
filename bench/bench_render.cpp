// Quad drawing at 1920 x 1080: N warped quads (bezier warping grid of 16 x 16
// cells at the default subdivision, soft edges on all four sides) drawn into
// a framebuffer object, against references run in the same binary: the same
// quads' triangles, coordinates and ramp textures drawn from static vertex
// buffers with nothing else done per frame (the bare draw the warped quad
// should come close to), N plain textured quads over the same areas with
// glBegin/glEnd, and the same quads drawn through the four-corner path with
// their soft edges. Reported as frames per second ("fps"), and as the median
// ratio of warped to bare frame times measured in turn (warpedOverBare):
// compare ratios, not the absolute figures (llvmpipe under Xvfb is a CPU
// rasteriser). Needs an X display for GL.
#include "bench/benchstats.h"
#include "surfaces/quad.h"
#include "tests/support/glfixture.h"

#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QOpenGLTexture>
#include <QtOpenGL/QGLBuffer>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kGridCells = 16;

// Made on first use, after the application object exists; never deleted.
GlFixture *fixture()
{
    static GlFixture *gl = new GlFixture(QSize(kWidth, kHeight));
    return gl;
}

GLuint visualTexture()
{
    static GLuint texture = 0;
    if (texture)
        return texture;
    QImage image(512, 512, QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x / 2, y / 2, ((x / 32 + y / 32) & 1) * 255, 255));
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
        image.constBits());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// Quad i of n: most of the frame, each shifted a little so that none is
// drawn exactly over another.
QPolygonF cornersOf(int i)
{
    const double dx = 40.0 + (i % 8) * 10.0;
    const double dy = 30.0 + (i / 8 % 8) * 8.0;
    QPolygonF corners;
    corners << QPointF(dx, dy) << QPointF(kWidth - dx * 1.5, dy + 20) << QPointF(kWidth - dx, kHeight - dy)
            << QPointF(dx * 1.2, kHeight - dy - 10);
    return corners;
}

std::vector<std::unique_ptr<Quad>> makeQuads(int n, bool warped)
{
    std::vector<std::unique_ptr<Quad>> quads;
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<Quad> quad(new Quad);
        quad->setPositions(cornersOf(i));
        if (warped) {
            quad->setWarpingEnabled(true);
            quad->setWarpingSize(QSize(kGridCells, kGridCells));
            quad->setBezierEnabled(true);
            // A smooth wave over every control point.
            const int points = 3 * kGridCells + 1;
            for (int r = 0; r < points; ++r) {
                for (int c = 0; c < points; ++c) {
                    const QPointF p = quad->warpingPosition(c, r);
                    quad->setWarpingPosition(c, r,
                        p + QPointF(0.03 * std::sin(p.y() * 3.0 + i), 0.03 * std::cos(p.x() * 3.0 + i)));
                }
            }
        }
        quad->setSoftEdgeActive(true);
        for (int side = 0; side < 4; ++side)
            quad->setSoftEdge(side, SoftEdgePartSettings(0.3f, 0.5f));
        quads.push_back(std::move(quad));
    }
    return quads;
}

// The state the scene sets for a surface in blend mode Over.
void beginFrame()
{
    fixture()->bindFramebuffer();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, kHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, visualTexture());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
}

void drawSurface(Quad &quad)
{
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    quad.render(nullptr, false, false, false, false, 1.0);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
}

template <typename DrawFrame>
void measure(benchmark::State &state, DrawFrame draw)
{
    draw(); // uploads, ramps and first-use costs stay out of the figures
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        draw();
        glFinish();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["fps"] = seconds > 0 ? double(state.iterations()) / seconds : 0.0;
}

void warpedQuads(benchmark::State &state)
{
    auto quads = makeQuads(int(state.range(0)), true);
    measure(state, [&quads] {
        beginFrame();
        for (auto &quad : quads)
            drawSurface(*quad);
    });
    for (auto &quad : quads)
        quad->releaseGLResources();
}
BENCHMARK(warpedQuads)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void fourCornerQuads(benchmark::State &state)
{
    auto quads = makeQuads(int(state.range(0)), false);
    measure(state, [&quads] {
        beginFrame();
        for (auto &quad : quads)
            drawSurface(*quad);
    });
    for (auto &quad : quads)
        quad->releaseGLResources();
}
BENCHMARK(fourCornerQuads)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a warped quad with soft edges must do at the least each frame: its
// mesh, visual coordinates, ramp coordinates and indices already in static
// buffers, the two ramp textures bound on units 1 and 2 with the quad's
// combiners, one glDrawElements through its perspective.
struct BareMesh
{
    QGLBuffer vertices{QGLBuffer::VertexBuffer};
    QGLBuffer uvs{QGLBuffer::VertexBuffer};
    QGLBuffer ramps{QGLBuffer::VertexBuffer};
    QGLBuffer indices{QGLBuffer::IndexBuffer};
    int indexCount = 0;
    QDoubleMatrix4x4 perspective;
    GLuint rampTextures[2] = {0, 0};

    // The quad has been drawn once: its ramp textures exist.
    explicit BareMesh(Quad &quad)
    {
        const QVector<QVector2D> &v = quad.meshVertices();
        const QVector<QVector2D> &t = quad.meshTexCoords();
        const QVector<uint> &i = quad.meshIndices();
        const QSize size = quad.meshSize();
        std::vector<float> rampCoordinates;
        for (int y = 0; y <= size.height(); ++y) {
            for (int x = 0; x <= size.width(); ++x) {
                rampCoordinates.push_back(float(x) / float(size.width()));
                rampCoordinates.push_back(float(y) / float(size.height()));
            }
        }
        upload(vertices, v.constData(), v.size() * int(sizeof(QVector2D)));
        upload(uvs, t.constData(), t.size() * int(sizeof(QVector2D)));
        upload(ramps, rampCoordinates.data(), int(rampCoordinates.size() * sizeof(float)));
        upload(indices, i.constData(), i.size() * int(sizeof(uint)));
        indexCount = i.size();
        perspective = quad.perspectiveTransform();
        rampTextures[0] = quad.horizontalRampTexture()->textureId();
        rampTextures[1] = quad.verticalRampTexture()->textureId();
    }

    static void upload(QGLBuffer &buffer, const void *data, int bytes)
    {
        buffer.setUsagePattern(QGLBuffer::StaticDraw);
        buffer.create();
        buffer.bind();
        buffer.allocate(data, bytes);
        buffer.release();
    }

    void draw()
    {
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMultMatrixd(perspective.constData());
        glEnableClientState(GL_VERTEX_ARRAY);
        vertices.bind();
        glVertexPointer(2, GL_FLOAT, 0, nullptr);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        uvs.bind();
        glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
        for (int unit = 1; unit <= 2; ++unit) {
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            glEnable(GL_TEXTURE_2D);
            glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
            glBindTexture(GL_TEXTURE_2D, rampTextures[unit - 1]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            ramps.bind();
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
            glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS);
            glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
            glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
        }
        indices.bind();
        glDrawElements(GL_QUADS, GLsizei(indexCount), GL_UNSIGNED_INT, nullptr);
        indices.release();
        ramps.release();
        for (int unit = 2; unit >= 1; --unit) {
            glBindTexture(GL_TEXTURE_2D, 0);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glDisable(GL_TEXTURE_2D);
            glClientActiveTexture(GLenum(GL_TEXTURE0 + unit - 1));
            glActiveTexture(GLenum(GL_TEXTURE0 + unit - 1));
        }
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
    }
};

void bareMeshDraw(benchmark::State &state)
{
    auto quads = makeQuads(int(state.range(0)), true);
    std::vector<std::unique_ptr<BareMesh>> meshes;
    beginFrame();
    for (auto &quad : quads) {
        drawSurface(*quad); // builds the mesh and the ramp textures
        meshes.emplace_back(new BareMesh(*quad));
    }
    measure(state, [&meshes] {
        beginFrame();
        for (auto &mesh : meshes)
            mesh->draw();
    });
    meshes.clear();
    for (auto &quad : quads)
        quad->releaseGLResources();
}
BENCHMARK(bareMeshDraw)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

using benchstats::median;

// The figure to watch: warped quads against their bare draw, one frame of
// each in turn (the order swapped every round), so that a machine whose load
// drifts slows both alike. Reports the median of the per-round ratios.
void warpedOverBare(benchmark::State &state)
{
    auto quads = makeQuads(int(state.range(0)), true);
    std::vector<std::unique_ptr<BareMesh>> meshes;
    beginFrame();
    for (auto &quad : quads) {
        drawSurface(*quad);
        meshes.emplace_back(new BareMesh(*quad));
    }
    glFinish();
    auto warpedFrame = [&quads] {
        beginFrame();
        for (auto &quad : quads)
            drawSurface(*quad);
    };
    auto bareFrame = [&meshes] {
        beginFrame();
        for (auto &mesh : meshes)
            mesh->draw();
    };
    // Wall time of the frame (glFinish included), and the CPU time of this
    // thread alone: the work the drawing code itself does, without the
    // rasteriser's own threads.
    struct Times
    {
        double wall = 0.0;
        double cpu = 0.0;
    };
    auto timed = [](const std::function<void()> &frame) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = benchstats::threadCpuSeconds();
        frame();
        glFinish();
        return Times{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            benchstats::threadCpuSeconds() - cpuStart};
    };
    std::vector<double> ratios;
    std::vector<double> cpuRatios;
    Times warpedTotal;
    Times bareTotal;
    for (auto _ : state) {
        Times warped;
        Times bare;
        if (ratios.size() % 2 == 0) {
            warped = timed(warpedFrame);
            bare = timed(bareFrame);
        } else {
            bare = timed(bareFrame);
            warped = timed(warpedFrame);
        }
        warpedTotal.wall += warped.wall;
        warpedTotal.cpu += warped.cpu;
        bareTotal.wall += bare.wall;
        bareTotal.cpu += bare.cpu;
        ratios.push_back(bare.wall > 0.0 ? warped.wall / bare.wall : 0.0);
        cpuRatios.push_back(bare.cpu > 0.0 ? warped.cpu / bare.cpu : 0.0);
    }
    const double rounds = double(std::max<size_t>(ratios.size(), 1));
    state.counters["ratio"] = median(ratios);
    state.counters["cpu_ratio"] = median(cpuRatios);
    state.counters["warped_ms"] = 1000.0 * warpedTotal.wall / rounds;
    state.counters["bare_ms"] = 1000.0 * bareTotal.wall / rounds;
    state.counters["warped_cpu_ms"] = 1000.0 * warpedTotal.cpu / rounds;
    state.counters["bare_cpu_ms"] = 1000.0 * bareTotal.cpu / rounds;
    meshes.clear();
    for (auto &quad : quads)
        quad->releaseGLResources();
}
BENCHMARK(warpedOverBare)->Arg(1)->Arg(16)->Arg(64)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

void referenceImmediateQuads(benchmark::State &state)
{
    const int n = int(state.range(0));
    measure(state, [n] {
        beginFrame();
        for (int i = 0; i < n; ++i) {
            const QPolygonF corners = cornersOf(i);
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            glBegin(GL_QUADS);
            for (int k = 0; k < 4; ++k) {
                glTexCoord2f(uv[k][0], uv[k][1]);
                glVertex2d(corners.at(k).x(), corners.at(k).y());
            }
            glEnd();
        }
    });
}
BENCHMARK(referenceImmediateQuads)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (!fixture()->isValid()) {
        std::fprintf(stderr, "bench_render: %s\n", qPrintable(fixture()->error()));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
