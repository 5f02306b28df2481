/*
 * Checks how a Document gives fixtures their ArtNet address and keeps their definitions through
 * add, remove, undo and redo. A new fixture goes right after the last channel in use, and moves on
 * to the next universe or subnet when it would not fit. The helpers build small definitions, list
 * fixtures without an undo step, and reduce the list to comparable placements. The definitions
 * belong to the tests and fixtures refer to them by bare pointer, so the tests also follow the
 * usage count and what happens when a definition is deleted first.
 */
#include "document/document.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixtureline.h"
#include "surfaces/quad.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QItemSelection>
#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// Compared with the captured log, so it has to match the logged text letter for letter.
const char *const NoRoomLine = "LOG: The new element does not fit in the ArtNet network, None of the couples "
                               "subnet/universe has enough space to add a new element with the number of channels "
                               "this element requieres.";

// A single row of `pixels` RGB pixels: 3 x pixels channels.
std::unique_ptr<FixtureDefinition> rgbRow(int pixels)
{
    // The default components give three channels per pixel, so just the width is set: rgbRow(10)
    // takes 30 channels.
    auto definition = std::make_unique<FixtureDefinition>();
    definition->setWidth(pixels);
    return definition;
}

// Puts a fixture straight into the list, at the end.
Fixture *insertFixture(Document &document, Fixture *fixture)
{
    // Goes around addFixture, so the fixture keeps the address it was built with and no undo step
    // is recorded.
    const int row = document.rowCount();
    document.beginSurfaceInsertion(row);
    document._insertSurface(row, -1, fixture);
    document.endSurfaceInsertion();
    return fixture;
}

// Each row's (subnet, universe, start channel, definition), top row first.
struct Placement {
    int subnet;
    int universe;
    int startChannel;
    const FixtureDefinition *definition;
    // QCOMPARE needs this to compare vectors of placements. The definition is compared by address:
    // an equal but different definition does not match.
    bool operator==(const Placement &o) const
    {
        return subnet == o.subnet && universe == o.universe && startChannel == o.startChannel
            && definition == o.definition;
    }
};

// A surface that is not a fixture still gives an entry, with -1 as its address, so positions in
// the result stay equal to row numbers.
QVector<Placement> placements(const Document &document)
{
    QVector<Placement> rows;
    for (const Surface *surface : document.surfaces()) {
        const auto *fixture = dynamic_cast<const Fixture *>(surface);
        if (fixture)
            rows.append({fixture->subnet(), fixture->universe(), fixture->startChannel(),
                fixture->fixtureDefinition()});
        else
            rows.append({-1, -1, -1, nullptr});
    }
    return rows;
}

} // namespace

// Makes the nested vector known to QVariant, through which the test table passes its columns.
Q_DECLARE_METATYPE(QVector<QVector<int>>)

class TestFixtures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void assignAddress_data()
    {
        // Fixtures already listed, as (subnet, universe, start channel,
        // channel count); the new fixture has `channels` channels.
        QTest::addColumn<QVector<QVector<int>>>("listed");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("subnet");
        QTest::addColumn<int>("universe");
        QTest::addColumn<int>("startChannel");

        QTest::newRow("empty network starts at 1") << QVector<QVector<int>>() << 30 << true << 0 << 0 << 1;
        // The second fixture covers 31 to 90, so the next free channel is 91.
        QTest::newRow("after the last channel in use")
            << QVector<QVector<int>>{{0, 0, 1, 30}, {0, 0, 31, 60}} << 30 << true << 0 << 0 << 91;
        // 100 + 30 = 130 wins over 1 + 30 = 31, though the fixture that ends at 30 was listed
        // later.
        QTest::newRow("highest last channel, not the latest row")
            << QVector<QVector<int>>{{0, 0, 100, 30}, {0, 0, 1, 30}} << 30 << true << 0 << 0 << 130;
        // Subnet 2 decides, even though subnet 0 has a higher universe and channel and subnet 1
        // has universe 15. Within it 10 + 30 gives 40.
        QTest::newRow("largest subnet before universe and channel")
            << QVector<QVector<int>>{{0, 9, 400, 60}, {2, 1, 10, 30}, {1, 15, 400, 30}} << 30 << true << 2 << 1
            << 40;
        // Universe 4 decides with 1 + 30 = 31; the higher channels used in universe 3 don't
        // matter.
        QTest::newRow("largest universe of that subnet")
            << QVector<QVector<int>>{{1, 3, 400, 60}, {1, 4, 1, 30}} << 30 << true << 1 << 4 << 31;
        // 3 + 480 = 483, and 30 channels from there end exactly on 512, the last channel allowed.
        QTest::newRow("ending on 512 stays") << QVector<QVector<int>>{{0, 0, 3, 480}} << 30 << true << 0 << 0 << 483;
        // One step beyond the case above: 1 + 483 = 484 would end on 513, so the fixture starts at
        // channel 1 of universe 4.
        QTest::newRow("past 512 moves to the next universe")
            << QVector<QVector<int>>{{0, 3, 1, 483}} << 30 << true << 0 << 4 << 1;
        // The next free channel is 512, where 30 channels don't fit. Universe 15 is the last of
        // its subnet, so the address carries over to subnet 5, universe 0.
        QTest::newRow("past universe 15 moves to the next subnet")
            << QVector<QVector<int>>{{4, 15, 500, 12}} << 30 << true << 5 << 0 << 1;
        // There is nothing to carry over to after 15/15. The call returns false and leaves the
        // fixture at 0/0 channel 1, not at the address it came with.
        QTest::newRow("no room after subnet 15 universe 15")
            << QVector<QVector<int>>{{15, 15, 500, 12}} << 30 << false << 0 << 0 << 1;
        // A fixture has to fit inside one universe of 512 channels, so 600 fail even on an empty
        // network.
        QTest::newRow("wider than a universe fits nowhere") << QVector<QVector<int>>() << 600 << false << 0 << 0
                                                            << 1;
    }

    void assignAddress()
    {
        QFETCH(QVector<QVector<int>>, listed);
        QFETCH(int, channels);
        QFETCH(bool, result);

        Document document;
        std::vector<std::unique_ptr<FixtureDefinition>> definitions;
        for (const QVector<int> &entry : listed) {
            // The table gives channels while rgbRow takes pixels, so the counts in the table are
            // multiples of 3. The unique_ptr keeps each definition at its address when the vector
            // grows, which matters because the fixtures hold bare pointers.
            definitions.push_back(rgbRow(entry.at(3) / 3));
            insertFixture(document, new Fixture(definitions.back().get(), 0, entry.at(0), entry.at(1), entry.at(2)));
        }
        // Something else than a fixture in the list is passed over.
        document.beginSurfaceInsertion(0);
        document._insertSurface(0, -1, new Quad(QStringLiteral("Quad")));
        document.endSurfaceInsertion();

        auto definition = rgbRow(channels / 3);
        // 7/7 channel 200 is not expected in any row, so an address that was left untouched would
        // fail the checks.
        Fixture fixture(definition.get(), 0, 7, 7, 200);
        LogCapture log;
        QCOMPARE(document.assignFixtureAddress(&fixture), result);
        QTEST(fixture.subnet(), "subnet");
        QTEST(fixture.universe(), "universe");
        QTEST(fixture.startChannel(), "startChannel");
        // The message must appear exactly when the assignment fails; a successful one logs no such
        // line.
        QCOMPARE(log.contains(QString::fromLatin1(NoRoomLine)), !result);
    }

    void assignAddressWithoutDefinitions()
    {
        Document document;
        QVERIFY(!document.assignFixtureAddress(nullptr));
        // Fixtures without a definition take no channels.
        insertFixture(document, new Fixture(nullptr, 0, 0, 2, 40));
        Fixture fixture;
        QVERIFY(document.assignFixtureAddress(&fixture));
        // A fixture of zero channels at 40 leaves 40 itself free, and the new one, also without
        // channels, gets that same address in universe 2.
        QCOMPARE(fixture.universe(), 2);
        QCOMPARE(fixture.startChannel(), 40);
    }

    void addFixtureAutoMap_data()
    {
        QTest::addColumn<bool>("autoMap");
        QTest::addColumn<bool>("line");
        QTest::addColumn<int>("universe");
        QTest::addColumn<int>("startChannel");
        QTest::addColumn<QString>("text");

        QTest::newRow("placed after the others") << true << false << 0 << 31 << "Add Fixture";
        QTest::newRow("line fixture placed too") << true << true << 0 << 31 << "Add Line Fixture";
        QTest::newRow("without autoMap keeps its address") << false << false << 3 << 200 << "Add Fixture";
    }

    void addFixtureAutoMap()
    {
        QFETCH(bool, autoMap);
        QFETCH(bool, line);
        Document document;
        auto definition = rgbRow(10);
        insertFixture(document, new Fixture(definition.get(), 0, 0, 0, 1));

        Fixture *fixture = line ? new FixtureLine : new Fixture;
        // An address far from the listed fixture, so the result shows whether autoMap replaced it
        // or left it alone.
        fixture->setUniverse(3);
        fixture->setStartChannel(200);
        fixture->setFixtureDefinition(definition.get());
        document.addFixture(fixture, autoMap);

        QCOMPARE(document.rowCount(), 2);
        // addFixture puts the new fixture at the top, so it is row 0 and the one listed before
        // moves to row 1.
        const auto *added = dynamic_cast<const Fixture *>(document.surfaces().at(0));
        QVERIFY(added);
        QTEST(added->universe(), "universe");
        QTEST(added->startChannel(), "startChannel");
        QTEST(document.undoStack()->text(0), "text");
        // The one-argument form maps automatically.
        auto *third = new Fixture;
        third->setFixtureDefinition(definition.get());
        document.addFixture(third);
        // With autoMap the first two cover 1 to 60, so the third starts at 61. Without it the
        // second stays in universe 3 on 200 to 229, and the third follows at 230.
        QCOMPARE(dynamic_cast<const Fixture *>(document.surfaces().at(0))->startChannel(),
            autoMap ? 61 : 230);
    }

    // The definition stays with the fixture through add, remove, undo and
    // redo, and only listed fixtures count as its users.
    void addAndRemoveKeepTheDefinition()
    {
        Document document;
        auto definition = rgbRow(10);
        definition->addSlider(2, QStringLiteral("dim"));
        QUndoStack *stack = document.undoStack();

        // The first entry is the state before any command, so index n holds the state after n
        // commands. The undo and redo loops below rely on this.
        QVector<QVector<Placement>> snapshots{placements(document)};
        QVector<int> users{definition->usageCount()};
        auto snapshot = [&]() {
            snapshots.append(placements(document));
            users.append(definition->usageCount());
        };

        // The command detaches its prototype: only the listed copy counts.
        auto *prototype = new Fixture(definition.get(), 0, 0, 0, 1);
        document.addFixture(prototype, false);
        snapshot();
        auto *second = new Fixture(definition.get(), 0, 0, 0, 1);
        document.addFixture(second, true);
        snapshot();
        document._setSelectionMode(Document::FixturesSelectionMode);
        // Row 0 is the second fixture, since each add goes to the top; removing it leaves the
        // first one.
        document.selectionModel()->select(document.index(0), QItemSelectionModel::ClearAndSelect);
        QVERIFY(document.removeSelectedSurfaces());
        snapshot();

        const Placement first{0, 0, 1, definition.get()};
        const Placement after{0, 0, 31, definition.get()};
        QCOMPARE(snapshots.at(1), QVector<Placement>({first}));
        QCOMPARE(snapshots.at(2), QVector<Placement>({after, first}));
        QCOMPARE(snapshots.at(3), QVector<Placement>({first}));
        // The last 1 shows that a removed fixture, though undo can bring it back, does not count
        // as a user of the definition.
        QCOMPARE(users, QVector<int>({0, 1, 2, 1}));
        const auto *listed = dynamic_cast<const Fixture *>(document.surfaces().at(0));
        QCOMPARE(listed->sliders().keys(), QList<int>({2}));

        // Starts one below the latest state and walks back to the empty list, checking after each
        // undo. The next loop replays the same states forwards.
        for (int step = snapshots.size() - 2; step >= 0; --step) {
            stack->undo();
            QCOMPARE(placements(document), snapshots.at(step));
            QCOMPARE(definition->usageCount(), users.at(step));
        }
        for (int step = 1; step < snapshots.size(); ++step) {
            stack->redo();
            QCOMPARE(placements(document), snapshots.at(step));
            QCOMPARE(definition->usageCount(), users.at(step));
        }
        // Undoes the removal once more, to see that the fixture brought back at row 0 has its
        // slider too.
        stack->undo();
        QCOMPARE(dynamic_cast<const Fixture *>(document.surfaces().at(0))->sliders().keys(), QList<int>({2}));

        stack->clear();
        // Dropping the history leaves the two listed fixtures, and both still count.
        QCOMPARE(definition->usageCount(), 2);
        document.clear();
        QCOMPARE(definition->usageCount(), 0);
    }

    void fixturesWithoutDefinitionAreSafe()
    {
        Document document;
        QUndoStack *stack = document.undoStack();
        // A fixture with no definition takes no channels, yet has to pass through automatic
        // addressing and the undo history like any other.
        document.addFixture(new Fixture, true);
        auto definition = rgbRow(4);
        document.addFixture(new Fixture(definition.get(), 0, 0, 0, 1), true);
        QCOMPARE(document.rowCount(), 2);

        // The library drops the definition while the history still refers to it.
        definition.reset();
        // From here on the definition is gone, while two listed fixtures and the add commands
        // remain. The removal, its undo and the later redos all run in that state.
        QItemSelection both(document.index(0), document.index(1));
        document.selectionModel()->select(both, QItemSelectionModel::ClearAndSelect);
        QVERIFY(document.removeSelectedSurfaces());
        QCOMPARE(document.rowCount(), 0);
        stack->undo();
        QCOMPARE(document.rowCount(), 2);
        for (const Surface *surface : document.surfaces())
            QVERIFY(!dynamic_cast<const Fixture *>(surface)->fixtureDefinition());
        // The removal is already undone, so these two steps take back the two adds. The redos then
        // build both fixtures again without the deleted definition.
        stack->undo();
        stack->undo();
        QCOMPARE(document.rowCount(), 0);
        stack->redo();
        stack->redo();
        QCOMPARE(document.rowCount(), 2);
    }
};

KORVALITE_TEST_MAIN(TestFixtures)
#include "tst_fixtures.moc"
