#pragma once

#include <cstdint>

class KorBitmap;
struct CaptureFrame;

// The bitmap code of a capture code: '420v' 31 (NV12), '2vuy' 19 (UYVY),
// 'yuvs' 20 (YUY2), 'BGRA' 10; 0 for any other.
int bitmapFormatOfCaptureCode(std::uint32_t captureCode);

// A bitmap over a captured frame's pixels, without a copy, owned by the
// caller; null for a pixel format without a bitmap code, for a size that is
// not positive, and for a buffer too short to hold the frame's rows.
KorBitmap *wrapCaptureFrame(const CaptureFrame &frame);

// The bytes a camera source's current frame holds: every plane's rows; 0
// without a frame.
std::int64_t cameraFrameBytes(const KorBitmap *bitmap);

// A black BGRA picture of the size, owned by the caller: what a camera source
// answers for a snapshot; null when it cannot be allocated (logged).
KorBitmap *blackCameraSnapshot(int width, int height);
