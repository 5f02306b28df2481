#include "core/geometry.h"

#include "core/qdoublematrix4x4.h"

#include <QtCore/QLineF>
#include <QtCore/QPointF>
#include <QtCore/QSize>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QPolygonF>
#include <QtGui/QQuaternion>
#include <QtGui/QVector3D>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Shorter segments count as their first point: the direction of a segment
// this short is noise.
constexpr double kShortestSegment = 1e-7;

double segmentLength(const QLineF &segment)
{
    const double dx = segment.x2() - segment.x1();
    const double dy = segment.y2() - segment.y1();
    return std::sqrt(dx * dx + dy * dy);
}

// The parameter of the projection of p onto the segment's line, for a segment
// of the given length (not below kShortestSegment).
double projectOnto(const QPointF &p, const QLineF &segment, double length)
{
    const double dx = segment.x2() - segment.x1();
    const double dy = segment.y2() - segment.y1();
    return ((p.x() - segment.x1()) * dx + (p.y() - segment.y1()) * dy) / (length * length);
}

QPointF pointAt(const QLineF &segment, double t)
{
    return QPointF(segment.x1() + t * (segment.x2() - segment.x1()),
                   segment.y1() + t * (segment.y2() - segment.y1()));
}

// Distance to the point of the segment's line at t, clamped to the segment
// or not; the point goes to *target.
double distanceToLinePoint(const QPointF &p, const QLineF &segment, bool clamp, QPointF *target)
{
    const double length = segmentLength(segment);
    QPointF point;
    if (length < kShortestSegment) {
        point = segment.p1();
    } else {
        const double t = projectOnto(p, segment, length);
        if (clamp && t < 0.0)
            point = segment.p1();
        else if (clamp && t > 1.0)
            point = segment.p2();
        else
            point = pointAt(segment, t);
    }
    if (target)
        *target = point;
    return pointDistance(p, point);
}

double degrees(double radians)
{
    return radians * 57.29577951308232;
}

// Brings an angle in degrees into [0, 360).
float wrapDegrees(double angle)
{
    while (angle < 0.0)
        angle += 360.0;
    while (angle >= 360.0)
        angle -= 360.0;
    // An angle a hair below 360 rounds to 360 in single precision.
    const float result = float(angle);
    return result >= 360.0f ? 0.0f : result;
}

} // namespace

QPointF scenePointToNormalized(const QPointF &point, const QSizeF &sceneSize, bool unitRange)
{
    const double w = sceneSize.width();
    const double h = sceneSize.height();
    if (unitRange)
        return QPointF((point.x() - w / 2.0) / h + 0.5, 1.0 - point.y() / h);
    return QPointF(2.0 * (point.x() - w / 2.0) / h, 1.0 - 2.0 * point.y() / h);
}

QPointF normalizedToScenePoint(const QPointF &point, const QSizeF &sceneSize, bool unitRange)
{
    const double w = sceneSize.width();
    const double h = sceneSize.height();
    if (unitRange)
        return QPointF((point.x() - 0.5) * h + w / 2.0, (1.0 - point.y()) * h);
    return QPointF(point.x() * h / 2.0 + w / 2.0, (1.0 - point.y()) * h / 2.0);
}

double vectorLength(const QPointF &v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y());
}

double vectorLengthSquared(const QPointF &v)
{
    return v.x() * v.x() + v.y() * v.y();
}

QPointF normalizedVector(const QPointF &v)
{
    // A zero vector (an anchor on the pivot, two corners on one point) has no
    // direction: it stays zero rather than turning into NaN, which would
    // carry on into every position computed from it.
    const double length = std::sqrt(v.x() * v.x() + v.y() * v.y());
    if (length == 0.0)
        return QPointF(0.0, 0.0);
    return v * (1.0 / length);
}

double pointDistance(const QPointF &a, const QPointF &b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    return std::sqrt(dx * dx + dy * dy);
}

double distanceToSegment(const QPointF &p, const QLineF &segment, QPointF *closest)
{
    return distanceToLinePoint(p, segment, true, closest);
}

double distanceToLine(const QPointF &p, const QLineF &line, QPointF *foot)
{
    return distanceToLinePoint(p, line, false, foot);
}

double signedDistanceToLine(const QPointF &p, const QLineF &line)
{
    const double distance = distanceToLinePoint(p, line, false, nullptr);
    return crossProduct2D(line.p1(), line.p2(), p) > 0.0f ? distance : -distance;
}

double projectionParameter(const QPointF &p, const QLineF &segment)
{
    const double length = segmentLength(segment);
    if (length < kShortestSegment)
        return 0.0;
    return projectOnto(p, segment, length);
}

double signedDistanceToPolygon(const QPointF &p, const QPolygonF &polygon, QPointF *closest)
{
    const int n = polygon.size();
    if (n == 0)
        return 0.0;
    if (n == 1) {
        if (closest)
            *closest = polygon.first();
        return pointDistance(p, polygon.first());
    }
    if (n == 2)
        return distanceToSegment(p, QLineF(polygon.at(0), polygon.at(1)), closest);

    double best = DBL_MAX;
    for (int i = 0; i < n; ++i) {
        const QPointF &previous = polygon.at(i == 0 ? n - 1 : i - 1);
        QPointF point;
        const double distance = distanceToSegment(p, QLineF(polygon.at(i), previous), &point);
        if (distance < best) {
            best = distance;
            if (closest)
                *closest = point;
        }
    }
    return polygon.containsPoint(p, Qt::OddEvenFill) ? -best : best;
}

QPointF nearestPoint(const QPolygonF &points, const QPointF &p)
{
    if (points.isEmpty())
        return QPointF(0.0, 0.0);
    // When no distance is below the largest float (far-away or not-a-number
    // coordinates) the first vertex stands.
    QPointF nearest = points.first();
    float best = FLT_MAX;
    for (const QPointF &point : points) {
        const double dx = point.x() - p.x();
        const double dy = point.y() - p.y();
        const float distance = float(dx * dx + dy * dy);
        if (distance < best) {
            best = distance;
            nearest = point;
        }
    }
    return nearest;
}

float crossProduct2D(const QPointF &a, const QPointF &b, const QPointF &c)
{
    return float((c.y() - a.y()) * (b.x() - a.x()) - (c.x() - a.x()) * (b.y() - a.y()));
}

bool pointLessByX(const QPointF &a, const QPointF &b)
{
    return a.x() < b.x();
}

QPolygonF convexHull(const QPolygonF &points)
{
    const int n = points.size();
    if (n < 4)
        return points;

    // By x, and points of equal x from bottom to top: the chains rely on that
    // tie order. Left arbitrary, a vertical edge of the hull (or a point on
    // one) can leave extra and doubled vertices behind.
    QPolygonF sorted = points;
    std::sort(sorted.begin(), sorted.end(), [](const QPointF &a, const QPointF &b) {
        return pointLessByX(a, b) || (!pointLessByX(b, a) && a.y() < b.y());
    });

    // Andrew's monotone chain: the lower chain left to right, then the upper
    // chain back, each keeping only left turns.
    std::vector<QPointF> hull(size_t(2 * n));
    int k = 0;
    for (int i = 0; i < n; ++i) {
        while (k >= 2 && crossProduct2D(hull[k - 2], hull[k - 1], sorted.at(i)) <= 0.0f)
            --k;
        hull[k++] = sorted.at(i);
    }
    const int lowerEnd = k + 1;
    for (int i = n - 2; i >= 0; --i) {
        while (k >= lowerEnd && crossProduct2D(hull[k - 2], hull[k - 1], sorted.at(i)) <= 0.0f)
            --k;
        hull[k++] = sorted.at(i);
    }

    // The chain closes on its first point; keep that point once.
    if (k > 1 && std::abs(hull[k - 1].x() - hull[0].x()) <= 1e-12
        && std::abs(hull[k - 1].y() - hull[0].y()) <= 1e-12)
        --k;
    return QPolygonF(QVector<QPointF>(hull.begin(), hull.begin() + k));
}

QPointF intersectRayCircle(const QPointF &origin, const QPointF &direction, float radius)
{
    const float radiusSquared = radius * radius;
    const double ox = origin.x(), oy = origin.y();
    const double dx = direction.x(), dy = direction.y();
    const double dd = dx * dx + dy * dy;
    const double cross = ox * dy - oy * dx;
    const double disc = double(radiusSquared) * dd - cross * cross;
    if (disc < 0.0)
        return QPointF(0.0, 0.0);
    const double s = std::sqrt(disc);
    const double od = ox * dx + oy * dy;
    const double t1 = (-od - s) / dd;
    if (t1 >= 0.0)
        return QPointF(ox + t1 * dx, oy + t1 * dy);
    const double t2 = (-od + s) / dd;
    if (t2 >= 0.0)
        return QPointF(ox + t2 * dx, oy + t2 * dy);
    return QPointF(0.0, 0.0);
}

bool intersectRaySphere(const QVector3D &origin, const QVector3D &direction, QVector3D *nearHit,
                        QVector3D *farHit, float radius)
{
    const float a = QVector3D::dotProduct(direction, direction);
    const float b = 2.0f * QVector3D::dotProduct(direction, origin);
    const float c = QVector3D::dotProduct(origin, origin) - radius * radius;
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f)
        return false;

    // The root formula that avoids cancellation.
    const float s = std::sqrt(disc);
    const float q = b < 0.0f ? (-b - s) / 2.0f : (s - b) / 2.0f;
    const float root1 = q / a;
    const float root2 = c / q;
    const float smaller = std::min(root1, root2);
    const float larger = std::max(root1, root2);
    if (larger < 0.0f)
        return false;

    const QVector3D exit = origin + larger * direction;
    const QVector3D entry = smaller < 0.0f ? exit : origin + smaller * direction;
    if (nearHit)
        *nearHit = entry;
    if (farHit)
        *farHit = exit;
    return true;
}

float closestPointsOfLines(const QVector3D &p0, const QVector3D &u, const QVector3D &q0, const QVector3D &v)
{
    const QVector3D w0 = p0 - q0;
    const float a = QVector3D::dotProduct(u, u);
    const float b = QVector3D::dotProduct(u, v);
    const float c = QVector3D::dotProduct(v, v);
    const float d = QVector3D::dotProduct(u, w0);
    const float e = QVector3D::dotProduct(v, w0);
    const float denominator = a * c - b * b;

    float s, t;
    if (denominator < 1e-5f) {
        // (Nearly) parallel: any point of the first line will do.
        s = 0.0f;
        t = b > c ? d / b : e / c;
    } else {
        s = (b * e - c * d) / denominator;
        t = (a * e - b * d) / denominator;
    }
    return (w0 + s * u - t * v).length();
}

int truncatedToInt(double value, int low, int high)
{
    if (std::isnan(value))
        value = 0.0;
    // Both ends are exact in double precision.
    if (value <= double(low))
        return low;
    if (value >= double(high))
        return high;
    return int(value);
}

int gcd(int a, int b)
{
    while (b != 0) {
        const int remainder = a % b;
        a = b;
        b = remainder;
    }
    return a;
}

QPair<double, double> reducedRatio(double a, double b)
{
    // Sizes read from files may be anything. Without INT_MIN no division
    // below can overflow.
    const int most = std::numeric_limits<int>::max();
    const int numerator = truncatedToInt(a * 600.0 + 0.5, -most, most);
    const int denominator = truncatedToInt(b * 600.0 + 0.5, -most, most);
    const int divisor = gcd(numerator, denominator);
    if (divisor == 0)
        return qMakePair(0.0, 0.0);
    return qMakePair(double(numerator / divisor), double(denominator / divisor));
}

QSize fitSizeToRatio(const QSize &size, int a, int b)
{
    const int k = std::max(size.width() / a, 1);
    const int e = std::max(size.height() / b, 1);
    if (b * k > size.height())
        return QSize(a * e, b * e);
    return QSize(a * k, b * k);
}

double stepToMultiple(bool up, double value, double step)
{
    const double r = std::fmod(value, step);
    if (std::isnan(r))
        return value;
    if (r == 0.0)
        return up ? value + step : value - step;
    if (r > 0.0)
        return up ? value + step - r : value - r;
    return up ? value - r : value - step - r;
}

double roundToMultiple(double value, double step)
{
    const double r = std::fmod(value, step);
    if (r > 0.0)
        return r > step / 2.0 ? value - r + step : value - r;
    if (r < 0.0)
        return r < -step / 2.0 ? value - r - step : value - r;
    return value;
}

QVector3D matrixToEulerAngles(const QQuaternion &rotation)
{
    QDoubleMatrix4x4 rotated;
    rotated.rotateQuaternion(rotation);
    const QDoubleMatrix4x4 &m = rotated;

    const double y = std::asin(std::max(-1.0, std::min(1.0, m(0, 2))));
    const double c = std::cos(y);
    double x, z;
    if (std::abs(c) > 0.005) {
        x = std::atan2(-m(1, 2) / c, m(2, 2) / c);
        z = std::atan2(-m(0, 1) / c, m(0, 0) / c);
    } else {
        // Gimbal lock: x and z turn about the same axis; put it all in z.
        x = 0.0;
        z = std::atan2(m(1, 0), m(1, 1));
    }
    return QVector3D(wrapDegrees(degrees(x)), wrapDegrees(degrees(y)), wrapDegrees(degrees(z)));
}

QQuaternion quaternionFromEulerAngles(const QVector3D &angles)
{
    const QQuaternion qx = QQuaternion::fromAxisAndAngle(QVector3D(1.0f, 0.0f, 0.0f), angles.x());
    const QQuaternion qy = QQuaternion::fromAxisAndAngle(QVector3D(0.0f, 1.0f, 0.0f), angles.y());
    const QQuaternion qz = QQuaternion::fromAxisAndAngle(QVector3D(0.0f, 0.0f, 1.0f), angles.z());
    return qx * qy * qz;
}

QDoubleMatrix4x4 eulerAnglesToMatrix(const QVector3D &angles)
{
    QDoubleMatrix4x4 rx, ry, rz;
    rx.rotate(angles.x(), 1.0, 0.0, 0.0);
    ry.rotate(angles.y(), 0.0, 1.0, 0.0);
    rz.rotate(angles.z(), 0.0, 0.0, 1.0);
    return rx * ry * rz;
}

QColor multiplyColors(const QColor &a, const QColor &b)
{
    return QColor(int(a.redF() * 255.0 * b.redF()), int(a.greenF() * 255.0 * b.greenF()),
                  int(a.blueF() * 255.0 * b.blueF()), int(a.alphaF() * 255.0 * b.alphaF()));
}

QColor premultipliedColor(const QColor &c)
{
    const int alpha = c.alpha();
    return multiplyColors(c, QColor(alpha, alpha, alpha, 255));
}
