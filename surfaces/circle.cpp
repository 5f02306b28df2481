/*
 * Keeps two parallel arrays for a disc: an outline computed once in the constructor and texture
 * coordinates recomputed from the input polygon when that changes. Entry k of both belongs to the
 * same angle, so they must keep the same count and step. The edge points are taken from the
 * outline through the perspective transform, or from the quad's sides when there is no valid one.
 */
#include "surfaces/circle.h"

#include <QtGui/QTransform>

#include <cmath>

namespace {

// At 2 degrees a step, 180 points make one full turn; the last is at 358 degrees, so the first is
// not repeated.
const int kOutlinePoints = 180;
const double kSqrt2 = 1.4142135623730951;
const double kDegreesToRadians = 0.017453292519943295;

// The corner order must match that of the input polygon: side 1-2 is the right edge, 2-3 the
// bottom and 3-0 the left, as the edge point methods assume.
const QPolygonF &unitSquare()
{
    static const QPolygonF square({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)});
    return square;
}

QPointF midpoint(const QPolygonF &polygon, int a, int b)
{
    // value() gives (0, 0) for an index outside the polygon, so a short polygon is no out-of-range
    // access.
    return (polygon.value(a) + polygon.value(b)) * 0.5;
}

} // namespace

Circle::Circle(const QString &name)
    : Quad(name)
{
    m_circleVertices.reserve(2 * kOutlinePoints);
    for (int k = 0; k < kOutlinePoints; ++k) {
        const double t = 2 * k * kDegreesToRadians;
        m_circleVertices.append(float(std::cos(t) * kSqrt2));
        m_circleVertices.append(float(std::sin(t) * kSqrt2));
    }
    // Sized before the call because fillTexCoords writes by index and does not append.
    m_circleTexCoords.resize(2 * kOutlinePoints);
    fillTexCoords();
    setWarpingEnabled(false);
    setBezierEnabled(false);
}

Circle::~Circle() = default;

void Circle::fillTexCoords()
{
    // The circle inscribed in the unit square, carried into the input polygon;
    // a degenerate polygon keeps whatever quadToQuad left in the transform.
    QTransform t;
    QTransform::quadToQuad(unitSquare(), m_uvs, t);
    for (int k = 0; k < kOutlinePoints; ++k) {
        const double angle = 2 * k * kDegreesToRadians;
        // Cosine and sine are moved from -1..1 to 0..1: angle 0 gives (1, 0.5), the middle of the
        // right side.
        const QPointF p = t.map(QPointF(std::cos(angle) * 0.5 + 0.5, std::sin(angle) * 0.5 + 0.5));
        m_circleTexCoords[2 * k] = float(p.x());
        m_circleTexCoords[2 * k + 1] = float(p.y());
    }
}

void Circle::setUvs(const QPolygonF &uvs)
{
    // The base goes first, since fillTexCoords reads m_uvs.
    Quad::setUvs(uvs);
    fillTexCoords();
}

Surface *Circle::clone() const
{
    return new Circle(*this);
}

QPointF Circle::rightEdgePoint(bool uv)
{
    if (uv)
        return midpoint(m_uvs, 1, 2);
    // (sqrt 2, 0) is outline point 0, so the result lies on the drawn disc, outside the middle of
    // the quad's side used as the fallback.
    if (hasValidTransform())
        return perspectiveTransform().map(QPointF(kSqrt2, 0));
    return midpoint(positions(), 1, 2);
}

QPointF Circle::bottomEdgePoint(bool uv)
{
    if (uv)
        return midpoint(m_uvs, 2, 3);
    if (hasValidTransform())
        return perspectiveTransform().map(QPointF(0, kSqrt2));
    return midpoint(positions(), 2, 3);
}

QPointF Circle::leftEdgePoint()
{
    if (hasValidTransform())
        return perspectiveTransform().map(QPointF(-kSqrt2, 0));
    return midpoint(positions(), 3, 0);
}

QString Circle::typeName() const
{
    return QStringLiteral("circle");
}

QVariantMap Circle::toVariantMap() const
{
    QVariantMap map = Quad::toVariantMap();
    // insert replaces a value already stored under the key, so this must follow the base call.
    map.insert(QStringLiteral("type"), QStringLiteral("circle"));
    return map;
}

bool Circle::fromVariantMap(const QVariantMap &map)
{
    // The circle ignores the grid, so a failure in the warping keys does not
    // matter to it; a map without four readable corners still fails.
    bool cornersRead = false;
    readQuadMap(map, &cornersRead);
    // Done after reading, so that nothing in the map can leave warping on.
    setWarpingEnabled(false);
    setBezierEnabled(false);
    return cornersRead;
}
