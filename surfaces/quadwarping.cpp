// The quad's warping grid: its layouts, point access, conversions between
// bilinear and bezier grids, resizing, and the subdivided mesh drawn from it.
#include "surfaces/quad.h"

#include <QtGui/QTransform>

#include <algorithm>
#include <cmath>

namespace {

// An index outside the list yields the origin, so readers of a grid whose arrays don't match its
// size get (0, 0) instead of reading past the end.
QPointF gridPointAt(const QVector<QPointF> &points, int index)
{
    return index >= 0 && index < points.size() ? points.at(index) : QPointF();
}

// Cubic Bernstein weights at t, in double precision.
void bernstein(double t, double weights[4])
{
    // The four weights add up to 1. At t = 0 they are exactly 1, 0, 0, 0 and at t = 1 exactly 0,
    // 0, 0, 1, so a patch meets its corner points without rounding.
    const double s = 1.0 - t;
    weights[0] = s * s * s;
    weights[1] = 3.0 * t * s * s;
    weights[2] = 3.0 * t * t * s;
    weights[3] = t * t * t;
}

// The four spherize vertices lie on the unit circle at 45 degrees; each edge
// tangent point lies 0.55 from its vertex along the circle's tangent, which
// bulges the single patch into a circle of radius 1.
const double kA = 0.7071067811865476;
const double kA2 = 0.7071067811865475;
// With the vertex at 0.7071 on both axes, moving 0.55 along the tangent changes one coordinate to
// 0.7071 * (1 - 0.55) = 0.3182 and the other to 0.7071 * (1 + 0.55) = 1.0960, which are kB and kE.
const double kB = 0.31819805153394637;
const double kB2 = 0.3181980515339463;
const double kE = 1.0960155108391487;

} // namespace

// Makes two tangents of a vertex opposite to each other while each keeps its own length. The
// results are offsets from v, not points. With v = (0, 0), t1 = (-3, 0) and t2 = (0, 4), the
// direction is (-0.6, -0.8), so o1 = (-1.8, -2.4) and o2 = (2.4, 3.2). If t1 equals t2 the
// direction is null and both offsets are zero.
void alignBezierTangents(const QPointF &v, const QPointF &t1, const QPointF &t2, QPointF &o1, QPointF &o2)
{
    const QVector2D a(t1 - v);
    const QVector2D b(t2 - v);
    const QVector2D d = (a - b).normalized();
    o1 = (d * a.length()).toPointF();
    o2 = (-(d * b.length())).toPointF();
}

// The search starts from the first point rather than from zero, so a set lying wholly on one side
// of the origin gets tight bounds. An empty set gives a null rectangle.
QRectF boundingRectOf(const QVector<QVector2D> &points)
{
    if (points.isEmpty())
        return QRectF();
    double minX = points.first().x();
    double minY = points.first().y();
    double maxX = minX;
    double maxY = minY;
    for (const QVector2D &p : points) {
        minX = std::min(minX, double(p.x()));
        minY = std::min(minY, double(p.y()));
        maxX = std::max(maxX, double(p.x()));
        maxY = std::max(maxY, double(p.y()));
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

// --- Layout

bool Quad::hasGrid() const
{
    return m_warpingSize.width() >= 1 && m_warpingSize.height() >= 1;
}

// Counts intervals, not points: a row of the position grid holds gridColumns() + 1 points.
// Neighbouring bezier cells share their border points, so each cell adds three: 2 cells give 6
// intervals and 7 points.
int Quad::gridColumns() const
{
    return m_bezierEnabled ? 3 * m_warpingSize.width() : m_warpingSize.width();
}

int Quad::gridRows() const
{
    return m_bezierEnabled ? 3 * m_warpingSize.height() : m_warpingSize.height();
}

// Positions are counted in control points but UVs in cell vertices, whichever mode is on. A bezier
// grid of 2 x 1 cells fits with 7 * 4 = 28 positions and 3 * 2 = 6 UVs. Code that indexes the
// arrays directly, such as buildCell and resampleGrid, relies on this being true.
bool Quad::gridFitsSize() const
{
    if (!hasGrid())
        return false;
    const int vertices = (m_warpingSize.width() + 1) * (m_warpingSize.height() + 1);
    return m_warpingPositions.size() == (gridColumns() + 1) * (gridRows() + 1) && m_warpingUvs.size() == vertices;
}

// --- Grid points

QPointF Quad::warpingPosition(int i, int j) const
{
    // Reading clamps to the nearest border point, whereas setWarpingPosition ignores an index
    // outside the grid.
    i = std::max(0, std::min(i, gridColumns()));
    j = std::max(0, std::min(j, gridRows()));
    return gridPointAt(m_warpingPositions, i + j * (gridColumns() + 1));
}

// In bezier mode i and j count control points, so cell vertices sit at multiples of 3. Writes
// outside the grid are dropped without a sign, and setBezierEnabled depends on that when it sets
// tangents around border vertices.
void Quad::setWarpingPosition(int i, int j, const QPointF &p)
{
    if (i < 0 || j < 0 || i > gridColumns() || j > gridRows())
        return;
    const int index = i + j * (gridColumns() + 1);
    if (index >= m_warpingPositions.size())
        return;
    m_warpingPositions[index] = p;
    // Marking only the touched cells lets updateMesh recompute a small part of the mesh while a
    // point is dragged.
    if (m_bezierEnabled)
        markControlPointCellsDirty(i, j);
    else
        markVertexCellsDirty(i, j);
    // A mask attached to the mesh re-derives its positions from its UV points.
    if (m_maskEnabled && m_maskAttachedTo == InsideTheMesh)
        m_mask.setUvsLinked(m_mask.polygonUvs());
}

QPointF Quad::warpingUv(int c, int r) const
{
    c = std::max(0, std::min(c, m_warpingSize.width()));
    r = std::max(0, std::min(r, m_warpingSize.height()));
    return gridPointAt(m_warpingUvs, c + r * (m_warpingSize.width() + 1));
}

void Quad::setWarpingUv(int c, int r, const QPointF &uv)
{
    if (c < 0 || r < 0 || c > m_warpingSize.width() || r > m_warpingSize.height())
        return;
    const int index = c + r * (m_warpingSize.width() + 1);
    if (index >= m_warpingUvs.size())
        return;
    m_warpingUvs[index] = uv;
    // UV points belong to vertices even in a bezier grid, so c and r go in undivided. The UV flag
    // can stay unset: buildCell writes texture coordinates along with positions, and marking the
    // cells already sets the flag that updateMesh tests.
    markVertexCellsDirty(c, r);
}

void Quad::setWarpingPositions(const QPolygonF &points)
{
    // A list of the wrong length is ignored as a whole, which keeps the array in step with the
    // grid size.
    if (!hasGrid() || points.size() != (gridColumns() + 1) * (gridRows() + 1))
        return;
    m_warpingPositions = points;
    m_meshPositionsDirty = true;
    // The UV flag is what makes updateMesh rebuild every cell. With the position flag alone, cells
    // left over from earlier single-point edits would be taken as the complete list of changes.
    m_meshUvsDirty = true;
}

void Quad::setWarpingUvs(const QPolygonF &points)
{
    if (!hasGrid() || points.size() != (m_warpingSize.width() + 1) * (m_warpingSize.height() + 1))
        return;
    m_warpingUvs = points;
    // The position flag is needed although only UVs changed, because updateMesh returns at once
    // without it.
    m_meshPositionsDirty = true;
    m_meshUvsDirty = true;
}

// --- Tangent links

bool Quad::bezierHorizontalLink(int c, int r) const
{
    if (c < 0 || r < 0 || c > m_warpingSize.width() || r > m_warpingSize.height())
        return false;
    // Links are stored one per vertex, row by row. A list shorter than the grid reads as unlinked.
    return m_bezierHorizontalLinks.value(c + r * (m_warpingSize.width() + 1), false);
}

bool Quad::bezierVerticalLink(int c, int r) const
{
    if (c < 0 || r < 0 || c > m_warpingSize.width() || r > m_warpingSize.height())
        return false;
    return m_bezierVerticalLinks.value(c + r * (m_warpingSize.width() + 1), false);
}

void Quad::setBezierHorizontalLink(int c, int r, bool on)
{
    if (c < 0 || r < 0 || c > m_warpingSize.width() || r > m_warpingSize.height())
        return;
    const int index = c + r * (m_warpingSize.width() + 1);
    // Switching to a bilinear grid empties the link lists, so a valid vertex can still have no
    // entry here.
    if (index < m_bezierHorizontalLinks.size())
        m_bezierHorizontalLinks[index] = on;
}

void Quad::setBezierVerticalLink(int c, int r, bool on)
{
    if (c < 0 || r < 0 || c > m_warpingSize.width() || r > m_warpingSize.height())
        return;
    const int index = c + r * (m_warpingSize.width() + 1);
    if (index < m_bezierVerticalLinks.size())
        m_bezierVerticalLinks[index] = on;
}

void Quad::setBezierHorizontalLinks(const QVector<bool> &links)
{
    const int count = hasGrid() ? (m_warpingSize.width() + 1) * (m_warpingSize.height() + 1) : 0;
    // A list too short for the grid is replaced by one with every vertex linked, while a longer
    // one is kept whole. Without a grid the count is 0 and any list is accepted.
    m_bezierHorizontalLinks = links.size() >= count ? links : QVector<bool>(count, true);
}

void Quad::setBezierVerticalLinks(const QVector<bool> &links)
{
    const int count = hasGrid() ? (m_warpingSize.width() + 1) * (m_warpingSize.height() + 1) : 0;
    m_bezierVerticalLinks = links.size() >= count ? links : QVector<bool>(count, true);
}

// --- Grid shape

void Quad::setWarpingEnabled(bool on)
{
    if (on == m_warpingEnabled)
        return;
    m_warpingEnabled = on;
    m_meshRebuildPending = on;
    if (on) {
        m_meshPositionsDirty = true;
        m_meshUvsDirty = true;
    } else {
        // No real mesh has this size, so the next updateMesh with warping on sees a change of
        // size, allocates the arrays again and fills every cell.
        m_meshSize = QSize(-1, -1);
        m_meshVertices.clear();
        m_meshTexCoords.clear();
        m_meshIndices.clear();
        m_meshPositionsDirty = false;
        m_meshUvsDirty = false;
        m_dirtyCells.clear();
        releaseMeshBuffers();
    }
    // "Inside the Mesh" maps through the mesh only while there is one.
    setMaskAttachedTo(m_maskAttachedTo);
}

void Quad::setBezierEnabled(bool on)
{
    if (on == m_bezierEnabled)
        return;
    // Must be asked before the flag changes, since the expected number of positions depends on it:
    // a 1 x 1 grid has 4 points as bilinear but 16 as bezier.
    const bool convertible = gridFitsSize();
    m_bezierEnabled = on;

    const int columns = m_warpingSize.width();
    const int rows = m_warpingSize.height();
    const int vertexCount = hasGrid() ? (columns + 1) * (rows + 1) : 0;
    m_bezierHorizontalLinks = QVector<bool>(vertexCount, true);
    m_bezierVerticalLinks = QVector<bool>(vertexCount, true);
    m_meshPositionsDirty = true;
    m_meshUvsDirty = true;
    // Without a matching grid there is nothing to convert: the mode and the links change, and the
    // points stay as they are.
    if (!convertible)
        return;

    if (on) {
        const int width = 3 * columns + 1;
        QVector<QPointF> points(width * (3 * rows + 1), QPointF(0, 0));
        for (int r = 0; r <= rows; ++r)
            for (int c = 0; c <= columns; ++c)
                points[3 * c + 3 * r * width] = m_warpingPositions.at(c + r * (columns + 1));
        // Has to be stored before the tangents are computed, because warpingPosition and
        // setWarpingPosition work on the member array with the new bezier dimensions.
        m_warpingPositions = points;

        // Tangents parallel to the line through the two neighbouring
        // vertices, a third of the way to each: the curves pass smoothly
        // through the old vertices.
        for (int r = 0; r <= rows; ++r) {
            for (int c = 0; c <= columns; ++c) {
                const int i = 3 * c;
                const int j = 3 * r;
                const QPointF v = warpingPosition(i, j);
                // At a border the clamped neighbour is the vertex itself, so that side has length
                // 0. Its tangent points lie outside the grid anyway and are dropped on writing.
                const QPointF left = warpingPosition(std::max(i - 3, 0), j);
                const QPointF right = warpingPosition(std::min(i + 3, 3 * columns), j);
                const QPointF up = warpingPosition(i, std::max(j - 3, 0));
                const QPointF down = warpingPosition(i, std::min(j + 3, 3 * rows));

                // The unit vector points from the right neighbour to the left one. For vertices at
                // x = -1, 0 and 1, the middle one gets h = (-1, 0), hl = (-1/3, 0) and hr = (1/3,
                // 0). With uneven neighbours the two tangents stay in line but differ in length.
                const QVector2D h = (QVector2D(left - v) - QVector2D(right - v)).normalized();
                const QVector2D w = (QVector2D(up - v) - QVector2D(down - v)).normalized();
                const QPointF hl = (h * QVector2D(left - v).length()).toPointF() / 3.0;
                const QPointF hr = (-h * QVector2D(right - v).length()).toPointF() / 3.0;
                const QPointF vu = (w * QVector2D(up - v).length()).toPointF() / 3.0;
                const QPointF vd = (-w * QVector2D(down - v).length()).toPointF() / 3.0;

                // Each vertex writes just the control points next to it, so no point is written
                // twice and the vertices read by later rounds are still untouched. The diagonal
                // points are the sum of both tangents, which gives every cell its four inner
                // control points.
                setWarpingPosition(i, j - 1, v + vu);
                setWarpingPosition(i, j + 1, v + vd);
                setWarpingPosition(i - 1, j, v + hl);
                setWarpingPosition(i + 1, j, v + hr);
                setWarpingPosition(i + 1, j - 1, v + hr + vu);
                setWarpingPosition(i + 1, j + 1, v + hr + vd);
                setWarpingPosition(i - 1, j - 1, v + hl + vu);
                setWarpingPosition(i - 1, j + 1, v + hl + vd);
            }
        }
        m_bezierHorizontalLinks = QVector<bool>(vertexCount, true);
        m_bezierVerticalLinks = QVector<bool>(vertexCount, true);
    } else {
        // Only every third point in each direction survives, so curved edges become straight.
        // Switching back to bezier derives new tangents from the vertices and does not restore the
        // old ones.
        const int oldWidth = 3 * columns + 1;
        QVector<QPointF> points(vertexCount);
        for (int r = 0; r <= rows; ++r)
            for (int c = 0; c <= columns; ++c)
                points[c + r * (columns + 1)] = m_warpingPositions.at(3 * c + 3 * r * oldWidth);
        m_warpingPositions = points;
        m_bezierHorizontalLinks.clear();
        m_bezierVerticalLinks.clear();
    }
    m_meshPositionsDirty = true;
    m_meshUvsDirty = true;
}

void Quad::setWarpingSize(const QSize &size)
{
    if (size == m_warpingSize)
        return;
    // At least one cell each way, as the resampling divides by both counts.
    const QSize newSize(std::max(size.width(), 1), std::max(size.height(), 1));
    // A grid that does not fit its size cannot be resampled: start afresh.
    if (m_warpingPositions.isEmpty() || m_warpingUvs.isEmpty() || !gridFitsSize()) {
        // The size comes first because resetWarpingMesh builds the grid from it.
        m_warpingSize = newSize;
        resetWarpingMesh();
        return;
    }
    resampleGrid(newSize);
}

// Expects a grid that fits its size and a new size of at least 1 x 1. New vertices are sampled
// from the old surface at even steps, so the overall shape is kept approximately while the old
// vertices may vanish.
void Quad::resampleGrid(const QSize &newSize)
{
    const int columns = m_warpingSize.width();
    const int rows = m_warpingSize.height();
    const int newColumns = newSize.width();
    const int newRows = newSize.height();

    // Bilinear resampling of a (columns + 1) x (rows + 1) vertex grid.
    auto bilinear = [&](const QVector<QPointF> &old, int n, int f) {
        // Position of the new vertex measured in old cells. Going from 2 to 4 columns, n = 3 gives
        // x = 1.5, the even mix of old vertices 1 and 2.
        const double x = columns * (double(n) / newColumns);
        const double y = rows * (double(f) / newRows);
        const double fx0 = std::floor(x);
        const double fy0 = std::floor(y);
        const int c0 = std::max(0, std::min(int(fx0), columns));
        // At the far border x equals columns, so the next index would run past the row. The clamp
        // makes both indices the last vertex, and the fraction there is 0.
        const int c1 = std::max(0, std::min(int(fx0) + 1, columns));
        const int r0 = std::max(0, std::min(int(fy0), rows));
        const int r1 = std::max(0, std::min(int(fy0) + 1, rows));
        const double fx = x - fx0;
        const double fy = y - fy0;
        const auto at = [&](int c, int r) { return old.at(c + r * (columns + 1)); };
        return (1 - fy) * ((1 - fx) * at(c0, r0) + fx * at(c1, r0)) + fy * ((1 - fx) * at(c0, r1) + fx * at(c1, r1));
    };

    QVector<QPointF> positions;
    if (m_bezierEnabled) {
        const int oldWidth = 3 * columns + 1;
        const int width = 3 * newColumns + 1;
        positions = QVector<QPointF>(width * (3 * newRows + 1), QPointF(0, 0));
        // A third of the width of an undeformed cell, as the grid spans -1 to 1: with 2 new
        // columns a cell is 1 wide and hx is 1/3.
        const double hx = 2.0 / (3.0 * newColumns);
        const double hy = 2.0 / (3.0 * newRows);
        for (int f = 0; f <= newRows; ++f) {
            for (int n = 0; n <= newColumns; ++n) {
                const double x = columns * (double(n) / newColumns);
                const double y = rows * (double(f) / newRows);
                // The last vertex belongs to the last cell at parameter 1, not to a cell beyond
                // it. With 2 old columns, x = 2 gives cc = 1 and t = 1.
                const int cc = std::min(int(std::floor(x)), columns - 1);
                const int cr = std::min(int(std::floor(y)), rows - 1);
                double bu[4];
                double bv[4];
                bernstein(x - cc, bu);
                bernstein(y - cr, bv);
                QPointF v(0, 0);
                // Evaluates the old patch at this vertex, so the new vertex lies on the curved
                // surface and not on the straight line between old vertices.
                for (int m = 0; m < 4; ++m)
                    for (int k = 0; k < 4; ++k) {
                        const int i = std::min(3 * cc + k, 3 * columns);
                        const int j = std::min(3 * cr + m, 3 * rows);
                        v += bu[k] * bv[m] * m_warpingPositions.at(i + j * oldWidth);
                    }

                // Tangents reset to straight thirds of a regular cell.
                const int i = 3 * n;
                const int j = 3 * f;
                // Border vertices have neighbours outside the grid; without this test such a write
                // could land in another row or outside the array.
                auto put = [&](int pi, int pj, const QPointF &p) {
                    if (pi >= 0 && pj >= 0 && pi <= 3 * newColumns && pj <= 3 * newRows)
                        positions[pi + pj * width] = p;
                };
                put(i, j, v);
                put(i - 1, j, v - QPointF(hx, 0));
                put(i + 1, j, v + QPointF(hx, 0));
                put(i, j - 1, v - QPointF(0, hy));
                put(i, j + 1, v + QPointF(0, hy));
                put(i - 1, j - 1, v + QPointF(-hx, -hy));
                put(i + 1, j - 1, v + QPointF(hx, -hy));
                put(i - 1, j + 1, v + QPointF(-hx, hy));
                put(i + 1, j + 1, v + QPointF(hx, hy));
            }
        }
        // The tangents just written are opposite in pairs, so linking every vertex agrees with the
        // points.
        const int vertexCount = (newColumns + 1) * (newRows + 1);
        m_bezierHorizontalLinks = QVector<bool>(vertexCount, true);
        m_bezierVerticalLinks = QVector<bool>(vertexCount, true);
    } else {
        positions.reserve((newColumns + 1) * (newRows + 1));
        for (int f = 0; f <= newRows; ++f)
            for (int n = 0; n <= newColumns; ++n)
                positions.append(bilinear(m_warpingPositions, n, f));
    }

    QVector<QPointF> uvs;
    // UVs are resampled bilinearly in both modes, because their grid has vertices but no tangents.
    uvs.reserve((newColumns + 1) * (newRows + 1));
    for (int f = 0; f <= newRows; ++f)
        for (int n = 0; n <= newColumns; ++n)
            uvs.append(bilinear(m_warpingUvs, n, f));

    // Both old arrays are read until this point. Positions, UVs and size change together, so
    // gridFitsSize holds again afterwards.
    m_warpingPositions = positions;
    m_warpingUvs = uvs;
    m_warpingSize = newSize;
    m_meshPositionsDirty = true;
    m_meshUvsDirty = true;
}

void Quad::resetWarpingMesh()
{
    if (!hasGrid())
        return;
    const int columns = m_warpingSize.width();
    const int rows = m_warpingSize.height();
    const int nx = gridColumns();
    const int ny = gridRows();

    QVector<QPointF> positions;
    positions.reserve((nx + 1) * (ny + 1));
    // Spaces the points evenly from -1 to 1. In bezier mode the tangents then fall on the thirds
    // of each cell, which makes the patches flat and undistorted.
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            positions.append(QPointF(2.0 * i / nx - 1.0, 2.0 * j / ny - 1.0));

    // A non-parallelogram input is approximated by the parallelogram on its
    // first three corners.
    const QPointF p0 = m_uvs.value(0);
    const QPointF p1 = m_uvs.value(1);
    const QPointF p2 = m_uvs.value(2);
    QVector<QPointF> uvs;
    uvs.reserve((columns + 1) * (rows + 1));
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c)
            uvs.append(p0 + c * (p1 - p0) / columns + r * (p2 - p1) / rows);

    m_warpingPositions = positions;
    m_warpingUvs = uvs;
    // A grid made before it had a size has no tangent links yet: a bezier
    // grid made anew links them all.
    const int vertexCount = (columns + 1) * (rows + 1);
    if (m_bezierHorizontalLinks.size() < vertexCount || m_bezierVerticalLinks.size() < vertexCount) {
        m_bezierHorizontalLinks = QVector<bool>(vertexCount, true);
        m_bezierVerticalLinks = QVector<bool>(vertexCount, true);
    }
    m_meshPositionsDirty = true;
    m_meshUvsDirty = true;
}

void Quad::spherizeMesh()
{
    if (!m_warpingEnabled) {
        m_warpingEnabled = true;
        m_meshPositionsDirty = true;
        m_meshUvsDirty = true;
        setMaskAttachedTo(m_maskAttachedTo);
    }
    // Mode and size are settled before the arrays are filled: the 16 positions and 4 UVs below fit
    // only a 1 x 1 bezier grid, and both calls may rewrite the arrays themselves.
    setBezierEnabled(true);
    setWarpingSize(QSize(1, 1));

    // The corners run round the quad but the grid is stored row by row, so the last two change
    // places.
    m_warpingUvs = {m_uvs.value(0), m_uvs.value(1), m_uvs.value(3), m_uvs.value(2)};
    // Four rows of four control points, with the inner four repeating the nearest vertex. The
    // middle of the top edge lies at 0.25 * 0.7071 + 0.75 * 1.0960 = 0.9988 from the centre, close
    // to the radius of 1.
    m_warpingPositions = {
        QPointF(-kA, -kA2), QPointF(-kB, -kE), QPointF(kB, -kE), QPointF(kA, -kA2),
        QPointF(-kE, -kB2), QPointF(-kA, -kA2), QPointF(kA, -kA2), QPointF(kE, -kB2),
        QPointF(-kE, kB2), QPointF(-kA, kA2), QPointF(kA, kA2), QPointF(kE, kB2),
        QPointF(-kA, kA2), QPointF(-kB, kE), QPointF(kB, kE), QPointF(kA, kA2),
    };
    m_meshPositionsDirty = true;
    m_meshUvsDirty = true;
}

// Forces every cell to be computed again at the next updateMesh, for changes that were not
// recorded cell by cell.
void Quad::markMeshDirty()
{
    m_meshPositionsDirty = true;
    m_meshUvsDirty = true;
}

// --- Dirty tracking

void Quad::markVertexCellsDirty(int c, int r)
{
    // A vertex is shared by up to four cells: an inner one marks four, a border one two, and a
    // corner of the grid one. The UV flag is left alone, since setting it would turn the partial
    // update into a full one.
    const int columns = m_warpingSize.width();
    const int rows = m_warpingSize.height();
    m_meshPositionsDirty = true;
    if (c < columns && r < rows)
        m_dirtyCells.insert(qMakePair(c, r));
    if (c < columns && r > 0)
        m_dirtyCells.insert(qMakePair(c, r - 1));
    if (c > 0 && r > 0)
        m_dirtyCells.insert(qMakePair(c - 1, r - 1));
    if (c > 0 && r < rows)
        m_dirtyCells.insert(qMakePair(c - 1, r));
}

// Finds the cells whose patch uses a control point. Leaving one out would keep its old shape on
// the screen and open a gap along the shared edge.
void Quad::markControlPointCellsDirty(int i, int j)
{
    m_meshPositionsDirty = true;
    const bool onVertexColumn = i % 3 == 0;
    const bool onVertexRow = j % 3 == 0;
    if (onVertexColumn && onVertexRow) {
        markVertexCellsDirty(i / 3, j / 3);
    } else if (onVertexRow) {
        // A horizontal tangent point: the cells above and below its edge.
        if (j / 3 < m_warpingSize.height())
            m_dirtyCells.insert(qMakePair(i / 3, j / 3));
        // For i = 4, j = 3 in a 2 x 2 grid the point lies on the edge between cells (1, 1) and (1,
        // 0). The top border has no cell above it.
        if (j >= 3)
            m_dirtyCells.insert(qMakePair(i / 3, j / 3 - 1));
    } else if (onVertexColumn) {
        // A vertical tangent point touches the cells to the right and left of its edge: i = 3, j =
        // 1 in a grid two cells wide marks (1, 0) and (0, 0).
        if (i / 3 < m_warpingSize.width())
            m_dirtyCells.insert(qMakePair(i / 3, j / 3));
        if (i >= 3)
            m_dirtyCells.insert(qMakePair(i / 3 - 1, j / 3));
    } else {
        // An inner control point shapes a single cell.
        m_dirtyCells.insert(qMakePair(i / 3, j / 3));
    }
}

// --- Drawn mesh

void Quad::updateMesh()
{
    // The one gate for all rebuilding: a change that leaves this flag unset is not drawn until
    // something else sets it.
    if (!m_meshPositionsDirty)
        return;

    // Only a warped quad with a grid that fits its size has a drawn mesh.
    if (m_warpingEnabled && gridFitsSize()) {
        // Each grid cell becomes s x s mesh cells, with a lower limit of 1 so that the mesh has at
        // least the grid's own cells.
        const int s = std::max(m_subdivisionLevel, 1);
        const int columns = s * m_warpingSize.width();
        const int rows = s * m_warpingSize.height();
        // A dirty mesh with no listed cells means the whole grid changed.
        bool allCells = m_dirtyCells.isEmpty() || m_meshUvsDirty;
        if (QSize(columns, rows) != m_meshSize) {
            m_meshSize = QSize(columns, rows);
            const int count = (columns + 1) * (rows + 1);
            m_meshVertices.resize(count);
            m_meshTexCoords.resize(count);
            m_meshIndices.resize(4 * columns * rows);
            int k = 0;
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < columns; ++x) {
                    // Four indices per mesh cell, going round it: upper left, upper right, lower
                    // right, lower left. With 2 columns the first cell is 0, 1, 4, 3.
                    const uint n = uint(x + y * (columns + 1));
                    m_meshIndices[k++] = n;
                    m_meshIndices[k++] = n + 1;
                    m_meshIndices[k++] = n + uint(columns) + 2;
                    m_meshIndices[k++] = n + uint(columns) + 1;
                }
            }
            // New arrays hold nothing yet: every cell must be written.
            allCells = true;
        }
        if (allCells) {
            m_dirtyCells.clear();
            for (int r = 0; r < m_warpingSize.height(); ++r)
                for (int c = 0; c < m_warpingSize.width(); ++c)
                    m_dirtyCells.insert(qMakePair(c, r));
        }
        for (const QPair<int, int> &cell : qAsConst(m_dirtyCells)) {
            // buildCell does not check its cell, so one outside the current grid has to be stopped
            // here.
            if (cell.first >= 0 && cell.second >= 0 && cell.first < m_warpingSize.width()
                && cell.second < m_warpingSize.height())
                buildCell(cell.first, cell.second, s, columns);
        }
    } else {
        m_meshSize = QSize(-1, -1);
        m_meshVertices.clear();
        m_meshTexCoords.clear();
        m_meshIndices.clear();
    }

    // The flags must be cleared before the corners are reframed: meshRect calls updateMesh again,
    // and with the position flag still set the two would call each other without end.
    m_meshPositionsDirty = false;
    m_meshUvsDirty = false;
    m_meshRebuildPending = false;
    m_dirtyCells.clear();
    m_meshBuffersDirty = true;

    // A matrix made now is made for the new mesh and the corners as they
    // are: nothing to reframe.
    const bool reframe = !m_transformDirty;
    if (m_transformDirty)
        updateTransform();
    // A warped quad without a usable grid has no mesh to frame: its corners
    // stay as they are.
    if (reframe && m_transformValid && (!m_warpingEnabled || !m_meshVertices.isEmpty())) {
        // The corners frame the drawn mesh under the perspective: a grid point
        // dragged outside the square widens the outline, the picture stays.
        // Only new bounds reframe them; mapping the same bounds again would
        // only add the rounding of the matrix to corners set exactly.
        const QRectF rect = meshRect();
        // The fields are compared exactly because the == of QRectF is approximate and would
        // overlook very small changes.
        if (rect.x() != m_transformRect.x() || rect.y() != m_transformRect.y()
            || rect.width() != m_transformRect.width() || rect.height() != m_transformRect.height()) {
            // The polygon made from a rectangle starts at the upper left, goes clockwise and
            // repeats its first point at the end, hence the loop over four of its five points.
            const QPolygonF corners(rect);
            for (int i = 0; i < 4; ++i)
                m_positions[i] = m_perspectiveMatrix.map(corners.at(i));
            // Remembering the bounds makes the next update with the same outline leave the corners
            // alone.
            m_transformRect = rect;
            // The mask's two sides are tied through the corners in mesh
            // space, which are now others: its positions follow its UV
            // points, as they do when the quad is read back, so that the
            // saved mask is the one a reader makes of it.
            m_mask.setUvsLinked(m_mask.polygonUvs());
        }
    }
}

// Needs a grid that fits its size, a cell inside it and mesh arrays already sized by updateMesh.
// It writes (s + 1) x (s + 1) vertices, including the borders shared with neighbouring cells. Both
// cells compute a shared border from the same grid points, so rebuilding just one of them leaves
// no gap.
void Quad::buildCell(int c, int r, int s, int meshColumns)
{
    const int columns = m_warpingSize.width();
    const int topLeft = c + r * (columns + 1);
    const int bottomLeft = c + (r + 1) * (columns + 1);
    const QVector2D uvTL(m_warpingUvs.at(topLeft));
    const QVector2D uvTR(m_warpingUvs.at(topLeft + 1));
    const QVector2D uvBL(m_warpingUvs.at(bottomLeft));
    const QVector2D uvBR(m_warpingUvs.at(bottomLeft + 1));

    QVector2D control[4][4]; // [k][m]: column 3c + k, row 3r + m
    QVector2D vTL, vTR, vBL, vBR;
    if (m_bezierEnabled) {
        const int width = 3 * columns + 1;
        for (int m = 0; m < 4; ++m)
            for (int k = 0; k < 4; ++k)
                control[k][m] = QVector2D(m_warpingPositions.at(3 * c + k + (3 * r + m) * width));
    } else {
        vTL = QVector2D(m_warpingPositions.at(topLeft));
        vTR = QVector2D(m_warpingPositions.at(topLeft + 1));
        vBL = QVector2D(m_warpingPositions.at(bottomLeft));
        vBR = QVector2D(m_warpingPositions.at(bottomLeft + 1));
    }

    for (int a = 0; a <= s; ++a) {
        const double vd = double(a) / s;
        const float v = float(vd);
        const float v1 = float(1.0 - vd);
        double bv[4];
        bernstein(vd, bv);
        for (int b = 0; b <= s; ++b) {
            const double ud = double(b) / s;
            const float u = float(ud);
            const float u1 = float(1.0 - ud);
            // Places the cell's local vertex in the whole mesh. With s = 4, b = 4 of cell 0 and b
            // = 0 of cell 1 both fall on mesh column 4.
            const int target = (c * s + b) + (meshColumns + 1) * (r * s + a);
            // Texture coordinates are interpolated linearly between the cell's corners in bezier
            // mode too, so tangents bend the shape without moving the UVs.
            m_meshTexCoords[target] = v1 * (u1 * uvTL + u * uvTR) + v * (u1 * uvBL + u * uvBR);
            if (m_bezierEnabled) {
                double bu[4];
                bernstein(ud, bu);
                QVector2D sum(0.0f, 0.0f);
                // Each of the 16 control points is weighted by its column weight times its row
                // weight. The product is formed in double precision and narrowed to float at the
                // end.
                for (int k = 0; k < 4; ++k)
                    for (int m = 0; m < 4; ++m)
                        sum += float(bu[k] * bv[m]) * control[k][m];
                m_meshVertices[target] = sum;
            } else {
                m_meshVertices[target] = v1 * (u1 * vTL + u * vTR) + v * (u1 * vBL + u * vBR);
            }
        }
    }
}

// Brings the mesh up to date before returning it. The reference is to the member itself, so its
// contents change with a later update.
const QVector<QVector2D> &Quad::meshVertices()
{
    updateMesh();
    return m_meshVertices;
}

const QVector<QVector2D> &Quad::meshTexCoords()
{
    updateMesh();
    return m_meshTexCoords;
}

const QVector<uint> &Quad::meshIndices()
{
    updateMesh();
    return m_meshIndices;
}

QSize Quad::meshSize()
{
    updateMesh();
    return m_meshSize;
}

QRectF Quad::meshRect()
{
    // An unwarped quad is drawn as the plain square from -1 to 1 and has no mesh to measure. A
    // warped quad without a usable grid gives a null rectangle.
    if (!m_warpingEnabled)
        return QRectF(-1, -1, 2, 2);
    updateMesh();
    return boundingRectOf(m_meshVertices);
}

// --- Mapping through the drawn mesh

QPolygonF Quad::mapThroughMesh(const QVector<QVector2D> &from, const QVector<QVector2D> &to, const QSize &meshSize,
    const QPointF &p)
{
    // Finds each cell of one mesh that contains the point and carries the point to the same cell
    // of the other. A folded mesh can cover a point several times, so the result may hold several
    // points, or none if the point is outside.
    const int columns = meshSize.width();
    const int rows = meshSize.height();
    QPolygonF result;
    if (columns < 1 || rows < 1 || from.size() < (columns + 1) * (rows + 1) || to.size() < from.size())
        return result;

    auto cellQuad = [columns](const QVector<QVector2D> &points, int x, int y) {
        const int n = x + y * (columns + 1);
        QPolygonF quad;
        // The corners go round the cell in the order that QTransform matches to the unit square,
        // and the polygon stays open because the transform needs exactly four points.
        quad << points.at(n).toPointF() << points.at(n + 1).toPointF() << points.at(n + columns + 2).toPointF()
             << points.at(n + columns + 1).toPointF();
        return quad;
    };

    QVector<QPair<int, QPointF>> hits;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const QPolygonF quad = cellQuad(from, x, y);
            QTransform toSquare;
            // A cell squashed to a line or a point has no usable transform to the unit square and
            // is skipped.
            if (quad.containsPoint(p, Qt::WindingFill) && QTransform::quadToSquare(quad, toSquare))
                hits.append(qMakePair(x + y * (columns + 1), toSquare.map(p)));
        }
    }
    for (const auto &hit : qAsConst(hits)) {
        // Undoes the packing used when the hit was stored, so the row length must be the same:
        // with 4 columns, cell (3, 2) is stored as 13, and 13 % 5 = 3, 13 / 5 = 2.
        const int x = hit.first % (columns + 1);
        const int y = hit.first / (columns + 1);
        QTransform fromSquare;
        // A hit whose target cell is degenerate is left out, so there can be fewer results than
        // hits.
        if (QTransform::squareToQuad(cellQuad(to, x, y), fromSquare))
            result.append(fromSquare.map(hit.second));
    }
    return result;
}

QPolygonF Quad::mapUvToMesh(const QPointF &uv)
{
    // Updating first ensures that both arrays and the size passed on describe the same mesh.
    updateMesh();
    return mapThroughMesh(m_meshTexCoords, m_meshVertices, m_meshSize, uv);
}

QPolygonF Quad::mapMeshToUv(const QPointF &p)
{
    // The reverse of mapUvToMesh, with the two arrays exchanged. Where the mesh overlaps itself,
    // one mesh point can give several UV points.
    updateMesh();
    return mapThroughMesh(m_meshVertices, m_meshTexCoords, m_meshSize, p);
}
