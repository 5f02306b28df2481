/*
 * Checks how the media model identifies, names, keeps and stores its visuals, working on
 * hand-built records whose paths need not exist. Each test constructs its own model or visual, so
 * the tests share no state and can run in any order. Records go in through addVisualFromRecord,
 * and the results are read back through lookups, row counts and counters. The last test leaves the
 * model out and sends a record through its map form and back.
 */
#include "ui/media/mediamodel.h"

#include "tests/support/testmain.h"

#include <QtTest/QSignalSpy>

namespace {

// The default id of -1 means no stored id, so the model assigns one when the record is added.
VisualRecord record(int type, const QString &url, const QString &name, int id = -1)
{
    VisualRecord r;
    r.type = type;
    r.url = url;
    r.name = name;
    r.id = id;
    return r;
}

} // namespace

class TestMediaModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void categories_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("category");
        QTest::newRow("movie") << 0 << "/m.mov" << 2;
        QTest::newRow("resource image is a test card") << 1 << ":4x4.png" << 0;
        QTest::newRow("file image") << 1 << "/a.png" << 1;
        QTest::newRow("live input") << 2 << "/camera/0" << 5;
        QTest::newRow("Syphon") << 3 << "/syphon/app/x" << 3;
        QTest::newRow("Quartz") << 4 << "/c.qtz" << 4;
        // A record of type 5 with an empty url lands in category 1, the same as a file image.
        QTest::newRow("no type") << 5 << "" << 1;
    }

    void categories()
    {
        QFETCH(int, type);
        QFETCH(QString, url);
        QFETCH(int, category);
        QCOMPARE(KVVisual(record(type, url, "v")).category(), category);
    }

    void idsAreNeverHandedOutTwice()
    {
        MediaModel model(nullptr, nullptr);
        const int start = model.rowCount();
        KVVisual *image = model.addVisualFromRecord(record(1, "/gone/a.png", "a.png"));
        // An id is the category times 65536 plus a counter starting at 1: an image gives 1 * 65536
        // + 1 = 65537, a movie 2 * 65536 + 1 = 131073.
        QCOMPARE(image->id(), 65537);
        KVVisual *movie = model.addVisualFromRecord(record(0, "/gone/m.mov", "m.mov"));
        QCOMPARE(movie->id(), 131073);
        // Stored ids are kept; the counter steps over ids in the list.
        model.addVisualFromRecord(record(1, "/gone/b.png", "b.png", 65538));
        // Each call uses up an id. 65538 is taken by the stored record, so this returns 65539, and
        // the call after the removal gives 65540 instead of reusing the freed 65537.
        QCOMPARE(model.nextVisualId(1), 65539);
        QSignalSpy removing(&model, &MediaModel::mediaAboutToBeRemoved);
        model.removeVisual(image);
        QCOMPARE(removing.size(), 1);
        QCOMPARE(model.nextVisualId(1), 65540);
        QCOMPARE(model.rowCount(), start + 2);
        QVERIFY(model.visualById(131073, false) == movie);
        QVERIFY(model.visualByUrl("/gone/m.mov") == movie);
        QVERIFY(model.visualByName("m.mov") == movie);
    }

    void uniqueNames()
    {
        MediaModel model(nullptr, nullptr);
        KVVisual *first = model.addVisualFromRecord(record(0, "/1/clip.mov", "clip.mov"));
        // The visual passed in is left out of the clash check, so it may keep its own name.
        QCOMPARE(model.uniqueName("clip.mov", first), QString("clip.mov"));
        QCOMPARE(model.uniqueName("clip.mov", nullptr), QString("clip.mov (1)"));
        model.addVisualFromRecord(record(0, "/2/clip.mov", "clip.mov (1)"));
        QCOMPARE(model.uniqueName("clip.mov", nullptr), QString("clip.mov (2)"));
        model.addVisualFromRecord(record(2, "/camera/2", "Camera 2"));
        // A trailing number is dropped before the suffix is added, so the result is not "Camera 2
        // (1)".
        QCOMPARE(model.uniqueName("Camera 2", nullptr), QString("Camera (1)"));
        QCOMPARE(model.uniqueName("a/b", nullptr), QString("ab"));
    }

    void clearKeepsTestCardsOnly()
    {
        // The model starts with the built-in test cards.
        MediaModel model(nullptr, nullptr);
        QCOMPARE(model.rowCount(), 5);
        model.addVisualFromRecord(record(1, "/gone/a.png", "a.png"));
        model.addVisualFromRecord(record(2, "/camera/0", "Camera"));
        model.clear(false);
        QCOMPARE(model.rowCount(), 5);
        for (const char *card : {":4x4.png", ":5x5.png", ":8x8.png", ":9x9.png", ":16x16.png"})
            QCOMPARE(model.visualByUrl(card)->category(), int(KVVisual::TestCard));
        QVERIFY(!model.visualByUrl("/gone/a.png"));
        model.clear(true);
        QCOMPARE(model.rowCount(), 0);
    }

    void storedValues()
    {
        KVVisual visual(record(0, "/m.mov", "m"));
        QVERIFY(visual.isPlaying());
        QCOMPARE(visual.audioLevel(), 1.0);
        visual.setInputValue("SPEED", 2.0);
        QCOMPARE(visual.storedValues().value("SPEED"), QVariant(2.0));
        // Setting an input changes the stored values only; the source attribute stays unset.
        QVERIFY(!visual.sourceAttribute("SPEED").isValid());
        QCOMPARE(visual.width(), 0);
        QVERIFY(MediaModel::isSourceSetupKey("KEEP_RUNNING"));
        QVERIFY(!MediaModel::isSourceSetupKey("SPEED"));
    }

    void recordMapForm()
    {
        VisualRecord r = record(4, "/c.qtz", "c", 262145);
        r.attributes.insert("WIDTH", 640);
        const QVariantMap map = KVVisual::saveRecord(r);
        QCOMPARE(map.value("type"), QVariant("Quartz"));
        VisualRecord read;
        KVVisual::loadRecord(read, map);
        QCOMPARE(read.type, 4);
        QCOMPARE(read.id, 262145);
        QCOMPARE(read.attributes, r.attributes);
        // The same record is read into again, so the old id 262145 must be reset to -1 when the
        // map has none. Type names are case-sensitive: "quartz" does not match "Quartz" and yields
        // type 5.
        KVVisual::loadRecord(read, QVariantMap{{"type", "quartz"}});
        QCOMPARE(read.type, 5);
        QCOMPARE(read.id, -1);
    }
};

KORVALITE_TEST_MAIN(TestMediaModel)
#include "tst_mediamodel.moc"
