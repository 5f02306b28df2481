#include "document/surfacegeometry.h"

#include "fixtures/fixture.h"
#include "surface3d/surface3d.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"

#include <algorithm>

#include <cstring>

bool SurfaceGeometry::same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SurfaceGeometry::same(const QPointF &a, const QPointF &b)
{
    return same(a.x(), b.x()) && same(a.y(), b.y());
}

bool SurfaceGeometry::same(const QPolygonF &a, const QPolygonF &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
        [](const QPointF &x, const QPointF &y) { return same(x, y); });
}

bool SurfaceGeometry::sameLines(const QVector<QPolygonF> &a, const QVector<QPolygonF> &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
        [](const QPolygonF &x, const QPolygonF &y) { return same(x, y); });
}

SurfaceGeometry SurfaceGeometry::of(Surface *surface)
{
    SurfaceGeometry geometry;
    if (auto *quad = dynamic_cast<Quad *>(surface)) {
        geometry.positions = quad->positions();
        geometry.warpingPositions = QPolygonF(quad->warpingPositions());
        geometry.warpingUvs = QPolygonF(quad->warpingUvs());
        geometry.maskPositions = quad->maskPositions();
        geometry.maskUvs = quad->maskUvs();
    } else if (auto *polygon = dynamic_cast<K4::Polygon *>(surface)) {
        geometry.positions = polygon->positions();
        geometry.polygonUvs = polygon->polygonUvs();
    } else if (auto *lines = dynamic_cast<LineContainer *>(surface)) {
        // The lines stand in line space: the anchors place them, and the
        // input frame carries their input points along. The anchors a save
        // writes come first: working them out may snap the anchors onto them.
        geometry.savedAnchors = lines->savedAnchors();
        geometry.positions = lines->positions();
        for (int i = 0; i < lines->lineCount(); ++i)
            geometry.lineUvs.append(lines->lineUvs(i));
    } else if (dynamic_cast<Surface3D *>(surface)) {
        // Placed by its handles alone on the stage side; its input quad
        // lays the mesh's UV layout out.
    } else if (dynamic_cast<Fixture *>(surface)) {
        // Input side only: its quad over the image and the input handles.
    } else {
        return geometry;
    }
    geometry.uvs = surface->uvs();
    geometry.position = surface->position();
    geometry.positionUv = surface->positionUv();
    geometry.rotation = surface->rotation();
    geometry.rotationUv = surface->rotationUv();
    geometry.scale = surface->scale();
    geometry.scaleUv = surface->scaleUv();
    geometry.m_kept = true;
    return geometry;
}

bool SurfaceGeometry::operator==(const SurfaceGeometry &other) const
{
    return m_kept == other.m_kept && same(positions, other.positions) && same(uvs, other.uvs)
        && same(polygonUvs, other.polygonUvs) && same(warpingPositions, other.warpingPositions)
        && same(warpingUvs, other.warpingUvs) && same(maskPositions, other.maskPositions)
        && same(maskUvs, other.maskUvs) && sameLines(lineUvs, other.lineUvs)
        && same(savedAnchors, other.savedAnchors) && same(position, other.position)
        && same(positionUv, other.positionUv) && same(rotation, other.rotation)
        && same(rotationUv, other.rotationUv) && same(scale, other.scale) && same(scaleUv, other.scaleUv);
}
