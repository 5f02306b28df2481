#include "editor/linegenerator.h"

#include "core/log.h"
#include "platform/svgpath/svgpath.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool isFinite(const svgpath::Path &path)
{
    return std::all_of(path.points.begin(), path.points.end(), [](float v) { return std::isfinite(v); });
}

} // namespace

namespace {

// flattenCubicBezier, keeping in `*nearest` the least flatness (squared
// distance) of the pieces it divided: below that, a larger tolerance divides
// every piece it reached as before.
void flattenPiece(QVector<QPointF> &points, BezierPoint p1, BezierPoint p2, BezierPoint p3, BezierPoint p4,
    float tolerance, int level, float *nearest)
{
    if (level > MaxBezierLevel)
        return;
    const BezierPoint p12{(p1.x + p2.x) * 0.5f, (p1.y + p2.y) * 0.5f};
    const BezierPoint p23{(p2.x + p3.x) * 0.5f, (p2.y + p3.y) * 0.5f};
    const BezierPoint p34{(p3.x + p4.x) * 0.5f, (p3.y + p4.y) * 0.5f};
    const BezierPoint p123{(p12.x + p23.x) * 0.5f, (p12.y + p23.y) * 0.5f};
    const BezierPoint p234{(p23.x + p34.x) * 0.5f, (p23.y + p34.y) * 0.5f};
    const BezierPoint p1234{(p123.x + p234.x) * 0.5f, (p123.y + p234.y) * 0.5f};

    // The curve lies inside the hull of its four points, and the band of
    // `tolerance` about the chord holds that hull once it holds both control
    // points: then the whole piece is within the tolerance. Its midpoint
    // alone is not enough: an S-curve or a wave period crosses its chord there.
    const float vx = p4.x - p1.x;
    const float vy = p4.y - p1.y;
    const float vv = vx * vx + vy * vy;
    auto squaredDistanceToChord = [&](BezierPoint p) {
        const float wx = p.x - p1.x;
        const float wy = p.y - p1.y;
        float t = vx * wx + vy * wy;
        if (vv > 0.0f)
            t /= vv;
        t = std::min(std::max(t, 0.0f), 1.0f);
        const float dx = p1.x + t * vx - p.x;
        const float dy = p1.y + t * vy - p.y;
        return dx * dx + dy * dy;
    };
    const float d = std::max(squaredDistanceToChord(p2), squaredDistanceToChord(p3));

    // At the depth limit a piece still not flat (a tolerance of 0 on a curve,
    // a straight piece that float arithmetic does not see as straight) ends
    // in its end point rather than leaving a gap.
    if (d > tolerance * tolerance && level < MaxBezierLevel) {
        if (nearest && d < *nearest)
            *nearest = d;
        flattenPiece(points, p1, p12, p123, p1234, tolerance, level + 1, nearest);
        flattenPiece(points, p1234, p234, p34, p4, tolerance, level + 1, nearest);
    } else {
        points.append(QPointF(double(p4.x), double(p4.y)));
    }
}

bool flattenPath(QVector<QPointF> &points, const float *pts, int count, bool closed, float tolerance,
    int maxPoints, float *nearest)
{
    if (count < 1)
        return false;
    bool limited = false;
    points.append(QPointF(double(pts[0]), double(pts[1])));
    // A trailing incomplete piece is left out.
    for (int i = 0; i + 3 < count; i += 3) {
        const float *p = pts + 2 * i;
        if (points.size() >= maxPoints)
            limited = true;
        // Past the limit a piece gives its end point alone: the drawing keeps
        // its outline, and the work left grows with the pieces only.
        flattenPiece(points, {p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}, {p[6], p[7]},
            limited ? INFINITY : tolerance, 0, limited ? nullptr : nearest);
    }
    if (closed)
        points.append(QPointF(double(pts[0]), double(pts[1])));
    return limited;
}

// One flattening of a drawing.
struct Pass {
    QVector<QLineF> lines;
    // False when it stopped once past its line count.
    bool complete = true;
    // The least flatness of the pieces it divided (infinite when none): a
    // tolerance whose square stays below it gives the same lines.
    float nearest = INFINITY;
    // The points its pieces were flattened into.
    qint64 points = 0;
};

// The segments of the drawing at `tolerance`, as linesFromSvg gives them,
// stopping once there are more than `stopAbove`.
Pass flattenDrawing(const svgpath::Image &image, float tolerance, int stopAbove, LineGenerationWork *work)
{
    Pass pass;
    if (work)
        ++work->flattenings;
    QVector<QLineF> &lines = pass.lines;
    const float height = image.height;
    const float larger = std::max(image.width, image.height);
    // A drawing of no size, or of a size past float range, has no scale.
    if (!std::isfinite(image.width) || !std::isfinite(height) || !(larger > 0.0f))
        return pass;
    const float m = 1.0f / larger;
    const double scale = double(m);
    QVector<QPointF> points;
    // Points the paths before this one were flattened into.
    int flattened = 0;
    bool limited = false;
    for (const svgpath::Shape &shape : image.shapes) {
        for (const svgpath::Path &path : shape.paths) {
            if (lines.size() > stopAbove) {
                pass.complete = false;
                return pass;
            }
            if (!isFinite(path))
                continue;
            points.clear();
            limited |= flattenPath(points, path.points.data(), path.pointCount(), path.closed, tolerance,
                std::max(MaxDrawingPoints - flattened, 0), &pass.nearest);
            flattened += points.size();
            pass.points += points.size();
            if (work)
                work->points += points.size();
            if (points.size() < 2)
                continue;
            QPointF prev(points[0].x(), double(height) - points[0].y());
            for (int i = 1; i < points.size(); ++i) {
                const QPointF p(points[i].x(), double(height) - points[i].y());
                if (std::fabs(p.x() - prev.x()) + std::fabs(p.y() - prev.y()) <= scale)
                    continue;
                lines.append(QLineF(prev * scale, p * scale));
                prev = p;
            }
        }
    }
    if (limited)
        qLogMsg() << "Line generation at tolerance" << tolerance << "reached" << MaxDrawingPoints
                  << "points; the pieces left were taken as straight.";
    return pass;
}

} // namespace

void flattenCubicBezier(QVector<QPointF> &points, BezierPoint p1, BezierPoint p2, BezierPoint p3,
    BezierPoint p4, float tolerance, int level)
{
    flattenPiece(points, p1, p2, p3, p4, tolerance, level, nullptr);
}

bool flattenSvgPath(QVector<QPointF> &points, const float *pts, int count, bool closed, float tolerance,
    int maxPoints)
{
    return flattenPath(points, pts, count, closed, tolerance, maxPoints, nullptr);
}

QVector<QLineF> linesFromSvg(const svgpath::Image &image, float tolerance)
{
    return flattenDrawing(image, tolerance, std::numeric_limits<int>::max(), nullptr).lines;
}

QVector<QLineF> linesFromSvg(const QByteArray &data, float tolerance)
{
    svgpath::Image image;
    if (!svgpath::parse(data, &image))
        return {};
    return linesFromSvg(image, tolerance);
}

QVector<QLineF> linesFromSvg(const QString &path, float tolerance)
{
    svgpath::Image image;
    if (!svgpath::parseFile(path, &image))
        return {};
    return linesFromSvg(image, tolerance);
}

float toleranceForPrecision(double precision)
{
    const float t = float(precision);
    return t * t;
}

int coarsestLineCount(const svgpath::Image &image)
{
    // An infinite tolerance takes every piece as flat.
    return linesFromSvg(image, INFINITY).size();
}

QVector<QLineF> linesWithinLimit(const svgpath::Image &image, float tolerance, int maxLines, int coarsestCount,
    double *precisionOffset, int maxPasses, LineGenerationWork *work)
{
    // A flattening that is over the limit stops there: only the count
    // matters until one is not.
    const int stopAbove = std::max(maxLines, coarsestCount);
    Pass pass = flattenDrawing(image, tolerance, stopAbove, work);
    qint64 points = pass.points;
    int passes = 0;
    while (pass.lines.size() > maxLines && pass.lines.size() > coarsestCount) {
        if (passes >= maxPasses || points >= MaxCoarseningPoints) {
            if (!pass.complete)
                pass = flattenDrawing(image, tolerance, std::numeric_limits<int>::max(), work);
            qLogMsg() << "Line generation: still" << pass.lines.size() << "lines over the limit of" << maxLines
                      << "after" << passes << "coarser passes; keeping them.";
            break;
        }
        ++passes;
        *precisionOffset += 0.1;
        const float coarser = float(double(tolerance) + 0.1);
        // Past float resolution the tolerance stays put, and so do the lines.
        if (coarser != tolerance) {
            tolerance = coarser;
            // Below the flatness of every piece the last pass divided, the
            // pass would divide them all again: the same lines, the same
            // count. Such a pass costs no flattening.
            const float squared = coarser * coarser;
            if (!(squared < pass.nearest)) {
                pass = flattenDrawing(image, tolerance, stopAbove, work);
                points += pass.points;
            }
        }
    }
    return pass.lines;
}
