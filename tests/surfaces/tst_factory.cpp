/*
 * Feeds lists of saved maps to Surface::create and checks which surfaces come back, in what order
 * and with which log messages. makeKind builds a sample, toVariantMap turns it into the map under
 * test, and Created takes over whatever the factory returns. Where messages matter, a LogCapture
 * is made after the samples, so that only what create logs is compared. Three outcomes are told
 * apart: a known type that loads, a known type that is refused with a warning, and an entry that
 * is skipped without a word.
 */
#include "surfaces/surface.h"

#include "fixtures/fixture.h"
#include "fixtures/fixtureline.h"
#include "surface3d/surface3d.h"
#include "surfaces/circle.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/mask.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"
#include "surfaces/quadline.h"
#include "surfaces/quadnonperspectivecorrect.h"
#include "surfaces/surfacegroup.h"
#include "surfaces/triangle.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/support/variantcompare.h"

#include <QtCore/QDataStream>

#include <functional>
#include <memory>
#include <typeinfo>

namespace {

QPolygonF polygon(std::initializer_list<QPointF> points)
{
    // The vector is spelled out because two points in bare braces could also be read as the
    // corners of a QRectF.
    return QPolygonF(QVector<QPointF>(points));
}

// Owns what the factory hands over.
struct Created {
    explicit Created(const QList<Surface *> &list) : surfaces(list) {}
    // Runs too when a failed QCOMPARE or QVERIFY returns early from a test, so the tests need no
    // clean-up of their own.
    ~Created() { qDeleteAll(surfaces); }
    // A copy would hold the same pointers and delete them a second time.
    Created(const Created &) = delete;
    Created &operator=(const Created &) = delete;
    QList<Surface *> surfaces;
};

// Every kind with a few values away from its defaults, the base part
// included, so that a key the reader drops shows.
std::unique_ptr<Surface> makeKind(const QString &kind)
{
    // Stays null for a kind no branch knows; callers check for that before they use the result.
    std::unique_ptr<Surface> surface;
    if (kind == QLatin1String("quad")) {
        auto quad = std::make_unique<Quad>(QStringLiteral("Quad 1"));
        quad->setSoftEdgeActive(true);
        quad->setSoftEdgeGamma(2.2);
        quad->setMaskEnabled(true);
        quad->setMaskPositions(polygon({QPointF(0.1, 0.1), QPointF(0.3, 0.1), QPointF(0.2, 0.3)}));
        quad->mask().setVisualId(3);
        surface = std::move(quad);
    } else if (kind == QLatin1String("quadline")) {
        surface = std::make_unique<QuadLine>();
        surface->setName(QStringLiteral("Line 1"));
    } else if (kind == QLatin1String("circle")) {
        surface = std::make_unique<Circle>(QStringLiteral("Circle 1"));
    } else if (kind == QLatin1String("polygon") || kind == QLatin1String("mask")) {
        std::unique_ptr<K4::Polygon> shape;
        if (kind == QLatin1String("polygon"))
            shape = std::make_unique<K4::Polygon>();
        else
            shape = std::make_unique<Mask>();
        // Five points, one for each of the five uvs below, with negative coordinates among them.
        const QPolygonF pentagon = polygon({QPointF(0, 0), QPointF(0.4, -0.1), QPointF(0.5, 0.3), QPointF(0.2, 0.5),
            QPointF(-0.1, 0.3)});
        shape->setPositions(pentagon);
        shape->setPolygonUvs(polygon({QPointF(0, 0), QPointF(1, 0), QPointF(1, 0.5), QPointF(0.5, 1),
            QPointF(0, 0.5)}));
        surface = std::move(shape);
    } else if (kind == QLatin1String("triangle")) {
        surface = std::make_unique<Triangle>();
    } else if (kind == QLatin1String("group")) {
        // True makes it a fixture group. A new group is expanded, so folding it moves that flag
        // off its default as well.
        auto group = std::make_unique<SurfaceGroup>(true);
        group->setExpanded(false);
        surface = std::move(group);
    } else if (kind == QLatin1String("lines")) {
        surface = std::make_unique<LineContainer>(QStringLiteral("Lines 1"));
    } else if (kind == QLatin1String("fixture") || kind == QLatin1String("fixtureline")) {
        std::unique_ptr<Fixture> fixture;
        if (kind == QLatin1String("fixture"))
            fixture = std::make_unique<Fixture>();
        else
            fixture = std::make_unique<FixtureLine>();
        fixture->setFiltering(true);
        fixture->setResponsePower(1.8);
        fixture->setSliderValue(2, 0.5f);
        surface = std::move(fixture);
    } else if (kind == QLatin1String("surface3D")) {
        auto surface3D = std::make_unique<Surface3D>();
        surface3D->setRotation3DEuler(QVector3D(10, 0, 45));
        surface3D->setRenderMode(Surface3D::Texture, true);
        surface = std::move(surface3D);
    }
    // Has to come before the shared settings below, which dereference the pointer.
    if (!surface)
        return nullptr;
    // Names given in the branches above are kept. A kind that is still unnamed gets one from its
    // key, such as "triangle surface".
    if (surface->name().isEmpty())
        surface->setName(kind + QStringLiteral(" surface"));
    // A group stores this id but reports the one its children share. The sample group has no
    // children, so its map holds -1 here instead of 3.
    surface->setVisualId(3);
    surface->setLocked(true);
    surface->setBlendMode(Surface::Add);
    surface->setModulationColor(QColor(200, 150, 100, 128));
    surface->setScaleUv(2.0);
    return surface;
}

QVariantMap savedQuad(const QString &name)
{
    return Quad(name).toVariantMap();
}

} // namespace

// A 3D surface reads its model file's path through the file path, which
// traces every name it resolves; the other lines are the factory's.
static QStringList withoutFilePathTrace(const QStringList &texts)
{
    QStringList kept;
    for (const QString &text : texts) {
        // Only this prefix is dropped. Warnings, and log lines from elsewhere, stay in the list
        // and still fail a test that expects silence.
        if (!text.startsWith(QStringLiteral("LOG: FilePath::")))
            kept.append(text);
    }
    return kept;
}

class Testfactory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyKindComesBackAsItWasSaved_data()
    {
        // "kind" picks the sample in makeKind, "type" is the string its saved map must carry.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("type");

        QTest::newRow("quad") << "quad" << "quad";
        QTest::newRow("quadline") << "quadline" << "quadline";
        QTest::newRow("circle") << "circle" << "circle";
        QTest::newRow("polygon") << "polygon" << "polygon";
        QTest::newRow("mask") << "mask" << "mask";
        QTest::newRow("triangle") << "triangle" << "triangle";
        QTest::newRow("group") << "group" << "group";
        QTest::newRow("lines") << "lines" << "lines";
        QTest::newRow("fixture") << "fixture" << "fixture";
        QTest::newRow("fixtureline") << "fixtureline" << "fixtureline";
        QTest::newRow("surface3D") << "surface3D" << "surface3D";
    }

    void everyKindComesBackAsItWasSaved()
    {
        QFETCH(QString, kind);
        QFETCH(QString, type);
        const std::unique_ptr<Surface> original = makeKind(kind);
        QVERIFY(original);
        const QVariantMap saved = original->toVariantMap();
        // Checked before create runs, so that a wrong type written by the saving side fails here
        // and not as a missing surface further down.
        QCOMPARE(saved.value(QStringLiteral("type")).toString(), type);

        LogCapture log;
        Created created(Surface::create(QVariantList({saved})));
        const QStringList texts = withoutFilePathTrace(log.texts());
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join(QLatin1Char('\n'))));
        // Guards the first() below, which must not be called on an empty list.
        QCOMPARE(created.surfaces.size(), 1);
        Surface *read = created.surfaces.first();
        // typeid on the dereferenced pointers gives the exact class. A dynamic_cast would not do:
        // a Mask is also a K4::Polygon and a FixtureLine is also a Fixture, so a result of the
        // derived class would pass for its base.
        QCOMPARE(QString::fromLatin1(typeid(*read).name()), QString::fromLatin1(typeid(*original).name()));
        QCOMPARE(read->typeName(), original->typeName());
        // Saving the loaded surface again and comparing whole maps covers each saved key without
        // listing it. A value the reader ignored would come out as the default and differ from the
        // one set in makeKind.
        compareVariantMaps(read->toVariantMap(), saved);
    }

    // The bad map sits between two good ones: the result must hold both neighbours in their old
    // order, with no null in the gap.
    void aMapThatDoesNotLoadIsLeftOutAndNamed()
    {
        QVariantMap bad = makeKind(QStringLiteral("polygon"))->toVariantMap();
        bad.remove(QStringLiteral("positions"));
        QVariantMap last = Triangle().toVariantMap();
        last.insert(QStringLiteral("name"), QStringLiteral("Last"));

        LogCapture log;
        Created created(Surface::create(QVariantList({savedQuad(QStringLiteral("First")), bad, last})));
        QCOMPARE(created.surfaces.size(), 2);
        QVERIFY(dynamic_cast<Quad *>(created.surfaces.at(0)));
        QCOMPARE(created.surfaces.at(0)->name(), QStringLiteral("First"));
        QVERIFY(dynamic_cast<Triangle *>(created.surfaces.at(1)));
        QCOMPARE(created.surfaces.at(1)->name(), QStringLiteral("Last"));
        // The warning names the saved type, not the surface, whose name is "polygon surface".
        // Comparing the full list also shows that the two good maps logged nothing.
        QCOMPARE(log.texts(), QStringList({QStringLiteral("WARNING: Unable to decode infos for \"polygon\"")}));
        QCOMPARE(log.lines().first().type, int(QtWarningMsg));
    }

    // Each kind with the key its reader cannot do without emptied. A group
    // needs none and always loads.
    void aMapThatDoesNotLoadIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("key");

        // The const char pointers become QStrings when streamed into a row, which matches the
        // QString columns.
        for (const char *kind : {"quad", "quadline", "circle", "polygon", "mask", "triangle", "lines"})
            QTest::newRow(kind) << kind << "positions";
        for (const char *kind : {"fixture", "fixtureline", "surface3D"})
            QTest::newRow(kind) << kind << "uvs";
    }

    void aMapThatDoesNotLoadIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, key);
        const std::unique_ptr<Surface> original = makeKind(kind);
        QVERIFY(original);
        QVariantMap saved = original->toVariantMap();
        // insert replaces the value, so the key is still there but holds no bytes. The test above
        // covers the other case, a key that is missing altogether.
        saved.insert(key, QByteArray());

        LogCapture log;
        Created created(Surface::create(QVariantList({saved})));
        QVERIFY(created.surfaces.isEmpty());
        // The trace has to be filtered here as well, because surface3D is among the kinds. Kind
        // and saved type are the same string in these rows, so kind can stand in the message.
        QCOMPARE(withoutFilePathTrace(log.texts()),
            QStringList({QStringLiteral("WARNING: Unable to decode infos for \"%1\"").arg(kind)}));
    }

    void unknownTypesAreSkippedSilently_data()
    {
        QTest::addColumn<QVariant>("type"); // invalid: no key

        // The match is case-sensitive: "quad" loads, "Quad" does not.
        QTest::newRow("capital Quad") << QVariant(QStringLiteral("Quad"));
        QTest::newRow("quadnpc") << QVariant(QStringLiteral("quadnpc"));
        QTest::newRow("type name instead of type") << QVariant(QStringLiteral("fixture line"));
        QTest::newRow("no type") << QVariant();
    }

    void unknownTypesAreSkippedSilently()
    {
        QFETCH(QVariant, type);
        // Starts from a complete quad map and changes the type alone, so nothing else can be the
        // cause of the skip.
        QVariantMap map = savedQuad(QStringLiteral("Skipped"));
        if (type.isValid())
            map.insert(QStringLiteral("type"), type);
        else
            map.remove(QStringLiteral("type"));

        LogCapture log;
        // The good quad comes second, to show that an unknown entry does not end the loop over the
        // list.
        Created created(Surface::create(QVariantList({map, savedQuad(QStringLiteral("Kept"))})));
        QCOMPARE(created.surfaces.size(), 1);
        QCOMPARE(created.surfaces.first()->name(), QStringLiteral("Kept"));
        QVERIFY2(log.texts().isEmpty(), qPrintable(log.texts().join(QLatin1Char('\n'))));
    }

    // Saving and loading are not symmetrical for this class: it writes the type "quadnpc", which
    // create does not recognise.
    void aSavedNonPerspectiveQuadDoesNotComeBack()
    {
        QuadNonPerspectiveCorrect quad;
        QCOMPARE(quad.toVariantMap().value(QStringLiteral("type")).toString(), QStringLiteral("quadnpc"));
        LogCapture log;
        // The second entry is a number, not a map. It too gives no surface and no message.
        Created created(Surface::create(QVariantList({quad.toVariantMap(), QVariant(42)})));
        QVERIFY(created.surfaces.isEmpty());
        QVERIFY(log.texts().isEmpty());
    }

    void emptyListGivesNothing()
    {
        QVERIFY(Surface::create(QVariantList()).isEmpty());
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file;
// it brings in the generated meta-object code.
KORVALITE_TEST_MAIN(Testfactory)
#include "tst_factory.moc"
