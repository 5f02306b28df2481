/*
 * Keeps quad behaviour and changes only the type names and the copy's class.
 */
#include "surfaces/quadline.h"

QuadLine::QuadLine()
    : Quad(QString())
{
}

QuadLine::~QuadLine() = default;

Surface *QuadLine::clone() const
{
    return new QuadLine(*this);
}

QString QuadLine::typeName() const
{
    return QStringLiteral("quad line");
}

QVariantMap QuadLine::toVariantMap() const
{
    QVariantMap map = Quad::toVariantMap();
    // Inserted after the base map is built, so this replaces any type already there.
    map.insert(QStringLiteral("type"), QStringLiteral("quadline"));
    return map;
}

bool QuadLine::fromVariantMap(const QVariantMap &map)
{
    return Quad::fromVariantMap(map);
}
