/*
 * Checks how a projector output stores its settings and where it lies on the stage. The loading
 * tests hand a QVariantMap to fromVariantMap() and read the result through the getters, once after
 * a trip through a QDataStream. The geometry tests set position, rotation, scale and size, then
 * compare the corners, mappings and handle points derived from them. Naming goes through
 * OutputModel. Tests with pictures first point the relinking handler, one instance shared by the
 * whole program, at their own temporary folder.
 */
#include "outputs/output.h"

#include "core/relinking.h"
#include "document/outputmodel.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <limits>

class TestOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mapRoundTripThroughAStream()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        DocumentResourcesRelinkingHandler::instance()->setProjectFolders(QDir(dir.path()), QDir(dir.path()));
        QImage(8, 6, QImage::Format_RGB32).save(dir.path() + "/back.png");

        Output output("Projector 2");
        output.setPosition(QPointF(0.25, -0.5));
        output.setRotation(30.0);
        output.setScale(1.5);
        output.setFlip(true, false);
        output.setBackground(dir.path() + "/back.png");
        output.setMask(dir.path() + "/missing.png");
        output.setBackgroundOpacity(0.1);
        output.setManuallySetup(true);
        QCOMPARE(output.backgroundFileName(), dir.path() + "/back.png");
        QCOMPARE(output.maskFileName(), QString());
        QVERIFY(!output.backgroundPixmap().isNull());

        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << output.toVariantMap();
        }
        QVariantMap map;
        QDataStream in(bytes);
        in >> map;
        // The path has to leave the stream as a FilePath, not as plain text. QVariant can carry
        // such a type through QDataStream only when its stream operators are registered.
        QCOMPARE(map.value("background").userType(), qMetaTypeId<FilePath>());

        // Braces keep this an object: with parentheses the line would declare a function named
        // read.
        Output read{QString()};
        QVERIFY(read.fromVariantMap(map));
        QCOMPARE(read.name(), QString("Projector 2"));
        QCOMPARE(read.position(), QPointF(0.25, -0.5));
        QCOMPARE(read.rotation(), 30.0);
        QCOMPARE(read.scale(), 1.5);
        QCOMPARE(read.flip(), QSize(-1, 1));
        QCOMPARE(read.backgroundFileName(), dir.path() + "/back.png");
        // The opacity goes through single precision: 0.1 returns as about 0.1000000015, which
        // QCOMPARE does not accept as equal to the double 0.1.
        QCOMPARE(read.backgroundOpacity(), double(0.1f));
        QVERIFY(read.manuallySetup());
    }

    // The same map is loaded twice, and the second argument decides how it is read. For 4 the
    // point (400, 300) becomes the origin and 600 pixels become 2 units, so 300 pixels make one
    // unit. For 5 the numbers are taken as they are.
    void olderProjectsStoredPixels()
    {
        const QVariantMap map{{"position", QPointF(400, 300)}, {"stageSize", QSizeF(600, 600)}};
        Output output{QString()};
        output.fromVariantMap(map, 4);
        QCOMPARE(output.position(), QPointF(0, 0));
        QCOMPARE(output.stageSize(), QSizeF(2, 2));
        output.fromVariantMap(map, 5);
        QCOMPARE(output.position(), QPointF(400, 300));
    }

    void missingKeys()
    {
        Output output("x");
        const QRect desktop = output.desktopWindowGeometry();
        // Has to exist before the load, or the message would be logged before capturing began.
        LogCapture capture;
        output.fromVariantMap(QVariantMap{{"screenName", "card/12 Display"}});
        QCOMPARE(output.desktopWindowGeometry(), desktop);
        // The digits and the space after the slash are dropped: "card/12 Display" is kept as
        // "card/Display".
        QCOMPARE(output.screenName(), QString("card/Display"));
        QVERIFY(capture.contains("LOG: Output loaded with screen name \"card/Display\""));
    }

    void scaleAndFlipFallBackToTheirDefaults_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("flip");
        QTest::newRow("both missing") << QVariantMap{{"name", "a"}} << 1.0 << QSize(1, 1);
        QTest::newRow("unreadable values") << QVariantMap{{"scale", "big"}, {"flip", "mirror"}} << 1.0 << QSize(1, 1);
        QTest::newRow("stored values") << QVariantMap{{"scale", 2.5}, {"flip", QSize(-1, 1)}} << 2.5 << QSize(-1, 1);
        // Each component is reduced to a direction: 0 is not negative and becomes 1, -7 becomes
        // -1.
        QTest::newRow("flip components other than 1 and -1")
            << QVariantMap{{"scale", 0.5}, {"flip", QSize(0, -7)}} << 0.5 << QSize(1, -1);
        // A size edit divides by the scale, and a later one multiplies by it.
        QTest::newRow("scale 0") << QVariantMap{{"scale", 0.0}} << 1.0 << QSize(1, 1);
        QTest::newRow("scale negative") << QVariantMap{{"scale", -2.0}} << 1.0 << QSize(1, 1);
        // NaN fails every ordered comparison, so a check such as scale <= 0 alone would let it
        // through.
        QTest::newRow("scale NaN") << QVariantMap{{"scale", std::numeric_limits<double>::quiet_NaN()}} << 1.0
                                   << QSize(1, 1);
        QTest::newRow("scale infinite") << QVariantMap{{"scale", std::numeric_limits<double>::infinity()}} << 1.0
                                        << QSize(1, 1);
        QTest::newRow("scale as text") << QVariantMap{{"scale", "0.25"}} << 0.25 << QSize(1, 1);
    }

    void scaleAndFlipFallBackToTheirDefaults()
    {
        QFETCH(QVariantMap, map);
        QFETCH(double, scale);
        QFETCH(QSize, flip);
        Output output("x");
        // Start from values that differ from the defaults. A loader that merely skipped a bad
        // entry would leave 3.0 and a double flip behind, and the comparisons would notice.
        output.setScale(3.0);
        output.setFlip(true, true);
        output.fromVariantMap(map);
        QCOMPARE(output.scale(), scale);
        QCOMPARE(output.flip(), flip);
        // A size edit divides by the scale: it must stay usable.
        output.setScaledWidth(2.0f);
        QCOMPARE(output.scaledWidth(), 2.0f);
    }

    // Rectangles whose width or height does not fit an int are refused: the
    // pictures are fitted to the size of "geometry".
    void geometryExtentMustFitAnInt_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<bool>("kept");
        const int least = std::numeric_limits<int>::min();
        const int most = std::numeric_limits<int>::max();
        QTest::newRow("an ordinary rectangle") << QRect(10, 20, 1920, 1080) << true;
        // QRect counts both corner points as inside, so this width is (least + 9) - least + 1 =
        // 10. A far position is no reason to refuse; the extent decides.
        QTest::newRow("far off but small") << QRect(QPoint(least, least), QPoint(least + 9, least + 9)) << true;
        QTest::newRow("left at the least int") << QRect(QPoint(least, 0), QPoint(1919, 1079)) << false;
        // The width would be 2147483647 - 0 + 1 = 2147483648, one more than an int can hold.
        QTest::newRow("right at the largest int") << QRect(QPoint(0, 0), QPoint(most, 1079)) << false;
        QTest::newRow("top at the least int") << QRect(QPoint(0, least), QPoint(1919, 0)) << false;
        QTest::newRow("bottom at the largest int") << QRect(QPoint(0, -1), QPoint(1919, most)) << false;
    }

    void geometryExtentMustFitAnInt()
    {
        QFETCH(QRect, stored);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        DocumentResourcesRelinkingHandler::instance()->setProjectFolders(QDir(dir.path()), QDir(dir.path()));
        QImage(8, 6, QImage::Format_RGB32).save(dir.path() + "/back.png");

        Output source("x");
        source.setBackground(dir.path() + "/back.png");
        QVariantMap map = source.toVariantMap();
        map.insert("geometry", stored);
        map.insert("dgeometry", stored);

        Output output("x");
        const QRect before = output.desktopWindowGeometry();
        // Loading succeeds even with refused rectangles, and the background still arrives: one bad
        // entry does not reject the whole map.
        QVERIFY(output.fromVariantMap(map));
        // Refused, they read as missing: "geometry" empty, "dgeometry" as it was.
        QCOMPARE(output.geometry(), kept ? stored : QRect());
        QCOMPARE(output.desktopWindowGeometry(), kept ? stored : before);
        QCOMPARE(output.backgroundFileName(), dir.path() + "/back.png");
    }

    void stageGeometry()
    {
        Output output("x");
        output.setPosition(QPointF(0.5, 0.25));
        output.setRotation(37.0);
        output.setScale(2.0);
        const QPolygonF corners = output.stagePolygon();
        // Corner 0 counts as inside and the opposite corner 2 as outside, so a point on the
        // outline is not always part of the output.
        QVERIFY(output.containsStagePoint(corners.at(0)));
        QVERIFY(!output.containsStagePoint(corners.at(2)));
        const QPointF centre = output.mapFromStage(output.position());
        QCOMPARE(centre, QPointF(0.5, 0.5));
        const QPointF p(0.3, -0.2);
        const QPointF back = output.mapToStage(output.mapFromStage(p));
        QVERIFY(qAbs(back.x() - p.x()) < 1e-12 && qAbs(back.y() - p.y()) < 1e-12);
    }

    void ratioLock()
    {
        Output output("x");
        output.setPreserveRatio(true);
        // With the ratio locked a width edit turns into a scale edit: twice the width gives scale
        // 2, while the stage size stays 1 by 1.
        output.setScaledWidth(output.scaledWidth() * 2);
        QCOMPARE(output.scale(), 2.0);
        QCOMPARE(output.stageSize(), QSizeF(1, 1));
        QCOMPARE(output.ratio(), QSizeF(4, 3));
        output.setPreserveRatio(false);
        // Unlocked, the edit goes into the stage size and the scale stays 2: 4 / 2 = 2 wide and 2
        // / 2 = 1 high.
        output.setScaledSize(QSizeF(4.0, 2.0));
        QCOMPARE(output.stageSize(), QSizeF(2.0, 1.0));
        QCOMPARE(output.ratio(), QSizeF(2, 1));

        // With the lock the height step decides the scale.
        output.setPreserveRatio(true);
        // The stage size is 2 by 1, so the width asks for scale 8 / 2 = 4 and the height for 3 / 1
        // = 3. The scaled width therefore ends at 2 * 3 = 6, not 8.
        output.setScaledSize(QSizeF(8.0, 3.0));
        QCOMPARE(output.scale(), 3.0);
        QCOMPARE(output.stageSize(), QSizeF(2.0, 1.0));
    }

    void stageCornersAndHandles()
    {
        Output output("x");
        output.setPosition(QPointF(1.0, -0.5));
        output.setRotation(90.0);
        output.setScale(2.0);
        output.setScaledSize(QSizeF(4.0, 2.0));
        // The unit square's corners land on the polygon's corners.
        const QMatrix matrix = output.stageMatrix();
        const QPolygonF polygon = output.stagePolygon();
        // Listed in the polygon's order, from the top left with y pointing up. The loop compares
        // index by index, so both orders must agree.
        const QPointF corners[] = {QPointF(-1, 1), QPointF(1, 1), QPointF(1, -1), QPointF(-1, -1)};
        for (int i = 0; i < 4; ++i) {
            const QPointF mapped = matrix.map(corners[i]);
            QVERIFY2(qAbs(mapped.x() - polygon.at(i).x()) < 1e-12 && qAbs(mapped.y() - polygon.at(i).y()) < 1e-12,
                qPrintable(QString::number(i)));
        }
        // Rotated by -90 degrees: the right edge's centre lies below the centre.
        const QPointF right = output.rightEdgeCenter();
        QVERIFY(qAbs(right.x() - 1.0) < 1e-12 && qAbs(right.y() - (-0.5 - 2.0)) < 1e-12);
        // The top-left corner ignores the rotation.
        QCOMPARE(output.stageTopLeft(), QPointF(1.0 - 2.0, -0.5 + 1.0));
    }

    void projectorNames()
    {
        OutputModel model(nullptr, nullptr);
        Output *first = model.createOutput();
        QCOMPARE(first->name(), QString("Main Projector"));
        QVERIFY(!first->manuallySetup());
        model.insertOutput(0, first);
        Output *second = model.createOutput();
        QCOMPARE(second->name(), QString("Projector 2"));
        QVERIFY(second->manuallySetup());
        delete second;

        QVariantList outputs;
        // The counter follows the highest number in a name of the form createOutput() gives.
        // "Projector 9x" has a trailing letter and "projector 12" a small p, so neither counts and
        // 5 stays the highest.
        for (const char *name : {"Main Projector", "Projector 5", "Projector 2", "Projector 9x", "projector 12"})
            outputs << Output(name).toVariantMap();
        model.fromVariantMap(QVariantMap{{"outputs", outputs}});
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.projectorCounter(), 5);
        QCOMPARE(model.data(model.index(1, 0)), QVariant("Projector 5"));

        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.projectorCounter(), 0);
    }
};

KORVALITE_TEST_MAIN(TestOutput)
#include "tst_output.moc"
