/*
 * Checks the container that holds the lines, their shared settings and three animation slots, from
 * single settings up to a complete save and load. Settings choose the type, speed, offset,
 * chaining and repeat count of each slot; the slot clocks advance only when stepped, and
 * computeSegments() combines the slots into the lit stretches of the path. The helpers below build
 * containers with known geometry and jump slot clocks to chosen values, so the expected numbers
 * can be worked out by hand. Tests that depend on elapsed time create a ManualClock before the
 * container. Expected points and fractions use line space, the square from -1 to 1, or the path
 * from 0 to 1.
 */
#include "surfaces/lines/linecontainer.h"

#include "core/qdoublematrix4x4.h"
#include "surfaces/line.h"
#include "surfaces/lines/lineanimations.h"
#include "surfaces/lines/linecontainersettings.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"

#include <QtCore/QSettings>
#include <QtGui/QVector3D>

#include <cmath>
#include <limits>
#include <memory>

namespace {

typedef QVector<double> Flat;

// Lets a brace list of points become a polygon inside an expression such as a test row, by way of
// the QVector that QPolygonF can be built from.
QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// The corners of line space in the order of the anchors: corner i is the point that the
// perspective transform must send to anchor i.
const QPointF kCorners[4] = {QPointF(-1, -1), QPointF(1, -1), QPointF(1, 1), QPointF(-1, 1)};

Line *addLine(LineContainer &container, const QPolygonF &positions, const QPolygonF &uvs, float width = 25.0f,
    int capStyle = 0)
{
    // The container is passed to the line as its owner and the line is then handed over by
    // insertLine(). A test gets it back only through removeLine(), after which it deletes the line
    // itself.
    Line *line = new Line(&container);
    line->setVisualId(3);
    line->setPositionsLinked(positions);
    line->setUvsLinked(uvs);
    line->setWidth(width);
    line->setCapStyle(capStyle);
    // Inserting at lineCount() appends, so the index of a line equals the order in which the test
    // added it.
    container.insertLine(container.lineCount(), line);
    return line;
}

// A horizontal line of the given length in line space. A line cannot have
// two coincident points (the second is nudged away), so length 0 gives a line
// of a single point, which has no length.
Line *addLineOfLength(LineContainer &container, double length)
{
    // Each further line lies 0.1 higher, so lines of one container do not cover each other. Only
    // the length matters to the path, so a length of 3 may run past the right edge of line space.
    const double y = -0.9 + 0.1 * container.lineCount();
    if (length == 0)
        return addLine(container, poly({QPointF(-1, y)}), poly({QPointF(0, 0.5)}));
    return addLine(container, poly({QPointF(-1, y), QPointF(-1 + length, y)}),
        poly({QPointF(0, 0.5), QPointF(1, 0.5)}));
}

// A still slot (speed 0) whose clock jumps to `time` through its offset.
void setSlot(LineContainer &container, int slot, int type, float time, bool chained = true, int repeats = 1)
{
    // Works on a copy of the current settings, so slots set by earlier calls keep their values
    // when the whole set is handed back.
    LineContainerSettings settings = container.settings();
    settings.animType[slot] = type;
    // Speed 0 is what makes the offset take effect within setSettings(). A moving slot would keep
    // its old clock until the next stepAnimationClocks().
    settings.speed[slot] = 0.0f;
    settings.offset[slot] = time;
    settings.chained[slot] = chained;
    settings.subdivisions[slot] = repeats;
    container.setSettings(settings);
}

Flat flatten(const QVector<LineSegment> &segments)
{
    Flat flat;
    for (const LineSegment &s : segments)
        flat << s.start << s.end << s.startStroke << s.endStroke;
    return flat;
}

// Compares each axis by itself with an absolute tolerance, for points that went through a matrix
// or its inverse and so carry rounding errors.
bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-9)
{
    return std::fabs(a.x() - b.x()) <= tolerance && std::fabs(a.y() - b.y()) <= tolerance;
}

QString describe(const Flat &flat)
{
    QStringList parts;
    for (double value : flat)
        parts << QString::number(value, 'g', 12);
    return parts.join(QLatin1String(", "));
}

// Decodes the saved anchors, so tests can compare them as points with a tolerance instead of byte
// by byte.
QPolygonF decodedPositions(const QVariantMap &map)
{
    QPolygonF polygon;
    polygonFromByteArray(map.value(QStringLiteral("positions")).toByteArray(), &polygon);
    return polygon;
}

// A container with a perspective quad, three lines of different kinds and
// every settings field away from its default.
std::unique_ptr<LineContainer> makeRichContainer()
{
    std::unique_ptr<LineContainer> container(new LineContainer(QStringLiteral("stage lines")));
    // An uneven quad, so the perspective terms of the transform are not zero and saving has to
    // carry real perspective.
    container->setPositions(poly({QPointF(0, 0), QPointF(4, 0.5), QPointF(3.5, 3), QPointF(0.2, 2.5)}));
    container->setVisualId(7);
    container->setBlendMode(Surface::Add);
    container->setModulationColor(QColor(10, 20, 30, 200));
    addLine(*container, poly({QPointF(-0.5, -0.5), QPointF(0.5, 0.25)}),
        poly({QPointF(0.1, 0.2), QPointF(0.6, 0.7)}), 25.0f, 0);
    addLine(*container, poly({QPointF(0.5, 0.25), QPointF(0.75, -0.8)}),
        poly({QPointF(0.6, 0.7), QPointF(0.9, 0.1)}), 40.5f, 32);
    addLine(*container, poly({QPointF(-1, 1), QPointF(1, -1)}), poly({QPointF(0, 1), QPointF(1, 0)}),
        12.0f, 0);

    LineContainerSettings settings;
    settings.textured = true;
    settings.blur = 0.125f;
    for (int slot = 0; slot < 3; ++slot) {
        // Gives the types 2, 5 and 8, so each slot holds a different animation and a mix-up of
        // slots shows.
        settings.animType[slot] = 3 * slot + 2;
        settings.speed[slot] = 0.1f + 0.2f * slot;
        settings.reverse[slot] = slot == 1;
        // The offsets 0.0625, 0.125 and 0.1875 are exact in float and in double. loadPartialMaps()
        // relies on this when it compares slot clocks with them.
        settings.offset[slot] = 0.0625f * (slot + 1);
        settings.chained[slot] = slot != 2;
        settings.subdivisions[slot] = slot + 2;
    }
    container->setSettings(settings);
    return container;
}

} // namespace

// Each private slot is a test that builds its own containers, and a slot whose name ends in _data
// supplies the rows for the slot named without that ending. The user settings are the exception to
// this separation, since they outlive a test function.
class Testlinecontainer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Settings

    void settingsDefaults()
    {
        // The defaults of textured and blur come from the user settings when those hold a value,
        // so this test needs the keys lineTextured and lineBlur to be absent.
        const LineContainerSettings settings;
        QCOMPARE(settings.textured, false);
        QCOMPARE(settings.blur, 0.25f);
        QCOMPARE(settings.animType, QVector<int>({0, 0, 0}));
        QCOMPARE(settings.speed, QVector<float>({0.4f, 0.4f, 0.4f}));
        QCOMPARE(settings.reverse, QVector<bool>({false, false, false}));
        QCOMPARE(settings.offset, QVector<float>({0, 0, 0}));
        QCOMPARE(settings.chained, QVector<bool>({true, true, true}));
        QCOMPARE(settings.subdivisions, QVector<int>({1, 1, 1}));
    }

    void settingsTakeLastUserChoice()
    {
        QSettings user;
        user.setValue(QStringLiteral("lineTextured"), true);
        user.setValue(QStringLiteral("lineBlur"), 0.6);
        const LineContainerSettings settings;
        const LineContainer container(QStringLiteral("new"));
        // The keys are removed before the first comparison. A failed QCOMPARE returns at once and
        // would otherwise leave them in place for other tests, where new settings would no longer
        // start with the plain defaults.
        user.remove(QStringLiteral("lineTextured"));
        user.remove(QStringLiteral("lineBlur"));
        QCOMPARE(settings.textured, true);
        QCOMPARE(settings.blur, 0.6f);
        QCOMPARE(container.settings().textured, true);
        QCOMPARE(container.settings().blur, 0.6f);
    }

    void settingsRoundTrip()
    {
        const LineContainerSettings settings = makeRichContainer()->settings();
        const QVariantMap map = settings.toVariantMap();
        QStringList keys = {QStringLiteral("textured"), QStringLiteral("blur")};
        for (int slot = 0; slot < 3; ++slot) {
            for (const char *name : {"animType", "speed", "reverse", "offset", "chained", "subdivisions"})
                keys << QString::fromLatin1(name) + QString::number(slot);
        }
        // QVariantMap hands out its keys in ascending order, so the list built by hand has to be
        // sorted before the comparison. It holds 2 + 3 x 6 = 20 names, which also rules out extra
        // keys.
        keys.sort();
        QCOMPARE(map.keys(), keys);
        // The stored type matters as well as the value: a float saved as a double would still
        // convert back, but the map would hold a different type.
        QCOMPARE(int(map.value(QStringLiteral("blur")).type()), int(QMetaType::Float));
        QCOMPARE(int(map.value(QStringLiteral("speed1")).type()), int(QMetaType::Float));
        QCOMPARE(int(map.value(QStringLiteral("offset2")).type()), int(QMetaType::Float));
        QCOMPARE(int(map.value(QStringLiteral("animType0")).type()), int(QMetaType::Int));
        QCOMPARE(int(map.value(QStringLiteral("subdivisions2")).type()), int(QMetaType::Int));
        QCOMPARE(int(map.value(QStringLiteral("chained0")).type()), int(QMetaType::Bool));

        LineContainerSettings loaded;
        // Without this check, a load that did nothing could pass if both objects happened to be
        // equal from the start.
        QVERIFY(loaded != settings);
        QVERIFY(loaded.fromVariantMap(map));
        QVERIFY(loaded == settings);
        QCOMPARE(loaded.subdivisions, QVector<int>({2, 3, 4}));
        QCOMPARE(loaded.reverse, QVector<bool>({false, true, false}));
    }

    void settingsEquality()
    {
        LineContainerSettings a;
        LineContainerSettings b;
        QVERIFY(a == b);
        b.offset[2] = 0.5f;
        QVERIFY(!(a == b));
        a.offset[2] = std::numeric_limits<float>::quiet_NaN();
        // The same object differs from itself once it holds a value that is no number, so equality
        // has to look at each float. QVector's own operator== reports shared data as equal without
        // looking at the elements.
        QVERIFY(!(a == a));
    }

    void settingsLoad_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<int>("slot");
        QTest::addColumn<float>("speed");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<bool>("chained");
        QTest::addColumn<int>("repeats");

        // The common starting map for the rows. It has no reverse keys, so a row that expects a
        // reversed slot must get that from the sign of the speed.
        QVariantMap full;
        for (int slot = 0; slot < 3; ++slot) {
            full.insert(QStringLiteral("speed%1").arg(slot), 0.5);
            full.insert(QStringLiteral("chained%1").arg(slot), true);
            full.insert(QStringLiteral("subdivisions%1").arg(slot), 1);
        }
        QVariantMap map = full;
        // The sign wins over the stored flag: -0.3 loads as speed 0.3 with reverse true, although
        // reverse1 says false.
        map.insert(QStringLiteral("speed1"), -0.3);
        map.insert(QStringLiteral("reverse1"), false);
        QTest::newRow("negative speed means reversed") << map << 1 << 0.3f << true << true << 1;
        map = full;
        map.remove(QStringLiteral("chained0"));
        QTest::newRow("missing chained reads false") << map << 0 << 0.5f << false << false << 1;
        map = full;
        map.remove(QStringLiteral("subdivisions2"));
        QTest::newRow("missing repeat reads 0") << map << 2 << 0.5f << false << true << 0;
        map = full;
        // From here on the rows keep one map and replace only subdivisions1, so speed 0.5 and
        // chained true stay the same down to the row for another type.
        map.insert(QStringLiteral("subdivisions1"), 2.9);
        QTest::newRow("repeat truncated") << map << 1 << 0.5f << false << true << 2;
        map.insert(QStringLiteral("subdivisions1"), -2.9);
        QTest::newRow("negative repeat truncated towards zero") << map << 1 << 0.5f << false << true << -2;
        map.insert(QStringLiteral("subdivisions1"), 1e20);
        QTest::newRow("repeat beyond int held at the largest int")
            << map << 1 << 0.5f << false << true << std::numeric_limits<int>::max();
        map.insert(QStringLiteral("subdivisions1"), std::nan(""));
        QTest::newRow("repeat that is no number reads 0") << map << 1 << 0.5f << false << true << 0;
        map.insert(QStringLiteral("subdivisions1"), QStringLiteral("three"));
        QTest::newRow("repeat of another type reads 0") << map << 1 << 0.5f << false << true << 0;
        // A key missing from the map means zero or false, even where a newly made settings object
        // has something else, such as speed 0.4 or repeat 1.
        QTest::newRow("empty map: zeros, not defaults") << QVariantMap() << 0 << 0.0f << false << false << 0;
    }

    void settingsLoad()
    {
        QFETCH(QVariantMap, map);
        QFETCH(int, slot);
        QFETCH(float, speed);
        QFETCH(bool, reverse);
        QFETCH(bool, chained);
        QFETCH(int, repeats);
        LineContainerSettings settings;
        QVERIFY(settings.fromVariantMap(map));
        QCOMPARE(settings.speed.at(slot), speed);
        QCOMPARE(settings.reverse.at(slot), reverse);
        QCOMPARE(settings.chained.at(slot), chained);
        QCOMPARE(settings.subdivisions.at(slot), repeats);
        // Loading must leave the vectors at three entries, whatever the map lacks, because the
        // slots are addressed by index.
        QCOMPARE(settings.animType.size(), 3);
    }

    void settingsEditingRanges_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("inRange");
        // Each row changes one key of a default map, so the result depends on that key alone. An
        // invalid QVariant stands for removing the key.
        QTest::newRow("last type") << QStringLiteral("animType2") << QVariant(12) << true;
        QTest::newRow("type past the menu") << QStringLiteral("animType2") << QVariant(999) << false;
        QTest::newRow("negative type") << QStringLiteral("animType0") << QVariant(-5) << false;
        QTest::newRow("full speed") << QStringLiteral("speed1") << QVariant(1.0f) << true;
        // Loading turns -1 into speed 1 with the reverse flag, so it is judged by its size and
        // still lies within the range.
        QTest::newRow("full reversed speed") << QStringLiteral("speed1") << QVariant(-1.0f) << true;
        QTest::newRow("huge speed") << QStringLiteral("speed1") << QVariant(1e30f) << false;
        QTest::newRow("missing repeat") << QStringLiteral("subdivisions0") << QVariant() << true;
        QTest::newRow("most repeats") << QStringLiteral("subdivisions0") << QVariant(20) << true;
        QTest::newRow("two billion repeats") << QStringLiteral("subdivisions0") << QVariant(2147483647) << false;
        QTest::newRow("negative repeat") << QStringLiteral("subdivisions0") << QVariant(-1) << false;
        QTest::newRow("offset past the end") << QStringLiteral("offset2") << QVariant(1.5f) << false;
        QTest::newRow("negative blur") << QStringLiteral("blur") << QVariant(-0.1f) << false;
    }

    void settingsEditingRanges()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, inRange);
        QVariantMap map = LineContainerSettings().toVariantMap();
        if (value.isValid())
            map.insert(key, value);
        else
            map.remove(key);
        LineContainerSettings settings;
        // Loading accepts values outside the ranges and returns true. Whether they can be edited
        // is a separate question, answered by isWithinEditingRanges().
        QVERIFY(settings.fromVariantMap(map));
        QCOMPARE(settings.isWithinEditingRanges(), inRange);
    }

    // Construction and geometry

    void construction()
    {
        // With the manual clock in place before the container is made, no time passes unless the
        // test advances it.
        ManualClock clock;
        const LineContainer container(QStringLiteral("lines 1"));
        QCOMPARE(container.name(), QStringLiteral("lines 1"));
        QCOMPARE(container.typeName(), QStringLiteral("lines"));
        QCOMPARE(container.positions(),
            poly({QPointF(-0.1, -0.1), QPointF(0.1, -0.1), QPointF(0.1, 0.1), QPointF(-0.1, 0.1)}));
        QCOMPARE(container.lineCount(), 0);
        QVERIFY(container.hasValidTransform());
        QVERIFY(!container.isAnimationRunning());
        for (int slot = 0; slot < 3; ++slot) {
            QVERIFY(!container.animation(slot));
            QCOMPARE(container.animationTime(slot), 0.0);
        }

        // Line space scaled by 0.1 about the origin.
        const QDoubleMatrix4x4 &m = container.perspectiveTransform();
        QCOMPARE(m.flags(), int(QDoubleMatrix4x4::General));
        // The default anchors lie at 0.1 times the corners of line space, so x and y are scaled by
        // 0.1. Depth keeps the factor 1, as there is no perspective. The matrix is diagonal, so
        // the list reads the same by rows and by columns.
        const double expected[16] = {0.1, 0, 0, 0, 0, 0.1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (int i = 0; i < 16; ++i)
            QVERIFY2(std::fabs(m.constData()[i] - expected[i]) < 1e-12, qPrintable(QString::number(i)));
        QVERIFY(near(container.inversePerspectiveTransform().map(QPointF(0.1, 0.1)), QPointF(1, 1)));
        QCOMPARE(container.lineSpaceRect(), QRectF(-1, -1, 2, 2));
    }

    void perspectiveMapsCornersOntoAnchors()
    {
        LineContainer container(QStringLiteral("c"));
        const QPolygonF anchors({QPointF(0, 0), QPointF(4, 0.5), QPointF(3.5, 3), QPointF(0.2, 2.5)});
        container.setPositions(anchors);
        QVERIFY(container.hasValidTransform());
        const QDoubleMatrix4x4 &m = container.perspectiveTransform();
        for (int i = 0; i < 4; ++i) {
            // Both directions are checked for each corner, since the inverse is a matrix of its
            // own and could be wrong while the forward one is right.
            QVERIFY(near(m.map(kCorners[i]), anchors.at(i)));
            QVERIFY(near(container.inversePerspectiveTransform().map(anchors.at(i)), kCorners[i]));
        }
        // Depth is scaled by 1 - |a| - |b|, a and b the perspective row.
        const double a = m(3, 0);
        const double b = m(3, 1);
        // Both terms have to differ from zero, or the next comparison would lose a term and could
        // hold even if the depth formula left it out.
        QVERIFY(a != 0 && b != 0);
        QCOMPARE(m(2, 2), 1 - std::fabs(a) - std::fabs(b));
        QCOMPARE(m(3, 3), 1.0);
    }

    void validity_data()
    {
        QTest::addColumn<QPolygonF>("anchors");
        QTest::addColumn<bool>("valid");
        // The anchors cannot be mapped at all: both matrices are the identity.
        QTest::addColumn<bool>("unmapped");

        // Builds anchors from a known perspective row: a point is divided by w = 1 + a x + b y,
        // whose least value over the square is 1 - |a| - |b|. With 0.5 and 0.4 the corner (-1, -1)
        // gets w = 0.1 and still maps forward. With 0.6 and 0.5 it gets -0.1, so part of the
        // square lies behind the viewer and the transform counts as invalid.
        const auto foreshortened = [](double a, double b) {
            const QTransform t(1, 0, a, 0, 1, b, 0, 0, 1);
            QPolygonF anchors;
            for (const QPointF &corner : kCorners)
                anchors << t.map(corner);
            return anchors;
        };
        QTest::newRow("square") << poly({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)}) << true
                                << false;
        QTest::newRow("perspective, |a| + |b| = 0.9") << foreshortened(0.5, 0.4) << true << false;
        QTest::newRow("perspective, |a| + |b| = 1.1") << foreshortened(0.6, 0.5) << false << false;
        QTest::newRow("perspective, |a| + |b| = 1.1, negative") << foreshortened(-0.6, 0.5) << false << false;
        QTest::newRow("anchors 1, 2, 3 on a line")
            << poly({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(1, 2)}) << false << true;
        // These map, but onto a line or a point: not invertible.
        QTest::newRow("anchors 0, 1, 2 on a line")
            << poly({QPointF(0, 0), QPointF(1, 0), QPointF(2, 0), QPointF(0, 1)}) << false << false;
        QTest::newRow("all anchors on one point")
            << poly({QPointF(1, 1), QPointF(1, 1), QPointF(1, 1), QPointF(1, 1)}) << false << false;
        QTest::newRow("three anchors") << poly({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)}) << false << true;
    }

    void validity()
    {
        QFETCH(QPolygonF, anchors);
        QFETCH(bool, valid);
        QFETCH(bool, unmapped);
        LineContainer container(QStringLiteral("c"));
        container.setPositions(anchors);
        QCOMPARE(container.hasValidTransform(), valid);
        // Only anchors that give no mapping at all fall back to two identity matrices. For the
        // other invalid rows the matrices are left unchecked here.
        if (unmapped) {
            QVERIFY(container.perspectiveTransform().isIdentity());
            QVERIFY(container.inversePerspectiveTransform().isIdentity());
        }
        // Whatever the anchors, the queries that read them stay in range.
        container.center(false);
        container.rightEdgePoint(false);
        container.bottomEdgePoint(false);
        container.transform();
        // A valid container saves four points, while an invalid one saves what it was given: the
        // row with three anchors must give three points and not four.
        QCOMPARE(decodedPositions(container.toVariantMap()).size(), valid ? 4 : anchors.size());
    }

    void invalidAnchorsSavedAsStored()
    {
        LineContainer container(QStringLiteral("c"));
        const QPolygonF anchors({QPointF(0, 0), QPointF(1, 0), QPointF(2, 0), QPointF(0, 1)});
        container.setPositions(anchors);
        // An exact comparison, because anchors without a valid transform are written as they are
        // stored and pass through no matrix that could round them.
        QCOMPARE(decodedPositions(container.toVariantMap()), anchors);
    }

    void center_data()
    {
        QTest::addColumn<QPolygonF>("polygon");
        QTest::addColumn<QPointF>("center");
        QTest::addColumn<QPointF>("right");
        QTest::addColumn<QPointF>("bottom");
        QTest::newRow("square") << poly({QPointF(0, 0), QPointF(2, 0), QPointF(2, 2), QPointF(0, 2)})
                                << QPointF(1, 1) << QPointF(2, 1) << QPointF(1, 0);
        // The centre is where the diagonals 0-2 and 1-3 meet, extended if need be: y = x and x + y
        // = 4 cross at (2, 2), outside the polygon. The edge points are the midpoints of corners 1
        // and 2, (2.5, 0.5), and of corners 0 and 1, (2, 0).
        QTest::newRow("diagonals cross off centre")
            << poly({QPointF(0, 0), QPointF(4, 0), QPointF(1, 1), QPointF(0, 4)}) << QPointF(2, 2)
            << QPointF(2.5, 0.5) << QPointF(2, 0);
        // All four points lie on one line, so the diagonals have no single crossing point and the
        // mean of the corners, (0 + 1 + 2 + 3) / 4 = 1.5, takes its place.
        QTest::newRow("parallel diagonals: mean")
            << poly({QPointF(0, 0), QPointF(1, 0), QPointF(2, 0), QPointF(3, 0)}) << QPointF(1.5, 0)
            << QPointF(1.5, 0) << QPointF(0.5, 0);
    }

    void center()
    {
        QFETCH(QPolygonF, polygon);
        QFETCH(QPointF, center);
        QFETCH(QPointF, right);
        QFETCH(QPointF, bottom);
        LineContainer container(QStringLiteral("c"));
        container.setPositions(polygon);
        // Positions and input polygon get the same points, so one set of expected values serves
        // both values of the uv flag.
        container.setUvs(polygon);
        for (bool uv : {false, true}) {
            QVERIFY(near(container.center(uv), center));
            QCOMPARE(container.rightEdgePoint(uv), right);
            QCOMPARE(container.bottomEdgePoint(uv), bottom);
        }
        QCOMPARE(container.positionUv(), container.center(true));
    }

    // The input polygon comes from the map as any number of points.
    void inputPolygonOfOtherThanFourPoints()
    {
        LineContainer container(QStringLiteral("c"));
        container.setUvs(poly({QPointF(0, 0), QPointF(1, 1)}));
        // With two points there are no diagonals and no second edge, so the centre and both edge
        // points all give the mean of the points.
        QCOMPARE(container.center(true), QPointF(0.5, 0.5));
        QCOMPARE(container.rightEdgePoint(true), QPointF(0.5, 0.5));
        QCOMPARE(container.bottomEdgePoint(true), QPointF(0.5, 0.5));
        container.setUvs(QPolygonF());
        QCOMPARE(container.center(true), QPointF());
        // No input polygon means no mapping, and the result is the identity transform.
        QCOMPARE(container.transform(), QTransform());
    }

    void translateMovesAnchors()
    {
        LineContainer container(QStringLiteral("c"));
        // Asks for the transform before the move, so a matrix kept from that time would give the
        // old corner in the last check instead of (0.1 + 2, 0.1 - 1) = (2.1, -0.9).
        QVERIFY(container.hasValidTransform());
        container.translate(QPointF(2, -1));
        QCOMPARE(container.boundingRect(), QRectF(1.9, -1.1, 0.2, 0.2));
        QVERIFY(near(container.perspectiveTransform().map(QPointF(1, 1)), QPointF(2.1, -0.9)));
    }

    void transformMapsLineSpaceToInput()
    {
        LineContainer container(QStringLiteral("c"));
        // The uneven anchors must have no influence here: transform() leads from line space to the
        // input polygon, which is still the unit square, so the middle (0, 0) lands on (0.5, 0.5).
        container.setPositions(poly({QPointF(0, 0), QPointF(4, 0.5), QPointF(3.5, 3), QPointF(0.2, 2.5)}));
        const QTransform t = container.transform();
        QVERIFY(near(t.map(QPointF(-1, -1)), QPointF(0, 0)));
        QVERIFY(near(t.map(QPointF(1, 1)), QPointF(1, 1)));
        QVERIFY(near(t.map(QPointF(0, 0)), QPointF(0.5, 0.5)));
        QVERIFY(near(container.inverseTransform().map(QPointF(1, 0)), QPointF(1, -1)));
    }

    void setUvsCarriesLineInputs()
    {
        LineContainer container(QStringLiteral("c"));
        addLine(container, poly({QPointF(-1, 0), QPointF(1, 0)}),
            poly({QPointF(0.25, 0.5), QPointF(0.75, 0.5)}));
        // Reads the gathered points once before the change, so the check at the end would notice
        // if that earlier list were handed out again.
        QCOMPARE(container.allLineUvs(), poly({QPointF(0.25, 0.5), QPointF(0.75, 0.5)}));
        container.setUvs(poly({QPointF(0, 0), QPointF(2, 0), QPointF(2, 1), QPointF(0, 1)}));
        // The input polygon becomes twice as wide and keeps its height, so x goes from 0.25 to 0.5
        // and from 0.75 to 1.5 while y stays at 0.5.
        const QPolygonF moved = poly({QPointF(0.5, 0.5), QPointF(1.5, 0.5)});
        QVERIFY(near(container.lineUvs(0).at(0), moved.at(0)));
        QVERIFY(near(container.lineUvs(0).at(1), moved.at(1)));
        QCOMPARE(container.positionUv(), QPointF(1, 0.5));
        // The concatenated input points follow.
        QVERIFY(near(container.allLineUvs().at(1), moved.at(1)));
    }

    // Lines

    void linesGathered()
    {
        LineContainer container(QStringLiteral("c"));
        addLine(container, poly({QPointF(0, 0), QPointF(1, 0)}), poly({QPointF(0, 0), QPointF(1, 0)}));
        addLine(container, poly({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)}),
            poly({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)}));
        addLine(container, poly({QPointF(0, 1), QPointF(0, -1)}), poly({QPointF(0, 1), QPointF(0, 0)}));
        QCOMPARE(container.allLinePositions(),
            poly({QPointF(0, 0), QPointF(1, 0), QPointF(0, 1), QPointF(0, -1)}));
        QCOMPARE(container.allLineUvs(), poly({QPointF(0, 0), QPointF(1, 0), QPointF(0, 1), QPointF(0, 0)}));

        container.setLinePositions(2, poly({QPointF(0.5, 0.5), QPointF(-0.5, -0.5)}));
        container.setLineUvs(0, poly({QPointF(0.2, 0.2), QPointF(0.8, 0.2)}));
        QCOMPARE(container.linePositions(2), poly({QPointF(0.5, 0.5), QPointF(-0.5, -0.5)}));
        QCOMPARE(container.allLinePositions().mid(2), poly({QPointF(0.5, 0.5), QPointF(-0.5, -0.5)}));
        QCOMPARE(container.allLineUvs().mid(0, 2), poly({QPointF(0.2, 0.2), QPointF(0.8, 0.2)}));
        // The polygon's own outline: the two end points.
        QCOMPARE(container.lineOutputOutline(2), poly({QPointF(0.5, 0.5), QPointF(-0.5, -0.5)}));
        QCOMPARE(container.lineInputOutline(0), poly({QPointF(0.2, 0.2), QPointF(0.8, 0.2)}));

        // Adding and removing lines keep the gathered points current, down to none.
        delete container.removeLine(0);
        QCOMPARE(container.allLinePositions(), poly({QPointF(0.5, 0.5), QPointF(-0.5, -0.5)}));
        // After the first removal the line of three points has index 0 and the last line index 1,
        // so removing 1 and then 0 empties the container without an index going out of range.
        delete container.removeLine(1);
        delete container.removeLine(0);
        QVERIFY(container.allLinePositions().isEmpty());
        QVERIFY(container.allLineUvs().isEmpty());
        addLine(container, poly({QPointF(0, 0), QPointF(0, 1)}), poly({QPointF(0, 0), QPointF(0, 1)}));
        QCOMPARE(container.allLinePositions(), poly({QPointF(0, 0), QPointF(0, 1)}));
    }

    void removeLineRenumbersSelection()
    {
        LineContainer container(QStringLiteral("c"));
        QVector<Line *> lines;
        for (int i = 0; i < 5; ++i)
            lines << addLineOfLength(container, 0.1 * (i + 1));
        container.setSelectedLines({1, 2, 4});
        Line *removed = container.removeLine(2);
        QCOMPARE(removed, lines.at(2));
        QCOMPARE(container.selectedLines(), QVector<int>({1, 3}));
        QCOMPARE(container.lineCount(), 4);
        QCOMPARE(container.lineAt(2), lines.at(3));
        delete removed;

        // Inserting at the front moves the other lines up by one, so the line that was at index 0
        // is now at index 1.
        container.insertLine(0, new Line(&container));
        QCOMPARE(container.lineCount(), 5);
        QCOMPARE(container.lineAt(1), lines.at(0));
    }

    void sameWidthAndStyle_data()
    {
        QTest::addColumn<QVector<float>>("widths");
        QTest::addColumn<QVector<int>>("caps");
        QTest::addColumn<bool>("sameWidth");
        QTest::addColumn<bool>("sameStyle");
        QTest::newRow("no lines") << QVector<float>() << QVector<int>() << true << true;
        QTest::newRow("all alike") << QVector<float>({25, 25}) << QVector<int>({32, 32}) << true << true;
        QTest::newRow("widths differ") << QVector<float>({25, 25.5f}) << QVector<int>({0, 0}) << false << true;
        QTest::newRow("round against flat") << QVector<float>({25, 25}) << QVector<int>({0, 32}) << true << false;
        // Cap styles are compared only as zero or not zero, so 32 and 16 count as the same style
        // although the numbers differ.
        QTest::newRow("non-zero styles count as one") << QVector<float>({3, 3}) << QVector<int>({32, 16}) << true
                                                      << true;
    }

    void sameWidthAndStyle()
    {
        QFETCH(QVector<float>, widths);
        QFETCH(QVector<int>, caps);
        QFETCH(bool, sameWidth);
        QFETCH(bool, sameStyle);
        LineContainer container(QStringLiteral("c"));
        for (int i = 0; i < widths.size(); ++i) {
            addLine(container, poly({QPointF(0, 0), QPointF(1, 0)}), poly({QPointF(0, 0), QPointF(1, 0)}),
                widths.at(i), caps.at(i));
        }
        QCOMPARE(container.allLinesSameWidth(), sameWidth);
        QCOMPARE(container.allLinesSameStyle(), sameStyle);
    }

    void cloneCopiesLinesAndFreshAnimations()
    {
        std::unique_ptr<LineContainer> original = makeRichContainer();
        original->setSelectedLines({0, 2});
        // clone() returns a pointer to a base type, hence the cast. The caller owns the copy.
        std::unique_ptr<LineContainer> copy(static_cast<LineContainer *>(original->clone()));
        QCOMPARE(copy->lineCount(), 3);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(copy->lineAt(i) != original->lineAt(i));
            // Each copied line must name the copy as its container; a link back to the original
            // would dangle once the original is deleted.
            QCOMPARE(copy->lineAt(i)->container(), copy.get());
            QCOMPARE(copy->linePositions(i), original->linePositions(i));
            QCOMPARE(copy->lineAt(i)->width(), original->lineAt(i)->width());
            // The animation objects hold per-line state, so the copy needs its own objects of the
            // same type. Clock values are carried over, so both containers stand at the same
            // moment.
            QVERIFY(copy->animation(i) != original->animation(i));
            QCOMPARE(copy->animation(i)->type(), original->animation(i)->type());
            QCOMPARE(copy->animationTime(i), original->animationTime(i));
        }
        QVERIFY(copy->settings() == original->settings());
        QCOMPARE(copy->positions(), original->positions());
        QVERIFY(copy->selectedLines().isEmpty());
    }

    // Settings and clocks

    void animationsFollowSlotTypes()
    {
        LineContainer container(QStringLiteral("c"));
        LineContainerSettings settings = container.settings();
        settings.animType[1] = 9;
        container.setSettings(settings);
        QVERIFY(container.isAnimationRunning());
        LineAnimation *flicker = container.animation(1);
        QVERIFY(flicker);
        QCOMPARE(flicker->type(), 9);
        // Another change keeps the object and its per-line state.
        settings.blur = 0.75f;
        container.setSettings(settings);
        // Compares addresses on purpose: an object of type 9 made anew would have the right type
        // but would have forgotten which lines were lit.
        QCOMPARE(container.animation(1), flicker);
        settings.animType[1] = 10;
        container.setSettings(settings);
        QCOMPARE(container.animation(1)->type(), 10);
        settings.animType[1] = 0;
        container.setSettings(settings);
        // Type 0 removes the object, and with no other slot in use the container reports that
        // nothing is running.
        QVERIFY(!container.animation(1));
        QVERIFY(!container.isAnimationRunning());
        // An unknown index leaves the slot without an object.
        settings.animType[2] = 13;
        container.setSettings(settings);
        QVERIFY(!container.animation(2));
    }

    void offsetChange()
    {
        ManualClock clock;
        LineContainer container(QStringLiteral("c"));
        LineContainerSettings settings = container.settings();
        // Slot 0 still: jumps at once. Slot 1 moving: waits for the clock.
        settings.speed[0] = 0.0f;
        settings.offset[0] = 0.25f;
        settings.offset[1] = 0.25f;
        container.setSettings(settings);
        QCOMPARE(container.animationTime(0), 0.25);
        QCOMPARE(container.animationTime(1), 0.0);
        // No time has passed, so this step adds nothing by itself. It only lets the moving slot
        // take over the offset that was waiting.
        container.stepAnimationClocks();
        QCOMPARE(container.animationTime(0), 0.25);
        QCOMPARE(container.animationTime(1), 0.25);
        clock.advanceMs(1000);
        container.stepAnimationClocks();
        // The clock goes on from the offset: 0.25 plus 0.256 for one second at the default speed
        // 0.4.
        QVERIFY(std::fabs(container.animationTime(1) - (0.25 + 0.256)) < 1e-6);
        container.resetAnimationTime(1);
        // The reset goes to 0 and not back to the offset 0.25.
        QCOMPARE(container.animationTime(1), 0.0);
    }

    void clockStep_data()
    {
        QTest::addColumn<float>("speed");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<int>("repeats");
        QTest::addColumn<int>("milliseconds");
        QTest::addColumn<double>("advance");
        // The rows fit an advance of 4 x speed cubed x repeats x seconds: 4 x 0.064 = 0.256 for
        // speed 0.4, and 4 x 0.125 x 0.5 = 0.25 for speed 0.5 over half a second. Reversing
        // changes the sign.
        QTest::newRow("speed 0.4, one second") << 0.4f << false << 1 << 1000 << 0.256;
        QTest::newRow("reversed") << 0.4f << true << 1 << 1000 << -0.256;
        QTest::newRow("repeat 3 moves three times as fast") << 0.4f << false << 3 << 1000 << 0.768;
        QTest::newRow("speed 0.5, half a second") << 0.5f << false << 1 << 500 << 0.25;
        QTest::newRow("speed 0 stands still") << 0.0f << false << 1 << 1000 << 0.0;
        QTest::newRow("repeat 0 stands still") << 0.4f << false << 0 << 1000 << 0.0;
        QTest::newRow("no time passed") << 0.4f << false << 1 << 0 << 0.0;
    }

    void clockStep()
    {
        QFETCH(int, milliseconds);
        QFETCH(double, advance);
        QFETCH(float, speed);
        QFETCH(bool, reverse);
        QFETCH(int, repeats);
        // Has to exist before the container, so that the time between its creation and the first
        // step is exactly what the row advances.
        ManualClock clock;
        LineContainer container(QStringLiteral("c"));
        LineContainerSettings settings = container.settings();
        settings.speed[2] = speed;
        settings.reverse[2] = reverse;
        settings.subdivisions[2] = repeats;
        container.setSettings(settings);
        // The settings are in place before the time passes, so the whole interval counts at the
        // speed of the row.
        clock.advanceMs(milliseconds);
        container.stepAnimationClocks();
        QVERIFY2(std::fabs(container.animationTime(2) - advance) < 1e-6,
            qPrintable(QString::number(container.animationTime(2), 'g', 12)));
        // The other slots ran at the default speed.
        QVERIFY(std::fabs(container.animationTime(0) - 0.256 * milliseconds / 1000) < 1e-6);
        // A second step adds only the time since the first.
        container.stepAnimationClocks();
        // The manual clock stands still between the two steps, so a step that counted from the
        // start again would double the advance.
        QVERIFY(std::fabs(container.animationTime(2) - advance) < 1e-6);
    }

    // Path and lit stretches

    void pathFractions_data()
    {
        QTest::addColumn<Flat>("lengths");
        QTest::addColumn<Flat>("fractions");
        // Each line takes a share of the path equal to its part of the total length: 1 of 4 gives
        // 0 to 0.25 and 3 of 4 gives 0.25 to 1. Each line starts where the one before it ends.
        QTest::newRow("lengths 1 and 3") << Flat{1, 3} << Flat{0, 0.25, 0.25, 1};
        QTest::newRow("middle line of length 0") << Flat{1, 0, 1} << Flat{0, 0.5, 0.5, 0.5, 0.5, 1};
        // The total length is 0 here, and dividing by it would give values that are no number. All
        // fractions must come out as plain zeros.
        QTest::newRow("no line has length: empty stretches at 0") << Flat{0, 0} << Flat{0, 0, 0, 0};
    }

    void pathFractions()
    {
        QFETCH(Flat, lengths);
        QFETCH(Flat, fractions);
        LineContainer container(QStringLiteral("c"));
        for (double length : lengths)
            addLineOfLength(container, length);
        // The fractions are stored in the lines and read from there, so they must be brought up to
        // date first.
        container.updatePathFractions();
        Flat actual;
        for (const Line *line : container.lines())
            actual << line->pathStart() << line->pathEnd();
        QCOMPARE(actual, fractions);
    }

    void segments_data()
    {
        QTest::addColumn<Flat>("lengths");
        // Per slot: type, clock, chained (0 or 1), repeat count.
        QTest::addColumn<QVariantList>("slotSettings");
        QTest::addColumn<Flat>("expected");

        // Packs the settings of one slot into a list, so a row can name from none to three slots.
        // Slots that a row leaves out keep type 0 and do not limit the result.
        const auto slot = [](int type, double time, bool chained, int repeats) {
            return QVariant(QVariantList({type, time, chained, repeats}));
        };
        const Flat two{1, 1};
        QTest::newRow("all slots off: the whole path") << two << QVariantList() << Flat{0, 1, 1, 1};
        QTest::newRow("fill up 0.5, chained") << two << QVariantList({slot(1, 0.5, true, 1)}) << Flat{0, 0.5, 1, 1};
        // The repeat count squeezes the animation into equal parts of the path: 0 to 0.5 becomes 0
        // to 0.25 in the first half and 0.5 to 0.75 in the second.
        QTest::newRow("fill up 0.5, chained, repeat 2")
            << two << QVariantList({slot(1, 0.5, true, 2)}) << Flat{0, 0.25, 1, 1, 0.5, 0.75, 1, 1};
        QTest::newRow("fill up 0.5, per line")
            << two << QVariantList({slot(1, 0.5, false, 1)}) << Flat{0, 0.25, 1, 1, 0.5, 0.75, 1, 1};
        // Without chaining, the animation runs inside each line's own share: half of 0 to 0.25
        // ends at 0.125, and half of 0.25 to 1 ends at 0.25 + 0.5 x 0.75 = 0.625.
        QTest::newRow("fill up 0.5, per line, lengths 1 and 3")
            << Flat{1, 3} << QVariantList({slot(1, 0.5, false, 1)}) << Flat{0, 0.125, 1, 1, 0.25, 0.625, 1, 1};
        // Only what all active slots light remains: 0 to 0.625 and 0.375 to 1 share 0.375 to
        // 0.625.
        QTest::newRow("fill up and fill down intersect")
            << two << QVariantList({slot(1, 0.625, true, 1), slot(4, 0.625, true, 1)}) << Flat{0.375, 0.625, 1, 1};
        // Flow at 0.5 runs from 0.09943 at the start of the path to 0.01082 at its end. Cutting
        // the stretch to 0.375 to 0.625 reads the strokes in between: 0.09943 - 0.375 x 0.08861 =
        // 0.0662 and 0.09943 - 0.625 x 0.08861 = 0.04405. The other two slots have stroke 1 and
        // leave them unchanged.
        QTest::newRow("three slots, strokes multiplied")
            << two << QVariantList({slot(1, 0.625, true, 1), slot(12, 0.5, true, 1), slot(4, 0.625, true, 1)})
            << Flat{0.375, 0.625, 0.06619980540747057, 0.04404754752809552};
        QTest::newRow("serpentine wraps round the end")
            << two << QVariantList({slot(8, 0.75, true, 1)}) << Flat{0, 0.25, 1, 1, 0.75, 1, 1, 1};
        QTest::newRow("serpentine against fill up")
            << two << QVariantList({slot(8, 0.75, true, 1), slot(1, 0.875, true, 1)})
            << Flat{0, 0.25, 1, 1, 0.75, 0.875, 1, 1};
        // Chase at 0.25 reports 0.5 to 0. A stretch that ends before it starts has no part in
        // common with the path and drops out.
        QTest::newRow("chase with its end before its start lights nothing")
            << two << QVariantList({slot(5, 0.25, true, 1)}) << Flat();
        QTest::newRow("repeat 0 lights nothing") << two << QVariantList({slot(1, 0.5, true, 0)}) << Flat();
        QTest::newRow("fill up at 0 lights nothing") << two << QVariantList({slot(1, 0, true, 1)}) << Flat();
        QTest::newRow("lines without length, per line: nothing")
            << Flat{0, 0} << QVariantList({slot(1, 0.5, false, 1)}) << Flat();
        // A chained slot covers 0 to 1 directly and needs no line lengths, while a per-line slot
        // has only empty shares to work in, as in the row above.
        QTest::newRow("lines without length, chained: the path is not measured")
            << Flat{0, 0} << QVariantList({slot(1, 0.5, true, 1)}) << Flat{0, 0.5, 1, 1};
        QTest::newRow("no lines, per line: nothing") << Flat() << QVariantList({slot(1, 0.5, false, 1)}) << Flat();
    }

    void segments()
    {
        QFETCH(Flat, lengths);
        QFETCH(QVariantList, slotSettings);
        QFETCH(Flat, expected);
        LineContainer container(QStringLiteral("c"));
        for (double length : lengths)
            addLineOfLength(container, length);
        for (int i = 0; i < slotSettings.size(); ++i) {
            const QVariantList s = slotSettings.at(i).toList();
            setSlot(container, i, s.at(0).toInt(), s.at(1).toFloat(), s.at(2).toBool(), s.at(3).toInt());
            // Confirms that the clock took the requested value. The offset is a float, so the rows
            // use clock values that are exact in both types; 0.3 would come back slightly
            // different.
            QCOMPARE(container.animationTime(i), s.at(1).toDouble());
        }
        QVector<LineSegment> out;
        out.append(LineSegment()); // emptied first
        container.computeSegments(out);
        const Flat actual = flatten(out);
        // The sizes are compared first, both to report a wrong number of stretches in full and to
        // keep the index of the loop within both lists.
        QVERIFY2(actual.size() == expected.size(), qPrintable(describe(actual)));
        for (int i = 0; i < actual.size(); ++i)
            QVERIFY2(std::fabs(actual.at(i) - expected.at(i)) < 1e-6, qPrintable(describe(actual)));
    }

    // A bad map can leave a clock that is no number or a huge repeat count:
    // the stretches stay finite in number and the walk ends.
    void segmentsFromDamagedClocks()
    {
        std::unique_ptr<LineContainer> source(new LineContainer(QStringLiteral("c")));
        addLineOfLength(*source, 1);
        addLineOfLength(*source, 1);
        setSlot(*source, 0, 1, 0.5f, false);
        setSlot(*source, 1, 8, 0.25f);
        QVariantMap map = source->toVariantMap();
        // Replaces the saved clocks: one that is no number for the per-line slot, a normal one for
        // the serpentine and an infinite one for the slot that is off.
        map.insert(QStringLiteral("animTime"), QVariantList({std::nan(""), 0.25, HUGE_VAL}));

        LineContainer container(QStringLiteral("loaded"));
        QVERIFY(container.fromVariantMap(map));
        QVERIFY(std::isnan(container.animationTime(0)));
        QVector<LineSegment> out;
        container.computeSegments(out);
        // The stretches of slot 0 are no number and fall away, and since the slots are
        // intersected, the serpentine alone cannot light anything.
        QCOMPARE(out.size(), 0);

        QVariantMap settings = map.value(QStringLiteral("settings")).toMap();
        settings.insert(QStringLiteral("animType0"), 1);
        settings.insert(QStringLiteral("chained0"), true);
        // A count of 3e9 is larger than an int can hold, so loading has to limit it before the
        // conversion as well as to the range of the control.
        settings.insert(QStringLiteral("subdivisions0"), 3e9);
        map.insert(QStringLiteral("settings"), settings);
        map.insert(QStringLiteral("animTime"), QVariantList({0.5, 0.25, 0.0}));
        LineContainer repeated(QStringLiteral("repeated"));
        QVERIFY(repeated.fromVariantMap(map));
        // Read from a file, the count is held to the repeat control's range;
        // set from elsewhere, the drawing still bounds it.
        QCOMPARE(repeated.settings().subdivisions.at(0), 20);
        LineContainerSettings huge = repeated.settings();
        huge.subdivisions[0] = std::numeric_limits<int>::max();
        repeated.setSettings(huge);
        QCOMPARE(repeated.settings().subdivisions.at(0), std::numeric_limits<int>::max());
        repeated.computeSegments(out);
        QVERIFY(!out.isEmpty());
        // The number of stretches has an upper bound that does not grow with the repeat count, so
        // the largest int neither fills the memory nor keeps the loop running.
        QVERIFY(out.size() <= 4096);
        for (const LineSegment &s : qAsConst(out))
            QVERIFY(s.start >= 0 && s.end <= 1 && s.start < s.end);
    }

    // Persistence

    void saveAndLoadRoundTrip()
    {
        ManualClock clock;
        std::unique_ptr<LineContainer> original = makeRichContainer();
        clock.advanceMs(1500);
        // Moves the clocks away from the offsets before saving. Otherwise a load that merely
        // started each slot at its offset would look correct.
        original->stepAnimationClocks();
        const QVariantMap saved = original->toVariantMap();

        QCOMPARE(saved.value(QStringLiteral("type")).toString(), QStringLiteral("lines"));
        QCOMPARE(saved.value(QStringLiteral("line")).toList().size(), 3);
        QCOMPARE(saved.value(QStringLiteral("animTime")).toList().size(), 3);
        const QPolygonF anchors = decodedPositions(saved);
        QCOMPARE(anchors.size(), 4);
        for (int i = 0; i < 4; ++i)
            QVERIFY(near(anchors.at(i), original->positions().at(i)));

        LineContainer loaded(QStringLiteral("other"));
        QVERIFY(loaded.fromVariantMap(saved));
        QCOMPARE(loaded.name(), QStringLiteral("stage lines"));
        QCOMPARE(loaded.visualId(), 7);
        QCOMPARE(loaded.blendMode(), 1u);
        QCOMPARE(loaded.modulationColor(), QColor(10, 20, 30, 200));
        QVERIFY(loaded.settings() == original->settings());
        QCOMPARE(loaded.lineCount(), 3);
        for (int i = 0; i < 3; ++i) {
            // Loaded lines must belong to the container that loaded them, as with a clone.
            QCOMPARE(loaded.lineAt(i)->container(), &loaded);
            QCOMPARE(loaded.linePositions(i), original->linePositions(i));
            QCOMPARE(loaded.lineUvs(i), original->lineUvs(i));
            QCOMPARE(loaded.lineAt(i)->width(), original->lineAt(i)->width());
            QCOMPARE(loaded.lineAt(i)->capStyle(), original->lineAt(i)->capStyle());
            QCOMPARE(loaded.animationTime(i), original->animationTime(i));
            QCOMPARE(loaded.animation(i)->type(), original->animation(i)->type());
        }
        // Shows that the step above had an effect: slot 1 has the offset 0.125, and its clock must
        // have left that value for the comparison of the clocks to mean anything.
        QVERIFY(original->animationTime(1) != 0.0625 * 2);

        // Saving again gives the same map (anchors up to rounding).
        QVariantMap again = loaded.toVariantMap();
        const QPolygonF againAnchors = decodedPositions(again);
        for (int i = 0; i < 4; ++i)
            QVERIFY(near(againAnchors.at(i), anchors.at(i)));
        // The anchors are compared with a tolerance above and taken out here, so the remaining
        // entries can be required to match exactly.
        again.remove(QStringLiteral("positions"));
        QVariantMap first = saved;
        first.remove(QStringLiteral("positions"));
        QCOMPARE(again.keys(), first.keys());
        for (const QString &key : first.keys())
            QVERIFY2(again.value(key) == first.value(key), qPrintable(key));
    }

    void loadRefused_data()
    {
        QTest::addColumn<QVariant>("positions");
        // Encodes with the same function that the tests use for valid polygons, so these rows are
        // refused for the number of points and not for their format.
        const auto bytes = [](const QPolygonF &polygon) { return QVariant(polygonToByteArray(polygon)); };
        QTest::newRow("missing") << QVariant();
        QTest::newRow("no points") << bytes(QPolygonF());
        QTest::newRow("three points") << bytes(poly({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)}));
        QTest::newRow("five points") << bytes(QPolygonF(
            {QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1), QPointF(0.5, 2)}));
        QByteArray truncated = polygonToByteArray(poly({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1),
            QPointF(0, 1)}));
        // Cuts off the end of otherwise correct data, so the last point is incomplete.
        truncated.chop(9);
        QTest::newRow("truncated") << QVariant(truncated);
        QTest::newRow("count far beyond the bytes") << QVariant(QByteArray::fromHex("7fffffff0000000000000000"));
        QTest::newRow("a string") << QVariant(QStringLiteral("positions"));
        QTest::newRow("a list") << QVariant(QVariantList({1, 2, 3, 4}));
    }

    void loadRefused()
    {
        QFETCH(QVariant, positions);
        // Apart from the anchors the map is complete and valid, so a refusal can only come from
        // them.
        QVariantMap map = makeRichContainer()->toVariantMap();
        if (positions.isValid())
            map.insert(QStringLiteral("positions"), positions);
        else
            map.remove(QStringLiteral("positions"));

        LineContainer container(QStringLiteral("c"));
        QVERIFY(!container.fromVariantMap(map));
        // Nothing after the anchors was read.
        QCOMPARE(container.lineCount(), 0);
        QVERIFY(container.settings() == LineContainerSettings());
        for (int slot = 0; slot < 3; ++slot)
            QCOMPARE(container.animationTime(slot), 0.0);
        QCOMPARE(container.positions().size(), 4);
        QVERIFY(container.hasValidTransform());
    }

    void loadPartialMaps()
    {
        const QVariantMap full = makeRichContainer()->toVariantMap();

        QVariantMap map = full;
        map.remove(QStringLiteral("line"));
        LineContainer noLines(QStringLiteral("c"));
        QVERIFY(noLines.fromVariantMap(map));
        QCOMPARE(noLines.lineCount(), 0);

        // Slots without a saved clock start at their offsets.
        map = full;
        // One entry for three slots: slot 0 takes 0.9, and slots 1 and 2 fall back to their
        // offsets 0.125 and 0.1875.
        map.insert(QStringLiteral("animTime"), QVariantList({0.9}));
        LineContainer oneClock(QStringLiteral("c"));
        QVERIFY(oneClock.fromVariantMap(map));
        QCOMPARE(oneClock.animationTime(0), 0.9);
        QCOMPARE(oneClock.animationTime(1), 0.125);
        QCOMPARE(oneClock.animationTime(2), 0.1875);

        // A value that is no list counts as no clocks at all, so slot 0 also starts at its offset,
        // 0.0625.
        map.insert(QStringLiteral("animTime"), QStringLiteral("soon"));
        LineContainer noClock(QStringLiteral("c"));
        QVERIFY(noClock.fromVariantMap(map));
        QCOMPARE(noClock.animationTime(0), 0.0625);

        // Entries that are no maps still become lines (that draw nothing).
        map = full;
        // The entries keep their places as lines without points, so the count is 2 while the
        // gathered list of points stays empty.
        map.insert(QStringLiteral("line"), QVariantList({QStringLiteral("junk"), 3}));
        LineContainer junkLines(QStringLiteral("c"));
        QVERIFY(junkLines.fromVariantMap(map));
        QCOMPARE(junkLines.lineCount(), 2);
        QVERIFY(junkLines.allLinePositions().isEmpty());
        QVector<LineSegment> out;
        // The result is not compared; the call only has to finish for lines that have no points
        // and no length.
        junkLines.computeSegments(out);

        // An input polygon of two points loads and stays harmless.
        map = full;
        // Two points are accepted for the input polygon, unlike for the anchors. The centre is
        // then their mean and the transform the identity.
        map.insert(QStringLiteral("uvs"), polygonToByteArray(poly({QPointF(0, 0), QPointF(1, 1)})));
        LineContainer twoUvs(QStringLiteral("c"));
        twoUvs.fromVariantMap(map);
        QCOMPARE(twoUvs.center(true), QPointF(0.5, 0.5));
        QCOMPARE(twoUvs.transform(), QTransform());
    }
};

KORVALITE_TEST_MAIN(Testlinecontainer)
#include "tst_linecontainer.moc"
