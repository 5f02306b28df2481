/*
 * Checks how a Quad keeps its warping grid and the finer drawn mesh derived from it. A typical
 * test builds a small grid, edits control points, UVs, links or the grid size, and then compares
 * the grid, the dirty state or the mesh with values worked out by hand or by a second evaluation.
 * Reading the mesh brings it up to date and clears the position and UV dirty state, so dirty flags
 * and cells must be checked before the first mesh read after an edit. Grids are stored row by row,
 * while corner polygons go round the quad.
 */
#include "surfaces/quad.h"
#include "tests/support/testmain.h"

#include <cmath>

// Column first, then row, counted in grid cells rather than in drawn mesh cells.
typedef QPair<int, int> Cell;
typedef QSet<Cell> CellSet;
// Lets the set travel through a test data column. The typedefs also keep the comma of the pair
// type out of the macro's argument.
Q_DECLARE_METATYPE(CellSet)

namespace {

// The names ending in 2 are the y values belonging to the x values without it. They differ only in
// the last digit, so the expected points below keep the two apart.
const double kA = 0.7071067811865476;
const double kA2 = 0.7071067811865475;
const double kB = 0.31819805153394637;
const double kB2 = 0.3181980515339463;
const double kE = 1.0960155108391487;

// A warped quad with a regular grid over the default input (0,0)-(1,1).
Quad *warpedQuad(int columns, int rows, bool bezier = false)
{
    // The caller owns the result; the tests hold it in a QScopedPointer.
    Quad *quad = new Quad(QStringLiteral("q"));
    quad->setWarpingEnabled(true);
    quad->setWarpingSize(QSize(columns, rows));
    // Bezier comes last, so the resize works on a plain grid and the switch itself places the
    // tangents.
    if (bezier)
        quad->setBezierEnabled(true);
    return quad;
}

// The tolerance is absolute and applies to each coordinate separately, so it bounds a square and
// not a distance. A NaN coordinate makes the result false.
bool near(const QPointF &a, const QPointF &b, double tolerance)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

QString describe(const QPointF &p)
{
    // Seventeen significant digits tell any two doubles apart, so a failure message shows even a
    // last-bit difference.
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
}

// An independent evaluation of one bicubic patch (de Casteljau in double).
QPointF deCasteljau(const QVector<QPointF> &grid, int width, int cell, int row, double u, double v)
{
    QPointF rowPoints[4];
    for (int m = 0; m < 4; ++m) {
        QPointF p[4];
        // Neighbouring patches share their border points, hence the step of 3 per cell. With two
        // columns the width is 7, and point k = 0, m = 2 of cell (1, 0) is at 3 + 2 * 7 = 17.
        for (int k = 0; k < 4; ++k)
            p[k] = grid.at(3 * cell + k + (3 * row + m) * width);
        // Works in place because p[k + 1] is read before it is overwritten. The passes leave 3, 2
        // and then 1 point, so the result ends in p[0]; at u = 0.5 the four points weigh 1/8, 3/8,
        // 3/8 and 1/8.
        for (int level = 3; level > 0; --level)
            for (int k = 0; k < level; ++k)
                p[k] = (1 - u) * p[k] + u * p[k + 1];
        rowPoints[m] = p[0];
    }
    // The same reduction along v, over the four points found for the rows.
    for (int level = 3; level > 0; --level)
        for (int m = 0; m < level; ++m)
            rowPoints[m] = (1 - v) * rowPoints[m] + v * rowPoints[m + 1];
    return rowPoints[0];
}

QVector<QPointF> spherePoints()
{
    // Four rows of four control points for a single patch. The corners lie at distance 1 from the
    // origin, the edge tangents reach beyond the -1..1 square, and each interior point coincides
    // with its nearest corner.
    return {QPointF(-kA, -kA2), QPointF(-kB, -kE), QPointF(kB, -kE), QPointF(kA, -kA2),
        QPointF(-kE, -kB2), QPointF(-kA, -kA2), QPointF(kA, -kA2), QPointF(kE, -kB2),
        QPointF(-kE, kB2), QPointF(-kA, kA2), QPointF(kA, kA2), QPointF(kE, kB2),
        QPointF(-kA, kA2), QPointF(-kB, kE), QPointF(kB, kE), QPointF(kA, kA2)};
}

} // namespace

// Holds no members, so no slot depends on what another left behind. Each _data slot supplies the
// rows for the slot of the same name.
class TestWarping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resetGivesRegularGridAndDrawnMesh();
    void bezierOnPlacesTangentsAtThirds();
    void bezierOffKeepsVertices();
    void resizeBilinear_data();
    void resizeBilinear();
    void resizeBezierKeepsSurfaceAndStraightensTangents_data();
    void resizeBezierKeepsSurfaceAndStraightensTangents();
    void resizeResamplesUvs();
    void dirtyCells_data();
    void dirtyCells();
    void partialRebuildMatchesFullRebuild();
    void draggedVertexWidensCornersUnderSamePerspective();
    void spherize();
    void alignTangents_data();
    void alignTangents();
    void outOfRangeIndexesAreIgnored_data();
    void outOfRangeIndexesAreIgnored();
    void readingClampsIndexes();
    void linkLists();
    void wholeGridSettersRefuseWrongCounts();
    void warpingOffAndOnRebuildsSameMesh();
    void mapThroughMesh();
    void subdivisionBelowOneCountsAsOne();
};

void TestWarping::resetGivesRegularGridAndDrawnMesh()
{
    QScopedPointer<Quad> quad(warpedQuad(1, 1));
    QCOMPARE(quad->warpingSize(), QSize(1, 1));
    QCOMPARE(quad->warpingPositions(),
        QVector<QPointF>({QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)}));
    QCOMPARE(quad->warpingUvs(), QVector<QPointF>({QPointF(0, 0), QPointF(1, 0), QPointF(0, 1), QPointF(1, 1)}));

    // One grid cell is drawn as 16 x 16 mesh cells, which takes 17 x 17 vertices.
    QCOMPARE(quad->meshSize(), QSize(16, 16));
    const QVector<QVector2D> &vertices = quad->meshVertices();
    const QVector<QVector2D> &texCoords = quad->meshTexCoords();
    QCOMPARE(vertices.size(), 17 * 17);
    QCOMPARE(texCoords.size(), 17 * 17);
    // Column 8 of row 8 is the middle of the 17 x 17 vertices, so it must map to the centre in
    // both position and UV space.
    QCOMPARE(vertices.at(8 + 8 * 17), QVector2D(0, 0));
    QCOMPARE(texCoords.at(8 + 8 * 17), QVector2D(0.5f, 0.5f));
    QCOMPARE(vertices.first(), QVector2D(-1, -1));
    QCOMPARE(vertices.last(), QVector2D(1, 1));
    QCOMPARE(texCoords.at(16), QVector2D(1, 0));

    const QVector<uint> &indices = quad->meshIndices();
    // Four indices for each of the 16 * 16 drawn cells.
    QCOMPARE(indices.size(), 1024);
    // The order goes round the cell: right along the row, down by 17 to the next row, then back
    // left.
    QCOMPARE(indices.mid(0, 4), QVector<uint>({0, 1, 18, 17}));
    // Last drawn cell: (15, 15), n = 15 + 15 * 17.
    QCOMPARE(indices.mid(1020, 4), QVector<uint>({270, 271, 288, 287}));

    // The mesh reads above have already rebuilt everything, so positions, UVs and cells are clean
    // here. The buffer flag is separate and survives the rebuild.
    QVERIFY(!quad->isMeshPositionsDirty());
    QVERIFY(!quad->isMeshUvsDirty());
    QVERIFY(quad->dirtyCells().isEmpty());
    QVERIFY(quad->isMeshBuffersDirty());
}

void TestWarping::bezierOnPlacesTangentsAtThirds()
{
    QScopedPointer<Quad> bilinear(warpedQuad(1, 1));
    QScopedPointer<Quad> quad(warpedQuad(1, 1, true));
    // One cell has 3 * 1 + 1 = 4 control points per axis, so 16 in all.
    QCOMPARE(quad->warpingPositions().size(), 16);
    for (int j = 0; j <= 3; ++j)
        for (int i = 0; i <= 3; ++i) {
            // The square is 2 wide, so control points lie 2/3 apart: i = 1 gives x = -1/3.
            const QPointF expected(-1 + 2.0 * i / 3, -1 + 2.0 * j / 3);
            QVERIFY2(near(quad->warpingPosition(i, j), expected, 1e-12),
                qPrintable(QStringLiteral("(%1, %2) at %3").arg(i).arg(j).arg(describe(quad->warpingPosition(i, j)))));
        }
    QCOMPARE(quad->warpingPosition(1, 0), QPointF(-1, -1) + QPointF(2.0 / 3.0, 0));
    QVERIFY(near(quad->warpingPosition(1, 1), QPointF(-1.0 / 3, -1.0 / 3), 1e-12));
    // Links are kept per vertex, not per control point: a 1 x 1 grid has four.
    QCOMPARE(quad->bezierHorizontalLinks(), QVector<bool>(4, true));
    QCOMPARE(quad->bezierVerticalLinks(), QVector<bool>(4, true));
    // The UV grid keeps its one-per-vertex layout.
    QCOMPARE(quad->warpingUvs(), bilinear->warpingUvs());

    // Evenly spaced control points make the bicubic patch linear, so turning bezier on must not
    // move the drawn surface.
    const QVector<QVector2D> expected = bilinear->meshVertices();
    const QVector<QVector2D> actual = quad->meshVertices();
    QCOMPARE(actual.size(), expected.size());
    for (int k = 0; k < actual.size(); ++k)
        QVERIFY2((actual.at(k) - expected.at(k)).length() < 1e-6f, qPrintable(QString::number(k)));
}

void TestWarping::bezierOffKeepsVertices()
{
    QScopedPointer<Quad> quad(warpedQuad(1, 1, true));
    // Vertices sit where both indexes are multiples of 3. Point (3, 0) is therefore the top right
    // vertex and survives as the second point of the bilinear grid.
    quad->setWarpingPosition(3, 0, QPointF(1.5, -1.25));
    quad->setWarpingPosition(1, 1, QPointF(7, 7)); // interior: dropped
    quad->setBezierEnabled(false);
    QCOMPARE(quad->warpingPositions(),
        QVector<QPointF>({QPointF(-1, -1), QPointF(1.5, -1.25), QPointF(-1, 1), QPointF(1, 1)}));
    QVERIFY(quad->bezierHorizontalLinks().isEmpty());
    QVERIFY(quad->bezierVerticalLinks().isEmpty());
    QVERIFY(quad->isMeshPositionsDirty());
    QVERIFY(quad->isMeshUvsDirty());
}

void TestWarping::resizeBilinear_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<QSize>("expectedSize");

    QTest::newRow("1x1 to 2x2") << QSize(1, 1) << QSize(2, 2) << QSize(2, 2);
    QTest::newRow("2x2 to 4x1") << QSize(2, 2) << QSize(4, 1) << QSize(4, 1);
    // Each axis is raised to at least one cell on its own, so in the next row -2 x 5 becomes 1 x
    // 5.
    QTest::newRow("1x1 to 0x0 stays 1x1") << QSize(1, 1) << QSize(0, 0) << QSize(1, 1);
    QTest::newRow("3x2 to -2x5 uses one column") << QSize(3, 2) << QSize(-2, 5) << QSize(1, 5);
}

void TestWarping::resizeBilinear()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    QFETCH(QSize, expectedSize);

    // Resampling a regular grid gives the regular grid of the new size.
    QScopedPointer<Quad> quad(warpedQuad(from.width(), from.height()));
    quad->setWarpingSize(to);
    QScopedPointer<Quad> regular(warpedQuad(expectedSize.width(), expectedSize.height()));
    QCOMPARE(quad->warpingSize(), expectedSize);
    QCOMPARE(quad->warpingPositions().size(), regular->warpingPositions().size());
    for (int k = 0; k < quad->warpingPositions().size(); ++k)
        QVERIFY2(near(quad->warpingPositions().at(k), regular->warpingPositions().at(k), 1e-12),
            qPrintable(describe(quad->warpingPositions().at(k))));
    for (int k = 0; k < quad->warpingUvs().size(); ++k)
        QVERIFY(near(quad->warpingUvs().at(k), regular->warpingUvs().at(k), 1e-12));
    QVERIFY(quad->isMeshPositionsDirty());
    QVERIFY(quad->isMeshUvsDirty());
}

void TestWarping::resizeBezierKeepsSurfaceAndStraightensTangents_data()
{
    QTest::addColumn<QSize>("to");
    QTest::addColumn<QSize>("expectedSize");
    QTest::newRow("sphere to 2x2") << QSize(2, 2) << QSize(2, 2);
    QTest::newRow("sphere to 3x1") << QSize(3, 1) << QSize(3, 1);
    // The size stays 1 x 1, yet this is still a resize: the vertices remain, while the tangents
    // are straightened as in the other rows.
    QTest::newRow("sphere to 0x0 keeps its vertices") << QSize(0, 0) << QSize(1, 1);
}

void TestWarping::resizeBezierKeepsSurfaceAndStraightensTangents()
{
    QFETCH(QSize, to);
    QFETCH(QSize, expectedSize);

    Quad quad(QStringLiteral("q"));
    quad.spherizeMesh();
    // Taken before the resize, because the old patch is what the new vertices are measured
    // against.
    const QVector<QPointF> old = quad.warpingPositions();
    quad.setWarpingSize(to);

    const int columns = expectedSize.width();
    const int rows = expectedSize.height();
    const int width = 3 * columns + 1;
    QCOMPARE(quad.warpingSize(), expectedSize);
    QCOMPARE(quad.warpingPositions().size(), width * (3 * rows + 1));
    QCOMPARE(quad.bezierHorizontalLinks(), QVector<bool>((columns + 1) * (rows + 1), true));
    QCOMPARE(quad.bezierVerticalLinks(), QVector<bool>((columns + 1) * (rows + 1), true));

    // A third of a regular cell, the distance from a vertex to its tangent. Two columns give 2 / 6
    // = 1/3.
    const double hx = 2.0 / (3 * columns);
    const double hy = 2.0 / (3 * rows);
    for (int j = 0; j <= 3 * rows; ++j) {
        for (int i = 0; i <= 3 * columns; ++i) {
            // Each control point belongs to its nearest vertex (n, f).
            const int n = (i + 1) / 3;
            // For i = 2, n is 1 and the offset is 2 - 3 = -1 step, left of the vertex; for i = 4
            // it is +1 step, to the right of it.
            const int f = (j + 1) / 3;
            // The old grid is one patch, so the new vertices sample it at even fractions,
            // including 0 and 1 at the borders.
            const QPointF vertex = deCasteljau(old, 4, 0, 0, double(n) / columns, double(f) / rows);
            const QPointF expected = vertex + QPointF((i - 3 * n) * hx, (j - 3 * f) * hy);
            QVERIFY2(near(quad.warpingPosition(i, j), expected, 1e-12),
                qPrintable(QStringLiteral("(%1, %2): %3, expected %4")
                               .arg(i)
                               .arg(j)
                               .arg(describe(quad.warpingPosition(i, j)), describe(expected))));
        }
    }
}

void TestWarping::resizeResamplesUvs()
{
    Quad quad(QStringLiteral("q"));
    // Corners go round the quad, so the third one, (4, 2), becomes the last vertex of the
    // row-by-row grid.
    quad.setUvs(QPolygonF({QPointF(0, 0), QPointF(4, 0), QPointF(4, 2), QPointF(0, 2)}));
    quad.setWarpingEnabled(true);
    quad.setWarpingSize(QSize(1, 1));
    // Moves the last vertex off the regular grid, so plain regeneration would not pass. The new
    // middle is the mean of the four: x = (0 + 4 + 0 + 6) / 4 = 2.5, y = (0 + 0 + 2 + 4) / 4 =
    // 1.5.
    quad.setWarpingUv(1, 1, QPointF(6, 4));
    quad.setWarpingSize(QSize(2, 2));
    // Bilinear over the four old UV vertices.
    QCOMPARE(quad.warpingUvs(),
        QVector<QPointF>({QPointF(0, 0), QPointF(2, 0), QPointF(4, 0), QPointF(0, 1), QPointF(2.5, 1.5),
            QPointF(5, 2), QPointF(0, 2), QPointF(3, 3), QPointF(6, 4)}));
}

void TestWarping::dirtyCells_data()
{
    QTest::addColumn<bool>("bezier");
    QTest::addColumn<int>("i");
    QTest::addColumn<int>("j");
    QTest::addColumn<CellSet>("expected");

    // The grid is 2 x 2 in each row. Bilinear indexes run from 0 to 2, and a vertex dirties just
    // the cells that touch it.
    QTest::newRow("bilinear bottom-right vertex") << false << 2 << 2 << CellSet({Cell(1, 1)});
    QTest::newRow("bilinear middle vertex") << false << 1 << 1
                                            << CellSet({Cell(0, 0), Cell(1, 0), Cell(0, 1), Cell(1, 1)});
    QTest::newRow("bilinear top edge vertex") << false << 1 << 0 << CellSet({Cell(0, 0), Cell(1, 0)});
    // Bezier indexes run from 0 to 6, with cell borders at 0, 3 and 6.
    QTest::newRow("bezier corner vertex") << true << 0 << 0 << CellSet({Cell(0, 0)});
    QTest::newRow("bezier middle vertex") << true << 3 << 3
                                          << CellSet({Cell(0, 0), Cell(1, 0), Cell(0, 1), Cell(1, 1)});
    // Neither index is a multiple of 3, so one patch alone uses the point: 4 / 3 = 1 and 2 / 3 =
    // 0.
    QTest::newRow("bezier interior point") << true << 4 << 2 << CellSet({Cell(1, 0)});
    // Row 3 is the border between the two rows of cells, so the patches above and below both use
    // this tangent.
    QTest::newRow("bezier horizontal tangent on inner row") << true << 4 << 3 << CellSet({Cell(1, 1), Cell(1, 0)});
    QTest::newRow("bezier horizontal tangent on top row") << true << 2 << 0 << CellSet({Cell(0, 0)});
    QTest::newRow("bezier vertical tangent on inner column") << true << 3 << 5
                                                             << CellSet({Cell(1, 1), Cell(0, 1)});
    // Column 6 is the outer border, with no cell to its right.
    QTest::newRow("bezier vertical tangent on right column") << true << 6 << 1 << CellSet({Cell(1, 0)});
}

void TestWarping::dirtyCells()
{
    QFETCH(bool, bezier);
    QFETCH(int, i);
    QFETCH(int, j);
    QFETCH(CellSet, expected);

    QScopedPointer<Quad> quad(warpedQuad(2, 2, bezier));
    // Empties the set of dirty cells first, so that what is found afterwards comes from the one
    // move.
    quad->updateMesh();
    QVERIFY(quad->dirtyCells().isEmpty());
    quad->setWarpingPosition(i, j, quad->warpingPosition(i, j) + QPointF(0.1, 0.05));
    QCOMPARE(quad->dirtyCells(), expected);
    QVERIFY(quad->isMeshPositionsDirty());
    // Moving a position leaves the UV side of the mesh clean.
    QVERIFY(!quad->isMeshUvsDirty());
}

void TestWarping::partialRebuildMatchesFullRebuild()
{
    for (bool bezier : {false, true}) {
        QScopedPointer<Quad> quad(warpedQuad(3, 2, bezier));
        // Builds the whole mesh once, so the edits below leave only some cells to rebuild.
        quad->updateMesh();
        // Both picks touch more than one cell: the bilinear vertex four, the bezier tangent the
        // two on either side of row 3.
        const int i = bezier ? 4 : 1;
        const int j = bezier ? 3 : 1;
        quad->setWarpingPosition(i, j, QPointF(0.3, 0.2));
        quad->setWarpingUv(1, 1, QPointF(0.4, 0.6));
        // Has to come before the mesh reads, which empty the set.
        QVERIFY(!quad->dirtyCells().isEmpty());
        const QVector<QVector2D> partial = quad->meshVertices();
        const QVector<QVector2D> partialUv = quad->meshTexCoords();

        // Receives the final grid as a whole, so its mesh owes nothing to an earlier partial
        // update.
        QScopedPointer<Quad> fresh(warpedQuad(3, 2, bezier));
        fresh->setWarpingPositions(QPolygonF(quad->warpingPositions()));
        fresh->setWarpingUvs(QPolygonF(quad->warpingUvs()));
        QCOMPARE(partial, fresh->meshVertices());
        QCOMPARE(partialUv, fresh->meshTexCoords());
    }
}

void TestWarping::draggedVertexWidensCornersUnderSamePerspective()
{
    Quad quad(QStringLiteral("q"));
    quad.setPositions(QPolygonF({QPointF(0, 0), QPointF(10, 1), QPointF(12, 8), QPointF(-1, 9)}));
    quad.setWarpingEnabled(true);
    quad.setWarpingSize(QSize(1, 1));
    const QPolygonF before = quad.positions();
    QVERIFY(quad.hasValidTransform());
    QVERIFY(!quad.isTransformDirty());
    // A copy from before the drag, used to work out where the widened corners must land.
    const QDoubleMatrix4x4 m = quad.perspectiveTransform();

    // Takes the top right vertex from (1, -1) to (2, 0). The bounds grow to x = 2 but keep y =
    // -1..1, as the other vertices still reach both. The two right corners then move to the new
    // bounds mapped through the old matrix, and the left ones stay.
    quad.setWarpingPosition(1, 0, QPointF(2, 0));
    const QPolygonF after = quad.positions();
    QCOMPARE(quad.meshRect(), QRectF(QPointF(-1, -1), QPointF(2, 1)));
    QVERIFY(quad.perspectiveTransform() == m);
    QVERIFY(near(after.at(0), before.at(0), 1e-12));
    QVERIFY(near(after.at(3), before.at(3), 1e-12));
    QVERIFY(near(after.at(1), m.map(QPointF(2, -1)), 1e-12));
    QVERIFY(near(after.at(2), m.map(QPointF(2, 1)), 1e-12));
    // Guards against a pass in which nothing moved: at least one coordinate must differ by more
    // than 0.5.
    QVERIFY(!near(after.at(1), before.at(1), 0.5));
}

void TestWarping::spherize()
{
    Quad quad(QStringLiteral("q"));
    quad.setUvs(QPolygonF({QPointF(0, 0), QPointF(2, 0), QPointF(2, 3), QPointF(0, 3)}));
    // Needs no preparation: it switches on warping and bezier itself and sets a 1 x 1 grid.
    quad.spherizeMesh();
    QVERIFY(quad.isWarpingEnabled());
    QVERIFY(quad.isBezierEnabled());
    QCOMPARE(quad.warpingSize(), QSize(1, 1));
    QCOMPARE(quad.warpingPositions(), spherePoints());
    QCOMPARE(quad.warpingUvs(), QVector<QPointF>({QPointF(0, 0), QPointF(2, 0), QPointF(0, 3), QPointF(2, 3)}));

    const QVector<QVector2D> &vertices = quad.meshVertices();
    QCOMPARE(vertices.size(), 17 * 17);
    // Vertex 8 of 17 is at u = 0.5 on the top edge. The x values cancel, and y is -(2/8 * 0.7071 +
    // 6/8 * 1.0960) = -0.9988.
    const QVector2D topMiddle = vertices.at(8);
    QVERIFY(std::abs(topMiddle.x()) < 1e-6f);
    QVERIFY(std::abs(topMiddle.y() - float(-(0.25 * kA2 + 0.75 * kE))) < 1e-6f);
    QVERIFY(std::abs(topMiddle.y() + 0.99878833f) < 1e-6f);
    QVERIFY(std::abs(vertices.first().x() + float(kA)) < 1e-6f);

    // From a warped bilinear grid of another size the result is the same.
    Quad other(QStringLiteral("o"));
    other.setWarpingEnabled(true);
    other.setWarpingSize(QSize(3, 2));
    // Pulls a vertex far outside the square, so anything left of the old shape would show.
    other.setWarpingPosition(1, 1, QPointF(5, 5));
    other.spherizeMesh();
    QCOMPARE(other.warpingSize(), QSize(1, 1));
    QCOMPARE(other.warpingPositions(), spherePoints());
}

void TestWarping::alignTangents_data()
{
    QTest::addColumn<QPointF>("v");
    QTest::addColumn<QPointF>("t1");
    QTest::addColumn<QPointF>("t2");
    QTest::addColumn<QPointF>("o1");
    QTest::addColumn<QPointF>("o2");

    // Rounded to float precision; the comparison tolerance of 1e-6 covers the difference from the
    // double value.
    const double r2 = double(float(std::sqrt(2.0f)));
    QTest::newRow("bent pair turns along t2 -> t1") << QPointF(0, 0) << QPointF(1, 1) << QPointF(1, -1)
                                                    << QPointF(0, r2) << QPointF(0, -r2);
    // The results are offsets from v, not points. The direction t1 - t2 = (-4, 3) has length 5,
    // giving (-0.8, 0.6). The tangents are 3 and 4 long, so the offsets are 3 * (-0.8, 0.6) and -4
    // * (-0.8, 0.6).
    QTest::newRow("lengths kept") << QPointF(2, 2) << QPointF(2, 5) << QPointF(6, 2) << QPointF(-2.4, 1.8)
                                  << QPointF(3.2, -2.4);
    QTest::newRow("already opposite") << QPointF(1, 1) << QPointF(0, 1) << QPointF(3, 1) << QPointF(-1, 0)
                                      << QPointF(2, 0);
    // With t1 equal to t2 there is no line to turn onto, and both offsets come out as zero.
    QTest::newRow("coincident tangents give no direction") << QPointF(0, 0) << QPointF(1, 2) << QPointF(1, 2)
                                                           << QPointF(0, 0) << QPointF(0, 0);
}

void TestWarping::alignTangents()
{
    QFETCH(QPointF, v);
    QFETCH(QPointF, t1);
    QFETCH(QPointF, t2);
    QFETCH(QPointF, o1);
    QFETCH(QPointF, o2);

    // Start values that no row expects, so an output left unwritten fails the test.
    QPointF r1(9, 9);
    QPointF r2(9, 9);
    alignBezierTangents(v, t1, t2, r1, r2);
    QVERIFY2(near(r1, o1, 1e-6), qPrintable(describe(r1)));
    QVERIFY2(near(r2, o2, 1e-6), qPrintable(describe(r2)));
}

void TestWarping::outOfRangeIndexesAreIgnored_data()
{
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("r");
    // The grid is 2 x 1 cells, so valid vertices are columns 0 to 2 and rows 0 to 1.
    QTest::newRow("column past the grid") << 3 << 0;
    QTest::newRow("row past the grid") << 0 << 2;
    QTest::newRow("negative column") << -1 << 1;
    QTest::newRow("negative row") << 1 << -1;
    QTest::newRow("far away") << 1000000 << 1000000;
}

void TestWarping::outOfRangeIndexesAreIgnored()
{
    QFETCH(int, c);
    QFETCH(int, r);

    QScopedPointer<Quad> quad(warpedQuad(2, 1, true));
    quad->updateMesh();
    const QVector<QPointF> uvs = quad->warpingUvs();
    const QVector<QPointF> positions = quad->warpingPositions();

    quad->setWarpingUv(c, r, QPointF(42, 42));
    quad->setBezierHorizontalLink(c, r, false);
    quad->setBezierVerticalLink(c, r, false);
    // Turns the vertex index into a control point index that is also out of range. Column 3 gives
    // 12 where the last is 6, row 2 gives 9 where the last is 3, and negative values stay
    // negative.
    quad->setWarpingPosition(3 * c + (c > 0 ? 3 : 0), 3 * r + (r > 0 ? 3 : 0), QPointF(42, 42));

    QCOMPARE(quad->warpingUvs(), uvs);
    QCOMPARE(quad->warpingPositions(), positions);
    QCOMPARE(quad->bezierHorizontalLinks(), QVector<bool>(6, true));
    QCOMPARE(quad->bezierVerticalLinks(), QVector<bool>(6, true));
    // An ignored write must not schedule a rebuild either.
    QVERIFY(quad->dirtyCells().isEmpty());
    QVERIFY(!quad->isMeshPositionsDirty());
    // Reading a link outside the grid gives false although all the stored links are true, so link
    // reads do not clamp.
    QCOMPARE(quad->bezierHorizontalLink(c, r), false);
    QCOMPARE(quad->bezierVerticalLink(c, r), false);

    // In range, the same calls land.
    quad->setWarpingUv(2, 1, QPointF(5, 6));
    quad->setBezierVerticalLink(2, 1, false);
    QCOMPARE(quad->warpingUv(2, 1), QPointF(5, 6));
    QCOMPARE(quad->bezierVerticalLink(2, 1), false);
    // Vertex (2, 1) is the bottom right one and touches the last cell only.
    QCOMPARE(quad->dirtyCells(), CellSet({Cell(1, 0)}));
}

void TestWarping::readingClampsIndexes()
{
    QScopedPointer<Quad> quad(warpedQuad(2, 1));
    QCOMPARE(quad->warpingPosition(-5, -5), QPointF(-1, -1));
    QCOMPARE(quad->warpingPosition(99, 99), QPointF(1, 1));
    // Unlike writes, reads move each index to the nearest valid one on its own: (1, 99) becomes
    // (1, 1), the middle of the bottom row.
    QCOMPARE(quad->warpingPosition(1, 99), QPointF(0, 1));
    QCOMPARE(quad->warpingUv(99, -1), QPointF(1, 0));
    quad->setBezierEnabled(true);
    // With bezier on, the limit is the control grid, so column 99 becomes 6 and not 2.
    QCOMPARE(quad->warpingPosition(99, 0), QPointF(1, -1));

    // No grid yet: nothing to read, nothing read past.
    Quad empty(QStringLiteral("e"));
    QCOMPARE(empty.warpingPosition(0, 0), QPointF());
    QCOMPARE(empty.warpingUv(3, 3), QPointF());
    QCOMPARE(empty.bezierHorizontalLink(0, 0), false);
}

void TestWarping::linkLists()
{
    QScopedPointer<Quad> quad(warpedQuad(2, 1, true));
    QVector<bool> links({true, false, true, false, true, false});
    quad->setBezierHorizontalLinks(links);
    QCOMPARE(quad->bezierHorizontalLinks(), links);
    // The lists hold three vertices per row: (1, 0) is entry 1 and (0, 1) is entry 3, both false
    // above.
    QCOMPARE(quad->bezierHorizontalLink(1, 0), false);
    QCOMPARE(quad->bezierHorizontalLink(0, 1), false);
    // A list of the wrong length, the empty one included, is not applied in part; all six links
    // end up on.
    quad->setBezierVerticalLinks(QVector<bool>({false, false}));
    QCOMPARE(quad->bezierVerticalLinks(), QVector<bool>(6, true));
    quad->setBezierVerticalLinks(QVector<bool>());
    QCOMPARE(quad->bezierVerticalLinks(), QVector<bool>(6, true));
}

void TestWarping::wholeGridSettersRefuseWrongCounts()
{
    QScopedPointer<Quad> quad(warpedQuad(1, 1));
    // Starts with a clean mesh, so the flag check further down can show that the refused calls
    // marked nothing.
    quad->updateMesh();
    const QVector<QPointF> positions = quad->warpingPositions();
    quad->setWarpingPositions(QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(1, 1)}));
    quad->setWarpingUvs(QPolygonF(16));
    QCOMPARE(quad->warpingPositions(), positions);
    QCOMPARE(quad->warpingUvs().size(), 4);
    QVERIFY(!quad->isMeshPositionsDirty());

    const QPolygonF moved({QPointF(-2, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)});
    quad->setWarpingPositions(moved);
    QCOMPARE(quad->warpingPositions(), QVector<QPointF>(moved));
    QVERIFY(quad->isMeshPositionsDirty());
    // Replacing all positions marks the UVs too, unlike moving a single point.
    QVERIFY(quad->isMeshUvsDirty());
}

void TestWarping::warpingOffAndOnRebuildsSameMesh()
{
    QScopedPointer<Quad> quad(warpedQuad(2, 2, true));
    // An interior point off its regular place, so a grid reset to regular would give a different
    // mesh later.
    quad->setWarpingPosition(4, 4, QPointF(0.5, 0.7));
    const QVector<QVector2D> vertices = quad->meshVertices();
    const QVector<QVector2D> texCoords = quad->meshTexCoords();
    const QVector<QPointF> grid = quad->warpingPositions();

    // Only the drawn mesh goes, leaving an invalid size and empty lists. The control grid stays,
    // which is what lets the same mesh return.
    quad->setWarpingEnabled(false);
    QCOMPARE(quad->meshSize(), QSize(-1, -1));
    QVERIFY(quad->meshVertices().isEmpty());
    QVERIFY(quad->meshIndices().isEmpty());
    QVERIFY(quad->isMeshBuffersDirty());
    QVERIFY(quad->isSoftEdgeDirty());
    QCOMPARE(quad->meshRect(), QRectF(-1, -1, 2, 2));
    QCOMPARE(quad->warpingPositions(), grid);

    quad->setWarpingEnabled(true);
    QVERIFY(quad->isMeshPositionsDirty());
    QCOMPARE(quad->meshVertices(), vertices);
    QCOMPARE(quad->meshTexCoords(), texCoords);
    // Two grid cells of 16 drawn cells each give 32 per side, with four indices per drawn cell.
    QCOMPARE(quad->meshIndices().size(), 4 * 32 * 32);
}

void TestWarping::mapThroughMesh()
{
    QScopedPointer<Quad> quad(warpedQuad(1, 1));
    // Points inside drawn cells, off their shared edges.
    QPolygonF mapped = quad->mapUvToMesh(QPointF(0.3, 0.7));
    QCOMPARE(mapped.size(), 1);
    // UV 0..1 maps to -1..1: 2 * 0.3 - 1 = -0.4 and 2 * 0.7 - 1 = 0.4.
    QVERIFY(near(mapped.at(0), QPointF(-0.4, 0.4), 1e-9));
    // A point outside the mesh gives an empty polygon rather than the nearest point; the same
    // holds in the other direction.
    QVERIFY(quad->mapUvToMesh(QPointF(1.5, 0.5)).isEmpty());
    QVERIFY(quad->mapMeshToUv(QPointF(-3, 0)).isEmpty());
    mapped = quad->mapMeshToUv(QPointF(0.45, -0.55));
    QCOMPARE(mapped.size(), 1);
    QVERIFY(near(mapped.at(0), QPointF(0.725, 0.225), 1e-9));

    // Fold the mesh: the middle column moves past the right one, so that a
    // point there lies in a cell of each half.
    QScopedPointer<Quad> folded(warpedQuad(2, 1));
    // One drawn cell per grid cell, so each half is a single rectangle and the expected values can
    // be worked out exactly.
    folded->setSubdivisionLevel(1);
    folded->markMeshDirty();
    folded->setWarpingPosition(1, 0, QPointF(2, -1));
    folded->setWarpingPosition(1, 1, QPointF(2, 1));
    const QPolygonF uvs = folded->mapMeshToUv(QPointF(1.5, 0));
    QCOMPARE(uvs.size(), 2);
    // The left half now spans x = -1..2, so 1.5 lies 2.5 / 3 of the way across UV 0..0.5. The
    // right half runs back from 2 to 1, so 1.5 is its middle, u = 0.75. The left cell's result
    // comes first.
    QVERIFY(near(uvs.at(0), QPointF(0.5 * 2.5 / 3.0, 0.5), 1e-12));
    QVERIFY(near(uvs.at(1), QPointF(0.75, 0.5), 1e-12));
}

void TestWarping::subdivisionBelowOneCountsAsOne()
{
    QScopedPointer<Quad> quad(warpedQuad(2, 3));
    quad->setSubdivisionLevel(0);
    quad->markMeshDirty();
    // Level 0 draws one mesh cell per grid cell, as level 1 does: 3 * 4 = 12 vertices and 6 * 4 =
    // 24 indices.
    QCOMPARE(quad->meshSize(), QSize(2, 3));
    QCOMPARE(quad->meshVertices().size(), 12);
    QCOMPARE(quad->meshIndices().size(), 24);
    quad->setSubdivisionLevel(-4);
    quad->markMeshDirty();
    QCOMPARE(quad->meshSize(), QSize(2, 3));
}

KORVALITE_TEST_MAIN(TestWarping)
#include "tst_warping.moc"
