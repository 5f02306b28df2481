/*
 * Helpers for camera sources that work on raw frames and bitmaps: they translate pixel codes, lay
 * a bitmap over captured memory once its bounds are checked, count a frame's bytes and make black
 * snapshots. They keep no state between calls.
 */
#include "inputs/captureframe.h"

#include "core/log.h"
#include "media/bitmap/korbitmap.h"
#include "platform/v4l2/avfoundationvideoinput.h"
#include "platform/v4l2/v4l2io.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

int bitmapFormatOfCaptureCode(std::uint32_t captureCode)
{
    switch (captureCode) {
    case V4L2PixelFormats::BiPlanar420VideoRange: return KorBitmap::NV12;
    case V4L2PixelFormats::Packed422CbYCrY: return KorBitmap::UYVY;
    case V4L2PixelFormats::Packed422YCbYCr: return KorBitmap::YUY2;
    case V4L2PixelFormats::BGRA32: return KorBitmap::BGRA8888;
    default: return KorBitmap::Unknown;
    }
}

KorBitmap *wrapCaptureFrame(const CaptureFrame &frame)
{
    const int code = bitmapFormatOfCaptureCode(frame.pixelFormat);
    if (code == KorBitmap::Unknown || frame.width <= 0 || frame.height <= 0)
        return nullptr;
    const int planes = KorBitmap::planeCount(code);
    // The plane count and the planar flag must agree with the format: NV12 needs a planar frame
    // with two planes, UYVY a frame that is not planar.
    if (frame.planeCount < planes || (planes > 1) != frame.planar)
        return nullptr;

    // Every row of every plane must lie inside the delivered bytes.
    const std::uint8_t *start = frame.planes[0].data;
    if (!start)
        return nullptr;
    std::vector<KorBitmap::Plane> wrapped;
    for (int i = 0; i < planes; ++i) {
        const CaptureFrame::Plane &plane = frame.planes[i];
        const int rows = frame.height >> KorBitmap::heightShift(code, i);
        // NV12 rows are as many bytes as the picture is wide in both planes, because the second
        // holds byte pairs at half the horizontal resolution.
        const std::int64_t rowBytes = code == KorBitmap::NV12
            ? std::int64_t(frame.width)
            : std::int64_t(KorBitmap::bytesPerPixel(code)) * frame.width;
        // A plane starting before the first one is refused here, so the unsigned offset below
        // cannot wrap.
        if (!plane.data || plane.bytesPerRow < rowBytes || plane.data < start)
            return nullptr;
        const std::uint64_t offset = std::uint64_t(plane.data - start);
        // The last row counts without its padding. UYVY at 1280x720 with 2624 bytes per row needs
        // 2624 * 719 + 2560 = 1889216 bytes.
        const std::uint64_t end = offset + std::uint64_t(plane.bytesPerRow) * std::uint64_t(rows - 1) + std::uint64_t(rowBytes);
        // A plane can have no rows, as the second NV12 plane at height 1; rows - 1 then wraps, and
        // the first test keeps that value from counting.
        if (rows > 0 && end > frame.length)
            return nullptr;
        wrapped.push_back(KorBitmap::Plane{plane.bytesPerRow, plane.data});
    }
    if (planes == 1)
        return KorBitmap::wrap(frame.width, frame.height, code, wrapped[0].bytesPerRow, wrapped[0].data);
    return KorBitmap::wrapPlanes(code, frame.width, frame.height, std::move(wrapped), false);
}

std::int64_t cameraFrameBytes(const KorBitmap *bitmap)
{
    if (!bitmap)
        return 0;
    std::int64_t bytes = 0;
    // Padding is included, as the stride is what gets multiplied: NV12 at 1280x720 with strides of
    // 1280 gives 921600 + 460800 = 1382400.
    for (std::size_t i = 0; i < bitmap->planes.size(); ++i)
        bytes += std::int64_t(bitmap->planeHeight(int(i))) * bitmap->planes[i].bytesPerRow;
    return bytes;
}

KorBitmap *blackCameraSnapshot(int width, int height)
{
    try {
        KorBitmap *bitmap = KorBitmap::create(KorBitmapFormat{KorBitmap::BGRA8888, width, height});
        // The height is tested before it becomes unsigned, where a negative one would turn huge.
        // Clearing whole strides zeroes padding and alpha too.
        if (bitmap && !bitmap->planes.empty() && bitmap->planes[0].data && height > 0 && bitmap->planes[0].bytesPerRow > 0)
            std::memset(bitmap->planes[0].data, 0, std::size_t(bitmap->planes[0].bytesPerRow) * std::size_t(height));
        return bitmap;
    } catch (const std::bad_alloc &) {
        qLogMsg() << "Failed to allocate space for image snapshot";
        return nullptr;
    }
}
