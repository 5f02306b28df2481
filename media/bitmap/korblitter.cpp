#include "media/bitmap/korblitter.h"

#include "media/bitmap/korbitmap.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// The scaling library's view of a pixel code. The full-range planar codes are
// its plain YUV formats with the full range switched on, which is what its
// deprecated "yuvj" aliases stand for.
struct ScalerFormat
{
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool fullRange = false;
};

ScalerFormat scalerFormat(int code)
{
    switch (code) {
    case KorBitmap::Luminance8: return {AV_PIX_FMT_GRAY8, false};
    case KorBitmap::RGB888: return {AV_PIX_FMT_RGB24, false};
    case KorBitmap::BGR888: return {AV_PIX_FMT_BGR24, false};
    case KorBitmap::RGBA8888: return {AV_PIX_FMT_RGBA, false};
    case KorBitmap::ARGB8888: return {AV_PIX_FMT_ARGB, false};
    case KorBitmap::BGRA8888: return {AV_PIX_FMT_BGRA, false};
    case KorBitmap::L16: return {AV_PIX_FMT_GRAY16LE, false};
    case KorBitmap::UYVY: return {AV_PIX_FMT_UYVY422, false};
    case KorBitmap::YUY2: return {AV_PIX_FMT_YUYV422, false};
    case KorBitmap::YUV420P: return {AV_PIX_FMT_YUV420P, false};
    case KorBitmap::YUV422P: return {AV_PIX_FMT_YUV422P, false};
    case KorBitmap::YUV444P: return {AV_PIX_FMT_YUV444P, false};
    case KorBitmap::YUV410P: return {AV_PIX_FMT_YUV410P, false};
    case KorBitmap::YUV411P: return {AV_PIX_FMT_YUV411P, false};
    case KorBitmap::YUVJ420P: return {AV_PIX_FMT_YUV420P, true};
    case KorBitmap::YUVJ422P: return {AV_PIX_FMT_YUV422P, true};
    case KorBitmap::YUVJ444P: return {AV_PIX_FMT_YUV444P, true};
    case KorBitmap::YUVJ411P: return {AV_PIX_FMT_YUV411P, true};
    case KorBitmap::NV12: return {AV_PIX_FMT_NV12, false};
    default: return {};
    }
}

// The size the scaling library may address in a bitmap. It rounds subsampled
// sizes up (a 5-row 4:2:0 frame has 3 chroma rows to it) where the bitmap's
// planes round down (2 rows), so an odd size would read or write past the
// planes; the trailing row or column that has no chroma of its own is left out
// instead. Packed 4:2:2 likewise holds whole pixel pairs only.
void scalerSize(const KorBitmap &bitmap, int *width, int *height)
{
    int widthShift = KorBitmap::widthShift(bitmap.format, 1);
    const int heightShift = KorBitmap::heightShift(bitmap.format, 1);
    if (bitmap.format == KorBitmap::UYVY || bitmap.format == KorBitmap::YUY2)
        widthShift = 1;
    *width = (bitmap.width >> widthShift) << widthShift;
    *height = (bitmap.height >> heightShift) << heightShift;
}

// The plane pointers and row lengths of a bitmap, false when a plane that its
// format needs is missing.
bool describe(const KorBitmap &bitmap, std::uint8_t *data[4], int stride[4])
{
    const int count = KorBitmap::planeCount(bitmap.format);
    if (int(bitmap.planes.size()) < count)
        return false;
    for (int i = 0; i < 4; ++i) {
        data[i] = i < count ? bitmap.planes[std::size_t(i)].data : nullptr;
        stride[i] = i < count ? bitmap.planes[std::size_t(i)].bytesPerRow : 0;
        if (i < count && !data[i])
            return false;
    }
    return true;
}

// Whether a pixel code holds YCbCr samples, which a colour matrix describes.
bool isYCbCrCode(int code)
{
    return code == KorBitmap::UYVY || code == KorBitmap::YUY2
        || (code >= KorBitmap::YUV420P && code <= KorBitmap::NV12);
}

int scalerMatrix(KorColourMatrix matrix)
{
    switch (matrix) {
    case KorColourMatrix::BT709: return SWS_CS_ITU709;
    case KorColourMatrix::BT2020: return SWS_CS_BT2020;
    case KorColourMatrix::BT601: break;
    }
    return SWS_CS_ITU601;
}

struct SwsContextDeleter
{
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};

// One bicubic pass of the scaling library; a context per call, so that threads
// never share one. Leaves dst unchanged when the library refuses the pair.
void scale(const KorBitmap &src, KorBitmap &dst)
{
    const ScalerFormat from = scalerFormat(src.format);
    const ScalerFormat to = scalerFormat(dst.format);
    int srcWidth = 0, srcHeight = 0, dstWidth = 0, dstHeight = 0;
    scalerSize(src, &srcWidth, &srcHeight);
    scalerSize(dst, &dstWidth, &dstHeight);
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0)
        return;

    std::uint8_t *srcData[4];
    std::uint8_t *dstData[4];
    int srcStride[4];
    int dstStride[4];
    if (!describe(src, srcData, srcStride) || !describe(dst, dstData, dstStride))
        return;

    std::unique_ptr<SwsContext, SwsContextDeleter> context(sws_alloc_context());
    if (!context)
        return;
    SwsContext *c = context.get();
    av_opt_set_int(c, "srcw", srcWidth, 0);
    av_opt_set_int(c, "srch", srcHeight, 0);
    av_opt_set_int(c, "src_format", from.format, 0);
    av_opt_set_int(c, "src_range", from.fullRange ? 1 : 0, 0);
    av_opt_set_int(c, "dstw", dstWidth, 0);
    av_opt_set_int(c, "dsth", dstHeight, 0);
    av_opt_set_int(c, "dst_format", to.format, 0);
    av_opt_set_int(c, "dst_range", to.fullRange ? 1 : 0, 0);
    av_opt_set_int(c, "sws_flags", SWS_BICUBIC, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0)
        return;
    // The library takes BT.601 unless told; YCbCr to YCbCr keeps the matrix
    // (the destination takes the source's, see blit).
    if (isYCbCrCode(src.format) && src.colourMatrix != KorColourMatrix::BT601) {
        const int *coefficients = sws_getCoefficients(scalerMatrix(src.colourMatrix));
        sws_setColorspaceDetails(c, coefficients, from.fullRange ? 1 : 0, coefficients, to.fullRange ? 1 : 0, 0,
                                 1 << 16, 1 << 16);
    }
    sws_scale(c, srcData, srcStride, 0, srcHeight, dstData, dstStride);
}

// v * 255 truncated toward zero, kept to its low 8 bits: values outside 0 to 1
// wrap around rather than clamp.
inline std::uint8_t toByte(float v)
{
    const float t = std::trunc(v * 255.0f);
    if (!std::isfinite(t))
        return 0;
    double low = std::fmod(double(t), 256.0);
    if (low < 0)
        low += 256.0;
    return std::uint8_t(low);
}

// Converts every pixel of every row; each side advances by its own row length.
template <int InFloats, int OutBytes, class Pixel>
void convertRows(const KorBitmap &src, KorBitmap &dst, Pixel pixel)
{
    const std::uint8_t *in = src.planes[0].data;
    std::uint8_t *out = dst.planes[0].data;
    for (int y = 0; y < src.height; ++y) {
        const std::uint8_t *inRow = in + std::ptrdiff_t(y) * src.planes[0].bytesPerRow;
        std::uint8_t *outRow = out + std::ptrdiff_t(y) * dst.planes[0].bytesPerRow;
        for (int x = 0; x < src.width; ++x) {
            float f[InFloats];
            std::memcpy(f, inRow + std::ptrdiff_t(x) * InFloats * 4, sizeof f);
            pixel(f, outRow + std::ptrdiff_t(x) * OutBytes);
        }
    }
}

// The routines for the floating-point codes that the scaling library does not
// know. Only for bitmaps of equal size. False when there is no routine.
bool convertFloats(const KorBitmap &src, KorBitmap &dst, bool run)
{
    const int pair = src.format * 100 + dst.format;
    switch (pair) {
    case KorBitmap::Float32RGBA * 100 + KorBitmap::BGR888:
    case KorBitmap::Float32RGBA * 100 + KorBitmap::ARGB8888:
    case KorBitmap::Float32RGBA * 100 + KorBitmap::BGRA8888:
    case KorBitmap::Float32RGB * 100 + KorBitmap::BGR888:
    case KorBitmap::Float32RGB * 100 + KorBitmap::ARGB8888:
    case KorBitmap::Float32RGB * 100 + KorBitmap::BGRA8888:
    case KorBitmap::Float32R * 100 + KorBitmap::BGR888:
    case KorBitmap::Float32R * 100 + KorBitmap::BGRA8888:
    case KorBitmap::Float32RG * 100 + KorBitmap::BGR888:
    case KorBitmap::Float32RG * 100 + KorBitmap::BGRA8888:
        break;
    default:
        return false;
    }
    if (!run)
        return true;
    if (src.planes.empty() || dst.planes.empty() || !src.planes[0].data || !dst.planes[0].data)
        return true;

    // The routines into codes 7 and 9 keep the floats' own order (first float
    // first), those into code 10 reverse the colour floats.
    switch (pair) {
    case KorBitmap::Float32RGBA * 100 + KorBitmap::BGR888:
        convertRows<4, 3>(src, dst, [](const float *f, std::uint8_t *o) {
            o[0] = toByte(f[0]); o[1] = toByte(f[1]); o[2] = toByte(f[2]);
        });
        break;
    case KorBitmap::Float32RGBA * 100 + KorBitmap::ARGB8888:
        convertRows<4, 4>(src, dst, [](const float *f, std::uint8_t *o) {
            o[0] = toByte(f[0]); o[1] = toByte(f[1]); o[2] = toByte(f[2]); o[3] = toByte(f[3]);
        });
        break;
    case KorBitmap::Float32RGBA * 100 + KorBitmap::BGRA8888:
        convertRows<4, 4>(src, dst, [](const float *f, std::uint8_t *o) {
            o[0] = toByte(f[2]); o[1] = toByte(f[1]); o[2] = toByte(f[0]); o[3] = toByte(f[3]);
        });
        break;
    case KorBitmap::Float32RGB * 100 + KorBitmap::BGR888:
        convertRows<3, 3>(src, dst, [](const float *f, std::uint8_t *o) {
            o[0] = toByte(f[0]); o[1] = toByte(f[1]); o[2] = toByte(f[2]);
        });
        break;
    case KorBitmap::Float32RGB * 100 + KorBitmap::ARGB8888:
        convertRows<3, 4>(src, dst, [](const float *f, std::uint8_t *o) {
            o[0] = toByte(f[0]); o[1] = toByte(f[1]); o[2] = toByte(f[2]); o[3] = 255;
        });
        break;
    case KorBitmap::Float32RGB * 100 + KorBitmap::BGRA8888:
        convertRows<3, 4>(src, dst, [](const float *f, std::uint8_t *o) {
            o[0] = toByte(f[2]); o[1] = toByte(f[1]); o[2] = toByte(f[0]); o[3] = 255;
        });
        break;
    case KorBitmap::Float32R * 100 + KorBitmap::BGR888:
        convertRows<1, 3>(src, dst, [](const float *f, std::uint8_t *o) {
            o[0] = o[1] = o[2] = toByte(f[0]);
        });
        break;
    case KorBitmap::Float32R * 100 + KorBitmap::BGRA8888:
        convertRows<1, 4>(src, dst, [](const float *f, std::uint8_t *o) {
            o[0] = o[1] = o[2] = toByte(f[0]); o[3] = 255;
        });
        break;
    case KorBitmap::Float32RG * 100 + KorBitmap::BGR888:
        convertRows<2, 3>(src, dst, [](const float *f, std::uint8_t *o) {
            o[0] = toByte(f[1]); o[1] = toByte(f[0]); o[2] = 0;
        });
        break;
    case KorBitmap::Float32RG * 100 + KorBitmap::BGRA8888:
        convertRows<2, 4>(src, dst, [](const float *f, std::uint8_t *o) {
            o[0] = toByte(f[1]); o[1] = toByte(f[0]); o[2] = 0; o[3] = 255;
        });
        break;
    }
    return true;
}

// Plane by plane; rows one at a time when the row lengths differ, copying the
// shorter length and leaving the rest of each destination row alone.
void copy(const KorBitmap &src, KorBitmap &dst)
{
    const std::size_t count = std::min({std::size_t(KorBitmap::planeCount(src.format)), src.planes.size(), dst.planes.size()});
    for (std::size_t i = 0; i < count; ++i) {
        const KorBitmap::Plane &from = src.planes[i];
        KorBitmap::Plane &to = dst.planes[i];
        const int rows = src.planeHeight(int(i));
        if (!from.data || !to.data || rows <= 0 || from.bytesPerRow <= 0 || to.bytesPerRow <= 0)
            continue;
        if (from.bytesPerRow == to.bytesPerRow) {
            std::memcpy(to.data, from.data, std::size_t(from.bytesPerRow) * std::size_t(rows));
            continue;
        }
        const std::size_t length = std::size_t(std::min(from.bytesPerRow, to.bytesPerRow));
        for (int y = 0; y < rows; ++y)
            std::memcpy(to.data + std::ptrdiff_t(y) * to.bytesPerRow, from.data + std::ptrdiff_t(y) * from.bytesPerRow, length);
    }
}

} // namespace

KorBlitter *KorBlitter::instance()
{
    // The plain singleton creates without a lock; capture threads may be the
    // first to ask, so the creation is serialised here.
    static std::mutex creation;
    std::lock_guard<std::mutex> lock(creation);
    return CFSingleton<KorBlitter>::instance();
}

KorBlitter::~KorBlitter() = default;

bool KorBlitter::isScalerFormat(int format)
{
    return scalerFormat(format).format != AV_PIX_FMT_NONE;
}

void KorBlitter::blit(const KorBitmap &src, KorBitmap &dst) const
{
    if (src.width == dst.width && src.height == dst.height && src.format == dst.format)
        copy(src, dst);
    else
        convert(src, dst);
    // YCbCr made from RGB is BT.601, the scaling library's default.
    dst.colourMatrix = isYCbCrCode(src.format) ? src.colourMatrix : KorColourMatrix::BT601;
}

void KorBlitter::convert(const KorBitmap &src, KorBitmap &dst) const
{
    if (isScalerFormat(src.format) && isScalerFormat(dst.format)) {
        scale(src, dst);
        return;
    }
    if (src.width == dst.width && src.height == dst.height) {
        convertFloats(src, dst, true);
        return;
    }
    // Another size: convert at the source's size, then rescale. Only pairs that
    // have a routine get this far; any other would scale uninitialised pixels
    // into the destination.
    if (!convertFloats(src, dst, false) || !isScalerFormat(dst.format))
        return;
    std::unique_ptr<KorBitmap> converted(KorBitmap::create(KorBitmapFormat{dst.format, src.width, src.height}));
    convertFloats(src, *converted, true);
    scale(*converted, dst);
}
