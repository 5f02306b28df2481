/*
 * Checks the two delegates that carry points between a quad's input region (UV) and its mesh
 * space, which runs from -1 to 1 on both axes. SurfaceProjectionDelegate maps the input region
 * straight onto that square, while MeshProjectionDelegate goes through the warped grid as it is
 * drawn. The caller sizes the output polygon, and its size limits how many points are written; its
 * old contents matter too where the mesh folds and a point has two answers. The last test sees the
 * same mapping at work through a quad's mask.
 */
#include "surfaces/projectiondelegates.h"
#include "surfaces/quad.h"
#include "tests/support/testmain.h"

#include <cmath>

namespace {

// Compares per axis, and a NaN coordinate never counts as near.
bool near(const QPointF &a, const QPointF &b, double tolerance)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

QPolygonF points(std::initializer_list<QPointF> list)
{
    return QPolygonF(QVector<QPointF>(list));
}

// A warped quad over the default input with a 1 x 1 bilinear grid whose
// top-right vertex is pulled out to (2, -1).
Quad *bentQuad()
{
    // The caller owns the quad. The grid size is set before the vertex is moved, since the
    // position refers to a column and row of that grid.
    Quad *quad = new Quad(QStringLiteral("bent"));
    quad->setWarpingEnabled(true);
    quad->setWarpingSize(QSize(1, 1));
    quad->setWarpingPosition(1, 0, QPointF(2, -1));
    return quad;
}

// Two grid cells folded over each other: the middle column is pulled past the
// right one, so mesh points with 1 < x < 2 lie in both cells.
Quad *foldedQuad()
{
    Quad *quad = new Quad(QStringLiteral("folded"));
    quad->setWarpingEnabled(true);
    quad->setWarpingSize(QSize(2, 1));
    // At level 1 the expected values follow from the grid vertices alone; marking the mesh dirty
    // keeps one built for another level from being used.
    quad->setSubdivisionLevel(1);
    quad->markMeshDirty();
    // The middle column goes from x = 0 to x = 2. The left cell then spans -1 to 2, and the right
    // cell runs backwards from 2 to 1.
    quad->setWarpingPosition(1, 0, QPointF(2, -1));
    quad->setWarpingPosition(1, 1, QPointF(2, 1));
    return quad;
}

} // namespace

class TestDelegates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void surfaceDelegate_data();
    void surfaceDelegate();
    void meshDelegate_data();
    void meshDelegate();
    void meshDelegateOutsideTheMesh();
    void meshDelegateChoosesNearestCandidate_data();
    void meshDelegateChoosesNearestCandidate();
    void outputShorterThanInput_data();
    void outputShorterThanInput();
    void outputLongerThanInput();
    void boundaryPoints();
    void maskFollowsTheMesh();
};

void TestDelegates::surfaceDelegate_data()
{
    QTest::addColumn<QPolygonF>("uvs");
    QTest::addColumn<bool>("toOutput");
    QTest::addColumn<QPointF>("in");
    QTest::addColumn<QPointF>("expected");

    const QPolygonF unit = Surface::defaultUvs();
    QTest::newRow("input centre to mesh centre") << unit << true << QPointF(0.5, 0.5) << QPointF(0, 0);
    QTest::newRow("input corner to mesh corner") << unit << true << QPointF(1, 0) << QPointF(1, -1);
    QTest::newRow("mesh corner to input corner") << unit << false << QPointF(1, 1) << QPointF(1, 1);
    // Mesh space is twice the unit square, shifted by one: u = (-0.5 + 1) / 2 = 0.25 and v = (0.5
    // + 1) / 2 = 0.75.
    QTest::newRow("mesh point to input") << unit << false << QPointF(-0.5, 0.5) << QPointF(0.25, 0.75);
    // An input region from (2, 2) to (4, 6): its centre (3, 4) maps to the mesh centre, and its
    // top right corner (4, 2) belongs to (1, -1).
    const QPolygonF shifted = points({QPointF(2, 2), QPointF(4, 2), QPointF(4, 6), QPointF(2, 6)});
    QTest::newRow("other input region") << shifted << true << QPointF(3, 4) << QPointF(0, 0);
    QTest::newRow("other input region back") << shifted << false << QPointF(1, -1) << QPointF(4, 2);
}

void TestDelegates::surfaceDelegate()
{
    QFETCH(QPolygonF, uvs);
    QFETCH(bool, toOutput);
    QFETCH(QPointF, in);
    QFETCH(QPointF, expected);

    // The corners do not matter: the mask's positions live in mesh space.
    Quad quad;
    quad.setPositions(points({QPointF(0, 0), QPointF(10, 1), QPointF(12, 8), QPointF(-1, 9)}));
    quad.setUvs(uvs);
    SurfaceProjectionDelegate delegate(&quad);
    // The output has to be sized beforehand; an empty polygon would receive nothing.
    QPolygonF out(1);
    const bool mapped = toOutput ? delegate.mapToOutput(points({in}), &out) : delegate.mapToInput(points({in}), &out);
    QVERIFY(mapped);
    QCOMPARE(out.size(), 1);
    QVERIFY2(near(out.at(0), expected, 1e-12), qPrintable(QStringLiteral("%1, %2").arg(out.at(0).x()).arg(out.at(0).y())));
    // This mapping keeps lines straight, so an edge needs no points between its ends.
    QVERIFY(delegate.boundaryPolygon(QPointF(0, 0), QPointF(16, 0)).isEmpty());
    // A null output polygon is refused with false.
    QVERIFY(!delegate.mapToOutput(points({in}), nullptr));
}

void TestDelegates::meshDelegate_data()
{
    QTest::addColumn<bool>("toOutput");
    QTest::addColumn<QPointF>("in");
    QTest::addColumn<QPointF>("expected");

    // Drawn-mesh vertex (8, 4) of the bent cell: u = 0.5, v = 0.25 on the
    // bilinear surface, (0.75 (0.5, -1) + 0.25 (0, 1)).
    QTest::newRow("uv on a drawn vertex") << true << QPointF(0.5, 0.25) << QPointF(0.375, -0.5);
    QTest::newRow("mesh vertex back to uv") << false << QPointF(0.375, -0.5) << QPointF(0.5, 0.25);
    // The top edge at u = 0.75 is x = -1 + 0.75 * 3 = 1.25 and the bottom edge x = 0.5; halfway
    // down that makes 0.875.
    QTest::newRow("uv near the moved corner") << true << QPointF(0.75, 0.5) << QPointF(0.875, 0);
    // Top x is -0.25 and bottom x is -0.5; weighted 0.25 and 0.75 they give -0.4375.
    QTest::newRow("uv near the unmoved corner") << true << QPointF(0.25, 0.75) << QPointF(-0.4375, 0.5);
    QTest::newRow("mesh point inside a drawn cell") << false << QPointF(0.875, 0) << QPointF(0.75, 0.5);
}

void TestDelegates::meshDelegate()
{
    QFETCH(bool, toOutput);
    QFETCH(QPointF, in);
    QFETCH(QPointF, expected);

    // Declared before the delegate, which was given a plain pointer to the quad, so the quad is
    // destroyed after it.
    QScopedPointer<Quad> quad(bentQuad());
    MeshProjectionDelegate delegate(quad.data());
    QPolygonF out(1);
    QVERIFY(toOutput ? delegate.mapToOutput(points({in}), &out) : delegate.mapToInput(points({in}), &out));
    QVERIFY2(near(out.at(0), expected, 1e-6), qPrintable(QStringLiteral("%1, %2").arg(out.at(0).x()).arg(out.at(0).y())));
}

void TestDelegates::meshDelegateOutsideTheMesh()
{
    QScopedPointer<Quad> quad(bentQuad());
    MeshProjectionDelegate delegate(quad.data());
    // The filler (7, 7) shows that the entry is really overwritten with (0, 0) for a point
    // outside, and not just left alone.
    QPolygonF out = points({QPointF(7, 7), QPointF(7, 7)});
    // A point outside does not fail the call, and the points after it are still mapped: (0.5, 0.5)
    // lands at about (0.25, 0).
    QVERIFY(delegate.mapToOutput(points({QPointF(1.5, 0.5), QPointF(0.5, 0.5)}), &out));
    QCOMPARE(out.at(0), QPointF(0, 0));
    QVERIFY(out.at(1) != QPointF(0, 0));

    out = points({QPointF(7, 7)});
    QVERIFY(delegate.mapToInput(points({QPointF(-5, 0)}), &out));
    QCOMPARE(out.at(0), QPointF(0, 0));

    // Without a grid there is no mesh: everything is outside.
    Quad flat;
    MeshProjectionDelegate flatDelegate(&flat);
    out = points({QPointF(7, 7)});
    QVERIFY(flatDelegate.mapToOutput(points({QPointF(0.5, 0.5)}), &out));
    QCOMPARE(out.at(0), QPointF(0, 0));
}

void TestDelegates::meshDelegateChoosesNearestCandidate_data()
{
    QTest::addColumn<QPointF>("previous");
    QTest::addColumn<QPointF>("expected");

    // Mesh point (1.5, 0) lies 2.5/3 into the left cell (input u 0 to 0.5)
    // and half-way through the folded right cell (u 0.5 to 1).
    QTest::newRow("near the left cell's answer") << QPointF(0.4, 0.5) << QPointF(0.5 * 2.5 / 3, 0.5);
    // The left cell answers u = 0.5 * 2.5 / 3, about 0.417, and the right cell 0.5 + 0.5 * 0.5 =
    // 0.75; from 0.8 the second is nearer.
    QTest::newRow("near the right cell's answer") << QPointF(0.8, 0.5) << QPointF(0.75, 0.5);
    QTest::newRow("far away: nearer to the right") << QPointF(10, 0) << QPointF(0.75, 0.5);
}

void TestDelegates::meshDelegateChoosesNearestCandidate()
{
    QFETCH(QPointF, previous);
    QFETCH(QPointF, expected);

    QScopedPointer<Quad> quad(foldedQuad());
    // Makes sure that the fold really yields two candidates; with one, the choice below would
    // prove nothing.
    QCOMPARE(quad->mapMeshToUv(QPointF(1.5, 0)).size(), 2);
    MeshProjectionDelegate delegate(quad.data());
    // The output polygon is input as well: its old point is the one that the candidates are
    // measured against.
    QPolygonF out = points({previous});
    QVERIFY(delegate.mapToInput(points({QPointF(1.5, 0)}), &out));
    QVERIFY(near(out.at(0), expected, 1e-12));
}

void TestDelegates::outputShorterThanInput_data()
{
    QTest::addColumn<bool>("mesh");
    QTest::addColumn<bool>("toOutput");
    QTest::newRow("surface, to output") << false << true;
    QTest::newRow("surface, to input") << false << false;
    QTest::newRow("mesh, to output") << true << true;
    QTest::newRow("mesh, to input") << true << false;
}

void TestDelegates::outputShorterThanInput()
{
    QFETCH(bool, mesh);
    QFETCH(bool, toOutput);

    QScopedPointer<Quad> quad(bentQuad());
    QScopedPointer<K4::PolygonProtocol> delegate;
    if (mesh)
        delegate.reset(new MeshProjectionDelegate(quad.data()));
    else
        delegate.reset(new SurfaceProjectionDelegate(quad.data()));

    const QPolygonF in = points({QPointF(0, 0), QPointF(0.5, 0.5), QPointF(1, 1)});
    // One slot for three points: only the first is mapped, and the polygon must not grow.
    QPolygonF out = points({QPointF(9, 9)});
    QVERIFY(toOutput ? delegate->mapToOutput(in, &out) : delegate->mapToInput(in, &out));
    QCOMPARE(out.size(), 1);
    // The reference run has room for all points. The bent quad has no fold, so the different old
    // contents do not change the first answer.
    QPolygonF full(3);
    QVERIFY(toOutput ? delegate->mapToOutput(in, &full) : delegate->mapToInput(in, &full));
    QVERIFY(near(out.at(0), full.at(0), 1e-12));

    // Nothing to fill is not an error; the call still returns true.
    QPolygonF empty;
    QVERIFY(toOutput ? delegate->mapToOutput(in, &empty) : delegate->mapToInput(in, &empty));
    QVERIFY(empty.isEmpty());
}

void TestDelegates::outputLongerThanInput()
{
    QScopedPointer<Quad> quad(bentQuad());
    SurfaceProjectionDelegate surface(quad.data());
    MeshProjectionDelegate mesh(quad.data());
    // The casts give both pointers the one common type that the braced list needs.
    for (K4::PolygonProtocol *delegate : {static_cast<K4::PolygonProtocol *>(&surface),
             static_cast<K4::PolygonProtocol *>(&mesh)}) {
        // One input point for three slots: the first is overwritten, and the other two must keep
        // their old values.
        QPolygonF out = points({QPointF(9, 9), QPointF(8, 8), QPointF(7, 7)});
        QVERIFY(delegate->mapToOutput(points({QPointF(0.3, 0.6)}), &out));
        QCOMPARE(out.size(), 3);
        QVERIFY(!near(out.at(0), QPointF(9, 9), 1.0));
        QCOMPARE(out.at(1), QPointF(8, 8));
        QCOMPARE(out.at(2), QPointF(7, 7));
    }
}

void TestDelegates::boundaryPoints()
{
    Quad quad;
    MeshProjectionDelegate delegate(&quad);
    QPolygonF expected;
    for (int k = 1; k <= 15; ++k)
        expected << QPointF(k, 0);
    QCOMPARE(delegate.boundaryPolygon(QPointF(0, 0), QPointF(16, 0)), expected);

    const QPolygonF diagonal = delegate.boundaryPolygon(QPointF(1, 1), QPointF(-1, 3));
    QCOMPARE(diagonal.size(), 15);
    // One sixteenth of the way from (1, 1) to (-1, 3) is a step of (-0.125, 0.125); the last point
    // is the same step short of the end.
    QCOMPARE(diagonal.first(), QPointF(0.875, 1.125));
    QCOMPARE(diagonal.last(), QPointF(-0.875, 2.875));
}

void TestDelegates::maskFollowsTheMesh()
{
    QScopedPointer<Quad> quad(bentQuad());
    quad->setMaskEnabled(true);
    quad->setMaskAttachedTo(Quad::InsideTheMesh);
    // The same points as in the mesh delegate's table, so the mask must reach the positions
    // already known from there.
    const QPolygonF uvs = points({QPointF(0.5, 0.25), QPointF(0.75, 0.5), QPointF(0.25, 0.75)});
    quad->setMaskUvs(uvs);
    const QPolygonF positions = quad->maskPositions();
    QCOMPARE(positions.size(), 3);
    QVERIFY(near(positions.at(0), QPointF(0.375, -0.5), 1e-6));
    QVERIFY(near(positions.at(1), QPointF(0.875, 0), 1e-6));
    QVERIFY(near(positions.at(2), QPointF(-0.4375, 0.5), 1e-6));
    // Each edge of the outline carries 15 points that bend with the warp.
    QCOMPARE(quad->maskOutputOutline().size(), 48);
    // Three corners plus 15 points on each of the three edges make 48, the same on both sides, so
    // the two outlines pair up point by point.
    QCOMPARE(quad->maskInputOutline().size(), 48);

    // Positions set on the output side find their UV points through the mesh.
    quad->setMaskPositions(points({QPointF(0.375, -0.5), QPointF(-0.4375, 0.5), QPointF(0.875, 0)}));
    // The positions were given in another order than before, and the UV points must follow that
    // order.
    QVERIFY(near(quad->maskUvs().at(0), QPointF(0.5, 0.25), 1e-6));
    QVERIFY(near(quad->maskUvs().at(1), QPointF(0.25, 0.75), 1e-6));
    QVERIFY(near(quad->maskUvs().at(2), QPointF(0.75, 0.5), 1e-6));

    // Changing the input region carries the mask's UV points along; its
    // positions stay on the same part of the mesh.
    const QPolygonF before = quad->maskPositions();
    // Moves the input region by (3, 1), so the first mask point goes from (0.5, 0.25) to (3.5,
    // 1.25) and keeps its place within the region.
    quad->setUvs(Surface::defaultUvs().translated(3, 1));
    QVERIFY(near(quad->maskUvs().at(0), QPointF(3.5, 1.25), 1e-9));
    for (int i = 0; i < 3; ++i)
        QVERIFY(near(quad->maskPositions().at(i), before.at(i), 1e-6));
}

// The moc output comes last because it needs the full definition of the Q_OBJECT class above.
KORVALITE_TEST_MAIN(TestDelegates)
#include "tst_delegates.moc"
