/*
 * Checks Circle, a surface whose outline is the circle through the corners of its square, stored
 * as 180 points of x, y floats in step with 180 texture points. The corners helper builds the
 * positions and the input polygon (the UVs), and vertexAt and texCoordAt pick one point out of the
 * flat lists. The tests cover the outline itself, how positions and UVs move the edge points and
 * the texture, what happens with degenerate or damaged corners, and saving, loading and cloning.
 */
#include "surfaces/circle.h"
#include "tests/support/testmain.h"

#include <cmath>

namespace {

// Distance from the centre to a corner of the square from -1 to 1, and so the radius of the circle
// around it.
const double kSqrt2 = 1.4142135623730951;

// Compares each axis by itself; a NaN coordinate fails the comparison and counts as not near.
bool near(const QPointF &a, const QPointF &b, double tolerance)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// The order used here is top left, top right, bottom right, bottom left with y growing downwards;
// swapping two of them changes the shape, as the bow tie below shows.
QPolygonF corners(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3)
{
    return QPolygonF(QVector<QPointF>{QPointF(x0, y0), QPointF(x1, y1), QPointF(x2, y2), QPointF(x3, y3)});
}

// Point k sits at 2k and 2k + 1 of the flat list, so k runs from 0 to 179.
QPointF vertexAt(const Circle &circle, int k)
{
    return QPointF(circle.circleVertices().at(2 * k), circle.circleVertices().at(2 * k + 1));
}

QPointF texCoordAt(const Circle &circle, int k)
{
    return QPointF(circle.circleTexCoords().at(2 * k), circle.circleTexCoords().at(2 * k + 1));
}

} // namespace

class TestCircle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outline_data();
    void outline();
    void outlineIsTheCircumscribedCircle();
    void setUvsMovesOnlyTheTexture();
    void edgePoints_data();
    void edgePoints();
    void degenerateCornersFallBackToMidpoints();
    void persistence();
    void loadingTurnsWarpingOff();
    void badCornersRefused();
    void clone();
    void fewInputPoints();
};

void TestCircle::outline_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<QPointF>("vertex");
    QTest::addColumn<QPointF>("texCoord");

    QTest::newRow("0 degrees") << 0 << QPointF(1.4142135, 0) << QPointF(1, 0.5);
    // Points are two degrees apart, so 90 degrees is k = 45. As y grows downwards this is the
    // bottom, and the texture circle of radius 0.5 around (0.5, 0.5) gives (0.5, 1).
    QTest::newRow("90 degrees: the bottom") << 45 << QPointF(0, 1.4142135) << QPointF(0.5, 1);
    QTest::newRow("180 degrees") << 90 << QPointF(-1.4142135, 0) << QPointF(0, 0.5);
    QTest::newRow("270 degrees: the top") << 135 << QPointF(0, -1.4142135) << QPointF(0.5, 0);
    QTest::newRow("44 degrees") << 22 << QPointF(std::cos(44 * M_PI / 180) * kSqrt2,
                                                                       std::sin(44 * M_PI / 180) * kSqrt2)
                                               << QPointF(std::cos(44 * M_PI / 180) * 0.5 + 0.5,
                                                      std::sin(44 * M_PI / 180) * 0.5 + 0.5);
}

void TestCircle::outline()
{
    QFETCH(int, k);
    QFETCH(QPointF, vertex);
    QFETCH(QPointF, texCoord);

    Circle circle(QStringLiteral("Circle 1"));
    QCOMPARE(circle.name(), QStringLiteral("Circle 1"));
    QCOMPARE(circle.typeName(), QStringLiteral("circle"));
    // 180 points with two floats each.
    QCOMPARE(circle.circleVertices().size(), 360);
    QCOMPARE(circle.circleTexCoords().size(), 360);
    QVERIFY(!circle.isWarpingEnabled());
    QVERIFY(!circle.isBezierEnabled());
    QVERIFY(near(vertexAt(circle, k), vertex, 1e-6));
    QVERIFY(near(texCoordAt(circle, k), texCoord, 1e-6));
}

void TestCircle::outlineIsTheCircumscribedCircle()
{
    Circle circle;
    // The vertices are floats, so the expected value goes through float as well; the double
    // constant differs by more than QCOMPARE's tolerance.
    QCOMPARE(vertexAt(circle, 0), QPointF(double(float(kSqrt2)), 0));
    QCOMPARE(texCoordAt(circle, 0), QPointF(1, 0.5));
    for (int k = 0; k < 180; ++k) {
        // The angle check at the end of the loop needs both sides in the range -pi to pi: for k =
        // 135 remainder turns 270 degrees into -90, which is what atan2 returns.
        const QPointF v = vertexAt(circle, k);
        QVERIFY(std::abs(std::hypot(v.x(), v.y()) - kSqrt2) < 1e-6);
        const QPointF t = texCoordAt(circle, k) - QPointF(0.5, 0.5);
        QVERIFY(std::abs(std::hypot(t.x(), t.y()) - 0.5) < 1e-6);
        // Angles grow by two degrees from the +x axis towards +y.
        QVERIFY(std::abs(std::atan2(v.y(), v.x()) - std::remainder(2 * k * M_PI / 180, 2 * M_PI)) < 1e-6);
    }
}

void TestCircle::setUvsMovesOnlyTheTexture()
{
    Circle circle;
    const QVector<float> vertices = circle.circleVertices();
    const QVector<float> texCoords = circle.circleTexCoords();
    // An input square of twice the size doubles each texture coordinate, so the centre (0.5, 0.5)
    // moves to (1, 1).
    circle.setUvs(corners(0, 0, 2, 0, 2, 2, 0, 2));
    QCOMPARE(circle.circleVertices(), vertices);
    for (int i = 0; i < texCoords.size(); ++i)
        QVERIFY(std::abs(circle.circleTexCoords().at(i) - 2 * texCoords.at(i)) < 1e-6f);
    QCOMPARE(circle.positionUv(), QPointF(1, 1));

    // A perspective input region: the point at 0 degrees is the image of
    // (1, 0.5) of the unit square.
    const QPolygonF uvs = corners(0, 0, 4, 1, 3, 3, 1, 2);
    circle.setUvs(uvs);
    QTransform t;
    QVERIFY(QTransform::quadToQuad(Surface::defaultUvs(), uvs, t));
    // A plain average of the two right-hand corners would give (3.5, 2), while the perspective map
    // gives (3.3, 2.4), so an affine shortcut fails here.
    QVERIFY(near(texCoordAt(circle, 0), t.map(QPointF(1, 0.5)), 1e-5));
}

void TestCircle::edgePoints_data()
{
    QTest::addColumn<QPolygonF>("positions");
    QTest::addColumn<QPointF>("right");
    QTest::addColumn<QPointF>("bottom");
    QTest::addColumn<QPointF>("left");

    // The half side is 10 and the circle passes through the corners, so the edge points lie 10 *
    // sqrt(2) from the centre, outside the square.
    QTest::newRow("square of side 20") << corners(-10, -10, 10, -10, 10, 10, -10, 10) << QPointF(10 * kSqrt2, 0)
                                       << QPointF(0, 10 * kSqrt2) << QPointF(-10 * kSqrt2, 0);
    // The centre is (2, 1) and the half sides 2 and 1, so the circle becomes an ellipse with half
    // axes 2 * sqrt(2) and sqrt(2).
    QTest::newRow("moved rectangle") << corners(0, 0, 4, 0, 4, 2, 0, 2) << QPointF(2 + 2 * kSqrt2, 1)
                                     << QPointF(2, 1 + kSqrt2) << QPointF(2 - 2 * kSqrt2, 1);
}

void TestCircle::edgePoints()
{
    QFETCH(QPolygonF, positions);
    QFETCH(QPointF, right);
    QFETCH(QPointF, bottom);
    QFETCH(QPointF, left);

    Circle circle;
    circle.setPositions(positions);
    // A 2 x 4 input region, unlike the output corners, so mixing up the two sides would show.
    circle.setUvs(corners(0, 0, 2, 0, 2, 4, 0, 4));
    QVERIFY(near(circle.rightEdgePoint(false), right, 1e-9));
    QVERIFY(near(circle.bottomEdgePoint(false), bottom, 1e-9));
    QVERIFY(near(circle.leftEdgePoint(), left, 1e-9));
    // The input side keeps the midpoints of the input polygon.
    QCOMPARE(circle.rightEdgePoint(true), QPointF(2, 2));
    // Midpoint of the lower corners (2, 4) and (0, 4); the argument true selects the input side.
    QCOMPARE(circle.bottomEdgePoint(true), QPointF(1, 4));
}

void TestCircle::degenerateCornersFallBackToMidpoints()
{
    Circle circle;
    circle.setPositions(corners(0, 0, 4, 0, 0, 4, 4, 4)); // a bow tie
    QVERIFY(!circle.hasValidTransform());
    // Midpoint of corners (4, 0) and (0, 4). The left edge, from (4, 4) to (0, 0), crosses it
    // there and so has the same midpoint.
    QCOMPARE(circle.rightEdgePoint(false), QPointF(2, 2));
    QCOMPARE(circle.bottomEdgePoint(false), QPointF(2, 4));
    QCOMPARE(circle.leftEdgePoint(), QPointF(2, 2));
    // The input side still has its default unit square, so the broken output corners leave it
    // alone.
    QCOMPARE(circle.rightEdgePoint(true), QPointF(1, 0.5));

    // With all corners in one point there is no transform either, and each midpoint is that point.
    circle.setPositions(corners(3, 3, 3, 3, 3, 3, 3, 3));
    QVERIFY(!circle.hasValidTransform());
    QCOMPARE(circle.rightEdgePoint(false), QPointF(3, 3));
}

void TestCircle::persistence()
{
    Circle circle(QStringLiteral("Circle 2"));
    circle.setPositions(corners(-10, -10, 10, -10, 10, 10, -10, 10));
    circle.setUvs(corners(0, 0, 2, 0, 2, 2, 0, 2));
    circle.setPerspective(false);
    circle.setSoftEdgeActive(true);
    circle.setSoftEdge(Quad::TopSide, SoftEdgePartSettings(0.25f, 1.0f));
    const QVariantMap map = circle.toVariantMap();
    QCOMPARE(map.value(QStringLiteral("type")).toString(), QStringLiteral("circle"));
    // A circle adds no keys of its own to those of a quad; only the value of "type" tells them
    // apart.
    QCOMPARE(map.keys(), Quad().toVariantMap().keys());

    Circle loaded;
    QVERIFY(loaded.fromVariantMap(map));
    QCOMPARE(loaded.name(), QStringLiteral("Circle 2"));
    QVERIFY(!loaded.isPerspective());
    QVERIFY(loaded.isSoftEdgeActive());
    QCOMPARE(loaded.softEdge(Quad::TopSide), SoftEdgePartSettings(0.25f, 1.0f));
    QCOMPARE(loaded.uvs(), circle.uvs());
    QCOMPARE(loaded.circleTexCoords(), circle.circleTexCoords());
    const QPolygonF positions = loaded.positions();
    for (int i = 0; i < 4; ++i)
        QVERIFY(near(positions.at(i), circle.positions().at(i), 1e-12));
    // Shows that the corner transform was worked out again after loading, not just the stored
    // corners copied.
    QVERIFY(near(loaded.rightEdgePoint(false), QPointF(10 * kSqrt2, 0), 1e-9));
}

void TestCircle::loadingTurnsWarpingOff()
{
    Quad warped;
    warped.setWarpingEnabled(true);
    warped.setWarpingSize(QSize(2, 2));
    warped.setBezierEnabled(true);
    QVariantMap map = warped.toVariantMap();
    // Relabels a quad's map as a circle, which yields a circle map with warping and Bezier
    // switched on.
    map.insert(QStringLiteral("type"), QStringLiteral("circle"));

    Circle circle;
    QVERIFY(circle.fromVariantMap(map));
    QVERIFY(!circle.isWarpingEnabled());
    QVERIFY(!circle.isBezierEnabled());

    // A damaged grid does not matter to a circle.
    map.insert(QStringLiteral("warping_positions"), QByteArray("junk"));
    Circle other;
    QVERIFY(other.fromVariantMap(map));
    QVERIFY(!other.isWarpingEnabled());
    QVERIFY(!other.isBezierEnabled());
}

void TestCircle::badCornersRefused()
{
    QVariantMap map = Circle().toVariantMap();
    map.insert(QStringLiteral("positions"),
        polygonToByteArray(QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)})));
    Circle circle;
    const QPolygonF before = circle.positions();
    // Three corners do not make a quad: loading returns false and leaves the old positions in
    // place.
    QVERIFY(!circle.fromVariantMap(map));
    QCOMPARE(circle.positions(), before);
    // A missing entry is refused just like a short one; no default is put in its place.
    map.remove(QStringLiteral("positions"));
    QVERIFY(!circle.fromVariantMap(map));
}

void TestCircle::clone()
{
    Circle circle;
    circle.setUvs(corners(0, 0, 3, 0, 3, 1, 0, 1));
    circle.setPositions(corners(1, 1, 2, 1, 2, 2, 1, 2));
    // clone returns a raw pointer that the caller owns. The cast below then fails if the copy is
    // some other kind of surface.
    QScopedPointer<Surface> copy(circle.clone());
    Circle *clone = dynamic_cast<Circle *>(copy.data());
    QVERIFY(clone);
    QCOMPARE(clone->typeName(), QStringLiteral("circle"));
    QCOMPARE(clone->circleVertices(), circle.circleVertices());
    QCOMPARE(clone->circleTexCoords(), circle.circleTexCoords());
    QCOMPARE(clone->positions(), circle.positions());
    QVERIFY(near(clone->rightEdgePoint(false), circle.rightEdgePoint(false), 1e-12));
}

void TestCircle::fewInputPoints()
{
    // Two input points (a damaged map): nothing is read past them.
    Circle circle;
    const QPolygonF twoPoints(QVector<QPointF>{QPointF(0, 0), QPointF(2, 0)});
    circle.setUvs(twoPoints);
    // The result is the one obtained when missing corners count as (0, 0): the midpoint of (2, 0)
    // and (0, 0) is (1, 0), and the bottom edge has both corners missing.
    QCOMPARE(circle.rightEdgePoint(true), QPointF(1, 0));
    QCOMPARE(circle.bottomEdgePoint(true), QPointF(0, 0));
    QCOMPARE(circle.circleTexCoords().size(), 360);
    // Two points give no usable transform, and a division by zero there would show up as NaN or
    // infinity.
    for (float value : circle.circleTexCoords())
        QVERIFY(std::isfinite(value));
}

// The moc output is included below the class because the Q_OBJECT class is defined in this source
// file.
KORVALITE_TEST_MAIN(TestCircle)
#include "tst_circle.moc"
