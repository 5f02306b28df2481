/*
 * Checks the free geometry and colour functions of the core library with Qt Test, from scene
 * coordinates and 2D distances through hulls, ray hits and integer ratios to Euler angles. Most
 * checks come in pairs: a slot ending in _data fills a table, and the slot with the same name
 * minus that suffix runs once per row and fetches the columns by name. Column names and types must
 * therefore agree in both slots, or the fetch fails at run time. Expected values are written by
 * hand, so a row also documents how edge cases behave. Rows share no changing state; a constant
 * marker point reveals whether an out-parameter was written.
 */
#include "core/geometry.h"

#include "core/qdoublematrix4x4.h"
#include "tests/support/testmain.h"

#include <QtCore/QLineF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QPolygonF>
#include <QtGui/QQuaternion>
#include <QtGui/QVector3D>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <limits>


namespace {

// Compares each coordinate with an absolute, inclusive tolerance. A NaN coordinate makes the
// comparison false, so a NaN result fails the check instead of slipping through.
bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-12)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// The default tolerance is wider than for QPointF because QVector3D stores single-precision
// floats, which carry only about seven decimal digits.
bool near(const QVector3D &a, const QVector3D &b, float tolerance = 1e-5f)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance
           && std::abs(a.z() - b.z()) <= tolerance;
}

// Seventeen significant digits identify a double uniquely, so a failure message still shows a
// difference as small as the 1e-12 tolerance.
QString text(const QPointF &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
}

QString text(const QVector3D &v)
{
    return QStringLiteral("(%1, %2, %3)").arg(v.x()).arg(v.y()).arg(v.z());
}

// Builds the vector explicitly from the list, so that a list of one point becomes a polygon with
// one vertex.
QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// A marker for "the out-parameter was not written".
const QPointF untouched(-12345.0, 6789.0);

} // namespace

// Several slots have the same name as the function they check, such as gcd or nearestPoint. Inside
// the class the member hides the free function, so those calls need the leading "::"; without it
// the compiler would find the slot, which takes no arguments.
class Testgeometry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sceneAndNormalized_data();
    void sceneAndNormalized();
    void vectors();
    void distanceToSegmentAndLine_data();
    void distanceToSegmentAndLine();
    void signedDistanceToLine_data();
    void signedDistanceToLine();
    void projectionParameter_data();
    void projectionParameter();
    void signedDistanceToPolygon_data();
    void signedDistanceToPolygon();
    void nearestPoint_data();
    void nearestPoint();
    void convexHullOfFewPointsIsUnchanged_data();
    void convexHullOfFewPointsIsUnchanged();
    void convexHullOfSquare_data();
    void convexHullOfSquare();
    void intersectRayCircle_data();
    void intersectRayCircle();
    void intersectRaySphere_data();
    void intersectRaySphere();
    void closestPointsOfLines_data();
    void closestPointsOfLines();
    void gcd_data();
    void gcd();
    void reducedRatio_data();
    void reducedRatio();
    void fitSizeToRatio_data();
    void fitSizeToRatio();
    void stepToMultiple_data();
    void stepToMultiple();
    void roundToMultiple_data();
    void roundToMultiple();
    void eulerAnglesOfIdentity();
    void eulerAnglesGimbalCase_data();
    void eulerAnglesGimbalCase();
    void eulerAnglesRoundTrip_data();
    void eulerAnglesRoundTrip();
    void colours_data();
    void colours();
};

void Testgeometry::sceneAndNormalized_data()
{
    QTest::addColumn<bool>("unitRange");
    QTest::addColumn<QPointF>("scene");
    QTest::addColumn<QPointF>("normalized");

    // A 1200 x 600 scene.
    QTest::newRow("unit: top left") << true << QPointF(0, 0) << QPointF(-0.5, 1);
    // With the unit range the scene height maps to 1 and y is flipped, while x uses the same scale
    // and is centred on 0.5: (600 - 300) / 600 = 0.5 and 1 - 300 / 600 = 0.5. A scene twice as
    // wide as high thus spans x from -0.5 to 1.5.
    QTest::newRow("unit: centre") << true << QPointF(600, 300) << QPointF(0.5, 0.5);
    QTest::newRow("unit: bottom right") << true << QPointF(1200, 600) << QPointF(1.5, 0);
    // Points outside the scene are not clamped: (-300 - 300) / 600 = -1 and 1 - 900 / 600 = -0.5.
    QTest::newRow("unit: off the stage") << true << QPointF(-300, 900) << QPointF(-1, -0.5);
    // Without the unit range the origin is the scene centre and half the height is one unit: (0 -
    // 600) / 300 = -2 and 1 - 0 / 300 = 1.
    QTest::newRow("doubled: top left") << false << QPointF(0, 0) << QPointF(-2, 1);
    QTest::newRow("doubled: centre") << false << QPointF(600, 300) << QPointF(0, 0);
    QTest::newRow("doubled: bottom right") << false << QPointF(1200, 600) << QPointF(2, -1);
    QTest::newRow("doubled: off the stage") << false << QPointF(-300, 900) << QPointF(-3, -2);
}

void Testgeometry::sceneAndNormalized()
{
    QFETCH(bool, unitRange);
    QFETCH(QPointF, scene);
    QFETCH(QPointF, normalized);

    // Must be the scene size the expected values were worked out for.
    const QSizeF size(1200, 600);
    const QPointF toNormalized = scenePointToNormalized(scene, size, unitRange);
    QVERIFY2(near(toNormalized, normalized), qPrintable(text(toNormalized)));
    // The inverse starts from the expected value, not from the result above, so an error in one
    // direction cannot cancel out in the other.
    const QPointF toScene = normalizedToScenePoint(normalized, size, unitRange);
    QVERIFY2(near(toScene, scene), qPrintable(text(toScene)));

    // An awkward point and size survive the round trip.
    const QSizeF odd(1023.7, 611.3);
    const QPointF p(123.456, -78.9);
    const QPointF back = normalizedToScenePoint(scenePointToNormalized(p, odd, unitRange), odd, unitRange);
    QVERIFY2(near(back, p, 1e-9), qPrintable(text(back)));
}

void Testgeometry::vectors()
{
    QCOMPARE(vectorLength(QPointF(3, -4)), 5.0);
    QCOMPARE(vectorLengthSquared(QPointF(3, -4)), 25.0);
    QVERIFY(near(normalizedVector(QPointF(-3, 4)), QPointF(-0.6, 0.8)));
    // A zero vector (an anchor on its pivot) stays zero instead of NaN.
    QCOMPARE(normalizedVector(QPointF(0, 0)), QPointF(0, 0));
    // Negative zero compares equal to zero, so this checks that no NaN appears but says nothing
    // about the sign of the result.
    QCOMPARE(normalizedVector(QPointF(-0.0, 0.0)), QPointF(0, 0));
    QCOMPARE(pointDistance(QPointF(1, 1), QPointF(4, -3)), 5.0);
}

// Each row holds two answers for the same input: distance and closest point on the bounded
// segment, then distance and foot on the endless line through it. They differ only where the foot
// lies beyond an end.
void Testgeometry::distanceToSegmentAndLine_data()
{
    QTest::addColumn<QLineF>("segment");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<double>("segmentDistance");
    QTest::addColumn<QPointF>("closest");
    QTest::addColumn<double>("lineDistance");
    QTest::addColumn<QPointF>("foot");

    const QLineF x(0, 0, 10, 0);
    QTest::newRow("beside the segment") << x << QPointF(5, 3) << 3.0 << QPointF(5, 0) << 3.0 << QPointF(5, 0);
    // The foot (-3, 0) lies before the segment, so the segment answer moves to (0, 0) at distance
    // sqrt(9 + 16) = 5, while the line answer stays at 4.
    QTest::newRow("before p1: clamped") << x << QPointF(-3, 4) << 5.0 << QPointF(0, 0) << 4.0 << QPointF(-3, 0);
    QTest::newRow("past p2: clamped") << x << QPointF(13, -4) << 5.0 << QPointF(10, 0) << 4.0 << QPointF(13, 0);
    // The projection parameter is (4 * 4 + 0 * 4) / 32 = 0.5, which gives the foot (2, 2) and a
    // distance of sqrt(4 + 4).
    QTest::newRow("slanted") << QLineF(0, 0, 4, 4) << QPointF(4, 0) << std::sqrt(8.0) << QPointF(2, 2)
                             << std::sqrt(8.0) << QPointF(2, 2);
    // Along the direction of a tiny segment: as a line the distance would be 0.
    QTest::newRow("5e-8 segment counts as its first point")
        << QLineF(1, 1, 1 + 5e-8, 1) << QPointF(2, 1) << 1.0 << QPointF(1, 1) << 1.0 << QPointF(1, 1);
    // Together with the row before, this brackets the length below which a segment collapses to a
    // point. Here the segment ends at 1 + 1.5e-7, which is closest to (2, 1), and the line passes
    // through the point itself, so its distance is 0.
    QTest::newRow("1.5e-7 segment is a segment")
        << QLineF(1, 1, 1 + 1.5e-7, 1) << QPointF(2, 1) << 1.0 - 1.5e-7 << QPointF(1 + 1.5e-7, 1) << 0.0
        << QPointF(2, 1);
}

void Testgeometry::distanceToSegmentAndLine()
{
    QFETCH(QLineF, segment);
    QFETCH(QPointF, point);
    QFETCH(double, segmentDistance);
    QFETCH(QPointF, closest);
    QFETCH(double, lineDistance);
    QFETCH(QPointF, foot);

    // Starting from the marker shows that the function really wrote the point, since no row
    // expects that value.
    QPointF outClosest = untouched;
    const double d = distanceToSegment(point, segment, &outClosest);
    QVERIFY2(std::abs(d - segmentDistance) < 1e-12, qPrintable(QString::number(d, 'g', 17)));
    QVERIFY2(near(outClosest, closest), qPrintable(text(outClosest)));
    // The out-parameter is optional, and leaving it out must not change the distance.
    QCOMPARE(distanceToSegment(point, segment), d);

    QPointF outFoot = untouched;
    const double l = distanceToLine(point, segment, &outFoot);
    // The bounds are looser than for the segment because the foot may be extrapolated far beyond
    // it: in the 1.5e-7 row it lies more than six million segment lengths away.
    QVERIFY2(std::abs(l - lineDistance) < 1e-9, qPrintable(QString::number(l, 'g', 17)));
    QVERIFY2(near(outFoot, foot, 1e-9), qPrintable(text(outFoot)));
    // The signed variant must agree in magnitude, also for the 5e-8 segment, where both measure to
    // its first point and give 1.
    QCOMPARE(std::abs(::signedDistanceToLine(point, segment)), l);
}

void Testgeometry::signedDistanceToLine_data()
{
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<double>("expected");

    const QLineF x(0, 0, 10, 0);
    // The sign is that of the cross product of the line direction with the vector to the point:
    // (10 * 3 - 0 * 5) / 10 = 3. On screen, where y grows downwards, the same point appears on the
    // right.
    QTest::newRow("left of p1 -> p2 (y up): positive") << x << QPointF(5, 3) << 3.0;
    QTest::newRow("right: negative") << x << QPointF(5, -3) << -3.0;
    QTest::newRow("beyond p2, left: unclamped") << x << QPointF(20, 2) << 2.0;
    QTest::newRow("reversed line flips the sign") << QLineF(10, 0, 0, 0) << QPointF(5, 3) << -3.0;
    QTest::newRow("on the line: negative zero") << x << QPointF(5, 0) << -0.0;
}

void Testgeometry::signedDistanceToLine()
{
    QFETCH(QLineF, line);
    QFETCH(QPointF, point);
    QFETCH(double, expected);

    const double d = ::signedDistanceToLine(point, line);
    QCOMPARE(d, expected);
    // QCOMPARE treats 0.0 and -0.0 as equal, so the sign bit is compared separately. This pins
    // down the negative zero expected for a point on the line.
    QCOMPARE(std::signbit(d), std::signbit(expected));
}

void Testgeometry::projectionParameter_data()
{
    QTest::addColumn<QLineF>("segment");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<double>("expected");

    const QLineF x(2, 0, 12, 0);
    QTest::newRow("at p1") << x << QPointF(2, 5) << 0.0;
    QTest::newRow("at p2") << x << QPointF(12, -1) << 1.0;
    // The parameter is the dot product with the segment divided by its squared length: (7 - 2) *
    // 10 / 100 = 0.5. The offset of 3 across the segment has no influence.
    QTest::newRow("middle") << x << QPointF(7, 3) << 0.5;
    QTest::newRow("before p1: unclamped") << x << QPointF(-3, 0) << -0.5;
    QTest::newRow("past p2: unclamped") << x << QPointF(22, 0) << 2.0;
    // Without the special case for tiny segments the parameter would be 4 / 5e-8, or eighty
    // million.
    QTest::newRow("tiny segment: its first point") << QLineF(1, 1, 1, 1 + 5e-8) << QPointF(1, 5) << 0.0;
}

void Testgeometry::projectionParameter()
{
    QFETCH(QLineF, segment);
    QFETCH(QPointF, point);
    QFETCH(double, expected);

    // QCOMPARE on doubles uses a relative tolerance, which leaves no slack around 0, so rows
    // expecting 0 need an exact result.
    QCOMPARE(::projectionParameter(point, segment), expected);
}

void Testgeometry::signedDistanceToPolygon_data()
{
    QTest::addColumn<QPolygonF>("polygon");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QPointF>("closest");

    const QPolygonF square({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10)});
    // The edges are 2, 4, 6 and 8 away. The smallest distance counts, negated because the point is
    // inside, and the closest point is on the left edge.
    QTest::newRow("inside: negative") << square << QPointF(2, 6) << -2.0 << QPointF(0, 6);
    QTest::newRow("inside near the top") << square << QPointF(4, 9) << -1.0 << QPointF(4, 10);
    QTest::newRow("outside: positive") << square << QPointF(15, 5) << 5.0 << QPointF(10, 5);
    // The nearest point is the corner, not the extension of an edge: sqrt(3 * 3 + 4 * 4) = 5.
    QTest::newRow("outside a corner") << square << QPointF(13, 14) << 5.0 << QPointF(10, 10);
    // Equally far from all four edges: the first edge walked (vertex 0 and
    // its predecessor, the last vertex) wins.
    QTest::newRow("centre: first edge wins") << square << QPointF(5, 5) << -5.0 << QPointF(0, 5);
    // With no edges the function returns 0, which is also the value for a point on the outline. A
    // caller that must tell these apart has to check for an empty polygon first.
    QTest::newRow("empty: 0, closest untouched") << QPolygonF() << QPointF(3, 4) << 0.0 << untouched;
    QTest::newRow("one vertex: distance to it")
        << poly({QPointF(1, 1)}) << QPointF(4, 5) << 5.0 << QPointF(1, 1);
    // Two vertices enclose no area, so the result is a plain, positive distance to the segment.
    QTest::newRow("two vertices: a segment")
        << poly({QPointF(0, 0), QPointF(10, 0)}) << QPointF(5, 2) << 2.0 << QPointF(5, 0);
}

void Testgeometry::signedDistanceToPolygon()
{
    QFETCH(QPolygonF, polygon);
    QFETCH(QPointF, point);
    QFETCH(double, expected);
    QFETCH(QPointF, closest);

    // The empty row relies on this starting value, as its expected closest point is the marker. In
    // the other rows it reveals a missing write.
    QPointF out = untouched;
    QCOMPARE(::signedDistanceToPolygon(point, polygon, &out), expected);
    QVERIFY2(near(out, closest), qPrintable(text(out)));
    QCOMPARE(::signedDistanceToPolygon(point, polygon), expected);
}

void Testgeometry::nearestPoint_data()
{
    QTest::addColumn<QPolygonF>("points");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QPointF>("expected");

    // An empty list yields (0, 0), which a caller cannot tell from a real point at the origin.
    QTest::newRow("none: origin") << QPolygonF() << QPointF(5, 5) << QPointF(0, 0);
    QTest::newRow("one: that one") << poly({QPointF(7, 8)}) << QPointF(100, -100) << QPointF(7, 8);
    // The squared distance to (10, 10) is 4 + 9 = 13; the next best corner, (10, 0), has 4 + 49 =
    // 53.
    QTest::newRow("nearest of several")
        << poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10)}) << QPointF(8, 7)
        << QPointF(10, 10);
    QTest::newRow("equal distances: first wins")
        << poly({QPointF(5, 0), QPointF(-5, 0), QPointF(0, 5)}) << QPointF(0, 0) << QPointF(5, 0);
    // 1 + 2e-9 and 1 are the same in single precision: the first stays.
    QTest::newRow("compared in single precision")
        << poly({QPointF(1 + 1e-9, 0), QPointF(1, 0)}) << QPointF(0, 0) << QPointF(1 + 1e-9, 0);
}

void Testgeometry::nearestPoint()
{
    QFETCH(QPolygonF, points);
    QFETCH(QPointF, point);
    QFETCH(QPointF, expected);

    const QPointF found = ::nearestPoint(points, point);
    // Compared exactly, because the result is expected to be one of the given points, or the
    // origin, and not a calculated position.
    QVERIFY2(found.x() == expected.x() && found.y() == expected.y(), qPrintable(text(found)));
}

// Up to three points come back as they are, even if they are clockwise or one lies between the
// others. Callers therefore cannot count on counter-clockwise order or strict corners for such
// small inputs.
void Testgeometry::convexHullOfFewPointsIsUnchanged_data()
{
    QTest::addColumn<QPolygonF>("points");

    QTest::newRow("clockwise triangle") << poly({QPointF(0, 0), QPointF(0, 1), QPointF(1, 0)});
    QTest::newRow("collinear three") << poly({QPointF(0, 0), QPointF(2, 2), QPointF(1, 1)});
    QTest::newRow("two") << poly({QPointF(3, 0), QPointF(0, 0)});
    QTest::newRow("none") << QPolygonF();
}

void Testgeometry::convexHullOfFewPointsIsUnchanged()
{
    QFETCH(QPolygonF, points);
    QCOMPARE(convexHull(points), points);
}

void Testgeometry::convexHullOfSquare_data()
{
    QTest::addColumn<QPolygonF>("points");

    // The four corners come first, then two interior points, then one point on each edge. The rows
    // below reorder this same set, so the result must not depend on which point is seen first.
    const QVector<QPointF> base = {QPointF(0, 0),  QPointF(10, 0), QPointF(10, 10), QPointF(0, 10),
                                   QPointF(5, 5),  QPointF(3, 7),  QPointF(5, 0),   QPointF(10, 4),
                                   QPointF(2, 10), QPointF(0, 6)};
    QTest::newRow("corners first") << QPolygonF(base);
    QVector<QPointF> reversed = base;
    std::reverse(reversed.begin(), reversed.end());
    QTest::newRow("reversed") << QPolygonF(reversed);
    QVector<QPointF> rotated = base;
    // Moves the four corners to the end, so that the list starts with (5, 5).
    std::rotate(rotated.begin(), rotated.begin() + 4, rotated.end());
    QTest::newRow("interior points first") << QPolygonF(rotated);
    QVector<QPointF> swapped = base;
    // The two swaps reverse the corners among themselves: (0, 10), (10, 10), (10, 0), (0, 0).
    std::swap(swapped[0], swapped[3]);
    std::swap(swapped[1], swapped[2]);
    QTest::newRow("top corners first") << QPolygonF(swapped);
    // A 5 x 5 grid: columns of equal x, rows of collinear points.
    QVector<QPointF> grid;
    for (int i = 0; i < 25; ++i) {
        // 7 and 25 have no common factor, so j takes each value from 0 to 24 exactly once. For i =
        // 1, j is 7, which is column 2 and row 1 and gives the point (5, 2.5).
        const int j = (i * 7) % 25; // a fixed shuffle
        grid.append(QPointF(2.5 * (j % 5), 2.5 * (j / 5)));
    }
    QTest::newRow("grid") << QPolygonF(grid);
}

void Testgeometry::convexHullOfSquare()
{
    QFETCH(QPolygonF, points);

    const QPolygonF hull = convexHull(points);
    QString hullText;
    for (const QPointF &p : hull)
        hullText += text(p);

    // Exactly the four corners: no interior point, no point of an edge, no
    // repeated closing point.
    QCOMPARE(hull.size(), 4);
    // Four distinct corners found in a hull of size 4 leave no room for duplicates. The starting
    // corner is left open.
    for (const QPointF &corner : {QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10)})
        QVERIFY2(hull.contains(corner), qPrintable(hullText));
    // Counter-clockwise with y upwards: every turn is a left turn.
    for (int i = 0; i < hull.size(); ++i) {
        // The indices wrap around, so the turns at the closing edge are checked too: for i = 3 the
        // corners are 3, 0 and 1.
        const QPointF &a = hull.at(i);
        const QPointF &b = hull.at((i + 1) % hull.size());
        const QPointF &c = hull.at((i + 2) % hull.size());
        // The comparison is strict, so three points in a straight line, whose cross product is 0,
        // fail as well as a right turn.
        QVERIFY2(crossProduct2D(a, b, c) > 0.0f, qPrintable(hullText));
    }
}

void Testgeometry::intersectRayCircle_data()
{
    QTest::addColumn<QPointF>("origin");
    QTest::addColumn<QPointF>("direction");
    QTest::addColumn<QPointF>("expected");

    // Radius 2 about the origin.
    QTest::newRow("from the centre: exit point") << QPointF(0, 0) << QPointF(1, 0) << QPointF(2, 0);
    // Directions need not have unit length; the hit is the same point for (-3, 0) as for (-1, 0).
    QTest::newRow("from inside, backwards: exit point") << QPointF(1, 0) << QPointF(-3, 0) << QPointF(-2, 0);
    // At y = 1 the circle of radius 2 has x = sqrt(4 - 1).
    QTest::newRow("from inside, slanted: exit point") << QPointF(0, 1) << QPointF(1, 0) << QPointF(std::sqrt(3.0), 1);
    QTest::newRow("from outside: entry point") << QPointF(-5, 0) << QPointF(0.5, 0) << QPointF(-2, 0);
    // A miss is reported as (0, 0). With the circle centred there and a radius of 2, that cannot
    // be a real hit.
    QTest::newRow("pointing away: none") << QPointF(5, 0) << QPointF(1, 0) << QPointF(0, 0);
    QTest::newRow("passing by: none") << QPointF(-5, 3) << QPointF(1, 0) << QPointF(0, 0);
}

void Testgeometry::intersectRayCircle()
{
    QFETCH(QPointF, origin);
    QFETCH(QPointF, direction);
    QFETCH(QPointF, expected);

    const QPointF hit = ::intersectRayCircle(origin, direction, 2.0f);
    QVERIFY2(near(hit, expected, 1e-12), qPrintable(text(hit)));
}

void Testgeometry::intersectRaySphere_data()
{
    QTest::addColumn<QVector3D>("origin");
    QTest::addColumn<QVector3D>("direction");
    QTest::addColumn<bool>("hits");
    QTest::addColumn<QVector3D>("nearHit");
    QTest::addColumn<QVector3D>("farHit");

    // Rows without a hit expect this value back, meaning that both out-parameters are left alone
    // when the function returns false.
    const QVector3D marker(99, 99, 99);
    // Radius 2 about the origin.
    QTest::newRow("from outside: entry and exit")
        << QVector3D(-5, 0, 0) << QVector3D(1, 0, 0) << true << QVector3D(-2, 0, 0) << QVector3D(2, 0, 0);
    QTest::newRow("from outside, slanted")
        << QVector3D(1, -5, 0) << QVector3D(0, 3, 0) << true << QVector3D(1, -std::sqrt(3.0f), 0)
        << QVector3D(1, std::sqrt(3.0f), 0);
    // The entry point lies behind the origin of the ray, so the near result is set to the exit
    // point too. A caller cannot take the near point as the place where the ray enters.
    QTest::newRow("from inside: both the exit")
        << QVector3D(0, 0, 1) << QVector3D(0, 0, 2) << true << QVector3D(0, 0, 2) << QVector3D(0, 0, 2);
    // The endless line does meet this sphere, at parameters -3 and -7, but both are behind the
    // start of the ray.
    QTest::newRow("sphere behind: none") << QVector3D(5, 0, 0) << QVector3D(1, 0, 0) << false << marker << marker;
    QTest::newRow("passing by: none") << QVector3D(-5, 3, 0) << QVector3D(1, 0, 0) << false << marker << marker;
}

void Testgeometry::intersectRaySphere()
{
    QFETCH(QVector3D, origin);
    QFETCH(QVector3D, direction);
    QFETCH(bool, hits);
    QFETCH(QVector3D, nearHit);
    QFETCH(QVector3D, farHit);

    // Must start with the same values as the marker in the data slot, or the rows without a hit
    // fail.
    QVector3D outNear(99, 99, 99), outFar(99, 99, 99);
    QCOMPARE(::intersectRaySphere(origin, direction, &outNear, &outFar, 2.0f), hits);
    QVERIFY2(near(outNear, nearHit), qPrintable(text(outNear)));
    QVERIFY2(near(outFar, farHit), qPrintable(text(outFar)));
}

void Testgeometry::closestPointsOfLines_data()
{
    QTest::addColumn<QVector3D>("p0");
    QTest::addColumn<QVector3D>("u");
    QTest::addColumn<QVector3D>("q0");
    QTest::addColumn<QVector3D>("v");
    QTest::addColumn<float>("expected");

    // Each line is given by a point and a direction of any length. One runs along x at height 0,
    // the other along y at height 3, so they are 3 apart.
    QTest::newRow("skew") << QVector3D(5, 0, 0) << QVector3D(1, 0, 0) << QVector3D(0, -4, 3) << QVector3D(0, 2, 0)
                          << 3.0f;
    QTest::newRow("skew, slanted") << QVector3D(0, 0, 0) << QVector3D(1, 1, 0) << QVector3D(0, 0, 2)
                                   << QVector3D(1, -1, 0) << 2.0f;
    QTest::newRow("crossing") << QVector3D(0, 0, 0) << QVector3D(1, 0, 0) << QVector3D(3, -1, 0)
                              << QVector3D(0, 1, 0) << 0.0f;
    // Parallel lines have no unique pair of closest points, but their distance is still defined:
    // the offset (7, 2, 0) without its part along x has length 2.
    QTest::newRow("parallel") << QVector3D(0, 0, 0) << QVector3D(1, 0, 0) << QVector3D(7, 2, 0)
                              << QVector3D(-3, 0, 0) << 2.0f;
    // The previous row has the longer direction second and this one has it first, so parallel
    // lines are covered with either direction as the longer one.
    QTest::newRow("parallel, longer first direction")
        << QVector3D(0, 0, 0) << QVector3D(4, 0, 0) << QVector3D(-7, 0, 5) << QVector3D(1, 0, 0) << 5.0f;
}

void Testgeometry::closestPointsOfLines()
{
    QFETCH(QVector3D, p0);
    QFETCH(QVector3D, u);
    QFETCH(QVector3D, q0);
    QFETCH(QVector3D, v);
    QFETCH(float, expected);

    // What comes back is the distance between the lines, not the points.
    const float d = ::closestPointsOfLines(p0, u, q0, v);
    QVERIFY2(std::abs(d - expected) < 1e-5f, qPrintable(QString::number(d)));
}

void Testgeometry::gcd_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("expected");

    QTest::newRow("12, 18") << 12 << 18 << 6;
    QTest::newRow("18, 12") << 18 << 12 << 6;
    QTest::newRow("coprime") << 1067 << 600 << 1;
    // If one argument is 0 the other is returned, and only two zeros give 0. Anyone dividing by
    // the result has to handle that last case.
    QTest::newRow("5, 0") << 5 << 0 << 5;
    QTest::newRow("0, 7") << 0 << 7 << 7;
    QTest::newRow("0, 0") << 0 << 0 << 0;
    // The sign follows the truncating remainder.
    QTest::newRow("-12, 18") << -12 << 18 << 6;
    // The pairs run (12, -18), (-18, 12), (12, -6), (-6, 0), leaving -6. With the minus on the
    // first argument the last step is (6, 0) instead, so the result depends on the order of the
    // arguments.
    QTest::newRow("12, -18") << 12 << -18 << -6;
}

void Testgeometry::gcd()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, expected);

    QCOMPARE(::gcd(a, b), expected);
}

void Testgeometry::reducedRatio_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("numerator");
    QTest::addColumn<double>("denominator");

    // Both values are scaled by 600 and rounded to integers before reducing: 900 : 600 has the
    // common divisor 300, which leaves 3 : 2.
    QTest::newRow("1.5 : 1") << 1.5 << 1.0 << 3.0 << 2.0;
    QTest::newRow("4 : 3") << 4.0 << 3.0 << 4.0 << 3.0;
    // 16 / 9 * 600 is 1066.67 and rounds to 1067, which shares no factor with 600. The result is
    // therefore close to 16 : 9 but not equal to it, unlike a ratio passed as two whole numbers.
    QTest::newRow("16/9 : 1, rounded at 1/600") << 16.0 / 9.0 << 1.0 << 1067.0 << 600.0;
    QTest::newRow("1920 : 1080") << 1920.0 << 1080.0 << 16.0 << 9.0;
    // 1500 : 0 is divided by 1500, so the second number stays 0 and callers must not divide by it
    // unchecked.
    QTest::newRow("zero denominator") << 2.5 << 0.0 << 1.0 << 0.0;
    QTest::newRow("zero numerator") << 0.0 << 3.0 << 0.0 << 1.0;
    // No ratio at all: no division by a zero divisor.
    QTest::newRow("0 : 0") << 0.0 << 0.0 << 0.0 << 0.0;
    // Sizes from a file may be anything: NaN counts as 0, the rest is kept
    // inside the range of int (whose largest value is prime).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Being prime, the largest int shares no factor with 600, so the clamped rows come back
    // unreduced.
    const double big = double(std::numeric_limits<int>::max());
    QTest::newRow("NaN : 1") << nan << 1.0 << 0.0 << 1.0;
    QTest::newRow("1 : NaN") << 1.0 << nan << 1.0 << 0.0;
    QTest::newRow("1e300 : 1") << 1e300 << 1.0 << big << 600.0;
    QTest::newRow("-1e300 : 1") << -1e300 << 1.0 << -big << 600.0;
    QTest::newRow("infinity : 1") << std::numeric_limits<double>::infinity() << 1.0 << big << 600.0;
    // Unclamped, this divides the smallest int by -1.
    QTest::newRow("-1e300 : -1/400") << -1e300 << -1.5 / 600.0 << big << 1.0;
}

void Testgeometry::reducedRatio()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, numerator);
    QFETCH(double, denominator);

    const QPair<double, double> ratio = ::reducedRatio(a, b);
    QCOMPARE(ratio.first, numerator);
    QCOMPARE(ratio.second, denominator);
}

void Testgeometry::fitSizeToRatio_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<QSize>("expected");

    // The result is the ratio times the largest whole factor that fits both sides: 1920 / 4 = 480
    // and 1080 / 3 = 360, so 360 gives 1440 x 1080.
    QTest::newRow("1920 x 1080 at 4:3: height decides") << QSize(1920, 1080) << 4 << 3 << QSize(1440, 1080);
    // Integer division gives 100 / 16 = 6 and 100 / 9 = 11. The factor 6 yields 96 x 54, which
    // keeps the ratio exact at the price of a width below 100.
    QTest::newRow("100 x 100 at 16:9: width decides") << QSize(100, 100) << 16 << 9 << QSize(96, 54);
    // 10 / 16 is 0, but the factor does not drop below 1. The result is then larger than the given
    // size, so callers cannot assume that it fits.
    QTest::newRow("10 x 10 at 16:9: the ratio itself") << QSize(10, 10) << 16 << 9 << QSize(16, 9);
    QTest::newRow("exact fit") << QSize(1920, 1080) << 16 << 9 << QSize(1920, 1080);
    QTest::newRow("tall size at 1:1") << QSize(100, 10) << 1 << 1 << QSize(10, 10);
}

void Testgeometry::fitSizeToRatio()
{
    QFETCH(QSize, size);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(QSize, expected);

    QCOMPARE(::fitSizeToRatio(size, a, b), expected);
}

void Testgeometry::stepToMultiple_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("up");
    QTest::addColumn<double>("down");

    // A value already on a multiple moves a full step in either direction instead of staying where
    // it is.
    QTest::newRow("on a multiple") << 4.0 << 2.0 << 6.0 << 2.0;
    QTest::newRow("between, positive") << 5.0 << 2.0 << 6.0 << 4.0;
    // Up and down refer to the number line, not to the magnitude: from -5 the next multiple up is
    // -4.
    QTest::newRow("between, negative") << -5.0 << 2.0 << -4.0 << -6.0;
    QTest::newRow("on a negative multiple") << -4.0 << 2.0 << -2.0 << -6.0;
    QTest::newRow("zero") << 0.0 << 15.0 << 15.0 << -15.0;
    QTest::newRow("angle, 22.5 steps") << 30.0 << 22.5 << 45.0 << 22.5;
    QTest::newRow("fraction") << 0.3 << 0.25 << 0.5 << 0.25;
}

void Testgeometry::stepToMultiple()
{
    QFETCH(double, value);
    QFETCH(double, step);
    QFETCH(double, up);
    QFETCH(double, down);

    QVERIFY(std::abs(::stepToMultiple(true, value, step) - up) < 1e-12);
    QVERIFY(std::abs(::stepToMultiple(false, value, step) - down) < 1e-12);
}

void Testgeometry::roundToMultiple_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("expected");

    // 3 / 2 = 1.5 lies exactly between two multiples and goes to the one nearer zero. std::round
    // would go away from zero and give 4.
    QTest::newRow("3 by 2: half towards zero") << 3.0 << 2.0 << 2.0;
    QTest::newRow("-3 by 2: half towards zero") << -3.0 << 2.0 << -2.0;
    QTest::newRow("3.1 by 2: up") << 3.1 << 2.0 << 4.0;
    QTest::newRow("-3.1 by 2: down") << -3.1 << 2.0 << -4.0;
    QTest::newRow("2.9 by 2") << 2.9 << 2.0 << 2.0;
    QTest::newRow("on a multiple") << 4.0 << 2.0 << 4.0;
    QTest::newRow("angle half between snaps") << 33.75 << 22.5 << 22.5;
    // 34 / 22.5 is about 1.51, just past the half, so it rounds to 2 steps.
    QTest::newRow("angle past half") << 34.0 << 22.5 << 45.0;
    QTest::newRow("negative angle half") << -33.75 << 22.5 << -22.5;
}

void Testgeometry::roundToMultiple()
{
    QFETCH(double, value);
    QFETCH(double, step);
    QFETCH(double, expected);

    QVERIFY2(std::abs(::roundToMultiple(value, step) - expected) < 1e-12,
             qPrintable(QString::number(::roundToMultiple(value, step), 'g', 17)));
}

void Testgeometry::eulerAnglesOfIdentity()
{
    // A default-constructed QQuaternion is the identity rotation, not a zero quaternion.
    const QVector3D angles = matrixToEulerAngles(QQuaternion());
    QCOMPARE(angles, QVector3D(0, 0, 0));
    QVERIFY(angles.x() >= 0.0f && angles.y() >= 0.0f && angles.z() >= 0.0f);
}

// At 90 degrees about y the x and z rotations act about the same axis, so only their combination
// is determined. The function settles this by reporting x as 0 and putting the whole turn into z.
void Testgeometry::eulerAnglesGimbalCase_data()
{
    QTest::addColumn<QQuaternion>("rotation");
    QTest::addColumn<float>("z");

    QTest::newRow("90 about y") << QQuaternion::fromAxisAndAngle(0, 1, 0, 90) << 0.0f;
    QTest::newRow("90 about y, then 30 about z") << quaternionFromEulerAngles(QVector3D(0, 90, 30)) << 30.0f;
}

void Testgeometry::eulerAnglesGimbalCase()
{
    QFETCH(QQuaternion, rotation);
    QFETCH(float, z);

    const QVector3D angles = matrixToEulerAngles(rotation);
    QCOMPARE(angles.x(), 0.0f);
    // The sine is flat near 90 degrees: an error of 1e-7 in it shifts the angle by about 0.026
    // degrees. Hence this bound is far wider than the one for z.
    QVERIFY2(std::abs(angles.y() - 90.0f) < 0.05f, qPrintable(text(angles)));
    // z in [0, 360): a hair below 0 comes back a hair below 360.
    const float dz = std::min(std::abs(angles.z() - z), std::abs(angles.z() - 360.0f - z));
    QVERIFY2(dz < 1e-3f, qPrintable(text(angles)));
}

void Testgeometry::eulerAnglesRoundTrip_data()
{
    QTest::addColumn<QVector3D>("angles");
    QTest::addColumn<QVector3D>("expected");

    // In all rows y lies strictly between -90 and 90 before wrapping. Beyond that the same
    // rotation has another set of angles, as (0, 100, 0) equals (180, 80, 180), and the round trip
    // could not be compared component by component.
    QTest::newRow("small angles") << QVector3D(10, 20, 30) << QVector3D(10, 20, 30);
    QTest::newRow("large angles") << QVector3D(350, 45, 120) << QVector3D(350, 45, 120);
    QTest::newRow("negative angles wrap") << QVector3D(-30, 10, -170) << QVector3D(330, 10, 190);
    // Only y is wrapped, from -60 to 300; x and z keep their values.
    QTest::newRow("negative y wraps") << QVector3D(100, -60, 200) << QVector3D(100, 300, 200);
}

void Testgeometry::eulerAnglesRoundTrip()
{
    QFETCH(QVector3D, angles);
    QFETCH(QVector3D, expected);

    const QQuaternion q = quaternionFromEulerAngles(angles);
    const QVector3D back = matrixToEulerAngles(q);
    QVERIFY2(near(back, expected, 1e-3f), qPrintable(text(back)));

    // One convention, R = Rx * Ry * Rz, in all three helpers.
    const Eigen::Matrix3d expectedRotation =
        (Eigen::AngleAxisd(angles.x() * M_PI / 180.0, Eigen::Vector3d::UnitX())
         * Eigen::AngleAxisd(angles.y() * M_PI / 180.0, Eigen::Vector3d::UnitY())
         * Eigen::AngleAxisd(angles.z() * M_PI / 180.0, Eigen::Vector3d::UnitZ()))
            .toRotationMatrix();
    // Eigen supplies the reference for both matrices. In that product the rotation about z acts
    // first on a column vector, so swapping factors in any helper shows up here even if the round
    // trip above still succeeds.
    const QDoubleMatrix4x4 matrix = eulerAnglesToMatrix(angles);
    QDoubleMatrix4x4 fromQuaternion;
    fromQuaternion.rotateQuaternion(q);
    // Through const references only the const element access can be called, so reading cannot
    // alter the matrices.
    const QDoubleMatrix4x4 &m = matrix;
    const QDoubleMatrix4x4 &mq = fromQuaternion;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            QVERIFY(std::abs(m(r, c) - expectedRotation(r, c)) < 1e-12);
            // QQuaternion stores floats, so this path is accurate only to about 1e-7, while the
            // direct path works in double and is held to 1e-12.
            QVERIFY(std::abs(mq(r, c) - expectedRotation(r, c)) < 1e-6);
        }
    }
}

void Testgeometry::colours_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<QColor>("product");

    // Channels multiply as fractions of 255, alpha included: 200 * 128 / 255 = 100.39, 100 * 64 /
    // 255 = 25.1, 50 * 32 / 255 = 6.27 and 255 * 200 / 255 = 200.
    QTest::newRow("truncated products") << QColor(200, 100, 50, 255) << QColor(128, 64, 32, 200)
                                        << QColor(100, 25, 6, 200);
    QTest::newRow("white keeps the colour") << QColor(255, 255, 255, 255) << QColor(13, 200, 77, 9)
                                            << QColor(13, 200, 77, 9);
    QTest::newRow("black absorbs") << QColor(200, 100, 50, 100) << QColor(0, 0, 0, 0) << QColor(0, 0, 0, 0);
}

void Testgeometry::colours()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(QColor, product);

    // Comparing the packed 8-bit values ignores differences in how QColor holds a colour
    // internally.
    QCOMPARE(multiplyColors(a, b).rgba(), product.rgba());

    // Premultiplying scales the colour channels by alpha and keeps alpha.
    const QColor premultiplied = premultipliedColor(QColor(200, 100, 50, 128));
    QCOMPARE(premultiplied.red(), 100); // 200 * 128 / 255 = 100.39
    QCOMPARE(premultiplied.green(), 50);
    QCOMPARE(premultiplied.blue(), 25);
    QCOMPARE(premultiplied.alpha(), 128);
}

// The class with Q_OBJECT is defined in a source file, so the generated moc code has to be
// included here, after the full class definition it refers to.
KORVALITE_TEST_MAIN(Testgeometry)
#include "tst_geometry.moc"
