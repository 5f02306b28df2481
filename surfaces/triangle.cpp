/*
 * Sets up the default three-point polygon and tags its saved map so that Surface::create() makes
 * this class again.
 */
#include "surfaces/triangle.h"

Triangle::Triangle()
{
    setPositionsLinked(QPolygonF({QPointF(-0.3, -0.3), QPointF(0, 0.3), QPointF(0.3, -0.3)}));
    setUvsLinked(QPolygonF({QPointF(0, 0), QPointF(0.5, 1), QPointF(1, 0)}));
}

Triangle::Triangle(const Triangle &other) = default;

Triangle::~Triangle() = default;

Surface *Triangle::clone() const
{
    return new Triangle(*this);
}

QString Triangle::typeName() const
{
    return QStringLiteral("triangle");
}

QVariantMap Triangle::toVariantMap() const
{
    QVariantMap map = K4::Polygon::toVariantMap();
    // Inserted after the base map is filled, so it replaces any type K4::Polygon stored there.
    map.insert(QStringLiteral("type"), QStringLiteral("triangle"));
    return map;
}
