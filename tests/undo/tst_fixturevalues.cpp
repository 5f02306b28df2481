/*
 * Exercises undoable edits of fixture values, such as the Art-Net address, the response curve and
 * the definition. Each test puts surfaces into a Document outside its history, calls a setter,
 * then undoes and redoes while comparing step count, fixture state, signals or log lines. Where
 * merging depends on time, a ManualClock is moved between two edits. Helpers reduce the document
 * to one value per row, so a whole state is compared at once. The last test swaps the fixture for
 * a quad, so the recorded step no longer matches the surface in its row.
 */
#include "core/log.h"
#include "document/document.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/surfacechangespy.h"
#include "tests/support/testmain.h"
#include "undo/fixturevaluecommands.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// A single row of `pixels` RGB pixels: 3 x pixels channels.
std::unique_ptr<FixtureDefinition> rgbRow(int pixels)
{
    // The caller owns the result, while fixtures get the bare pointer. The tests declare
    // definitions before the document, so they are destroyed after it and can still be asked for
    // their usage count.
    auto definition = std::make_unique<FixtureDefinition>();
    definition->setWidth(pixels);
    return definition;
}

QVector<float> responsePowers(const Document &document)
{
    // Keeps one entry per row, so an index in the result is a row number. A surface that isn't a
    // fixture gives -1, which none of the exponents set here uses.
    QVector<float> powers;
    for (const Surface *surface : document.surfaces()) {
        const auto *fixture = dynamic_cast<const Fixture *>(surface);
        powers.append(fixture ? fixture->responsePower() : -1.0f);
    }
    return powers;
}

QVector<const FixtureDefinition *> definitions(const Document &document)
{
    // Null marks a row without a fixture; a fixture whose definition is null would look the same.
    QVector<const FixtureDefinition *> result;
    for (const Surface *surface : document.surfaces()) {
        const auto *fixture = dynamic_cast<const Fixture *>(surface);
        result.append(fixture ? fixture->fixtureDefinition() : nullptr);
    }
    return result;
}

// Puts a quad in place of the surface at the row, outside the history.
void replaceByQuad(Document &document, int row)
{
    // The begin and end calls bracket the removal, and the surface it hands back is deleted here.
    // The quad goes in at the same row, so a row number recorded by an earlier command still
    // exists but now names another type of surface.
    document.beginSurfaceRemoval(row);
    delete document._removeSurface(row, false);
    document.endSurfaceRemoval();
    insertSurface(document, new Quad, QStringLiteral("q%1").arg(row), row);
}

} // namespace

// QtTest repeats a test for each row of its _data partner. The class has no fields: each test
// builds its own document, so no history carries over.
class TestFixtureValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressChangesMerge_data();
    void addressChangesMerge();
    void universeClampedAndRestored();
    void responseCurveMerges_data();
    void responseCurveMerges();
    void definitionsOfSeveralFixtures();
    void rowNoLongerAFixture_data();
    void rowNoLongerAFixture();
};

// --- The single-value commands -----------------------------------------------------------

void TestFixtureValues::addressChangesMerge_data()
{
    // A fixture at subnet 2, universe 3 gets two changes `gap` ms apart.
    QTest::addColumn<bool>("secondIsSubnet");
    QTest::addColumn<int>("gap");
    // The expected length of the history after both changes: 1 when the second was merged into the
    // first.
    QTest::addColumn<int>("steps");

    QTest::newRow("subnets 150 ms apart: one step") << true << 150 << 1;
    QTest::newRow("subnets 200 ms apart: one step") << true << 200 << 1;
    // The limit is inclusive: 200 ms still merges, 201 ms is the first gap that doesn't.
    QTest::newRow("subnets 201 ms apart: two steps") << true << 201 << 2;
    QTest::newRow("subnets 250 ms apart: two steps") << true << 250 << 2;
    // Two different values of one fixture stay two steps, however short the gap.
    QTest::newRow("subnet then universe 10 ms apart: two steps") << false << 10 << 2;
}

void TestFixtureValues::addressChangesMerge()
{
    QFETCH(bool, secondIsSubnet);
    QFETCH(int, gap);
    QFETCH(int, steps);
    ManualClock clock;
    auto definition = rgbRow(2);
    Document document;
    auto *fixture = new Fixture(definition.get(), 0, 2, 3, 1);
    insertSurface(document, fixture, QStringLiteral("f"));
    QSignalSpy artNet(&document, &Document::artNetChanged);

    document.setArtNetSubnet(0, 5);
    clock.advanceMs(gap);
    if (secondIsSubnet)
        document.setArtNetSubnet(0, 9);
    else
        document.setArtNetUniverse(0, 9);
    QCOMPARE(document.undoStack()->count(), steps);
    // Each setter applies its change at once, so two signals arrive even when the history ends up
    // with one step.
    QCOMPARE(artNet.count(), 2);

    document.undo();
    if (steps == 1) {
        // Back to the value from before the first change.
        QCOMPARE(fixture->subnet(), 2);
        QCOMPARE(fixture->universe(), 3);
    } else {
        // One undo takes back the second change alone: the subnet returns from 9 to 5, or the
        // universe from 9 to 3 while the subnet stays 5.
        QCOMPARE(fixture->subnet(), 5);
        QCOMPARE(fixture->universe(), 3);
        document.undo();
        QCOMPARE(fixture->subnet(), 2);
    }
    // Inserting the fixture left no step behind, so the history is exhausted once its changes are
    // undone.
    QVERIFY(!document.undoStack()->canUndo());
    while (document.undoStack()->canRedo())
        document.redo();
    QCOMPARE(fixture->subnet(), secondIsSubnet ? 9 : 5);
    QCOMPARE(fixture->universe(), secondIsSubnet ? 3 : 9);
}

void TestFixtureValues::universeClampedAndRestored()
{
    auto definition = rgbRow(2);
    Document document;
    insertSurface(document, new Quad, QStringLiteral("q"));
    auto *fixture = new Fixture(definition.get(), 0, 1, 3, 1);
    insertSurface(document, fixture, QStringLiteral("f"));
    QSignalSpy artNet(&document, &Document::artNetChanged);
    QSignalSpy data(&document, &QAbstractItemModel::dataChanged);
    LogCapture log;

    // 20 is stored as 0, whereas the test above stores 9 unchanged. The subnet keeps its 1, so
    // nothing carries over into it. Undo must still find the 3 from before the change.
    document.setArtNetUniverse(1, 20);
    QCOMPARE(fixture->universe(), 0);
    QCOMPARE(fixture->subnet(), 1);
    document.undo();
    QCOMPARE(fixture->universe(), 3);
    document.redo();
    QCOMPARE(fixture->universe(), 0);

    // Push, undo and redo each run the command once and announce it once. The argument is the
    // fixture's row, 1, because the quad sits in row 0.
    QCOMPARE(artNet.count(), 3);
    for (const QList<QVariant> &arguments : artNet)
        QCOMPARE(arguments.at(0).toInt(), 1);
    QCOMPARE(data.count(), 0);
    // The text is compared literally, including the template's parameter names DM, T and C, so
    // renaming one of them breaks this test. QSet(1) is the set of target rows.
    const QString signature = QStringLiteral(
        "INFO: virtual void ChangeValueCommand<Document, int, Fixture>::%1() [DM = Document, T = int, C = Fixture] QSet(1)");
    QCOMPARE(log.texts(QLog::InfoMsg),
        (QStringList{signature.arg(QLatin1String("redo")), signature.arg(QLatin1String("undo")),
            signature.arg(QLatin1String("redo"))}));
}

// --- Response curve -----------------------------------------------------------------------

void TestFixtureValues::responseCurveMerges_data()
{
    // Rows 1, 2 and 3 hold fixtures with exponents 1, 2 and 3 (row 0 a quad);
    // rows (1, 2) get 0.5, then `gap` ms later rows (2, 3) get 0.25.
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("steps");
    // Expected exponents by row; the leading -1 is the quad in row 0.
    QTest::addColumn<QVector<float>>("afterOneUndo");

    // The two edits name different rows, yet they merge into one step that covers both. Row 2 is
    // in both and must return to 2, not to the 0.5 it had in between.
    QTest::newRow("100 ms: one step over 1, 2 and 3") << 100 << 1 << QVector<float>{-1, 1, 2, 3};
    QTest::newRow("200 ms: one step") << 200 << 1 << QVector<float>{-1, 1, 2, 3};
    // Kept apart, the first undo reverts only rows 2 and 3: row 2 goes from 0.25 to 0.5 and row 3
    // from 0.25 to 3.
    QTest::newRow("201 ms: two steps") << 201 << 2 << QVector<float>{-1, 0.5f, 0.5f, 3};
}

void TestFixtureValues::responseCurveMerges()
{
    QFETCH(int, gap);
    QFETCH(int, steps);
    ManualClock clock;
    Document document;
    insertSurface(document, new Quad, QStringLiteral("q"));
    for (int i = 1; i <= 3; ++i) {
        auto *fixture = new Fixture;
        fixture->setResponsePower(i);
        insertSurface(document, fixture, QStringLiteral("f%1").arg(i));
    }
    SurfaceChangeSpy response(&document, SurfaceField::FixtureResponse);
    QSignalSpy data(&document, &QAbstractItemModel::dataChanged);

    document.setResponseCurveValue({1, 2}, 0.5);
    clock.advanceMs(gap);
    document.setResponseCurveValue({2, 3}, 0.25);
    QCOMPARE(document.undoStack()->count(), steps);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Fixture Response Curve"));
    QCOMPARE(responsePowers(document), (QVector<float>{-1, 0.5f, 0.25f, 0.25f}));
    // Two rows for each of the two edits. Merging adds no further notification.
    QCOMPARE(response.count(), 4);
    QCOMPARE(data.count(), 0);

    document.undo();
    QTEST(responsePowers(document), "afterOneUndo");
    // Looping until the stack is exhausted makes the same check fit the one-step and the two-step
    // rows.
    while (document.undoStack()->canUndo())
        document.undo();
    QCOMPARE(responsePowers(document), (QVector<float>{-1, 1, 2, 3}));
    while (document.undoStack()->canRedo())
        document.redo();
    QCOMPARE(responsePowers(document), (QVector<float>{-1, 0.5f, 0.25f, 0.25f}));
}

// --- Definitions --------------------------------------------------------------------------

void TestFixtureValues::definitionsOfSeveralFixtures()
{
    auto a = rgbRow(2);
    auto b = rgbRow(3);
    auto c = rgbRow(4);
    Document document;
    insertSurface(document, new Fixture(a.get(), 0, 0, 0, 1), QStringLiteral("f0"));
    insertSurface(document, new Fixture(b.get(), 0, 0, 0, 7), QStringLiteral("f1"));
    insertSurface(document, new Fixture(a.get(), 0, 0, 0, 20), QStringLiteral("f2"));
    insertSurface(document, new Quad, QStringLiteral("q"));
    // Both signals write into one list, because two separate spies couldn't show how they
    // interleave.
    QStringList order;
    connect(&document, &Document::fixtureChanged, this,
        [&order](int row) { order.append(QStringLiteral("fixture %1").arg(row)); });
    connect(&document, &QAbstractItemModel::dataChanged, this,
        [&order](const QModelIndex &first, const QModelIndex &) { order.append(QStringLiteral("data %1").arg(first.row())); });
    LogCapture log;

    // The quad's row is left out.
    document.setFixture({0, 1, 2, 3}, c.get());
    QCOMPARE(definitions(document), (QVector<const FixtureDefinition *>{c.get(), c.get(), c.get(), nullptr}));
    // The count follows the fixtures: a had two users and b one, and now c has all three.
    QCOMPARE(c->usageCount(), 3);
    QCOMPARE(a->usageCount(), 0);
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QString());
    // A row is finished, with fixtureChanged first and dataChanged second, before the next one
    // starts. Row 3 holds the quad and sends neither.
    QCOMPARE(order, (QStringList{"fixture 0", "data 0", "fixture 1", "data 1", "fixture 2", "data 2"}));

    document.undo();
    QCOMPARE(definitions(document), (QVector<const FixtureDefinition *>{a.get(), b.get(), a.get(), nullptr}));
    QCOMPARE(a->usageCount(), 2);
    QCOMPARE(b->usageCount(), 1);
    QCOMPARE(c->usageCount(), 0);
    document.redo();
    QCOMPARE(definitions(document), (QVector<const FixtureDefinition *>{c.get(), c.get(), c.get(), nullptr}));

    // One line per fixture and run: three runs over three rows give nine lines. Undo walks the
    // rows upwards too, and the quad's row is not logged.
    QCOMPARE(log.texts(QLog::InfoMsg),
        (QStringList{"INFO: virtual void ChangeFixtureDefCommand::redo() 0",
            "INFO: virtual void ChangeFixtureDefCommand::redo() 1", "INFO: virtual void ChangeFixtureDefCommand::redo() 2",
            "INFO: virtual void ChangeFixtureDefCommand::undo() 0", "INFO: virtual void ChangeFixtureDefCommand::undo() 1",
            "INFO: virtual void ChangeFixtureDefCommand::undo() 2", "INFO: virtual void ChangeFixtureDefCommand::redo() 0",
            "INFO: virtual void ChangeFixtureDefCommand::redo() 1",
            "INFO: virtual void ChangeFixtureDefCommand::redo() 2"}));

    // Never merges, however close.
    document.setFixture({1}, a.get());
    QCOMPARE(document.undoStack()->count(), 2);
}

// --- A history that no longer fits the document -----------------------------------------

void TestFixtureValues::rowNoLongerAFixture_data()
{
    QTest::addColumn<QString>("edit");
    for (const char *edit : {"subnet", "universe", "channel", "filtering", "response", "definition"})
        QTest::newRow(edit) << QString::fromLatin1(edit);
}

void TestFixtureValues::rowNoLongerAFixture()
{
    QFETCH(QString, edit);
    auto definition = rgbRow(2);
    auto other = rgbRow(3);
    Document document;
    insertSurface(document, new Fixture(definition.get(), 0, 0, 0, 1), QStringLiteral("f"));
    if (edit == QLatin1String("subnet"))
        document.setArtNetSubnet(0, 4);
    else if (edit == QLatin1String("universe"))
        document.setArtNetUniverse(0, 4);
    else if (edit == QLatin1String("channel"))
        document.setArtNetChannel(0, 40);
    else if (edit == QLatin1String("filtering"))
        document.setFixtureFiltering(0, true);
    else if (edit == QLatin1String("response"))
        document.setResponseCurveValue({0}, 3.0);
    else
        document.setFixture({0}, other.get());
    QCOMPARE(document.undoStack()->count(), 1);

    replaceByQuad(document, 0);
    // The spies start after the swap, so that signals from removing and inserting surfaces are not
    // counted.
    QSignalSpy artNet(&document, &Document::artNetChanged);
    QSignalSpy filtering(&document, &Document::fixtureFilteringChanged);
    SurfaceChangeSpy response(&document, SurfaceField::FixtureResponse);
    QSignalSpy changed(&document, &Document::fixtureChanged);
    QSignalSpy data(&document, &QAbstractItemModel::dataChanged);
    // The fixture that was edited is deleted by now. Both runs have to look at what the row holds
    // today and leave a quad alone.
    document.undo();
    document.redo();
    // Counts can't be negative, so a sum of 0 means that each spy stayed empty.
    QCOMPARE(artNet.count() + filtering.count() + response.count() + changed.count() + data.count(), 0);
    // The usage went away with the fixture, and neither undo nor redo may bring it back for a
    // definition that no surface uses.
    QCOMPARE(definition->usageCount(), 0);
    QCOMPARE(other->usageCount(), 0);
}

// The Q_OBJECT class is defined in this source file, so its moc code has to be included below the
// definition.
KORVALITE_TEST_MAIN(TestFixtureValues)
#include "tst_fixturevalues.moc"
