/*
 * Checks the two polygon kinds that the tests pick by name, Mask and Triangle: their defaults,
 * saving and loading, cloning, and when they tessellate. Both are held through their shared
 * polygon base, so one test body covers both, and the row's kind string chooses the class. Qt Test
 * calls a slot ending in _data first and then runs the matching slot once for each row, with
 * QFETCH reading the columns by name.
 */
#include "surfaces/mask.h"
#include "surfaces/triangle.h"
#include "tests/support/testmain.h"

#include <memory>

namespace {

// A polygon of the listed points (two points would otherwise read as a rectangle).
QPolygonF pts(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

QPolygonF trianglePositions()
{
    return pts({QPointF(-0.3, -0.3), QPointF(0, 0.3), QPointF(0.3, -0.3)});
}

QPolygonF triangleUvs()
{
    return pts({QPointF(0, 0), QPointF(0.5, 1), QPointF(1, 0)});
}

// Any string other than "mask" gives a triangle; the caller owns the result.
std::unique_ptr<K4::Polygon> make(const QString &kind)
{
    if (kind == QLatin1String("mask"))
        return std::make_unique<Mask>();
    return std::make_unique<Triangle>();
}

// typeid on the dereferenced pointers compares the exact run-time classes, so a plain polygon
// would not pass for a mask. Both pointers must be non-null.
bool sameClass(const Surface *a, const Surface *b)
{
    return typeid(*a) == typeid(*b);
}

} // namespace

class TestMask : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newMaskIsEmpty()
    {
        Mask mask;
        QVERIFY(mask.isEmpty());
        QVERIFY(mask.polygonUvs().isEmpty());
        QVERIFY(!mask.isInverted());
        QCOMPARE(mask.typeName(), QStringLiteral("mask"));
        QCOMPARE(mask.uvs(), Surface::defaultUvs());
    }

    void newTriangleDefaults()
    {
        Triangle triangle;
        QCOMPARE(triangle.positions(), trianglePositions());
        QCOMPARE(triangle.polygonUvs(), triangleUvs());
        QCOMPARE(triangle.uvs(), pts({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)}));
        QCOMPARE(triangle.typeName(), QStringLiteral("triangle"));

        const QVariantMap map = triangle.toVariantMap();
        QCOMPARE(map.value(QStringLiteral("type")).toString(), QStringLiteral("triangle"));
        QCOMPARE(map.value(QStringLiteral("positions")).toByteArray(), polygonToByteArray(trianglePositions()));
        QCOMPARE(map.value(QStringLiteral("polygonuvs")).toByteArray(), polygonToByteArray(triangleUvs()));
        QCOMPARE(map.value(QStringLiteral("polygonInverted")).toBool(), false);
    }

    void triangleAnchors()
    {
        // The centre is the mean of the three points: its y is (-0.3 + 0.3 - 0.3) / 3 = -0.1. The
        // right anchor is the midpoint of the second and third points, the bottom anchor that of
        // the first and second. The UV side follows the same rule.
        Triangle triangle;
        QCOMPARE(triangle.center(false), QPointF(0, -0.3 / 3));
        QCOMPARE(triangle.rightEdgePoint(false), QPointF(0.15, 0));
        QCOMPARE(triangle.bottomEdgePoint(false), QPointF(-0.15, 0));
        QCOMPARE(triangle.center(true), QPointF(0.5, 1.0 / 3.0));
        QCOMPARE(triangle.rightEdgePoint(true), QPointF(0.75, 0.5));
        QCOMPARE(triangle.bottomEdgePoint(true), QPointF(0.25, 0.5));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("inverted");

        QTest::newRow("mask") << "mask" << false;
        QTest::newRow("inverted mask") << "mask" << true;
        QTest::newRow("triangle") << "triangle" << false;
        QTest::newRow("inverted triangle") << "triangle" << true;
    }

    void roundTrip()
    {
        QFETCH(QString, kind);
        QFETCH(bool, inverted);

        const QPolygonF positions({QPointF(0.5, 0.25), QPointF(-0.75, 0.125), QPointF(0.0625, -0.5)});
        const QPolygonF uvs({QPointF(0.1, 0.2), QPointF(0.9, 0.3), QPointF(0.4, 0.8)});
        std::unique_ptr<K4::Polygon> source = make(kind);
        source->setName(QStringLiteral("Shape"));
        source->setPositionsLinked(positions);
        source->setUvsLinked(uvs);
        source->setInverted(inverted);
        source->setBlendMode(Surface::Multiply);
        source->setVisualId(4);

        const QVariantMap map = source->toVariantMap();
        QCOMPARE(map.value(QStringLiteral("type")).toString(), kind);

        // A new triangle starts with its default points; the loaded ones replace them.
        std::unique_ptr<K4::Polygon> loaded = make(kind);
        QVERIFY(loaded->fromVariantMap(map));
        QCOMPARE(loaded->typeName(), kind);
        QCOMPARE(loaded->positions(), positions);
        QCOMPARE(loaded->polygonUvs(), uvs);
        QCOMPARE(loaded->isInverted(), inverted);
        QCOMPARE(loaded->blendMode(), unsigned(Surface::Multiply));
        const QVariantMap again = loaded->toVariantMap();
        // Compares key by key first, so that a failure names the key; the full comparison after it
        // also catches keys that only the second map has.
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            QVERIFY2(again.value(it.key()) == it.value(), qPrintable(it.key()));
        QCOMPARE(again, map);
    }

    void loadFailsWithoutPoints_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("key");
        QTest::newRow("mask without positions") << "mask" << "positions";
        QTest::newRow("triangle without polygonuvs") << "triangle" << "polygonuvs";
    }

    void loadFailsWithoutPoints()
    {
        QFETCH(QString, kind);
        QFETCH(QString, key);
        // The defaults are enough here: even a mask without points writes its positions key, so
        // the removed key is the sole reason for the failed load.
        QVariantMap map = make(kind)->toVariantMap();
        map.remove(key);
        QVERIFY(!make(kind)->fromVariantMap(map));
    }

    void cloneKeepsKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("mask") << "mask";
        QTest::newRow("triangle") << "triangle";
    }

    void cloneKeepsKind()
    {
        QFETCH(QString, kind);
        std::unique_ptr<K4::Polygon> source = make(kind);
        source->setPositionsLinked(pts({QPointF(1, 1), QPointF(2, 1), QPointF(2, 2)}));
        source->setInverted(true);
        // clone() returns a bare pointer, which the caller has to delete.
        std::unique_ptr<Surface> clone(source->clone());
        QVERIFY(sameClass(clone.get(), source.get()));
        QCOMPARE(clone->typeName(), kind);
        QCOMPARE(clone->toVariantMap(), source->toVariantMap());
    }

    void maskTessellatesLikeAPolygon()
    {
        // The quad's mask: inverted, so the square around it is drawn with the
        // outline cut out.
        Mask mask;
        mask.setInverted(true);
        mask.setPositionsLinked(pts({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)}));
        mask.setUvsLinked(pts({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)}));
        // The null first argument does not keep render() from tessellating, which is what clears
        // the dirty flag.
        mask.render(nullptr, false, false, false, false, 1.0);
        QVERIFY(!mask.tessellationDirty());
        QVERIFY(!mask.primitiveTypes().isEmpty());

        mask.setEditMode(1);
        // A changed inverted flag marks the tessellation dirty again; in edit mode 1 render() then
        // leaves it so.
        mask.setInverted(false);
        mask.render(nullptr, false, false, false, false, 1.0);
        QVERIFY(mask.tessellationDirty());
    }

    void triangleNeverTessellates_data()
    {
        QTest::addColumn<QPolygonF>("positions");
        QTest::newRow("three points") << trianglePositions();
        QTest::newRow("two points from a damaged file") << pts({QPointF(0, 0), QPointF(1, 1)});
        QTest::newRow("no points") << QPolygonF();
    }

    void triangleNeverTessellates()
    {
        QFETCH(QPolygonF, positions);
        // Starts from a valid triangle's map and swaps in the row's points on both sides, so the
        // points arrive by loading and not through the setters.
        QVariantMap map = Triangle().toVariantMap();
        map.insert(QStringLiteral("positions"), polygonToByteArray(positions));
        map.insert(QStringLiteral("polygonuvs"), polygonToByteArray(positions));
        Triangle triangle;
        QVERIFY(triangle.fromVariantMap(map));
        QCOMPARE(triangle.positions(), positions);
        // A fresh triangle is dirty, and rendering in these three modes does not clear the flag.
        // The same holds for two points or none, which load as they are instead of falling back to
        // the default three.
        for (const int mode : {0, 1, 2}) {
            triangle.setEditMode(mode);
            triangle.render(nullptr, false, false, false, false, 1.0);
        }
        QVERIFY(triangle.tessellationDirty());
    }
};


// The moc output is included below because the Q_OBJECT class is defined in a source file, not in
// a header.
KORVALITE_TEST_MAIN(TestMask)
#include "tst_mask.moc"
