// A 1920x1080 frame through the frame-sharing layer (a server publishes it
// into its file, a client uploads the newest slot into a texture) against the
// plain path it stands for (memcpy into a buffer, glTexSubImage2D from it).
// Compare the ratio, not the times. Needs an X display for GL.
#include "platform/syphon/syphonclient.h"
#include "platform/syphon/syphondirectory.h"
#include "platform/syphon/syphonserver.h"

#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QSurfaceFormat>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::vector<unsigned char> frame()
{
    std::vector<unsigned char> pixels(std::size_t(kWidth) * kHeight * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7);
    return pixels;
}

void throughTheLayer(benchmark::State &state)
{
    const std::vector<unsigned char> pixels = frame();
    SyphonServer server("Bench", "bench_syphon");
    SyphonServerDirectory::sharedDirectory()->refresh();
    SyphonServerDescription description;
    for (const SyphonServerDescription &d : SyphonServerDirectory::sharedDirectory()->servers()) {
        if (d.uuid == server.uuid())
            description = d;
    }
    SyphonClient client(description, nullptr);
    // The first round through the three slots allocates the file's pages and
    // the client's two textures; that is start-up, not the per-frame cost.
    for (int i = 0; i < 6; ++i) {
        server.publishFrame(pixels.data(), kWidth, kHeight, kWidth * 4);
        client.newFrameImageForContext();
    }
    glFinish();
    for (auto _ : state) {
        server.publishFrame(pixels.data(), kWidth, kHeight, kWidth * 4);
        std::shared_ptr<SyphonImage> image = client.newFrameImageForContext();
        benchmark::DoNotOptimize(image);
        glFinish();
    }
}
BENCHMARK(throughTheLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void memcpyAndUpload(benchmark::State &state)
{
    const std::vector<unsigned char> pixels = frame();
    std::vector<unsigned char> buffer(pixels.size());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    std::memcpy(buffer.data(), pixels.data(), pixels.size());
    glFinish();
    for (auto _ : state) {
        std::memcpy(buffer.data(), pixels.data(), pixels.size());
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, buffer.data());
        glFinish();
    }
    glDeleteTextures(1, &texture);
}
BENCHMARK(memcpyAndUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Servers of the benchmark stay out of the user's runtime folder. The
    // runtime folder is memory (tmpfs) on a desktop; a disk-backed one would
    // add write-back of every frame to the measure.
    QTemporaryDir runtime(QStringLiteral("/dev/shm/bench_syphon-XXXXXX"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QGuiApplication app(argc, argv);
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::fprintf(stderr, "bench_syphon: no OpenGL context (is there an X display?)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    context.doneCurrent();
    return 0;
}
