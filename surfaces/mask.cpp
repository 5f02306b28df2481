/*
 * Gives a polygon its own clone, type name and saved type.
 */
#include "surfaces/mask.h"

Mask::Mask() = default;

Mask::Mask(const Mask &other) = default;

Mask::~Mask() = default;

Surface *Mask::clone() const
{
    return new Mask(*this);
}

QString Mask::typeName() const
{
    return QStringLiteral("mask");
}

QVariantMap Mask::toVariantMap() const
{
    QVariantMap map = K4::Polygon::toVariantMap();
    // Must follow the base call: insert replaces its "polygon" entry.
    map.insert(QStringLiteral("type"), QStringLiteral("mask"));
    return map;
}
