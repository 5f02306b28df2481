#pragma once

#include <QtCore/QLineF>
#include <QtCore/QPointF>
#include <QtCore/QVector>

class QByteArray;
class QString;

namespace svgpath {
struct Image;
}

// Line generation from SVG drawings: every cubic piece of the drawing's paths
// is flattened into straight segments for a line container. The segments are
// in the drawing's pixels divided by its larger side M, with y upwards from
// the drawing's bottom edge: (x, y) becomes (x / M, (H - y) / M).

// A control point of a cubic piece, in single precision as the reader gives it.
struct BezierPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// Subdivision depth of a cubic piece: a piece yields at most 2^12 = 4096 points.
constexpr int MaxBezierLevel = 12;
// Points one drawing may be flattened into at one tolerance, about 16 MB of
// them: far more than the line limit the dialog keeps, while a drawing of
// many thousand curves at tolerance 0 (each piece split down to 4096 points)
// would otherwise ask for gigabytes and minutes.
constexpr int MaxDrawingPoints = 1 << 20;
// Coarser passes of linesWithinLimit before it gives up on the limit.
constexpr int MaxCoarseningPasses = 10000;
// Points the flattenings of linesWithinLimit may make in all before it gives
// up on the limit: sixteen drawings at the most points each. A drawing whose
// pieces turn flat one after the other, each at its own tolerance, would
// otherwise be flattened anew at each of the passes.
constexpr qint64 MaxCoarseningPoints = 16 * qint64(MaxDrawingPoints);

// Appends the end points of the straight pieces that follow the cubic p1..p4
// (p1 excluded). A piece is flat when both control points lie within
// `tolerance` of its chord (the segment p1-p4; compared squared, in single
// precision), which holds the whole curve within the tolerance.
// At the depth limit a piece still not flat ends in its end point.
void flattenCubicBezier(QVector<QPointF> &points, BezierPoint p1, BezierPoint p2, BezierPoint p3,
    BezierPoint p4, float tolerance, int level);

// The points of one path of `count` points (`pts` holds 2 * count floats: the
// first point, then three per cubic piece): its first point, then each
// piece's flattening, then the first point again when the path is closed.
// Once `points` holds `maxPoints` points, the pieces left give their end
// points alone, as at the coarsest tolerance; true when that happened.
bool flattenSvgPath(QVector<QPointF> &points, const float *pts, int count, bool closed, float tolerance,
    int maxPoints = MaxDrawingPoints);

// The segments of a drawing at one tolerance. Consecutive points closer than
// 1 / M (sum of the coordinate differences, in pixels) are merged. A drawing
// whose larger side is 0 or not finite gives none; a path holding a point that
// is not finite is left out. Past MaxDrawingPoints points in all, the pieces
// left are taken as flat (one LOG line).
QVector<QLineF> linesFromSvg(const svgpath::Image &image, float tolerance);
// The same from the bytes of an SVG file and from a file: nothing when they
// cannot be read.
QVector<QLineF> linesFromSvg(const QByteArray &data, float tolerance);
QVector<QLineF> linesFromSvg(const QString &path, float tolerance);

// The tolerance of a precision t (in pixels): t squared, in single precision.
float toleranceForPrecision(double precision);

// The fewest segments the drawing can give: one per cubic piece.
int coarsestLineCount(const svgpath::Image &image);

// What linesWithinLimit did; for measurement.
struct LineGenerationWork {
    // Flattenings of the drawing run (whole or cut short).
    int flattenings = 0;
    // Points the pieces were flattened into, all flattenings together.
    qint64 points = 0;
};

// The segments at `tolerance`, made coarser while they are more than
// `maxLines`: each pass adds 0.1 to the tolerance and to `*precisionOffset`.
// The passes stop at the coarsest count, and after `maxPasses` passes or once
// the flattenings made MaxCoarseningPoints points (one LOG line), keeping the
// last result. A pass that cannot change the lines (its
// tolerance still below the flatness of every piece the last flattening
// divided) flattens nothing, and a flattening over the limit stops there, so
// the passes cost what changes, not their number.
QVector<QLineF> linesWithinLimit(const svgpath::Image &image, float tolerance, int maxLines, int coarsestCount,
    double *precisionOffset, int maxPasses = MaxCoarseningPasses, LineGenerationWork *work = nullptr);
