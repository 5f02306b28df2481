/*
 * Builds the black-and-white pattern sequence a projector shows and turns photographs of it back
 * into a picture from the projector's viewpoint. axisLayout fixes the bit count and offset of an
 * axis, and the drawing and decoding halves must agree on both. Decoding runs decodeAxis for the
 * columns, subtracts their offset, does the same for the rows into one shared mask, and then calls
 * validate, which expects plain positions. pattern and decode start with white, while patternList
 * and decodeList start with black, so the two pairs of methods cannot be mixed.
 */
#include "capture/structuredlight.h"

#include "core/log.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

#include <cmath>
#include <cstring>

namespace {

// Both colours are opaque, so InvertRgb, which leaves alpha alone, turns one exactly into the
// other.
constexpr QRgb White = 0xFFFFFFFFu;
constexpr QRgb Black = 0xFF000000u;

// n = ceil(log2 side), offset = floor((2^n - side) / 2).
void axisLayout(int side, int *bits, int *offset)
{
    // 1920 gives n = 11 and an offset of (2048 - 1920) / 2 = 64; 1080 also gives 11, with offset
    // 484. A side of 1 needs no bits, and the test keeps log2 away from 0.
    const int n = side > 1 ? int(std::ceil(std::log2(double(side)))) : 0;
    *bits = n;
    *offset = int(std::floor(((1 << n) - side) * 0.5));
}

// Bit (n - 1 - bit) of the reflected Gray code of c.
inline quint32 grayBit(quint32 c, int n, int bit)
{
    // bit must lie in 0 .. n - 1, or the shift by s - 1 goes negative. For c = 5 (binary 101) and
    // n = 3 the three calls return 1, 0 ^ 1 = 1 and 1 ^ 0 = 1, the Gray code 111.
    const int s = n - bit;
    quint32 g = (c >> (s - 1)) & 1u;
    // The top bit has no higher neighbour and stands as it is; the others are XORed with the
    // binary bit above them.
    if (bit > 0)
        g ^= (c >> s) & 1u;
    return g;
}

// Needs a non-null image with four bytes per pixel, whose row 0 is finished.
void copyFirstRow(QImage &image)
{
    const uchar *first = image.constScanLine(0);
    const int bytes = image.width() * 4;
    for (int y = 1; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), first, size_t(bytes));
}

void fillRow(QImage &image, int y, QRgb colour)
{
    QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    std::fill(line, line + image.width(), colour);
}

QImage verticalLines(int width, int height, int phase)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Black);
    // A zero side makes a null image, which has no row 0 to write to.
    if (width <= 0 || height <= 0)
        return image;
    QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(0));
    // phase runs from 0 to 5, so the six images together light every column once; phase 2 lights
    // columns 2, 8, 14 and so on.
    for (int x = phase; x < width; x += 6)
        line[x] = White;
    copyFirstRow(image);
    return image;
}

QImage horizontalLines(int width, int height, int phase)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Black);
    // Bytes of 0xFF in all four channels are opaque white, so memset can draw the whole row.
    for (int y = phase; y < height; y += 6)
        std::memset(image.scanLine(y), 0xFF, size_t(width) * 4);
    return image;
}

QImage inverted(const QImage &image)
{
    // A deep copy, because the caller puts the uninverted image into the list as well.
    QImage copy = image.copy();
    copy.invertPixels(QImage::InvertRgb);
    return copy;
}

// Photographs unlike photograph 0 in size would have the plane operations
// read past their ends: they count as missing.
QImage matching(const QImage &photo, const QSize &size, int index)
{
    // If photograph 0 was missing, size is 0 x 0 and any photograph that does exist is turned away
    // here too.
    if (photo.isNull() || photo.size() == size)
        return photo;
    qLogMsg() << "StructuredLight: photograph" << index << "is" << photo.width() << "x" << photo.height()
              << "instead of" << size.width() << "x" << size.height() << "; read as missing";
    return QImage();
}

// One direction of the code: accumulates the contrast mask and adds the
// code bits' weights into codes. photo(i) gives the photograph of list
// index i (null when missing).
template <typename PhotoAt, typename Step>
void decodeAxis(int bits, int first, quint8 contrast, FlagPlane &mask, CodePlane &codes, PhotoAt photo, Step step)
{
    // Holds the binary bit decoded last. Gray code is undone from the top down, each binary bit
    // being the one before XOR the Gray bit, so the order of the loop matters.
    FlagPlane previous;
    for (int k = 0; k < bits; ++k) {
        FlagPlane d;
        {
            // A pattern and its inverse are compared with each other and not with a fixed level,
            // so surface colour and ambient light largely cancel out. The inner block frees these
            // planes before the next step.
            const FlagPlane p = FlagPlane::grayPlane(photo(first + 2 * k));
            const FlagPlane n = FlagPlane::grayPlane(photo(first + 2 * k + 1));
            // The mask is ORed over the pairs, and over both axes since the caller passes the same
            // one: contrast in a single pair is enough to keep a pixel.
            mask = FlagPlane::bitOr(mask, FlagPlane::threshold(FlagPlane::absDiff(p, n), contrast));
            const FlagPlane g = FlagPlane::notLess(p, n);
            d = k == 0 ? g : FlagPlane::bitXor(previous, g);
        }
        previous = d;
        // With bits = 3 and Gray bits 1, 1, 1, d becomes 1, 0, 1 and the weights 4 and 1 add up to
        // 5, the inverse of the grayBit example. Weights stay positive in qint16 for up to 15
        // bits.
        CodePlane::addWhere(codes, qint16(1 << (bits - 1 - k)), d);
        step(k);
    }
}

// Keeps the mask only where the decoded position lies inside the projector,
// then clears the codes outside the mask.
void validate(int width, int height, FlagPlane &mask, CodePlane &columns, CodePlane &rows)
{
    const int n = mask.count();
    // One index walks all three planes, so they must be equal in size.
    if (n && columns.sameSize(mask) && rows.sameSize(mask)) {
        quint8 *pm = mask.values.data();
        const qint16 *pc = columns.values.constData();
        const qint16 *pr = rows.values.constData();
        for (int i = 0; i < n; ++i) {
            // Codes in the margins of the 2^n space land outside once the offset is gone: for
            // width 1920 and offset 64, code 10 becomes -54 and code 2000 becomes 1936, and both
            // are dropped.
            if (pm[i])
                pm[i] = (pr[i] >= 0 && pr[i] < height && pc[i] >= 0 && pc[i] < width) ? 255 : 0;
        }
    }
    rows = CodePlane::maskedBy(rows, mask);
    columns = CodePlane::maskedBy(columns, mask);
}

QImage as32Bit(const QImage &image)
{
    // decode reads rows as QRgb, which needs 32 bits per pixel; an 8-bit grayscale photograph, for
    // one, has to be converted first.
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image;
    default:
        return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
    }
}

} // namespace

StructuredLight::StructuredLight(QObject *parent) : QObject(parent) {}

StructuredLight::~StructuredLight() = default;

void StructuredLight::codeLayout(int width, int height, int *widthBits, int *heightBits, int *widthOffset,
                                 int *heightOffset)
{
    // All four pointers are written without a test, so none may be null.
    axisLayout(width, widthBits, widthOffset);
    axisLayout(height, heightBits, heightOffset);
}

int StructuredLight::patternCount(int width, int height)
{
    int nW, nH, oW, oH;
    codeLayout(width, height, &nW, &nH, &oW, &oH);
    const bool lineShift = QSettings().value(QStringLiteral("capture_lineshift"), true).toBool();
    // For 1920 x 1080 this is 2 + 22 + 22 = 46, or 58 with the line images.
    return 2 + 2 * nW + 2 * nH + (lineShift ? 12 : 0);
}

QImage StructuredLight::grayCodeImage(int bit, int width, int height, bool columns)
{
    // bit must be below the bit count of the chosen axis; an axis one pixel long has no valid bit,
    // and the callers here then ask for none.
    int nW, nH, oW, oH;
    codeLayout(width, height, &nW, &nH, &oW, &oH);
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    // A column code is the same in every row, so one row is computed and copied; a row code gives
    // each row a single colour.
    if (columns) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(0));
        for (int x = 0; x < width; ++x)
            line[x] = grayBit(quint32(oW + x), nW, bit) ? White : Black;
        copyFirstRow(image);
    } else {
        for (int y = 0; y < height; ++y)
            fillRow(image, y, grayBit(quint32(oH + y), nH, bit) ? White : Black);
    }
    return image;
}

QImage StructuredLight::pattern(int index, int width, int height)
{
    int nW, nH, oW, oH;
    codeLayout(width, height, &nW, &nH, &oW, &oH);
    // Counts the images before the lines. The line shift setting is not consulted, so line images
    // can be had by index even when patternCount leaves them out.
    const int count = 2 + 2 * nW + 2 * nH;
    if (index == 0 || index == 1) {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(index == 0 ? White : Black);
        return image;
    }
    if (index < count) {
        // Even j is the pattern, odd j its inverse. At 1920 x 1080 index 3 is the inverse of
        // column bit 0, and index 24 gives j = 22, bit = 11, hence row bit 0.
        const int j = index - 2;
        const int bit = j / 2;
        QImage image = j < 2 * nW ? grayCodeImage(bit, width, height, true)
                                  : grayCodeImage(bit - nW, width, height, false);
        if (j % 2)
            image.invertPixels(QImage::InvertRgb);
        return image;
    }
    // m from 0 to 5 are vertical lines and from 6 to 11 horizontal ones; at 1920 x 1080 index 52
    // gives m = 6, the first horizontal image.
    const int m = index - count;
    const int r = m % 6;
    return m < 6 ? verticalLines(width, height, r) : horizontalLines(width, height, r);
}

QList<QImage> StructuredLight::patternList(int width, int height, int *widthBits, int *heightBits,
                                           int *widthOffset, int *heightOffset, bool columns, bool rows)
{
    // A direction switched off keeps 0 bits and offset 0; handed on to decodeList, these make it
    // skip that axis.
    int nW = 0, nH = 0, oW = 0, oH = 0;
    if (columns)
        axisLayout(width, &nW, &oW);
    if (rows)
        axisLayout(height, &nH, &oH);
    *widthBits = nW;
    *heightBits = nH;
    *widthOffset = oW;
    *heightOffset = oH;

    QList<QImage> list;
    QImage black(width, height, QImage::Format_ARGB32);
    black.fill(Black);
    QImage white(width, height, QImage::Format_ARGB32);
    white.fill(White);
    list << black << white;
    for (int k = 0; k < nW; ++k) {
        const QImage image = grayCodeImage(k, width, height, true);
        list << image << inverted(image);
    }
    // The lines come between the column and row bits, unlike in pattern, and decodeList has to
    // step over them to find the row bits.
    if (columns) {
        for (int r = 0; r < 6; ++r)
            list << verticalLines(width, height, r);
    }
    for (int k = 0; k < nH; ++k) {
        const QImage image = grayCodeImage(k, width, height, false);
        list << image << inverted(image);
    }
    if (rows) {
        for (int r = 0; r < 6; ++r)
            list << horizontalLines(width, height, r);
    }
    return list;
}

QImage StructuredLight::decode() const
{
    const int w = width;
    const int h = height;
    int nW, nH, oW, oH;
    codeLayout(w, h, &nW, &nH, &oW, &oH);

    // Signals are non-const members, hence the cast in this const method. With 11 + 11 bits the
    // range is 0 .. 24: step 1 follows photograph 0, 2 to 12 the column bits, 13 to 23 the row
    // bits, and 24 the finished image.
    emit const_cast<StructuredLight *>(this)->processRange(0, nW + nH + 2);
    emit const_cast<StructuredLight *>(this)->processProgress(0);
    auto progress = [this](int step) { emit const_cast<StructuredLight *>(this)->processProgress(step); };

    // Supplies both the colours of the result and the size the other photographs must have.
    // Without it the planes are 0 x 0 and the result stays black.
    const QImage lit = as32Bit(loadImage(0));
    progress(1);
    const QSize size = lit.isNull() ? QSize(0, 0) : lit.size();
    FlagPlane mask(size.width(), size.height());
    CodePlane columns(size.width(), size.height());
    CodePlane rows(size.width(), size.height());
    // Photographs are requested one by one as their bit is decoded, so the sequence is not held in
    // memory at once.
    auto photo = [this, size](int index) { return matching(loadImage(index), size, index); };

    decodeAxis(nW, 2, 32, mask, columns, photo, [&](int k) { progress(k + 2); });
    columns = CodePlane::minus(columns, qint16(oW));
    decodeAxis(nH, 2 + 2 * nW, 32, mask, rows, photo, [&](int k) { progress(nW + 2 + k); });
    rows = CodePlane::minus(rows, qint16(oH));
    validate(w, h, mask, columns, rows);

    QImage result(w, h, QImage::Format_ARGB32);
    result.fill(Black);
    const int n = mask.count();
    if (n && !result.isNull()) {
        const quint8 *pm = mask.values.constData();
        const qint16 *pc = columns.values.constData();
        const qint16 *pr = rows.values.constData();
        QRgb *out = reinterpret_cast<QRgb *>(result.bits());
        const int stride = result.bytesPerLine() / 4;
        // The top byte of an RGB32 pixel is not guaranteed to be 0xFF, but the ARGB32 result would
        // read it as alpha.
        const QRgb opaque = lit.format() == QImage::Format_RGB32 ? 0xFF000000u : 0u;
        for (int y = 0; y < size.height(); ++y) {
            const QRgb *litLine = reinterpret_cast<const QRgb *>(lit.constScanLine(y));
            const int base = y * size.width();
            for (int x = 0; x < size.width(); ++x) {
                const int i = base + x;
                if (!pm[i])
                    continue;
                const int px = pc[i];
                const int py = pr[i];
                // Bounds the write below on its own, whether or not validate ran its range check.
                if (px < 0 || px >= w || py < 0 || py >= h) {
                    qWarning() << "dst out of range";
                    continue;
                }
                // Several camera pixels may see the same projector pixel; the last one in row
                // order wins.
                out[py * stride + px] = litLine[x] | opaque;
            }
        }
    }
    progress(nW + nH + 2);

    // Made from the planes after validate, so rejected pixels are already out of all three
    // pictures.
    maskImage = FlagPlane::toImage(mask, false);
    columnImage = CodePlane::toImage(columns, mask, true);
    rowImage = CodePlane::toImage(rows, mask, true);
    return result;
}

QList<QImage> StructuredLight::decodeList(int width, int height, const QList<QImage> &images, int widthBits,
                                          int heightBits, int widthOffset, int heightOffset, quint8 threshold,
                                          CodePlane &columns, CodePlane &rows, FlagPlane &mask)
{
    // The black image in batch order; it is used just for its size.
    const QImage first = images.isEmpty() ? QImage() : images.at(0);
    const QSize size = first.isNull() ? QSize(0, 0) : first.size();
    mask = FlagPlane(size.width(), size.height());
    columns = CodePlane(size.width(), size.height());
    rows = CodePlane(size.width(), size.height());
    // Indices past the end of the list are missing photographs.
    auto photo = [&images, size](int index) {
        return index < images.size() ? matching(images.at(index), size, index) : QImage();
    };
    auto nothing = [](int) {};

    decodeAxis(widthBits, 2, threshold, mask, columns, photo, nothing);
    columns = CodePlane::minus(columns, qint16(widthOffset));
    // The row bits follow the column bits and, when the list holds them, the
    // six vertical line images: a list with lines for both directions has
    // twelve images beyond the codes, one with the horizontal lines only six.
    const int codeImages = 2 + 2 * widthBits + 2 * heightBits;
    // At 1920 x 1080 a full list has 58 images, 12 beyond the 46 codes, so the row bits start at 2
    // + 22 + 6 = 30; without the vertical lines they start at 24.
    const int rowStart = 2 + 2 * widthBits + (images.size() - codeImages >= 12 ? 6 : 0);
    decodeAxis(heightBits, rowStart, threshold, mask, rows, photo, nothing);
    rows = CodePlane::minus(rows, qint16(heightOffset));
    validate(width, height, mask, columns, rows);

    QList<QImage> result;
    // The white image is second in batch order. The result has four entries in any case, with a
    // null first one when the list is too short.
    result << (images.size() > 1 ? images.at(1) : QImage()) << FlagPlane::toImage(mask, false)
           << CodePlane::toImage(columns, mask, true) << CodePlane::toImage(rows, mask, true);
    return result;
}

GraycodeDecoder::GraycodeDecoder(const QString &path, QObject *parent) : StructuredLight(parent), m_path(path) {}

GraycodeDecoder::~GraycodeDecoder() = default;

QString GraycodeDecoder::fileName(int index)
{
    // Index 7 gives capture007.jpg; three digits is a minimum, so 1000 gives capture1000.jpg.
    return QStringLiteral("capture%1.jpg").arg(index, 3, 10, QLatin1Char('0'));
}

QImage GraycodeDecoder::loadImage(int index) const
{
    // No separator is inserted, so m_path must already end with one. The file is read again on
    // each call, and one that cannot be decoded also yields a null image.
    const QString path = m_path + fileName(index);
    if (!QFileInfo::exists(path))
        return QImage();
    return QImage(path);
}
