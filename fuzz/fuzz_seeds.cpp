// Seeds for the surface fuzz target: the saved map of one surface of every kind,
// with the optional parts (warping grid, bezier links, mask, lines) switched on.
#include "fixtures/fixture.h"
#include "fixtures/fixtureline.h"
#include "fuzz/fuzz_fixturesupport.h"
#include "surface3d/surface3d.h"
#include "surfaces/circle.h"
#include "surfaces/mask.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"
#include "surfaces/quadline.h"
#include "surfaces/surfacegroup.h"
#include "surfaces/triangle.h"
#include "surfaces/lines/linecontainer.h"

#include <memory>

QVariantList fuzzSeedSurfaces()
{
    QVariantList maps;
    auto add = [&maps](Surface *surface) {
        std::unique_ptr<Surface> owned(surface);
        maps.append(owned->toVariantMap());
    };

    Quad *warped = new Quad(QStringLiteral("warped"));
    warped->setWarpingEnabled(true);
    warped->setWarpingSize(QSize(3, 2));
    warped->setBezierEnabled(true);
    add(warped);
    add(new Quad(QStringLiteral("plain")));
    add(new QuadLine);
    add(new Circle(QStringLiteral("circle")));

    K4::Polygon *polygon = new K4::Polygon;
    polygon->setPolygonUvs(QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(0.5, 1)}));
    polygon->setPositions(QPolygonF({QPointF(-1, -1), QPointF(1, -1), QPointF(0, 1)}));
    add(polygon);
    add(new Mask);
    add(new Triangle);
    add(new SurfaceGroup(false));
    add(new LineContainer(QStringLiteral("lines")));
    add(new Fixture);
    add(new FixtureLine);
    // Fixtures carrying the library's definition, one with a slider value,
    // and one naming it the older way.
    auto *fixture = new Fixture(fuzzFixtureDefinition(), 1, 2, 3, 10);
    fixture->setFiltering(true);
    fixture->setSliderValue(3, 0.5f);
    add(fixture);
    add(new FixtureLine(fuzzFixtureDefinition(), 0, 0, 1, 1));
    {
        Fixture older(fuzzFixtureDefinition(), 0, 0, 0, 1);
        QVariantMap map = older.toVariantMap();
        map.remove(QStringLiteral("fixture"));
        map.insert(QStringLiteral("manufacturer"), QStringLiteral("Fuzz"));
        map.insert(QStringLiteral("product"), QStringLiteral("Strip"));
        maps.append(map);
    }
    add(new Surface3D);
    return maps;
}
