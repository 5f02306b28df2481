/*
 * Exercises the polygon surface from its setters through its outlines to the finished triangles,
 * along with its saved form and the protocol that ties positions to UV points. Points go in on two
 * sides, positions (output) and UV points (input); a geometry pass turns them into two outlines,
 * and tessellation turns those into typed runs of vertices. Two dirty flags tell which stage is
 * out of date, so many tests first settle the polygon and then watch which flag a change sets.
 * Helpers above the test class flatten the runs into plain triangles and provide protocols with
 * known mappings.
 */
#include "surfaces/polygon.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>

#include <array>
#include <cmath>

// GL primitive types as the tessellator reports them.
static const int Triangles = 0x0004;
static const int TriangleStrip = 0x0005;
static const int TriangleFan = 0x0006;

namespace {

// A polygon of the listed points (two points would otherwise read as a rectangle).
QPolygonF pts(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// One vertex as it lies in a run: four doubles, the place first and then its UV.
struct TessVertex {
    double x, y, u, v;
};
typedef std::array<TessVertex, 3> TessTriangle;

// The primitives flattened into single triangles, as GL would draw them.
QVector<TessTriangle> trianglesOf(const K4::Polygon &polygon, QString *problem)
{
    // QVERIFY only returns from the function it stands in, so this helper reports malformed data
    // through *problem instead. The triangles gathered up to that point are still returned, so
    // callers that use them check the text first.
    QVector<TessTriangle> result;
    const QVector<int> &types = polygon.primitiveTypes();
    const QVector<QVector<double>> &runs = polygon.primitiveVertices();
    if (types.size() != runs.size()) {
        *problem = QStringLiteral("%1 types for %2 vertex runs").arg(types.size()).arg(runs.size());
        return result;
    }
    for (int p = 0; p < types.size(); ++p) {
        const QVector<double> &run = runs.at(p);
        // A vertex takes four doubles, so any remainder means a broken run; the check also keeps
        // the reads of run[i + 3] below in range.
        if (run.size() % 4 != 0) {
            *problem = QStringLiteral("a run of %1 doubles").arg(run.size());
            return result;
        }
        QVector<TessVertex> v;
        for (int i = 0; i < run.size(); i += 4)
            v.append({run[i], run[i + 1], run[i + 2], run[i + 3]});
        if (types.at(p) == Triangles) {
            for (int i = 0; i + 2 < v.size(); i += 3)
                result.append({v[i], v[i + 1], v[i + 2]});
        } else if (types.at(p) == TriangleStrip) {
            // A strip adds a triangle with every vertex after the second: five vertices give (0,
            // 1, 2), (1, 2, 3) and (2, 3, 4). Every other triangle of a strip turns the opposite
            // way; that is left as it is, since triangleArea() and triangleContains() accept both
            // directions.
            for (int i = 0; i + 2 < v.size(); ++i)
                result.append({v[i], v[i + 1], v[i + 2]});
        } else if (types.at(p) == TriangleFan) {
            // All triangles of a fan share its first vertex: five vertices give (0, 1, 2), (0, 2,
            // 3) and (0, 3, 4).
            for (int i = 1; i + 1 < v.size(); ++i)
                result.append({v[0], v[i], v[i + 1]});
        } else {
            *problem = QStringLiteral("primitive type %1").arg(types.at(p));
            return result;
        }
    }
    return result;
}

// Half the cross product of two edges, without its sign. For (0, 0), (2, 0), (0, 3) this is |2 * 3
// - 0 * 0| / 2 = 3.
double triangleArea(const TessTriangle &t)
{
    return std::fabs((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y)) / 2.0;
}

// A point is inside when it lies on the same side of all three edges, whichever way the triangle
// turns. The comparisons are strict, so a point on an edge counts as outside, and a triangle
// flattened to a line contains nothing.
bool triangleContains(const TessTriangle &t, const QPointF &p)
{
    auto side = [&](const TessVertex &a, const TessVertex &b) {
        return (b.x - a.x) * (p.y() - a.y) - (b.y - a.y) * (p.x() - a.x);
    };
    const double d0 = side(t[0], t[1]);
    const double d1 = side(t[1], t[2]);
    const double d2 = side(t[2], t[0]);
    return (d0 > 0 && d1 > 0 && d2 > 0) || (d0 < 0 && d1 < 0 && d2 < 0);
}

// The UV mapping the tessellation tests give their polygons: affine, so that
// a vertex made where two edges cross must carry the mapping of its place.
QPointF uvOf(const QPointF &p)
{
    // The two scales differ in size and sign, so a swapped or flipped coordinate shows up in the
    // result: (2, 1) gives (1, -0.375).
    return QPointF(0.25 * p.x() + 0.5, -0.5 * p.y() + 0.125);
}

QPolygonF uvsOf(const QPolygonF &positions)
{
    QPolygonF uvs;
    for (const QPointF &p : positions)
        uvs.append(uvOf(p));
    return uvs;
}

// Spells out the saved format by hand, apart from polygonToByteArray(), so that the tests can hold
// the real output against it: a 32-bit count, then x and y of each point as 64-bit doubles, all
// big-endian.
QByteArray bytesOf(const QPolygonF &polygon)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    stream << quint32(polygon.size());
    for (const QPointF &p : polygon)
        stream << p.x() << p.y();
    return bytes;
}

// Maps by a fixed affine transform in both directions and bends every edge
// through its midpoint; counts its calls.
class ScalingProtocol : public K4::PolygonProtocol
{
public:
    // Doubles each point and adds (1, 1), so (0, 1) becomes (1, 3). The results are written by
    // index, so *out must arrive with the size of the input; a caller that passes another size is
    // counted in sizeMismatches.
    bool mapToOutput(const QPolygonF &in, QPolygonF *out) override
    {
        ++toOutputCalls;
        if (out->size() != in.size())
            ++sizeMismatches;
        for (int i = 0; i < in.size(); ++i)
            (*out)[i] = in.at(i) * 2.0 + QPointF(1, 1);
        return true;
    }
    // The exact inverse of mapToOutput(): (3, 1) becomes (1, 0). The same demand on the size of
    // *out applies.
    bool mapToInput(const QPolygonF &in, QPolygonF *out) override
    {
        ++toInputCalls;
        if (out->size() != in.size())
            ++sizeMismatches;
        for (int i = 0; i < in.size(); ++i)
            (*out)[i] = (in.at(i) - QPointF(1, 1)) / 2.0;
        return true;
    }
    // Returns only the point between the two ends, not the ends themselves; the polygon adds its
    // own corners around it.
    QPolygonF boundaryPolygon(const QPointF &from, const QPointF &to) override
    {
        return pts({(from + to) / 2.0});
    }

    int toOutputCalls = 0;
    int toInputCalls = 0;
    int sizeMismatches = 0;
};

// Maps nothing and bends only the first four edges it is asked about (those
// of the input outline): the outlines of the two sides then disagree in length.
class UnevenProtocol : public K4::PolygonProtocol
{
public:
    QPolygonF boundaryPolygon(const QPointF &from, const QPointF &to) override
    {
        // The count lives in the object and is never reset, so an instance serves for one geometry
        // pass only: calls one to four return a midpoint, later calls return nothing.
        if (calls++ >= 4)
            return QPolygonF();
        return pts({(from + to) / 2.0});
    }
    int calls = 0;
};

QPolygonF unitSquare()
{
    return pts({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)});
}

// Brings both stages up to date, which clears both dirty flags. Whatever flag is set afterwards
// then comes from the call under test, not from the flags a new polygon starts with.
void settle(K4::Polygon &polygon)
{
    polygon.updateGeometry();
    polygon.tessellate();
}

} // namespace


class TestPolygon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newPolygonDefaults()
    {
        // A new polygon is dirty although it has no points yet, so its first use always goes
        // through both stages.
        K4::Polygon polygon;
        QCOMPARE(polygon.typeName(), QStringLiteral("polygon"));
        QVERIFY(polygon.isEmpty());
        QVERIFY(polygon.polygonUvs().isEmpty());
        QVERIFY(!polygon.isInverted());
        QVERIFY(polygon.geometryDirty());
        QVERIFY(polygon.tessellationDirty());
        QCOMPARE(polygon.positionsCenter(), QPointF(0, 0));
        QCOMPARE(polygon.positionsRadius(), 0.0);
        QVERIFY(polygon.transform().isIdentity());
        QVERIFY(polygon.inverseTransform().isIdentity());
    }

    void savedKeysAndBytes()
    {
        K4::Polygon polygon;
        polygon.setName(QStringLiteral("Surface 1"));
        polygon.setVisualId(7);
        const QPolygonF positions({QPointF(1, 2), QPointF(-0.5, 3), QPointF(4, -1.25), QPointF(0.125, 0)});
        polygon.setPositionsLinked(positions);
        polygon.setUvsLinked(uvsOf(positions));
        polygon.setInverted(true);

        const QVariantMap map = polygon.toVariantMap();
        QCOMPARE(map.value(QStringLiteral("type")).toString(), QStringLiteral("polygon"));
        const QByteArray bytes = map.value(QStringLiteral("positions")).toByteArray();
        // Four points take 4 + 4 * 16 = 68 bytes. The first 20 are the count 00000004, then 1.0 as
        // 3ff0000000000000 and 2.0 as 4000000000000000.
        QCOMPARE(bytes.size(), 68);
        QCOMPARE(bytes, bytesOf(positions));
        QCOMPARE(bytes.left(20).toHex(), QByteArray("000000043ff00000000000004000000000000000"));
        QCOMPARE(map.value(QStringLiteral("polygonuvs")).toByteArray(), bytesOf(uvsOf(positions)));
        // The stored type matters as well as the value: toBool() would also accept a number or a
        // string.
        QCOMPARE(map.value(QStringLiteral("polygonInverted")).userType(), int(QMetaType::Bool));
        QCOMPARE(map.value(QStringLiteral("polygonInverted")).toBool(), true);
        // The base keys come along.
        QCOMPARE(map.value(QStringLiteral("name")).toString(), QStringLiteral("Surface 1"));
        QVERIFY(map.contains(QStringLiteral("uvs")));

        K4::Polygon loaded;
        QVERIFY(loaded.fromVariantMap(map));
        QCOMPARE(loaded.positions(), positions);
        QCOMPARE(loaded.polygonUvs(), uvsOf(positions));
        QVERIFY(loaded.isInverted());
        QCOMPARE(loaded.visualId(), 7);
        QCOMPARE(loaded.toVariantMap(), map);
    }

    // A side within round-off of what the other side maps to is read as
    // saved, not as the other side maps it: saved again, the bytes are the
    // same.
    void pointsWithinRoundOffLoadAsSaved_data()
    {
        QTest::addColumn<QPolygonF>("positions");
        QTest::addColumn<QPolygonF>("uvs");

        // These two are exact images of each other under ScalingProtocol: (1, 0) maps to (3, 1)
        // and (0, 1) to (1, 3). Each row then moves one side by a few units in the last place, as
        // rounding would.
        const QPolygonF exactUvs({QPointF(0, 0), QPointF(1, 0), QPointF(0, 1)});
        const QPolygonF exactPositions({QPointF(1, 1), QPointF(3, 1), QPointF(1, 3)});
        const double off = -2.220446049250313e-16;
        QTest::newRow("input points a bit off")
            << exactPositions << QPolygonF({QPointF(0, off), QPointF(0.9999999999999999, off), QPointF(off, 1)});
        QTest::newRow("output points a bit off")
            << QPolygonF({QPointF(1, 1 + 4 * off), QPointF(3, 1), QPointF(1 + 4 * off, 3)}) << exactUvs;
    }

    void pointsWithinRoundOffLoadAsSaved()
    {
        QFETCH(QPolygonF, positions);
        QFETCH(QPolygonF, uvs);
        QSharedPointer<ScalingProtocol> protocol(new ScalingProtocol);

        K4::Polygon saved;
        saved.setVisualId(7);
        saved.setProtocol(protocol);
        // The setters without "Linked" change one side only. The linked ones would recompute the
        // other side through the protocol and wipe out the small difference this test is about.
        saved.setPositions(positions);
        saved.setPolygonUvs(uvs);
        const QVariantMap map = saved.toVariantMap();
        // Compares bytes, not points: QPointF's == allows for a small tolerance and would take the
        // shifted values for the exact ones.
        QCOMPARE(map.value(QStringLiteral("positions")).toByteArray(), bytesOf(positions));
        QCOMPARE(map.value(QStringLiteral("polygonuvs")).toByteArray(), bytesOf(uvs));

        K4::Polygon loaded;
        loaded.setProtocol(protocol);
        QVERIFY(loaded.fromVariantMap(map));
        QCOMPARE(loaded.toVariantMap().value(QStringLiteral("positions")).toByteArray(), bytesOf(positions));
        QCOMPARE(loaded.toVariantMap().value(QStringLiteral("polygonuvs")).toByteArray(), bytesOf(uvs));
        QCOMPARE(loaded.toVariantMap(), map);
    }

    void loading_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("loads");

        // The rows change one key of a valid map; an invalid QVariant stands for taking the key
        // out.
        const QByteArray good = bytesOf(unitSquare());
        QTest::newRow("missing positions") << "positions" << QVariant() << false;
        // No bytes at all is not the same as no points: an empty polygon still has its four-byte
        // count of zero, and that row further down loads.
        QTest::newRow("positions empty bytes") << "positions" << QVariant(QByteArray()) << false;
        QTest::newRow("positions of another type") << "positions" << QVariant(QStringList({"a"})) << false;
        QTest::newRow("positions truncated") << "positions" << QVariant(good.left(good.size() - 1)) << false;
        QByteArray hugeCount = good;
        // Overwrites the top byte of the big-endian count, which turns 4 into 0x7f000004 while the
        // data still holds four points. Loading has to refuse a count that the bytes cannot back.
        hugeCount[0] = char(0x7f);
        QTest::newRow("positions with a huge count") << "positions" << QVariant(hugeCount) << false;
        QTest::newRow("missing polygonuvs") << "polygonuvs" << QVariant() << false;
        // Ten bytes hold the count and only six of the eight bytes of the first x.
        QTest::newRow("polygonuvs truncated") << "polygonuvs" << QVariant(good.left(10)) << false;
        QTest::newRow("no points at all is a valid polygon") << "positions" << QVariant(bytesOf(QPolygonF())) << true;
        // A missing or unusable inverted flag does not stop the load and reads as false; only the
        // two point lists are required.
        QTest::newRow("missing polygonInverted") << "polygonInverted" << QVariant() << true;
        QTest::newRow("polygonInverted of another type") << "polygonInverted" << QVariant(QPointF(1, 1)) << true;
        QTest::newRow("no base keys") << "uvs" << QVariant() << true;
    }

    void loading()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, loads);

        K4::Polygon source;
        source.setPositionsLinked(unitSquare());
        source.setUvsLinked(unitSquare());
        QVariantMap map = source.toVariantMap();
        if (value.isValid())
            map.insert(key, value);
        else
            map.remove(key);
        // The "uvs" row stands for all the base keys: the branch above has removed "uvs" itself,
        // and this loop takes out the rest.
        if (key == QLatin1String("uvs")) {
            for (const char *base : {"name", "visualId", "visible", "locked", "uvFlip", "blendMode", "opacity",
                     "modulation", "position", "rotation", "scale", "positionUv", "rotationUv", "scaleUv"})
                map.remove(QLatin1String(base));
        }

        K4::Polygon polygon;
        QCOMPARE(polygon.fromVariantMap(map), loads);
        if (loads)
            QVERIFY(!polygon.isInverted());
    }

    // Sides of different lengths load (each side is set on its own); the
    // outlines then agree, the positions following the UV points.
    void sidesOfDifferentLengths_data()
    {
        QTest::addColumn<QPolygonF>("positions");
        QTest::addColumn<QPolygonF>("uvs");
        QTest::addColumn<QPolygonF>("geometryPositions");

        QTest::newRow("more positions than UV points")
            << unitSquare() << pts({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)})
            << pts({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)});
        QTest::newRow("fewer positions than UV points")
            << pts({QPointF(0, 0), QPointF(1, 0)}) << unitSquare()
            << pts({QPointF(0, 0), QPointF(1, 0), QPointF(0, 0), QPointF(0, 0)});
        QTest::newRow("positions without UV points") << unitSquare() << QPolygonF() << QPolygonF();
    }

    void sidesOfDifferentLengths()
    {
        QFETCH(QPolygonF, positions);
        QFETCH(QPolygonF, uvs);
        QFETCH(QPolygonF, geometryPositions);

        // Written straight into the map, so that the two lengths come in by loading, just as a
        // saved file would bring them.
        QVariantMap map = K4::Polygon().toVariantMap();
        map.insert(QStringLiteral("positions"), polygonToByteArray(positions));
        map.insert(QStringLiteral("polygonuvs"), polygonToByteArray(uvs));

        K4::Polygon polygon;
        QVERIFY(polygon.fromVariantMap(map));
        // Has to come before tessellate(): loading keeps the positions as they were saved, and
        // only the geometry pass fits them to the UV points. With more positions the surplus is
        // cut off; with fewer, the list is padded with (0, 0), so two positions against four UV
        // points end in two points at the origin. Without UV points no positions are left.
        QCOMPARE(polygon.positions(), positions);
        polygon.tessellate();
        QCOMPARE(polygon.positions(), geometryPositions);
        QCOMPARE(polygon.outputOutline().size(), polygon.inputOutline().size());
    }

    void samePointsChangeNothing_data()
    {
        QTest::addColumn<bool>("uvSide");
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("changes");

        QTest::newRow("positions, identical") << false << 0.0 << false;
        QTest::newRow("positions, within 1e-12") << false << 0.9e-12 << false;
        QTest::newRow("positions, beyond 1e-12") << false << 1e-9 << true;
        QTest::newRow("uvs, within 1e-12") << true << 0.9e-12 << false;
        QTest::newRow("uvs, beyond 1e-12") << true << 1e-9 << true;
    }

    void samePointsChangeNothing()
    {
        QFETCH(bool, uvSide);
        QFETCH(double, offset);
        QFETCH(bool, changes);

        K4::Polygon polygon;
        polygon.setPositions(unitSquare());
        polygon.setPolygonUvs(unitSquare());
        settle(polygon);
        QVERIFY(!polygon.geometryDirty());
        QVERIFY(!polygon.tessellationDirty());

        // Moves x and y in opposite directions by the same amount, so both coordinates stay within
        // the tolerance or both leave it.
        const QPolygonF moved = unitSquare().translated(offset, -offset);
        if (uvSide)
            polygon.setPolygonUvs(moved);
        else
            polygon.setPositions(moved);
        // A change to either side puts both stages out of date, and an unchanged one touches
        // neither.
        QCOMPARE(polygon.geometryDirty(), changes);
        QCOMPARE(polygon.tessellationDirty(), changes);
        // For a move within the tolerance the old points are expected to stay in place.
        QCOMPARE(uvSide ? polygon.polygonUvs() : polygon.positions(), changes ? moved : unitSquare());
    }

    void repeatedPointsAreNudged_data()
    {
        QTest::addColumn<QPolygonF>("given");
        QTest::addColumn<QPolygonF>("stored");

        // A point equal to the one before it has 0.0001 added to its y, which keeps the edge
        // between them from having no length.
        QTest::newRow("second point on the first")
            << pts({QPointF(0, 0), QPointF(0, 0), QPointF(1, 0)})
            << pts({QPointF(0, 0), QPointF(0, 0.0001), QPointF(1, 0)});
        // Each point is compared with the one before it as already stored: the second moves to (2,
        // 2.0001), so the third no longer equals it and stays where it is.
        QTest::newRow("three equal points")
            << pts({QPointF(2, 2), QPointF(2, 2), QPointF(2, 2)})
            << pts({QPointF(2, 2), QPointF(2, 2.0001), QPointF(2, 2)});
        // The last point is not compared with the first, so an outline that repeats its start to
        // close itself is stored as given.
        QTest::newRow("closing edge is kept")
            << pts({QPointF(0, 0), QPointF(1, 0), QPointF(0, 0)})
            << pts({QPointF(0, 0), QPointF(1, 0), QPointF(0, 0)});
    }

    void repeatedPointsAreNudged()
    {
        QFETCH(QPolygonF, given);
        QFETCH(QPolygonF, stored);

        K4::Polygon polygon;
        polygon.setPositions(given);
        polygon.setPolygonUvs(given);
        QCOMPARE(polygon.positions(), stored);
        QCOMPARE(polygon.polygonUvs(), stored);

        // Centre and radius come from the points as passed in.
        const QPointF mean = (given[0] + given[1] + given[2]) / 3.0;
        double radius = 0;
        for (const QPointF &p : given)
            radius = qMax(radius, std::hypot(p.x() - mean.x(), p.y() - mean.y()));
        QCOMPARE(polygon.positionsCenter(), mean);
        QCOMPARE(polygon.positionsRadius(), radius);
        QCOMPARE(polygon.uvsCenter(), mean);
        QCOMPARE(polygon.uvsRadius(), radius);
    }

    void uvPointsFrameTheInputQuad()
    {
        K4::Polygon polygon;
        // The input quad becomes the bounding box of the UV points, starting at its smallest
        // corner and going along x first. positionUv is the mean of the points, not the middle of
        // that box: here y is (0 + 1 + 0) / 3, while the box has its middle at 0.5.
        polygon.setPolygonUvs(pts({QPointF(0, 0), QPointF(0.5, 1), QPointF(1, 0)}));
        QCOMPARE(polygon.uvs(), pts({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)}));
        QCOMPARE(polygon.positionUv(), QPointF(0.5, 1.0 / 3.0));

        polygon.setPolygonUvs(pts({QPointF(0.2, 0.1), QPointF(0.6, 0.1), QPointF(0.6, 0.5), QPointF(0.2, 0.5)}));
        QCOMPARE(polygon.uvs(),
            pts({QPointF(0.2, 0.1), QPointF(0.6, 0.1), QPointF(0.6, 0.5), QPointF(0.2, 0.5)}));
        QCOMPARE(polygon.positionUv(), QPointF(0.4, 0.3));
    }

    void anchorPoints_data()
    {
        QTest::addColumn<QPolygonF>("points");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<QPointF>("center");
        QTest::addColumn<QPointF>("right");
        QTest::addColumn<QPointF>("bottom");

        // The corners of the square lie sqrt(2) from its centre, and the anchors sit on the circle
        // of that radius, not on the square's own edges.
        const double r = std::sqrt(2.0);
        const QPolygonF square({QPointF(2, 2), QPointF(4, 2), QPointF(4, 4), QPointF(2, 4)});
        QTest::newRow("square, no rotation") << square << 0.0 << QPointF(3, 3) << QPointF(3 + r, 3) << QPointF(3, 3 + r);
        // With rotation a, the right anchor is centre + radius * (cos a, -sin a) and the bottom
        // one centre + radius * (sin a, cos a). At 90 degrees that puts them at (3, 3 - r) and (3
        // + r, 3).
        QTest::newRow("square, rotation 90") << square << 90.0 << QPointF(3, 3) << QPointF(3, 3 - r) << QPointF(3 + r, 3);
        // For exactly three points the anchors are edge midpoints and the rotation has no effect:
        // right is the middle of (3, 0) and (0, 3), bottom the middle of (0, 0) and (3, 0).
        QTest::newRow("three points use the triangle")
            << pts({QPointF(0, 0), QPointF(3, 0), QPointF(0, 3)}) << 45.0 << QPointF(1, 1)
            << QPointF(1.5, 1.5) << QPointF(1.5, 0);
        QTest::newRow("no points") << QPolygonF() << 30.0 << QPointF(0, 0) << QPointF(0, 0) << QPointF(0, 0);
    }

    void anchorPoints()
    {
        QFETCH(QPolygonF, points);
        QFETCH(double, rotation);
        QFETCH(QPointF, center);
        QFETCH(QPointF, right);
        QFETCH(QPointF, bottom);

        // Runs each row once per side, giving the opposite rotation to the side that is not asked
        // for, so that an anchor using the wrong angle is noticed as well.
        for (const bool uv : {false, true}) {
            K4::Polygon polygon;
            // The other side holds something else, so that the sides cannot be confused.
            if (uv) {
                polygon.setPositions(pts({QPointF(-9, -9), QPointF(-8, -9), QPointF(-8, -7), QPointF(-9, -8)}));
                polygon.setPolygonUvs(points);
                polygon.setRotation(-rotation);
                polygon.setRotationUv(rotation);
            } else {
                polygon.setPolygonUvs(pts({QPointF(-9, -9), QPointF(-8, -9), QPointF(-8, -7), QPointF(-9, -8)}));
                polygon.setPositions(points);
                polygon.setRotation(rotation);
                polygon.setRotationUv(-rotation);
            }
            const QPointF c = polygon.center(uv);
            const QPointF re = polygon.rightEdgePoint(uv);
            const QPointF be = polygon.bottomEdgePoint(uv);
            // Measures the distance with a small tolerance, since the sine and cosine of a right
            // angle do not come out as exact values.
            QVERIFY2(std::hypot(c.x() - center.x(), c.y() - center.y()) < 1e-12, uv ? "uv centre" : "centre");
            QVERIFY2(std::hypot(re.x() - right.x(), re.y() - right.y()) < 1e-12, uv ? "uv right" : "right");
            QVERIFY2(std::hypot(be.x() - bottom.x(), be.y() - bottom.y()) < 1e-12, uv ? "uv bottom" : "bottom");
        }
    }

    void translateAndBoundingRect()
    {
        K4::Polygon polygon;
        polygon.setPositionsLinked(unitSquare());
        polygon.setUvsLinked(unitSquare());
        // Without a protocol the two sides are independent, so moving the polygon leaves the UV
        // points alone. The bounding rectangle follows the positions.
        polygon.translate(QPointF(2, -1));
        QCOMPARE(polygon.positions(), unitSquare().translated(2, -1));
        QCOMPARE(polygon.polygonUvs(), unitSquare());
        QCOMPARE(polygon.boundingRect(), QRectF(2, -1, 1, 1));
    }

    void invertedFlag()
    {
        K4::Polygon polygon;
        polygon.setPositions(unitSquare());
        polygon.setPolygonUvs(unitSquare());
        settle(polygon);

        // Setting the value it already has is no change. A real change only affects how the
        // outline is filled, so the tessellation goes out of date while the geometry stays valid.
        polygon.setInverted(false);
        QVERIFY(!polygon.tessellationDirty());
        polygon.setInverted(true);
        QVERIFY(polygon.tessellationDirty());
        QVERIFY(!polygon.geometryDirty());
        QVERIFY(polygon.isInverted());
    }

    void baseProtocolMapsNothing()
    {
        K4::PolygonProtocol protocol;
        // Filled with points that match no input, so that a base protocol writing to its output
        // would be caught. Returning false tells the polygon that there is no mapping.
        QPolygonF out = pts({QPointF(5, 5), QPointF(6, 6)});
        QVERIFY(!protocol.mapToOutput(pts({QPointF(0, 0), QPointF(1, 1)}), &out));
        QVERIFY(!protocol.mapToInput(pts({QPointF(0, 0), QPointF(1, 1)}), &out));
        QCOMPARE(out, pts({QPointF(5, 5), QPointF(6, 6)}));
        QVERIFY(protocol.boundaryPolygon(QPointF(0, 0), QPointF(1, 1)).isEmpty());

        // Each side is edited on its own; the geometry cuts or pads the
        // positions to the UV points.
        K4::Polygon polygon;
        polygon.setUvsLinked(pts({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)}));
        // isEmpty() looks at the positions only; three UV points do not count.
        QVERIFY(polygon.isEmpty());
        polygon.setPositionsLinked(unitSquare());
        // The order of these checks matters. positions() alone still gives the four points that
        // were set, but inputOutline() brings the geometry up to date, and that cuts the positions
        // to the three UV points.
        QCOMPARE(polygon.positions(), unitSquare());
        QCOMPARE(polygon.polygonUvs(), pts({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)}));
        QCOMPARE(polygon.inputOutline(), polygon.polygonUvs());
        QCOMPARE(polygon.positions(), pts({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)}));
        QCOMPARE(polygon.outputOutline(), polygon.positions());

        polygon.clearPositions();
        QVERIFY(polygon.isEmpty());
        QCOMPARE(polygon.polygonUvs().size(), 3);
    }

    void mappingProtocol()
    {
        QSharedPointer<ScalingProtocol> protocol(new ScalingProtocol);
        K4::Polygon polygon;
        // Clears the flags a new polygon starts with, so that the two checks below show what
        // setProtocol() does by itself.
        settle(polygon);
        polygon.setProtocol(protocol);
        QVERIFY(polygon.geometryDirty());
        QVERIFY(polygon.tessellationDirty());

        const QPolygonF uvs({QPointF(0, 0), QPointF(1, 0), QPointF(0, 1)});
        const QPolygonF mapped({QPointF(1, 1), QPointF(3, 1), QPointF(1, 3)});
        polygon.setUvsLinked(uvs);
        QCOMPARE(polygon.positions(), mapped);

        // A shift of 2 on the output side is a shift of 1 on the input side, because the protocol
        // halves it on the way back.
        polygon.setPositionsLinked(mapped.translated(2, 0));
        QCOMPARE(polygon.polygonUvs(), uvs.translated(1, 0));

        // Edges bend through the protocol's points; the output outline is the
        // input outline mapped.
        const QPolygonF input = polygon.inputOutline();
        // Each corner is preceded by the bend of the edge that leads to it. The outline therefore
        // starts with the middle of the closing edge, (1, 0.5) between (1, 1) and (1, 0), and
        // three corners give six points.
        QCOMPARE(input, pts({QPointF(1, 0.5), QPointF(1, 0), QPointF(1.5, 0), QPointF(2, 0), QPointF(1.5, 0.5),
                            QPointF(1, 1)}));
        QPolygonF expected;
        for (const QPointF &p : input)
            expected.append(p * 2.0 + QPointF(1, 1));
        QCOMPARE(polygon.outputOutline(), expected);

        // Moving the polygon moves its UV points with it.
        polygon.translate(QPointF(-2, 0));
        QCOMPARE(polygon.polygonUvs(), uvs);
        // Checked after calls in both directions: the polygon has to size the output before it
        // hands it to the protocol.
        QCOMPARE(protocol->sizeMismatches, 0);

        // Copies share the protocol object.
        const int before = protocol->toInputCalls;
        QScopedPointer<Surface> copy(polygon.clone());
        // The copy already has these positions, yet the linked setter still asks the protocol for
        // the UV points, once. The count rises on the original's object, which shows that both
        // polygons hold the same one.
        static_cast<K4::Polygon *>(copy.data())->setPositionsLinked(mapped);
        QCOMPARE(protocol->toInputCalls, before + 1);
    }

    void cloneCopiesData()
    {
        K4::Polygon polygon;
        polygon.setName(QStringLiteral("P"));
        polygon.setPositionsLinked(unitSquare().translated(3, 3));
        polygon.setUvsLinked(unitSquare());
        polygon.setInverted(true);
        polygon.setEditMode(2);
        // The source is fully tessellated and in edit mode 2 before it is copied. The clone must
        // take over the points, centre and radii but not the working state: it starts in mode 0,
        // dirty and without primitives.
        settle(polygon);

        QScopedPointer<Surface> copy(polygon.clone());
        K4::Polygon *clone = dynamic_cast<K4::Polygon *>(copy.data());
        QVERIFY(clone);
        QCOMPARE(clone->typeName(), QStringLiteral("polygon"));
        QCOMPARE(clone->name(), QStringLiteral("P"));
        QCOMPARE(clone->positions(), polygon.positions());
        QCOMPARE(clone->polygonUvs(), polygon.polygonUvs());
        QVERIFY(clone->isInverted());
        QCOMPARE(clone->positionsCenter(), QPointF(3.5, 3.5));
        QCOMPARE(clone->uvsRadius(), polygon.uvsRadius());
        QCOMPARE(clone->editMode(), 0);
        QVERIFY(clone->geometryDirty());
        QVERIFY(clone->tessellationDirty());
        QVERIFY(clone->primitiveTypes().isEmpty());
        QCOMPARE(clone->toVariantMap(), polygon.toVariantMap());
    }

    void tessellation_data()
    {
        QTest::addColumn<QPolygonF>("outline");
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<double>("area");
        // The number of vertices the tessellator has to make itself, one for each place where two
        // edges cross.
        QTest::addColumn<int>("combined");

        // The five tips of a star of radius 3: the star minus its inner pentagon.
        const double inner = 3 * 0.381966011250105;
        const double pentagramTips =
            5 * 3 * inner * std::sin(M_PI / 5) - 2.5 * inner * inner * std::sin(2 * M_PI / 5);

        QTest::newRow("convex square") << unitSquare() << false << 1.0 << 0;
        QTest::newRow("concave L")
            << pts({QPointF(0, 0), QPointF(2, 0), QPointF(2, 1), QPointF(1, 1), QPointF(1, 2), QPointF(0, 2)})
            << false << 3.0 << 0;
        QTest::newRow("clockwise L")
            << pts({QPointF(0, 2), QPointF(1, 2), QPointF(1, 1), QPointF(2, 1), QPointF(2, 0), QPointF(0, 0)})
            << false << 3.0 << 0;
        // The two diagonals cross at (1, 1) and leave two triangles of area 1 that turn in
        // opposite directions. Both must be filled.
        QTest::newRow("bow tie, both lobes")
            << pts({QPointF(0, 0), QPointF(2, 2), QPointF(2, 0), QPointF(0, 2)}) << false << 2.0 << 1;
        QTest::newRow("pentagram, centre left out by the odd rule")
            << pts({QPointF(0, 3), QPointF(1.763355756877419, -2.427050983124842),
                   QPointF(-2.853169548885461, 0.927050983124842), QPointF(2.853169548885461, 0.927050983124842),
                   QPointF(-1.763355756877419, -2.427050983124842)})
            << false << pentagramTips << 5;
        // Inverting fills a square from -10 to 10 on both axes, area 400, minus the outline; this
        // triangle has legs of 3 and 4 and so area 6.
        QTest::newRow("inverted triangle")
            << pts({QPointF(-1, -1), QPointF(2, -1), QPointF(-1, 3)}) << true << 400.0 - 6.0 << 0;
        QTest::newRow("inverted, no points") << QPolygonF() << true << 400.0 << 0;
        QTest::newRow("two points") << pts({QPointF(0, 0), QPointF(1, 1)}) << false << 0.0 << 0;
        QTest::newRow("no points") << QPolygonF() << false << 0.0 << 0;
    }

    void tessellation()
    {
        QFETCH(QPolygonF, outline);
        QFETCH(bool, inverted);
        QFETCH(double, area);
        QFETCH(int, combined);

        K4::Polygon polygon;
        polygon.setPositionsLinked(outline);
        polygon.setUvsLinked(uvsOf(outline));
        polygon.setInverted(inverted);
        // Called without updateGeometry(): tessellate() has to bring the geometry up to date by
        // itself, as the second check shows.
        polygon.tessellate();
        QVERIFY(!polygon.tessellationDirty());
        QVERIFY(!polygon.geometryDirty());

        QString problem;
        const QVector<TessTriangle> triangles = trianglesOf(polygon, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        double sum = 0;
        for (const TessTriangle &t : triangles)
            sum += triangleArea(t);
        // The area alone would miss an overlap that makes up for a gap, which is why the point
        // samples follow.
        QVERIFY2(std::fabs(sum - area) < 1e-6, qPrintable(QStringLiteral("area %1, expected %2").arg(sum).arg(area)));

        // Every sample point is covered exactly once where the odd rule puts it
        // inside, and not at all elsewhere.
        const QPolygonF square({QPointF(10, -10), QPointF(10, 10), QPointF(-10, 10), QPointF(-10, -10)});
        // The samples start beyond the square, so the outside is tested too. The steps are uneven,
        // so no sample falls on the upright and level edges, where triangleContains() would count
        // nothing.
        for (double x = -10.9; x < 11; x += 0.4131) {
            for (double y = -10.9; y < 11; y += 0.3719) {
                const QPointF p(x, y);
                // Fewer than three points enclose nothing.
                bool inside = outline.size() > 2 && outline.containsPoint(p, Qt::OddEvenFill);
                // The square is one more outline under the odd rule, so it flips the result: a
                // point in both the square and the polygon becomes a hole, and one in the square
                // alone is filled.
                if (inverted)
                    inside = square.containsPoint(p, Qt::OddEvenFill) != inside;
                int covered = 0;
                for (const TessTriangle &t : triangles)
                    covered += triangleContains(t, p) ? 1 : 0;
                QVERIFY2(covered == (inside ? 1 : 0),
                    qPrintable(QStringLiteral("(%1, %2) covered %3 times").arg(x).arg(y).arg(covered)));
            }
        }

        // Where edges cross the tessellator adds a vertex of its own.
        QVector<QPointF> added;
        for (const TessTriangle &t : triangles) {
            for (const TessVertex &v : t) {
                const QPointF p(v.x, v.y);
                const bool corner = inverted && std::fabs(v.x) == 10 && std::fabs(v.y) == 10;
                // Collects vertices that are neither given points nor corners of the square. One
                // crossing is shared by several triangles, so a point already found is not added
                // again.
                if (!corner && !outline.contains(p) && !added.contains(p))
                    added.append(p);
            }
        }
        QCOMPARE(added.size(), combined);

        // Vertices carry the polygon's UV mapping, crossings included; the
        // corners of the inverted square carry (0, 0).
        for (const TessTriangle &t : triangles) {
            for (const TessVertex &v : t) {
                const bool corner = std::fabs(v.x) == 10 && std::fabs(v.y) == 10;
                const QPointF expected = corner ? QPointF(0, 0) : uvOf(QPointF(v.x, v.y));
                QVERIFY2(std::fabs(v.u - expected.x()) < 1e-6 && std::fabs(v.v - expected.y()) < 1e-6,
                    qPrintable(QStringLiteral("(%1, %2) has UV (%3, %4)").arg(v.x).arg(v.y).arg(v.u).arg(v.v)));
            }
        }
    }

    void crossingGetsWeightedUv()
    {
        // UV points that are no affine image: the crossing's UV is the mean of
        // the UVs of the ends of both crossing edges (it halves both edges).
        K4::Polygon polygon;
        // The same bow tie as above, with its crossing at (1, 1). The expected UV is (0 + 1 + 0.5
        // + 0) / 4 = 0.375 and (0 + 1 + 0 + 0.25) / 4 = 0.3125.
        polygon.setPositions(pts({QPointF(0, 0), QPointF(2, 2), QPointF(2, 0), QPointF(0, 2)}));
        polygon.setPolygonUvs(pts({QPointF(0, 0), QPointF(1, 1), QPointF(0.5, 0), QPointF(0, 0.25)}));
        polygon.tessellate();
        int found = 0;
        for (const QVector<double> &run : polygon.primitiveVertices()) {
            for (int i = 0; i < run.size(); i += 4) {
                if (std::fabs(run[i] - 1) < 1e-9 && std::fabs(run[i + 1] - 1) < 1e-9) {
                    ++found;
                    QVERIFY(std::fabs(run[i + 2] - 0.375) < 1e-6);
                    QVERIFY(std::fabs(run[i + 3] - 0.3125) < 1e-6);
                }
            }
        }
        // Both lobes touch the crossing, so it turns up at least twice. The check also makes the
        // test fail if the loop never met the crossing at all.
        QVERIFY(found >= 2);
    }

    void unevenOutlinesStayInRange()
    {
        K4::Polygon polygon;
        polygon.setProtocol(QSharedPointer<K4::PolygonProtocol>(new UnevenProtocol));
        polygon.setPositions(unitSquare());
        polygon.setPolygonUvs(unitSquare());
        // Makes sure the premise holds before the tessellator is tried: the two outlines really do
        // differ in length.
        QVERIFY(polygon.outputOutline().size() != polygon.inputOutline().size());
        polygon.tessellate();
        QString problem;
        // Only the form of the runs matters here, so the triangles are dropped: with one UV point
        // missing for many positions, the expected areas and UVs would mean little.
        trianglesOf(polygon, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(!polygon.primitiveTypes().isEmpty());
    }

    void tessellationErrorIsLogged()
    {
        // Has to exist before tessellate() runs, so that the warning is caught.
        LogCapture log;
        K4::Polygon polygon;
        // The coordinate 1e200 is an ordinary finite double, so it passes the setters, but it is
        // far too large for the tessellator.
        const QPolygonF huge({QPointF(0, 0), QPointF(1e200, 0), QPointF(0, 1)});
        polygon.setPositions(huge);
        polygon.setPolygonUvs(huge);
        polygon.tessellate();
        // A failed run also clears the flag.
        QVERIFY(!polygon.tessellationDirty());
        bool logged = false;
        for (const LogCapture::Line &line : log.lines()) {
            const int at = line.text.indexOf(QLatin1String("Tessellation Error: "));
            // The prefix is 20 characters long, so this asks for some text after it: the message
            // must say what went wrong, not just that something did.
            if (at >= 0 && line.text.size() > at + 20 && line.type == QtWarningMsg)
                logged = true;
        }
        // On failure every captured line is printed, which shows what was logged instead.
        QVERIFY2(logged, qPrintable(log.texts().join(QLatin1Char('\n'))));
    }

    void renderTessellatesOutsideEditMode1_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("tessellates");
        QTest::newRow("mode 0") << 0 << true;
        QTest::newRow("mode 1 draws nothing") << 1 << false;
        QTest::newRow("mode 2") << 2 << true;
    }

    void renderTessellatesOutsideEditMode1()
    {
        QFETCH(int, mode);
        QFETCH(bool, tessellates);
        K4::Polygon polygon;
        polygon.setPositions(unitSquare());
        polygon.setPolygonUvs(unitSquare());
        polygon.setEditMode(mode);
        // The polygon is dirty when render() is called. Outside mode 1 that call tessellates and
        // leaves primitives behind; in mode 1 the flag stays set and the list stays empty.
        polygon.render(nullptr, false, false, false, false, 1.0);
        QCOMPARE(polygon.tessellationDirty(), !tessellates);
        QCOMPARE(polygon.primitiveTypes().isEmpty(), !tessellates);
    }
};

// The class with Q_OBJECT lives in this source file, so its moc output has to be included here,
// after the class is complete.
KORVALITE_TEST_MAIN(TestPolygon)
#include "tst_polygon.moc"
