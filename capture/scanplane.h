#pragma once

#include <QtCore/QVector>
#include <QtCore/QtGlobal>

class QImage;

// A camera-sized array of numbers for the Gray-code decoder: grey levels and
// 0/255 flags (8-bit unsigned) or projector codes and coordinates (16-bit
// signed), row-major, element (x, y) at y * width + x. A value type: copies
// share the vector's storage until one of them is written.
//
// Every operation but addWhere returns a new plane of the first operand's
// size, all zeros unless the rule applies. A second operand (or mask) of
// another size than the first is taken as empty, so mismatched photographs
// can never read past the end of a plane.
template <typename T>
struct ScanPlane
{
    ScanPlane() = default;
    // All zeros; no storage when w * h <= 0.
    ScanPlane(int w, int h) : width(w), height(h)
    {
        if (w > 0 && h > 0)
            values.fill(T(0), w * h);
    }

    bool isEmpty() const { return width == 0 && height == 0; }
    int count() const { return width > 0 && height > 0 ? width * height : 0; }
    bool sameSize(const ScanPlane<quint8> &other) const
    {
        return other.width == width && other.height == height;
    }


    // The per-element operations the decoder chains, one pass each. The 8-bit
    // ones are members of FlagPlane, the 16-bit ones of CodePlane.

    // (11 R + 16 G + 5 B) >> 5 of every pixel; pictures that are not 32-bit
    // are converted first. A null image gives an empty plane.
    static ScanPlane<quint8> grayPlane(const QImage &image);
    static ScanPlane<quint8> absDiff(const ScanPlane<quint8> &a, const ScanPlane<quint8> &b);
    // 255 where a >= t, else 0.
    static ScanPlane<quint8> threshold(const ScanPlane<quint8> &a, quint8 t);
    static ScanPlane<quint8> bitOr(const ScanPlane<quint8> &a, const ScanPlane<quint8> &b);
    // 255 where a >= b, else 0.
    static ScanPlane<quint8> notLess(const ScanPlane<quint8> &a, const ScanPlane<quint8> &b);
    static ScanPlane<quint8> bitXor(const ScanPlane<quint8> &a, const ScanPlane<quint8> &b);
    // a - v, wrapping within 16 bits.
    static ScanPlane<qint16> minus(const ScanPlane<qint16> &a, qint16 v);
    // a where m is not 0, else 0.
    static ScanPlane<qint16> maskedBy(const ScanPlane<qint16> &a, const ScanPlane<quint8> &m);
    // Adds v in place where s is not 0; to every element when s is empty.
    static void addWhere(ScanPlane<qint16> &p, qint16 v, const ScanPlane<quint8> &s);

    // False-colour picture (RGB32): value * 255 / max through a grey or a hue
    // table; black where the mask is 0 or when the largest value is below 1.
    // An empty plane gives a null image.
    static QImage toImage(const ScanPlane<T> &plane, const ScanPlane<quint8> &mask, bool hue);
    static QImage toImage(const ScanPlane<T> &plane, bool hue = false);

    int width = 0;
    int height = 0;
    QVector<T> values;
};

using FlagPlane = ScanPlane<quint8>;
using CodePlane = ScanPlane<qint16>;

// Defined once, in scanplane.cpp, for the element type each belongs to.
template <> FlagPlane FlagPlane::grayPlane(const QImage &image);
template <> FlagPlane FlagPlane::absDiff(const FlagPlane &a, const FlagPlane &b);
template <> FlagPlane FlagPlane::threshold(const FlagPlane &a, quint8 t);
template <> FlagPlane FlagPlane::bitOr(const FlagPlane &a, const FlagPlane &b);
template <> FlagPlane FlagPlane::notLess(const FlagPlane &a, const FlagPlane &b);
template <> FlagPlane FlagPlane::bitXor(const FlagPlane &a, const FlagPlane &b);
template <> CodePlane CodePlane::minus(const CodePlane &a, qint16 v);
template <> CodePlane CodePlane::maskedBy(const CodePlane &a, const FlagPlane &m);
template <> void CodePlane::addWhere(CodePlane &p, qint16 v, const FlagPlane &s);
template <> QImage FlagPlane::toImage(const FlagPlane &plane, const FlagPlane &mask, bool hue);
template <> QImage FlagPlane::toImage(const FlagPlane &plane, bool hue);
template <> QImage CodePlane::toImage(const CodePlane &plane, const FlagPlane &mask, bool hue);
template <> QImage CodePlane::toImage(const CodePlane &plane, bool hue);
