// Arbitrary capture frames through the frame wrapping: a header of the input
// picks the pixel format, size, row lengths and where the chroma plane starts,
// the rest is the buffer the device filled. Whatever the wrapping accepts is
// published into buffers of its format and size and taken, which reads every
// row, so a check that lets a short buffer through shows as an out-of-bounds
// read.
#include "inputs/captureframe.h"
#include "inputs/triplebuffer.h"
#include "media/bitmap/korbitmap.h"
#include "platform/v4l2/avfoundationvideoinput.h"
#include "platform/v4l2/v4l2io.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kHeaderSize = 12;

const std::uint32_t kCodes[] = {V4L2PixelFormats::BiPlanar420VideoRange, V4L2PixelFormats::Packed422CbYCrY,
                                V4L2PixelFormats::Packed422YCbYCr, V4L2PixelFormats::BGRA32,
                                V4L2PixelFormats::fourCC('M', 'J', 'P', 'G'), 0};

std::int16_t readInt16(const std::uint8_t *p)
{
    return std::int16_t(std::uint16_t(p[0]) | std::uint16_t(p[1]) << 8);
}

// Header: format index, planar flag, width, height, row length of each
// plane (16-bit signed, little-endian), chroma offset (16-bit).
void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    auto write = [&folder](const char *name, std::uint8_t format, std::uint8_t planar, int width, int height,
                           int rowBytes, int chromaRow, int chromaOffset, std::size_t bytes) {
        std::vector<std::uint8_t> input(kHeaderSize + bytes, 0x80);
        const int values[] = {width, height, rowBytes, chromaRow, chromaOffset};
        input[0] = format;
        input[1] = planar;
        for (int i = 0; i < 5; ++i) {
            input[2 + 2 * i] = std::uint8_t(values[i] & 0xff);
            input[3 + 2 * i] = std::uint8_t((values[i] >> 8) & 0xff);
        }
        QFile out(folder + QLatin1Char('/') + QLatin1String(name));
        if (out.open(QIODevice::WriteOnly))
            out.write(reinterpret_cast<const char *>(input.data()), qint64(input.size()));
    };
    write("nv12", 0, 1, 16, 8, 16, 16, 128, 192);
    write("uyvy", 1, 0, 16, 8, 32, 0, 0, 256);
    write("yuyv-padded-rows", 2, 0, 16, 8, 40, 0, 0, 320);
    write("bgra", 3, 0, 8, 8, 32, 0, 0, 256);
    write("nv12-short", 0, 1, 16, 8, 16, 16, 128, 150);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QByteArray seeds = qgetenv("KORVALITE_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kHeaderSize)
        return 0;
    // The buffer alone, in memory of its exact size.
    std::vector<std::uint8_t> buffer(data + kHeaderSize, data + size);

    CaptureFrame frame;
    frame.pixelFormat = kCodes[data[0] % (sizeof(kCodes) / sizeof(kCodes[0]))];
    frame.planar = data[1] & 1;
    frame.planeCount = 1 + (data[1] >> 1 & 1);
    // Sizes up to 255 keep the runs fast; negative ones are tried too.
    frame.width = readInt16(data + 2) % 256;
    frame.height = readInt16(data + 4) % 256;
    frame.planes[0].bytesPerRow = readInt16(data + 6);
    frame.planes[0].data = buffer.empty() ? nullptr : buffer.data();
    frame.planes[1].bytesPerRow = readInt16(data + 8);
    const std::uint16_t chromaOffset = std::uint16_t(readInt16(data + 10));
    frame.planes[1].data = chromaOffset < buffer.size() ? buffer.data() + chromaOffset : nullptr;
    frame.length = buffer.size();

    std::unique_ptr<KorBitmap> wrapped(wrapCaptureFrame(frame));
    if (!wrapped)
        return 0;
    TripleBufferedBitmapStrategy buffers;
    if (!buffers.allocateBuffers(wrapped->format, wrapped->width, wrapped->height))
        return 0;
    buffers.publishFrame(*wrapped);
    buffers.takeNewestFrame();
    return 0;
}
