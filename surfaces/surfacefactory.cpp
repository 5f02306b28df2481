/*
 * Turns saved maps back into surfaces: the "type" string picks the class, and the new object's own
 * fromVariantMap() fills it in. A new surface kind needs a branch here with exactly the string its
 * toVariantMap() writes, or its saved maps are skipped.
 */
#include "surfaces/surface.h"

#include "fixtures/fixture.h"
#include "fixtures/fixtureline.h"
#include "surface3d/surface3d.h"
#include "surfaces/circle.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/mask.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"
#include "surfaces/quadline.h"
#include "surfaces/surfacegroup.h"
#include "surfaces/triangle.h"

#include <QtCore/QDebug>

#include <memory>

namespace {

// A new, unloaded surface of the saved type; null for a type the program does
// not make (compared exactly, case included).
std::unique_ptr<Surface> surfaceOfType(const QString &type)
{
    if (type == QLatin1String("quad"))
        return std::make_unique<Quad>(QString());
    if (type == QLatin1String("quadline"))
        return std::make_unique<QuadLine>();
    if (type == QLatin1String("circle"))
        return std::make_unique<Circle>(QString());
    if (type == QLatin1String("polygon"))
        return std::make_unique<K4::Polygon>();
    if (type == QLatin1String("mask"))
        return std::make_unique<Mask>();
    if (type == QLatin1String("triangle"))
        return std::make_unique<Triangle>();
    if (type == QLatin1String("group"))
        // The saved map says whether the group holds fixtures.
        return std::make_unique<SurfaceGroup>(false);
    if (type == QLatin1String("lines"))
        return std::make_unique<LineContainer>(QString());
    if (type == QLatin1String("fixture"))
        return std::make_unique<Fixture>();
    if (type == QLatin1String("fixtureline"))
        return std::make_unique<FixtureLine>();
    if (type == QLatin1String("surface3D"))
        return std::make_unique<Surface3D>();
    // Also reached when the map has no "type" or the list entry is not a map at all, since both
    // give an empty string. create() passes over these without a log line.
    return nullptr;
}

} // namespace

QList<Surface *> Surface::create(const QVariantList &maps)
{
    QList<Surface *> surfaces;
    for (const QVariant &value : maps) {
        const QVariantMap map = value.toMap();
        const QString type = map.value(QStringLiteral("type")).toString();
        std::unique_ptr<Surface> surface = surfaceOfType(type);
        if (!surface)
            continue;
        // One map that fails costs only its own surface: the unique_ptr deletes the half-loaded
        // object on continue. The result can thus be shorter than the input, and positions in the
        // two lists need not match.
        if (!surface->fromVariantMap(map)) {
            qWarning() << "Unable to decode infos for" << type;
            continue;
        }
        surfaces.append(surface.release());
    }
    return surfaces;
}
