// Arbitrary pictures through the LED scanner's picture arithmetic: any size,
// any QImage format and any bytes become a four-byte matrix, and two of them
// (the lit picture and a reference of the same or another size) go through
// the difference, the smoothing and the search for the brightest change.
// OpenCV may refuse what it cannot do (an empty filter, two sizes) with its
// exception, as the scanner expects; nothing may read or write out of bounds
// and a found pixel must lie in the picture.
#include "ui/led/ledscandetection.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>

#include <opencv2/core.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// Header: format, width (2 bytes), height (2 bytes), flags; then pixel bytes.
constexpr std::size_t HeaderSize = 6;
constexpr int MaxWidth = 200;
constexpr int MaxHeight = 150;

QImage pictureFrom(const uint8_t *data, size_t size, int format, int width, int height, size_t &used)
{
    QImage picture(width, height, QImage::Format(format));
    if (picture.isNull())
        return picture;
    if (picture.format() == QImage::Format_Indexed8 || picture.format() == QImage::Format_Mono
        || picture.format() == QImage::Format_MonoLSB) {
        QVector<QRgb> colours(picture.format() == QImage::Format_Indexed8 ? 256 : 2);
        for (int i = 0; i < colours.size(); ++i)
            colours[i] = qRgba(i, 255 - i, i / 2, 255);
        picture.setColorTable(colours);
    }
    const size_t bytes = std::min(size_t(picture.sizeInBytes()), size);
    std::memcpy(picture.bits(), data, bytes);
    std::memset(picture.bits() + bytes, 0, size_t(picture.sizeInBytes()) - bytes);
    used = bytes;
    return picture;
}

void writeSeed(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QFile file(QDir(folder).filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QByteArray seed(int format, int width, int height, int flags, int fill)
{
    QByteArray bytes;
    bytes.append(char(format));
    bytes.append(char(width >> 8)).append(char(width & 0xff));
    bytes.append(char(height >> 8)).append(char(height & 0xff));
    bytes.append(char(flags));
    bytes.append(QByteArray(fill, char(0x40)));
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(&quiet);
    const QByteArray seeds = qgetenv("KORVALITE_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        const QString folder = QString::fromLocal8Bit(seeds);
        QDir().mkpath(folder);
        writeSeed(folder, QStringLiteral("argb-160x120"), seed(QImage::Format_ARGB32, 160, 120, 1, 600));
        writeSeed(folder, QStringLiteral("grey-200x130"), seed(QImage::Format_Grayscale8, 200, 130, 1, 900));
        writeSeed(folder, QStringLiteral("rgb888-tiny"), seed(QImage::Format_RGB888, 7, 3, 0, 60));
        writeSeed(folder, QStringLiteral("mono-odd"), seed(QImage::Format_Mono, 193, 121, 3, 200));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < HeaderSize)
        return 0;
    const int format = 1 + data[0] % (QImage::NImageFormats - 1);
    const int width = ((data[1] << 8) | data[2]) % (MaxWidth + 1);
    const int height = ((data[3] << 8) | data[4]) % (MaxHeight + 1);
    const int flags = data[5];
    data += HeaderSize;
    size -= HeaderSize;

    size_t used = 0;
    const QImage lit = pictureFrom(data, size, format, width, height, used);
    // The reference: the rest of the bytes in ARGB32, of the same size, or
    // one row smaller when the flags say so.
    size_t unused = 0;
    const QImage reference = pictureFrom(data + used, size - used, QImage::Format_ARGB32, width,
        (flags & 2) && height > 0 ? height - 1 : height, unused);

    const cv::Mat litMatrix = LedScanDetection::matrixOfPicture(lit);
    const cv::Mat referenceMatrix = LedScanDetection::matrixOfPicture(reference);
    if (!lit.isNull()) {
        if (litMatrix.rows != lit.height() || litMatrix.cols != lit.width() || litMatrix.type() != CV_8UC4)
            std::abort();
        // The matrix holds the ARGB32 twin's bytes.
        const QImage twin = lit.convertToFormat(QImage::Format_ARGB32);
        for (int row = 0; row < twin.height(); ++row)
            if (std::memcmp(litMatrix.ptr(row), twin.constScanLine(row), size_t(4 * twin.width())) != 0)
                std::abort();
    }
    try {
        const LedScanDetection::Peak peak
            = LedScanDetection::findBrightestChange(litMatrix, referenceMatrix, (flags & 1) != 0);
        if (peak.amplitude < 0 || peak.amplitude > 765 || peak.x < 0.0f || peak.x >= 1.0f || peak.y > 1.0f
            || peak.y < 0.0f)
            std::abort();
    } catch (const cv::Exception &) {
        // Refused: the scanner logs it and stops the scan.
    }
    return 0;
}
