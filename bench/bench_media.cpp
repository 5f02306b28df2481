// Frame paths of the media layer at 1080p: the blitter's conversions and the
// planar upload through the GPU pass. Each has a reference run in the same
// binary (a plain libswscale conversion of the same frame with one context made
// up front); compare the ratio, not the times. Needs an X display for GL.
#include "core/attribute.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/bitmap/korbitmap.h"
#include "media/bitmap/korblitter.h"

#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QSurfaceFormat>

#include <GL/gl.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Makes a bitmap owned by the caller and fills each plane, row padding included, with a repeating
// pattern. Values stay within 16 to 234: byte 100 of plane 1 gives (700 + 40) % 219 + 16 = 99.
// Destinations are filled too, so their memory has been touched before timing starts.
std::unique_ptr<KorBitmap> frame(int format, int width = kWidth, int height = kHeight)
{
    std::unique_ptr<KorBitmap> bitmap(KorBitmap::create(KorBitmapFormat{format, width, height}));
    for (std::size_t i = 0; i < bitmap->planes.size(); ++i) {
        const int bytes = bitmap->planes[i].bytesPerRow * bitmap->planeHeight(int(i));
        for (int b = 0; b < bytes; ++b)
            bitmap->planes[i].data[b] = std::uint8_t((b * 7 + int(i) * 40) % 219 + 16);
    }
    return bitmap;
}

// Covers the four codes that conversionArgs uses. Another code becomes AV_PIX_FMT_NONE, for which
// sws_getContext returns null, so referenceSwscale skips that run. A new format in the argument
// list needs a case here as well.
AVPixelFormat avFormat(int code)
{
    switch (code) {
    case KorBitmap::YUV420P: return AV_PIX_FMT_YUV420P;
    case KorBitmap::UYVY: return AV_PIX_FMT_UYVY422;
    case KorBitmap::RGB888: return AV_PIX_FMT_RGB24;
    case KorBitmap::BGRA8888: return AV_PIX_FMT_BGRA;
    default: return AV_PIX_FMT_NONE;
    }
}

// Fills the four-entry arrays that sws_scale expects, with null and 0 for planes the bitmap lacks.
// The pointers are borrowed, so the bitmap must outlive their use.
void planes(const KorBitmap &bitmap, std::uint8_t *data[4], int stride[4])
{
    for (int i = 0; i < 4; ++i) {
        const bool has = i < int(bitmap.planes.size());
        data[i] = has ? bitmap.planes[std::size_t(i)].data : nullptr;
        stride[i] = has ? bitmap.planes[std::size_t(i)].bytesPerRow : 0;
    }
}

// Arguments: source code, destination code, destination width, height.
void blitterConversion(benchmark::State &state)
{
    // The source is always 1920 x 1080; only the destination takes its size from the arguments.
    const std::unique_ptr<KorBitmap> src = frame(int(state.range(0)));
    const std::unique_ptr<KorBitmap> dst = frame(int(state.range(1)), int(state.range(2)), int(state.range(3)));
    KorBlitter *blitter = KorBlitter::instance();
    for (auto _ : state) {
        blitter->blit(*src, *dst);
        // Makes the compiler treat the written pixels as observed, so the work cannot be optimised
        // away.
        benchmark::ClobberMemory();
    }
    // One item is one frame, so the reported items per second read as frames per second.
    state.SetItemsProcessed(state.iterations());
}

// Reference: the same conversion with one bicubic context made up front.
void referenceSwscale(benchmark::State &state)
{
    const std::unique_ptr<KorBitmap> src = frame(int(state.range(0)));
    const std::unique_ptr<KorBitmap> dst = frame(int(state.range(1)), int(state.range(2)), int(state.range(3)));
    SwsContext *context = sws_getContext(src->width, src->height, avFormat(src->format),
                                         dst->width, dst->height, avFormat(dst->format),
                                         SWS_BICUBIC, nullptr, nullptr, nullptr);
    // SkipWithError only marks the run as failed; the return is what leaves the function.
    if (!context) {
        state.SkipWithError("no scaling context");
        return;
    }
    std::uint8_t *srcData[4], *dstData[4];
    int srcStride[4], dstStride[4];
    planes(*src, srcData, srcStride);
    planes(*dst, dstData, dstStride);
    for (auto _ : state) {
        // Row 0 and the full source height hand the picture over as a single slice.
        sws_scale(context, srcData, srcStride, 0, src->height, dstData, dstStride);
        benchmark::ClobberMemory();
    }
    sws_freeContext(context);
    state.SetItemsProcessed(state.iterations());
}

// Shared by both conversion benchmarks, so each blitter row has a reference row with the same
// arguments to form the ratio.
void conversionArgs(benchmark::internal::Benchmark *b)
{
    b->Args({KorBitmap::YUV420P, KorBitmap::BGRA8888, kWidth, kHeight});
    b->Args({KorBitmap::UYVY, KorBitmap::BGRA8888, kWidth, kHeight});
    b->Args({KorBitmap::RGB888, KorBitmap::BGRA8888, kWidth, kHeight});
    b->Args({KorBitmap::BGRA8888, KorBitmap::YUV420P, kWidth, kHeight});
    // The only case that scales, to 960 x 540. The format stays the same, so it shows resizing
    // without a colour conversion.
    b->Args({KorBitmap::BGRA8888, KorBitmap::BGRA8888, kWidth / 2, kHeight / 2});
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(blitterConversion)->Apply(conversionArgs);
BENCHMARK(referenceSwscale)->Apply(conversionArgs);

// The planar upload: three plane uploads and the GPU pass, finished.
void convertorUploadYuv420(benchmark::State &state)
{
    const std::unique_ptr<KorBitmap> src = frame(KorBitmap::YUV420P);
    // Declared before the convertor it creates, and so destroyed after it.
    OpenGL2BitmapToTextureHandler handler;
    std::unique_ptr<BitmapToTextureConvertor> convertor(handler.createConvertor(*src));
    // init runs once, outside the timing, and must succeed before the first upload.
    if (!convertor || !convertor->init(*src)) {
        state.SkipWithError("no planar convertor");
        return;
    }
    for (auto _ : state) {
        convertor->upload(*src);
        // Waits for the GPU. Without it the loop would time little more than queuing the commands.
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
}
// Wall-clock time is used because CPU time would miss the periods in which the thread sleeps until
// the GPU is done.
BENCHMARK(convertorUploadYuv420)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the CPU path the planar pass replaces, the frame converted to
// BGRA by libswscale (one context made up front) and uploaded as that.
void referenceSwscaleThenUpload(benchmark::State &state)
{
    const std::unique_ptr<KorBitmap> src = frame(KorBitmap::YUV420P);
    const std::unique_ptr<KorBitmap> bgra = frame(KorBitmap::BGRA8888);
    SwsContext *context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                         SWS_BICUBIC, nullptr, nullptr, nullptr);
    std::uint8_t *srcData[4], *dstData[4];
    int srcStride[4], dstStride[4];
    planes(*src, srcData, srcStride);
    // The conversion writes straight into the bitmap that is uploaded next, so no extra copy is
    // timed.
    planes(*bgra, dstData, dstStride);
    SinglePlaneBitmapToTextureConvertor upload;
    upload.init(*bgra);
    for (auto _ : state) {
        // Must come before the upload, which reads the pixels written here. The total therefore
        // covers conversion, upload and the wait for the GPU.
        sws_scale(context, srcData, srcStride, 0, kHeight, dstData, dstStride);
        upload.upload(*bgra);
        glFinish();
    }
    sws_freeContext(context);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(referenceSwscaleThenUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Qt needs the application object before the surface and context below can be created.
    QGuiApplication app(argc, argv);
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    // The surface gets the same format as the context, since makeCurrent needs the two to be
    // compatible.
    surface.setFormat(format);
    surface.create();
    // The context stays current on this thread while the benchmarks run, and the upload benchmarks
    // rely on that because they make none of their own.
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::fprintf(stderr, "bench_media: no OpenGL context (is there an X display?)\n");
        return 1;
    }

    // Removes the options it knows from argv, so whatever is left over is reported as unrecognised
    // and ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // By now the benchmarks' local convertors are gone, so the context can be released before it
    // and the surface are destroyed.
    context.doneCurrent();
    return 0;
}
