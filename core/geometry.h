#pragma once

#include <QtCore/QPair>

#include <limits>

class QColor;
class QDoubleMatrix4x4;
class QLineF;
class QPointF;
class QPolygonF;
class QQuaternion;
class QSize;
class QSizeF;
class QVector3D;

// Stateless plane and space geometry for the editors, the scene items and the
// surfaces. 2D work is done in double precision unless a function says
// otherwise; 3D work uses the single-precision vector types.

// Normalised stage coordinates have y upwards and the scene's height as their
// unit. With unitRange the scene spans y 0 (bottom) to 1 (top) with its centre
// at x 0.5; without it y runs from -1 to 1 with the centre at x 0.
QPointF scenePointToNormalized(const QPointF &point, const QSizeF &sceneSize, bool unitRange);
QPointF normalizedToScenePoint(const QPointF &point, const QSizeF &sceneSize, bool unitRange);

double vectorLength(const QPointF &v);
double vectorLengthSquared(const QPointF &v);
// The vector scaled to length 1; the zero vector has no direction and stays
// zero.
QPointF normalizedVector(const QPointF &v);
double pointDistance(const QPointF &a, const QPointF &b);

// A segment shorter than 1e-7 counts as its first point in these three.
// Distance from p to the segment; its closest point goes to *closest.
double distanceToSegment(const QPointF &p, const QLineF &segment, QPointF *closest = nullptr);
// Distance from p to the infinite line through the segment; the foot of the
// perpendicular goes to *foot.
double distanceToLine(const QPointF &p, const QLineF &line, QPointF *foot = nullptr);
// The distance to the line, positive when p lies to the left of p1 -> p2
// (y upwards), negative on the right and on the line itself.
double signedDistanceToLine(const QPointF &p, const QLineF &line);
// Where p projects onto the segment: 0 at p1, 1 at p2, not clamped. A segment
// shorter than 1e-7 counts as its first point and gives 0.
double projectionParameter(const QPointF &p, const QLineF &segment);

// Distance from p to the polygon's outline (its closest point to *closest),
// negative when p lies inside under the odd-even rule; 0 for no vertices.
double signedDistanceToPolygon(const QPointF &p, const QPolygonF &polygon, QPointF *closest = nullptr);

// The vertex nearest to p, the first of equals; (0, 0) for no vertices.
// Distances are compared in single precision.
QPointF nearestPoint(const QPolygonF &points, const QPointF &p);

// (b - a) x (c - a): greater than zero when c lies to the left of a -> b with
// y upwards. Computed in double, returned in single precision.
float crossProduct2D(const QPointF &a, const QPointF &b, const QPointF &c);
bool pointLessByX(const QPointF &a, const QPointF &b);
// The convex hull, counter-clockwise with y upwards, collinear points dropped.
// Fewer than four points come back unchanged.
QPolygonF convexHull(const QPolygonF &points);

// The first point at a non-negative ray parameter where the ray meets the
// circle of that radius about (0, 0); (0, 0) when it meets none.
QPointF intersectRayCircle(const QPointF &origin, const QPointF &direction, float radius);
// Where the ray meets the sphere of that radius about the origin. From inside
// the sphere both hits are the exit point. False (hits untouched) when the
// ray misses or the sphere lies behind it.
bool intersectRaySphere(const QVector3D &origin, const QVector3D &direction, QVector3D *nearHit,
                        QVector3D *farHit, float radius);
// The shortest distance between the line p0 + s u and the line q0 + t v.
float closestPointsOfLines(const QVector3D &p0, const QVector3D &u, const QVector3D &q0, const QVector3D &v);

// A number from outside (a file, a clipboard) truncated towards zero into an
// int within [low, high]: NaN gives 0 (brought into the range), values beyond
// the range give its nearer end. A plain cast of either is undefined.
int truncatedToInt(double value, int low = std::numeric_limits<int>::min(), int high = std::numeric_limits<int>::max());

// Euclid by remainders; the sign follows C++'s truncating remainder and
// gcd(a, 0) is a.
int gcd(int a, int b);
// The ratio a : b in lowest whole terms after scaling both by 600 and
// rounding, as (numerator, denominator). 0 : 0 has no ratio and gives (0, 0).
// The scaled terms are kept within ±INT_MAX (NaN as 0).
QPair<double, double> reducedRatio(double a, double b);
// The largest multiple (a k, b k) of the ratio a : b that fits the size, and
// the ratio itself when even that does not fit. a and b must be positive.
QSize fitSizeToRatio(const QSize &size, int a, int b);

// The next multiple of step strictly above (up) or below the value; step > 0.
double stepToMultiple(bool up, double value, double step);
// The nearest multiple of step, an exact half going towards zero; step > 0.
double roundToMultiple(double value, double step);

// Euler angles in degrees, each in [0, 360), for R = Rx * Ry * Rz.
QVector3D matrixToEulerAngles(const QQuaternion &rotation);
QQuaternion quaternionFromEulerAngles(const QVector3D &angles);
QDoubleMatrix4x4 eulerAnglesToMatrix(const QVector3D &angles);

// Component-wise product of two colours (red, green, blue and alpha).
QColor multiplyColors(const QColor &a, const QColor &b);
// The colour channels scaled by alpha, alpha kept.
QColor premultipliedColor(const QColor &c);
