/*
 * Converts mask points between a quad's UV space and its mesh space, either through one transform
 * for the whole quad or by looking up cells of the warped mesh. Both routes fill a list the caller
 * has already sized, and report failure only when that list is null.
 */
#include "surfaces/projectiondelegates.h"

#include "core/geometry.h"
#include "surfaces/quad.h"

#include <QtGui/QTransform>

#include <algorithm>

namespace {

// A caller's `out` shorter than `in` must not be written past its end.
int mappedCount(const QPolygonF &in, const QPolygonF *out)
{
    // Six input points with room for four give 4: the last two go unmapped, and the callers still
    // return true.
    return std::min(in.size(), out->size());
}

} // namespace

SurfaceProjectionDelegate::~SurfaceProjectionDelegate() = default;

bool SurfaceProjectionDelegate::mapToOutput(const QPolygonF &in, QPolygonF *out)
{
    if (!out)
        return false;
    // For a quad, transform() runs from mesh space to UV, so this direction needs the inverse.
    // Fetching it on each call keeps up with moved corners.
    const QTransform t = m_surface->inverseTransform();
    const int count = mappedCount(in, out);
    for (int i = 0; i < count; ++i)
        (*out)[i] = t.map(in.at(i));
    return true;
}

bool SurfaceProjectionDelegate::mapToInput(const QPolygonF &in, QPolygonF *out)
{
    if (!out)
        return false;
    const QTransform t = m_surface->transform();
    const int count = mappedCount(in, out);
    for (int i = 0; i < count; ++i)
        (*out)[i] = t.map(in.at(i));
    return true;
}

InterpolationDelegate::~InterpolationDelegate() = default;

MeshProjectionDelegate::~MeshProjectionDelegate() = default;

bool MeshProjectionDelegate::mapToOutput(const QPolygonF &in, QPolygonF *out)
{
    return map(in, out, true);
}

bool MeshProjectionDelegate::mapToInput(const QPolygonF &in, QPolygonF *out)
{
    return map(in, out, false);
}

bool MeshProjectionDelegate::map(const QPolygonF &in, QPolygonF *out, bool toMesh)
{
    if (!out)
        return false;
    const int count = mappedCount(in, out);
    for (int i = 0; i < count; ++i) {
        m_quad->updateMesh();
        // The old out->at(i) is read before it is overwritten, so callers should pass the previous
        // points: blank ones would pull the choice towards (0, 0) where the mesh folds over
        // itself.
        const QPolygonF candidates = toMesh ? m_quad->mapUvToMesh(in.at(i)) : m_quad->mapMeshToUv(in.at(i));
        (*out)[i] = candidates.isEmpty() ? QPointF(0, 0) : nearestPoint(candidates, out->at(i));
    }
    // Points outside the mesh still count as mapped.
    return true;
}

QPolygonF MeshProjectionDelegate::boundaryPolygon(const QPointF &from, const QPointF &to)
{
    QPolygonF points;
    points.reserve(15);
    for (int k = 1; k <= 15; ++k) {
        // One sixteenth is exact in binary, so the steps carry no rounding: k = 4 gives 0.25,
        // which on an edge from (0, 0) to (8, 0) is (2, 0).
        const float t = float(k) * 0.0625f;
        points.append(from + double(t) * (to - from));
    }
    return points;
}
