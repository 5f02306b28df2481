/*
 * Does the per-pixel arithmetic that turns photographs into grey levels and flags, adjusts 16-bit
 * codes, and renders either kind of plane as a picture. Two-plane operations on 8-bit values go
 * through combine and the pictures through planeImage, so each set of rules sits in one place. The
 * loops run over count() elements through raw pointers, so values has to hold width * height
 * elements, as the constructor arranges. Mismatched sizes have different results: combine and
 * maskedBy give zeros, planeImage ignores the mask, and addWhere adds everywhere.
 */
#include "capture/scanplane.h"

#include <QtGui/QColor>
#include <QtGui/QImage>

#include <algorithm>
#include <cstdlib>

namespace {

// The rule of a two-plane operation runs only when both operands hold values
// of one size; otherwise the zeros of the result stay.
template <typename T, typename Op>
FlagPlane combine(const ScanPlane<T> &a, const FlagPlane &b, Op op)
{
    FlagPlane result(a.width, a.height);
    const int n = a.count();
    if (a.isEmpty() || b.isEmpty() || !a.sameSize(b) || n == 0)
        return result;
    // The result has storage of its own, so the restrict promise holds even when a and b are the
    // same plane, as both are only read.
    const T *__restrict pa = a.values.constData();
    const quint8 *__restrict pb = b.values.constData();
    quint8 *__restrict pr = result.values.data();
    for (int i = 0; i < n; ++i)
        pr[i] = op(pa[i], pb[i]);
    return result;
}

// Entry 0 of the hue table has hue 7/9 (280 degrees, violet) and entry 255 has hue 0 (red), so
// larger values look warmer. In the grey table, entry 128 is 0xFF808080.
QVector<QRgb> colourTable(bool hue)
{
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i) {
        if (hue) {
            QColor c;
            c.setHsvF((255 - i) * (7.0 / 9.0) / 255.0, 1.0, 1.0, 1.0);
            table[i] = c.rgba();
        } else {
            table[i] = 0xFF000000u + quint32(i) * 0x010101u;
        }
    }
    return table;
}

template <typename T>
QImage planeImage(const ScanPlane<T> &plane, const FlagPlane &mask, bool hue)
{
    if (plane.width <= 0 || plane.height <= 0)
        return QImage();
    QImage image(plane.width, plane.height, QImage::Format_RGB32);
    const int n = plane.count();
    const T *pv = plane.values.constData();
    // Both limits start at 0, so the range always includes 0 and min is never positive, which the
    // lookup pointer below relies on.
    int max = 0;
    int min = 0;
    for (int i = 0; i < n; ++i) {
        max = std::max(max, int(pv[i]));
        min = std::min(min, int(pv[i]));
    }
    // Every value's colour looked up once: value * 255 / max (a 32-bit product,
    // truncated) indexes the 256 colours; below 1 as the largest value, black.
    const QVector<QRgb> table = colourTable(hue);
    QVector<QRgb> colours(max - min + 1);
    // With max 1000, the value 500 gives 127500 / 1000 = 127. A negative value gives a negative
    // quotient, which the & 255 brings back into the table: -500 gives -127, hence entry 129.
    for (int v = min; v <= max; ++v)
        colours[v - min] = max < 1 ? 0xFF000000u : table[((qint32(v) * 255) / max) & 255];
    // Points at the entry for value 0, so a plane value indexes it directly, negative ones
    // included. For values from -3 to 1000 there are 1004 entries, and lookup[-3] is the first.
    const QRgb *lookup = colours.constData() - min;
    // A mask of another size is no mask at all.
    const bool masked = !mask.isEmpty() && plane.sameSize(mask);
    const quint8 *pm = masked ? mask.values.constData() : nullptr;
    QRgb *out = reinterpret_cast<QRgb *>(image.bits());
    // The image's row length in pixels, taken from its byte stride; the plane's own rows are
    // exactly width elements long.
    const int stride = image.bytesPerLine() / 4;
    for (int y = 0; y < plane.height; ++y) {
        QRgb *__restrict line = out + y * stride;
        const T *__restrict row = pv + y * plane.width;
        if (masked) {
            const quint8 *__restrict mrow = pm + y * plane.width;
            for (int x = 0; x < plane.width; ++x)
                line[x] = mrow[x] ? lookup[row[x]] : 0xFF000000u;
        } else {
            for (int x = 0; x < plane.width; ++x)
                line[x] = lookup[row[x]];
        }
    }
    return image;
}

} // namespace


template <>
FlagPlane FlagPlane::grayPlane(const QImage &source)
{
    if (source.isNull())
        return FlagPlane();
    QImage image = source;
    // These three formats hold red, green and blue at the same bit positions of a 32-bit pixel, so
    // one loop reads them all. Alpha is ignored.
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        break;
    default:
        // Grey JPEGs load as 8-bit indexed pictures: read them as colours.
        image = image.convertToFormat(QImage::Format_RGB32);
        break;
    }
    FlagPlane result(image.width(), image.height());
    quint8 *pr = result.values.data();
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        const quint32 *__restrict line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        quint8 *__restrict out = pr + y * width;
        for (int x = 0; x < width; ++x) {
            const quint32 p = line[x];
            // The weights add up to 32, so the shift by 5 divides by their sum and white stays
            // 255. A pixel of (200, 100, 50) gives 2200 + 1600 + 250 = 4050, hence 126.
            out[x] = quint8((11 * ((p >> 16) & 0xFF) + 16 * ((p >> 8) & 0xFF) + 5 * (p & 0xFF)) >> 5);
        }
    }
    return result;
}

// Compares first and subtracts the smaller from the larger, so the difference fits 8 bits without
// wrapping: 10 and 250 give 240 in either order.
template <>
FlagPlane FlagPlane::absDiff(const FlagPlane &a, const FlagPlane &b)
{
    return combine(a, b, [](quint8 x, quint8 y) { return quint8(x > y ? x - y : y - x); });
}

// The limit itself counts as set, so a t of 0 flags the whole plane.
template <>
FlagPlane FlagPlane::threshold(const FlagPlane &a, quint8 t)
{
    FlagPlane result(a.width, a.height);
    const int n = a.count();
    const quint8 *__restrict pa = a.values.constData();
    quint8 *__restrict pr = n ? result.values.data() : nullptr;
    for (int i = 0; i < n; ++i)
        pr[i] = pa[i] >= t ? 255 : 0;
    return result;
}

// On 0/255 flags this is the union of both planes; on grey levels it would mix their bits.
template <>
FlagPlane FlagPlane::bitOr(const FlagPlane &a, const FlagPlane &b)
{
    return combine(a, b, [](quint8 x, quint8 y) { return quint8(x | y); });
}

// Equal levels count as set, so two black pixels give 255. Planes of different sizes still give 0
// throughout.
template <>
FlagPlane FlagPlane::notLess(const FlagPlane &a, const FlagPlane &b)
{
    return combine(a, b, [](quint8 x, quint8 y) { return quint8(x >= y ? 255 : 0); });
}

// On 0/255 flags the result is 255 where the two differ. This is also how a Gray-code bit,
// combined with the binary bit above it, becomes a binary bit.
template <>
FlagPlane FlagPlane::bitXor(const FlagPlane &a, const FlagPlane &b)
{
    return combine(a, b, [](quint8 x, quint8 y) { return quint8(x ^ y); });
}

template <>
CodePlane CodePlane::minus(const CodePlane &a, qint16 v)
{
    CodePlane result(a.width, a.height);
    const int n = a.count();
    const qint16 *__restrict pa = a.values.constData();
    qint16 *__restrict pr = n ? result.values.data() : nullptr;
    // The subtraction is done on the unsigned values and then cut to 16 bits, so -32768 minus 1
    // becomes 32767.
    for (int i = 0; i < n; ++i)
        pr[i] = qint16(quint16(pa[i]) - quint16(v));
    return result;
}

// Any mask value other than 0 keeps the element, not just 255. An empty or mismatched mask clears
// the whole result, unlike in toImage, where it has no effect.
template <>
CodePlane CodePlane::maskedBy(const CodePlane &a, const FlagPlane &m)
{
    CodePlane result(a.width, a.height);
    const int n = a.count();
    if (a.isEmpty() || m.isEmpty() || !a.sameSize(m) || n == 0)
        return result;
    const qint16 *__restrict pa = a.values.constData();
    const quint8 *__restrict pm = m.values.constData();
    qint16 *__restrict pr = result.values.data();
    for (int i = 0; i < n; ++i)
        pr[i] = pm[i] ? pa[i] : qint16(0);
    return result;
}

// Calls with different bit weights build up a code: adding 4 and then 1 to an element selected
// both times makes 5 out of 0.
template <>
void CodePlane::addWhere(CodePlane &p, qint16 v, const FlagPlane &s)
{
    const int n = p.count();
    if (p.isEmpty() || n == 0)
        return;
    // The non-const data() detaches the vector, so planes that shared this storage keep their old
    // values.
    qint16 *__restrict pp = p.values.data();
    // A selector of another size selects nothing in particular: add everywhere,
    // as with no selector.
    if (s.isEmpty() || !p.sameSize(s)) {
        for (int i = 0; i < n; ++i)
            pp[i] = qint16(quint16(pp[i]) + quint16(v));
        return;
    }
    const quint8 *__restrict ps = s.values.constData();
    for (int i = 0; i < n; ++i)
        pp[i] = qint16(quint16(pp[i]) + (ps[i] ? quint16(v) : quint16(0)));
}

template <>
QImage FlagPlane::toImage(const FlagPlane &plane, const FlagPlane &mask, bool hue)
{
    return planeImage(plane, mask, hue);
}

// The empty plane passed on stands for no mask, so every element gets its colour.
template <>
QImage FlagPlane::toImage(const FlagPlane &plane, bool hue)
{
    return planeImage(plane, FlagPlane(), hue);
}

template <>
QImage CodePlane::toImage(const CodePlane &plane, const FlagPlane &mask, bool hue)
{
    return planeImage(plane, mask, hue);
}


template <>
QImage CodePlane::toImage(const CodePlane &plane, bool hue)
{
    return planeImage(plane, FlagPlane(), hue);
}
