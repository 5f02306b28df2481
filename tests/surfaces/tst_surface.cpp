/*
 * Exercises the base behaviour of Surface through a bare concrete subclass: defaults, polygon byte
 * encoding, saving to and loading from a QVariantMap, cloning, render colour and corner lookup.
 * Most load tests start from a map holding just the default input polygon, add or replace one key,
 * then read the result back through the getters. Surfaces are local to each test function. The
 * exception is the VisualIdToUseIfNoMediaOnSurface singleton, which outlives a test and must be
 * put back to 0 by the test that changes it.
 */
#include "core/visualidtouse.h"
#include "surfaces/surface.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>

#include <limits>

namespace {

// The smallest concrete kind: the base's own behaviour is what is tested.
class PlainSurface : public Surface
{
public:
    // Must be spelled out: declaring the copy constructor below suppresses the implicit default
    // constructor.
    PlainSurface() = default;
    PlainSurface(const PlainSurface &other) = default;

    // Goes through the defaulted copy constructor, so whatever a clone keeps or resets is decided
    // by the copy constructor of Surface alone.
    Surface *clone() const override { return new PlainSurface(*this); }
    // Moves the output position and leaves m_uvs alone, so boundingRect() and center(), which are
    // computed from m_uvs, do not follow a translation.
    void translate(const QPointF &offset) override { m_position += offset; }
    QRectF boundingRect() override { return m_uvs.boundingRect(); }
    QPointF center(bool) override { return m_uvs.boundingRect().center(); }
    // The edge points and render() exist to make the class instantiable; no test here depends on
    // their results.
    QPointF rightEdgePoint(bool) override { return QPointF(); }
    QPointF bottomEdgePoint(bool) override { return QPointF(); }
    void render(GLWidget *, bool, bool, bool, bool, double) override {}
    QString typeName() const override { return QStringLiteral("plain"); }
};

// The smallest map that loads. The polygon is the one required key, as the "uvs missing" row of
// badValuesRefuseTheMap shows; the other keys fall back to defaults.
QVariantMap minimalMap()
{
    QVariantMap map;
    map.insert(QStringLiteral("uvs"), polygonToByteArray(Surface::defaultUvs()));
    return map;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once per row.
class TestSurface : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newSurfaceDefaults()
    {
        PlainSurface surface;
        QCOMPARE(surface.uvs(), Surface::defaultUvs());
        // The u suffix matters: QCOMPARE needs both sides to have the same type, and blend modes
        // are unsigned.
        QCOMPARE(surface.blendMode(), 2u);
        QCOMPARE(surface.modulationColor(), QColor::fromRgbF(1, 1, 1, 1));
        QCOMPARE(surface.positionUv(), QPointF(0.5, 0.5));
        QCOMPARE(surface.scale(), 1.0);
        QCOMPARE(surface.scaleUv(), 1.0);
        QVERIFY(surface.isVisible());
        QVERIFY(!surface.isLocked());
    }

    void savedPolygonBytesAreBigEndianVersion12()
    {
        const QByteArray bytes = polygonToByteArray(Surface::defaultUvs());
        // A 4-byte count plus four points of two 8-byte doubles: 4 + 4 * 16 = 68. Coordinates
        // written in single precision would give 36.
        QCOMPARE(bytes.size(), 68);
        // Count 4, then (0, 0), (1, 0): 1.0 is 3FF0000000000000 in big-endian order.
        QCOMPARE(bytes.left(4), QByteArray::fromHex("00000004"));
        QCOMPARE(bytes.mid(4, 16), QByteArray(16, '\0'));
        // Bytes 4 to 19 are the first point, so offset 20 is the x of the second. In little-endian
        // order the same 1.0 would read 000000000000f03f.
        QCOMPARE(bytes.mid(20, 8), QByteArray::fromHex("3ff0000000000000"));
    }

    void polygonBytesRejectDamage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = polygonToByteArray(Surface::defaultUvs());
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("count only, points missing") << good.left(4);
        QTest::newRow("truncated in the last point") << good.left(good.size() - 1);
        // The count claims 4294967295 points (-1 if read as signed) while 64 bytes of points
        // follow, so it cannot be believed before the data is checked.
        QTest::newRow("huge count") << QByteArray::fromHex("ffffffff") + good.mid(4);
        QTest::newRow("short count") << QByteArray::fromHex("0000");
    }

    void polygonBytesRejectDamage()
    {
        QFETCH(QByteArray, bytes);
        // A recognisable starting value, so that a partial write by a failed read would show.
        QPolygonF polygon({QPointF(9, 9)});
        QVERIFY(!polygonFromByteArray(bytes, &polygon));
        QCOMPARE(polygon, QPolygonF({QPointF(9, 9)})); // untouched on failure
    }

    void emptyPolygonIsValid()
    {
        QPolygonF polygon({QPointF(9, 9)});
        // An empty polygon still encodes its count of 0, which sets it apart from the empty byte
        // array rejected above. The target starts with a point to prove that success replaces the
        // old content.
        QVERIFY(polygonFromByteArray(polygonToByteArray(QPolygonF()), &polygon));
        QVERIFY(polygon.isEmpty());
    }

    void roundTripKeepsEveryField()
    {
        PlainSurface surface;
        surface.setName(QStringLiteral("Left wall"));
        surface.setVisualId(12);
        surface.setVisible(false);
        surface.setLocked(true);
        surface.setUvs(QPolygonF({QPointF(0.1, 0.2), QPointF(0.9, 0.2), QPointF(0.9, 0.8), QPointF(0.1, 0.8)}));
        surface.setUvFlip(Surface::FlipX | Surface::FlipY);
        surface.setBlendMode(Surface::Multiply);
        surface.setModulationColor(QColor(10, 20, 30, 40));
        surface.setPosition(QPointF(3, 4));
        surface.setRotation(33.5);
        surface.setScale(2.5);
        // Has to come after setUvs(), which moves the input position and would overwrite this
        // value.
        surface.setPositionUv(QPointF(0.25, 0.75));
        surface.setRotationUv(-12);
        surface.setScaleUv(0.5);

        const QVariantMap map = surface.toVariantMap();
        // The opacity key mirrors the alpha of the modulation colour: 40 / 255, about 0.157.
        QCOMPARE(map.value("opacity").toDouble(), QColor(10, 20, 30, 40).alphaF());
        QVERIFY(!map.contains("type"));

        PlainSurface loaded;
        QVERIFY(loaded.fromVariantMap(map));
        // Comparing whole maps also covers the fields without a check of their own below, such as
        // rotation, scale and flip.
        QCOMPARE(loaded.toVariantMap(), map);
        QCOMPARE(loaded.name(), QStringLiteral("Left wall"));
        QCOMPARE(loaded.visualId(), 12);
        QCOMPARE(loaded.modulationColor(), QColor(10, 20, 30, 40));
        QCOMPARE(loaded.positionUv(), QPointF(0.25, 0.75)); // stored after setUvs moved it
    }

    void loadingDefaults()
    {
        PlainSurface surface;
        QVERIFY(surface.fromVariantMap(minimalMap()));
        // A surface loaded without placement keys sits at (0, 0) on the input,
        // although a new one starts at the centre.
        QCOMPARE(surface.positionUv(), QPointF(0, 0));
        QCOMPARE(surface.scale(), 1.0);
        QCOMPARE(surface.scaleUv(), 1.0);
        QCOMPARE(surface.blendMode(), 2u);
        QCOMPARE(surface.uvFlip(), 0u);
        QVERIFY(surface.isVisible());
    }

    void missingVisualTakesTheDocumentsFallback()
    {
        PlainSurface surface;
        QVERIFY(surface.fromVariantMap(minimalMap()));
        QCOMPARE(surface.visualId(), 0);

        VisualIdToUseIfNoMediaOnSurface::instance()->visualId = 7;
        QVariantMap map = minimalMap();
        // A stored -1 means no visual and takes the fallback, here 7; a real id such as 3 wins
        // over it.
        map.insert(QStringLiteral("visualId"), -1);
        QVERIFY(surface.fromVariantMap(map));
        QCOMPARE(surface.visualId(), 7);
        map.insert(QStringLiteral("visualId"), 3);
        QVERIFY(surface.fromVariantMap(map));
        QCOMPARE(surface.visualId(), 3);
        // The singleton is shared by the whole process, so a leftover 7 would leak into later
        // loads.
        VisualIdToUseIfNoMediaOnSurface::instance()->visualId = 0;
    }

    void opacityAndModulation()
    {
        PlainSurface surface;
        QVariantMap map = minimalMap();
        map.insert(QStringLiteral("opacity"), 0.5);
        QVERIFY(surface.fromVariantMap(map));
        QCOMPARE(surface.modulationColor(), QColor(255, 255, 255, 127));

        // Both keys are now present and modulation wins whole: alpha is 4, not the 127 derived
        // from opacity.
        map.insert(QStringLiteral("modulation"), QColor(1, 2, 3, 4));
        QVERIFY(surface.fromVariantMap(map));
        QCOMPARE(surface.modulationColor(), QColor(1, 2, 3, 4));
    }

    // The opacity reaches an int cast: beyond 0..1 it is clamped, NaN reads as 0.
    void opacityOutOfRange_data()
    {
        QTest::addColumn<double>("opacity");
        QTest::addColumn<int>("alpha");
        // 0.5 * 255 is 127.5, cut to 127; rounding would give 128.
        QTest::newRow("0.5 truncated") << 0.5 << 127;
        QTest::newRow("1") << 1.0 << 255;
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("2") << 2.0 << 255;
        QTest::newRow("-1") << -1.0 << 0;
        QTest::newRow("1e300") << 1e300 << 255;
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << 0;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0;
    }

    void opacityOutOfRange()
    {
        QFETCH(double, opacity);
        QFETCH(int, alpha);
        PlainSurface surface;
        QVariantMap map = minimalMap();
        map.insert(QStringLiteral("opacity"), opacity);
        QVERIFY(surface.fromVariantMap(map));
        QCOMPARE(surface.modulationColor(), QColor(255, 255, 255, alpha));
    }

    void badValuesRefuseTheMap_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // An invalid QVariant marks the key for removal. The next row differs: a QVariant holding
        // an empty QByteArray is valid, so the key stays with no bytes in it.
        QTest::newRow("uvs missing") << "uvs" << QVariant();
        QTest::newRow("uvs empty") << "uvs" << QVariant(QByteArray());
        // Announces nine points and supplies none.
        QTest::newRow("uvs damaged") << "uvs" << QVariant(QByteArray::fromHex("00000009"));
        QTest::newRow("uvFlip text") << "uvFlip" << QVariant(QStringLiteral("left"));
        QTest::newRow("blendMode text") << "blendMode" << QVariant(QStringLiteral("over"));
        QTest::newRow("opacity text") << "opacity" << QVariant(QStringLiteral("half"));
    }

    void badValuesRefuseTheMap()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QVariantMap map = minimalMap();
        if (value.isValid())
            map.insert(key, value);
        else
            map.remove(key);
        PlainSurface surface;
        QVERIFY(!surface.fromVariantMap(map));
    }

    void copyResetsTheEditMode()
    {
        PlainSurface surface;
        surface.setName(QStringLiteral("a"));
        surface.setVisualId(5);
        surface.setEditMode(2);
        surface.setBlendMode(Surface::Add);
        surface.setRotationUv(45);
        std::unique_ptr<Surface> copy(surface.clone());
        // The edit mode is the one property set above that a copy drops: 2 becomes 0, while the
        // others carry over.
        QCOMPARE(copy->editMode(), 0);
        QCOMPARE(copy->name(), QStringLiteral("a"));
        QCOMPARE(copy->visualId(), 5);
        QCOMPARE(copy->blendMode(), unsigned(Surface::Add));
        QCOMPARE(copy->rotationUv(), 45.0);
    }

    void renderColor_data()
    {
        QTest::addColumn<uint>("blendMode");
        QTest::addColumn<QColor>("modulation");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("premultiplied opaque") << 3u << QColor(200, 100, 50, 255) << QColor(200, 100, 50, 255);
        QTest::newRow("premultiplied transparent") << 3u << QColor(200, 100, 50, 0) << QColor(0, 0, 0, 0);
        // Colour channels are scaled by alpha / 255 and truncated. The 51 tells truncation from
        // rounding: 51 * 128 / 255 is 25.6, which gives 25, not 26.
        QTest::newRow("premultiplied half") << 3u << QColor(200, 100, 51, 128) << QColor(100, 50, 25, 128);
        QTest::newRow("over keeps the colour") << 2u << QColor(200, 100, 50, 0) << QColor(200, 100, 50, 0);
    }

    void renderColor()
    {
        QFETCH(uint, blendMode);
        QFETCH(QColor, modulation);
        QFETCH(QColor, expected);
        PlainSurface surface;
        surface.setBlendMode(blendMode);
        surface.setModulationColor(modulation);
        QCOMPARE(surface.renderColor(), expected);
    }

    void cornersOfShortInputPolygons()
    {
        PlainSurface surface;
        QCOMPARE(surface.uvBottomLeft(), QPointF(0, 1));
        // The explicit QVector keeps two points from being taken as the corners of a QRectF, which
        // QPolygonF also accepts.
        surface.setUvs(QPolygonF(QVector<QPointF>{QPointF(0.2, 0.2), QPointF(0.4, 0.2)}));
        QCOMPARE(surface.uvTopRight(), QPointF(0.4, 0.2));
        // Corners are looked up by point index: top right is 1, bottom right 2, bottom left 3.
        // With two points the last two do not exist and yield a null point instead of reading past
        // the end.
        QCOMPARE(surface.uvBottomRight(), QPointF());
        QCOMPARE(surface.uvBottomLeft(), QPointF());
        surface.setUvs(QPolygonF());
        QCOMPARE(surface.uvTopRight(), QPointF());
    }
};

// The moc output has to be included after this because the Q_OBJECT class is defined in a source
// file, not a header.
KORVALITE_TEST_MAIN(TestSurface)
#include "tst_surface.moc"
