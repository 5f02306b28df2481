// A 1920x1080 NV12 camera frame handed from the capture side to the GPU:
// published into the triple buffer (one copy), taken, and uploaded through the
// NV12 convertor (both planes, then the conversion pass), against a plain
// memcpy of the planes and their glTexSubImage2D alone, in the same run.
// Compare the ratio, not the times. Needs an X display for GL.
#include "inputs/triplebuffer.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/bitmap/korbitmap.h"

#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QSurfaceFormat>

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// NV12 stores one luma byte per pixel, then interleaved chroma at half the size both ways: 2073600
// + 1036800 = 3110400 bytes in all.
constexpr std::size_t kLumaBytes = std::size_t(kWidth) * kHeight;
constexpr std::size_t kFrameBytes = kLumaBytes + kLumaBytes / 2;

// The capture buffer: a gradient, so that no stage sees constant memory.
std::vector<std::uint8_t> &captureBuffer()
{
    // Filled once, on first use, and kept until the program ends, so bitmaps that point into it
    // never outlive it and the filling is done only once.
    static std::vector<std::uint8_t> buffer = [] {
        std::vector<std::uint8_t> bytes(kFrameBytes);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(i * 13 / 7);
        return bytes;
    }();
    return buffer;
}

std::unique_ptr<KorBitmap> wrappedFrame()
{
    // Both planes have rows of kWidth bytes: a chroma row holds 960 pairs of 2 bytes, again 1920.
    // The chroma plane begins right after the luma.
    std::uint8_t *data = captureBuffer().data();
    return std::unique_ptr<KorBitmap>(KorBitmap::wrapPlanes(
        KorBitmap::NV12, kWidth, kHeight, {{kWidth, data}, {kWidth, data + kLumaBytes}}, false));
}

void publishTakeUpload(benchmark::State &state)
{
    TripleBufferedBitmapStrategy buffers;
    buffers.allocateBuffers(KorBitmap::NV12, kWidth, kHeight);
    OpenGL2BitmapToTextureHandler handler;
    std::unique_ptr<KorBitmap> frame = wrappedFrame();
    // One frame goes through the buffers before timing, because the convertor is chosen and
    // initialised from the current frame.
    buffers.publishFrame(*frame);
    buffers.takeNewestFrame();
    std::unique_ptr<BitmapToTextureConvertor> convertor(handler.createConvertor(*buffers.currentFrame()));
    // After SkipWithError the function must not go on into the timing loop with a convertor that
    // cannot upload.
    if (!convertor || !convertor->init(*buffers.currentFrame())) {
        state.SkipWithError("no NV12 convertor");
        return;
    }
    for (auto _ : state) {
        buffers.publishFrame(*frame);
        buffers.takeNewestFrame();
        convertor->upload(*buffers.currentFrame());
        // GL may only queue the upload; waiting for it to finish puts the transfer inside the
        // measured iteration.
        glFinish();
    }
}
// Wall-clock time, since work done in driver threads or on the GPU does not show in this thread's
// CPU time.
BENCHMARK(publishTakeUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same without the conversion pass: publish, take and the two plane
// uploads the NV12 convertor makes (llvmpipe runs that pass on the CPU, a GPU
// does not).
void publishTakeUploadPlanes(benchmark::State &state)
{
    TripleBufferedBitmapStrategy buffers;
    buffers.allocateBuffers(KorBitmap::NV12, kWidth, kHeight);
    std::unique_ptr<KorBitmap> frame = wrappedFrame();
    buffers.publishFrame(*frame);
    buffers.takeNewestFrame();
    SinglePlaneBitmapToTextureConvertor planes[2];
    // Presents one plane as a bitmap of its own: luma with one byte per pixel, chroma as
    // two-channel pixels. The view points at the frame's memory instead of copying it, so it is
    // good only while that frame's buffer is.
    auto planeView = [](const KorBitmap &bitmap, int plane) {
        const int code = plane == 0 ? KorBitmap::Luminance8 : KorBitmap::RedGreen8;
        return std::unique_ptr<KorBitmap>(KorBitmap::wrap(bitmap.planeWidth(plane), bitmap.planeHeight(plane), code,
                                                          bitmap.planes[std::size_t(plane)].bytesPerRow,
                                                          bitmap.planes[std::size_t(plane)].data));
    };
    // Initialising here sets up both convertors from a real frame before the clock starts, leaving
    // the loop with uploads.
    for (int i = 0; i < 2; ++i) {
        if (!planes[i].init(*planeView(*buffers.currentFrame(), i))) {
            state.SkipWithError("no plane convertor");
            return;
        }
    }
    for (auto _ : state) {
        buffers.publishFrame(*frame);
        buffers.takeNewestFrame();
        // The views are made afresh each time because taking a frame can change which buffer is
        // current. Each temporary lives until its upload call has returned.
        for (int i = 0; i < 2; ++i)
            planes[i].upload(*planeView(*buffers.currentFrame(), i));
        glFinish();
    }
}
BENCHMARK(publishTakeUploadPlanes)->Unit(benchmark::kMillisecond)->UseRealTime();

void memcpyAndTexSubImage(benchmark::State &state)
{
    std::vector<std::uint8_t> copy(kFrameBytes);
    GLuint textures[2] = {0, 0};
    glGenTextures(2, textures);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    // A null pointer reserves storage without filling it, so that the loop only replaces contents
    // and never allocates textures.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, kWidth, kHeight, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    // Two bytes per texel at 960 x 540 cover the 1036800 chroma bytes.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, kWidth / 2, kHeight / 2, 0, GL_LUMINANCE_ALPHA,
                 GL_UNSIGNED_BYTE, nullptr);
    // Declares rows as tightly packed, with no padding to a multiple of four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state) {
        // The uploads read from this copy, not from the capture buffer, which mirrors the single
        // copy that publishing makes.
        std::memcpy(copy.data(), captureBuffer().data(), kFrameBytes);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_LUMINANCE, GL_UNSIGNED_BYTE, copy.data());
        glBindTexture(GL_TEXTURE_2D, textures[1]);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth / 2, kHeight / 2, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE,
                        copy.data() + kLumaBytes);
        glFinish();
    }
    glDeleteTextures(2, textures);
}
BENCHMARK(memcpyAndTexSubImage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Qt takes its own options out of the arguments first and the benchmark library takes its own
    // below; whatever is left then counts as unrecognised and ends the run.
    QGuiApplication app(argc, argv);
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    // The luminance texture formats used above do not exist in a core profile, so a compatibility
    // context is requested.
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    // The benchmarks make GL calls without checking for a context, so one has to be current on
    // this thread before they run.
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::fprintf(stderr, "bench_camera: no OpenGL context (is there an X display?)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Releases the context while its surface still exists; the surface, declared later, is
    // destroyed before the context.
    context.doneCurrent();
    return 0;
}
