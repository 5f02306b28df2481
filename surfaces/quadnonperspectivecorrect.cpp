/*
 * Sets up warping at construction, so render() takes its mesh path; everything but naming and
 * cloning stays with the base.
 */
#include "surfaces/quadnonperspectivecorrect.h"

QuadNonPerspectiveCorrect::QuadNonPerspectiveCorrect()
    : Quad(QString())
{
    setWarpingEnabled(true);
    // One cell has 2 x 2 grid points; at the default subdivision level 16 it is drawn as 256
    // quads.
    setWarpingSize(QSize(1, 1));
}

QuadNonPerspectiveCorrect::~QuadNonPerspectiveCorrect() = default;

Surface *QuadNonPerspectiveCorrect::clone() const
{
    return new QuadNonPerspectiveCorrect(*this);
}

QString QuadNonPerspectiveCorrect::typeName() const
{
    return QStringLiteral("quad npc");
}

QVariantMap QuadNonPerspectiveCorrect::toVariantMap() const
{
    QVariantMap map = Quad::toVariantMap();
    map.insert(QStringLiteral("type"), QStringLiteral("quadnpc"));
    return map;
}

bool QuadNonPerspectiveCorrect::fromVariantMap(const QVariantMap &map)
{
    return Quad::fromVariantMap(map);
}
