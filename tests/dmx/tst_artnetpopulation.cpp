// The Art-Net routing table: discovered rows merged per node port, rows made
// by hand, the stored form, and a sender thread reading while rows change.
#include "dmx/artnetpopulation.h"
#include "tests/support/testmain.h"

#include <QtCore/QRandomGenerator>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Every notification of the table, in order: "added Node A", "changed ...".
class Journal : public CFContainerObserver<ArtNetPopulation, ArtNetPopulationItem>
{
public:
    // The callbacks capture this, so a Journal must stay where it was built while the table can
    // still notify it. Changes made before it is constructed are not recorded, which lets a test
    // set up its rows first.
    explicit Journal(ArtNetPopulation &population)
    {
        population.addObserver(
            this, [this](const ArtNetPopulation &, ArtNetPopulationItem &item) { note("added", item); },
            [this](const ArtNetPopulation &, ArtNetPopulationItem &item) { note("changed", item); },
            [this](const ArtNetPopulation &, ArtNetPopulationItem &item) { note("removed", item); });
    }
    void note(const char *what, const ArtNetPopulationItem &item)
    {
        // The long name is read while the notification runs, so a "changed" entry carries the new
        // name, and a removed row must still be readable at that point.
        entries << QStringLiteral("%1 %2").arg(QLatin1String(what), QString::fromStdString(item.longName()));
    }
    QStringList entries;
};

// The row is allocated with new and handed to addOrUpdate(). The tests never delete it, whether it
// becomes a row or is merged into an existing one.
ArtNetPopulationItem *reply(int subnet, int universe, const char *ip = "10.0.0.7")
{
    return new ArtNetPopulationItem("NodeA", "Node A", ip, subnet, universe, true);
}

// Every optional key has a value other than its default, so itemMapDefaults() can tell a default
// from a value that was read. The two pairs differ as well, (1, 2) and (3, 4), so swapped keys
// would show.
QVariantMap fullMap()
{
    return QVariantMap{{"ip", "10.0.0.7"}, {"originalShortName", "NodeA"}, {"shortName", "Bühne"},
        {"longName", "Node A"}, {"subnet", 1}, {"universe", 2}, {"remapped", true}, {"remappedSubnet", 3},
        {"remappedUniverse", 4}, {"supportsJumboFrames", true}, {"autodetected", 1}, {"active", 1}};
}

} // namespace

class TestArtNetPopulation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aReplyIntoAnEmptyTable()
    {
        ArtNetPopulation table;
        Journal journal(table);
        // Taken before the reply arrives, so that lastSeen() can be checked against a lower bound
        // without knowing the exact time.
        const QDateTime before = QDateTime::currentDateTime();
        table.addOrUpdate(reply(0, 3));
        QCOMPARE(table.itemCount(), 1);
        const ArtNetPopulationItem *row = table.items().front();
        QVERIFY(row->autodetected());
        QVERIFY(row->active());
        QCOMPARE(row->originalShortName(), std::string("NodeA"));
        QCOMPARE(row->shortName(), std::string("NodeA"));
        // A new row's remapped pair starts out equal to its own pair, here (0, 3).
        QCOMPARE(row->remappedSubnet(), 0);
        QCOMPARE(row->remappedUniverse(), 3);
        QVERIFY(row->lastSeen() >= before);
        QCOMPARE(journal.entries, QStringList{"added Node A"});
    }

    void aRepeatedReplyOnlyTouchesLastSeen()
    {
        ArtNetPopulation table;
        table.addOrUpdate(reply(0, 3));
        ArtNetPopulationItem *row = table.items().front();
        // Going back a full minute makes the refresh visible whatever the clock's resolution. The
        // journal is attached after this edit, so an empty journal means that the merge itself
        // sent no notification.
        const QDateTime old = QDateTime::currentDateTime().addSecs(-60);
        row->setLastSeen(old);
        Journal journal(table);
        table.addOrUpdate(reply(0, 3));
        QCOMPARE(table.itemCount(), 1);
        QVERIFY(row->lastSeen() > old);
        QVERIFY(journal.entries.isEmpty());

        // The user's name does not break the match: the original name does.
        row->setShortName("Stage left");
        table.addOrUpdate(reply(0, 3));
        QCOMPARE(table.itemCount(), 1);
    }

    void remappedRows()
    {
        ArtNetPopulation table;
        table.addOrUpdate(reply(0, 3));
        ArtNetPopulationItem *row = table.items().front();
        // The row's own pair becomes (1, 0) and its remapped pair (0, 3). The node still reports
        // (0, 3), so the reply has to be matched through the remapped pair; otherwise each reply
        // would add another row.
        row->setRemapped(true);
        row->setRemappedSubnet(0);
        row->setRemappedUniverse(3);
        row->setSubnet(1);
        row->setUniverse(0);
        Journal journal(table);
        table.addOrUpdate(reply(0, 3));
        QCOMPARE(table.itemCount(), 1);
        QVERIFY(journal.entries.isEmpty());
        // Neither pair is (0, 4): a row of its own.
        table.addOrUpdate(reply(0, 4));
        QCOMPARE(table.itemCount(), 2);
        QCOMPARE(journal.entries, QStringList{"added Node A"});
    }

    // Replies find their row through an index that follows every edit of
    // the rows: whatever the edits, a reply merges into the row a walk over
    // the table in list order would have chosen (isSameNode), or adds one.
    void aReplyMergesWhereTheWalkWould_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 4u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    // Random edits are checked against a plain walk over the table. Half of the actions are
    // replies; the others change a field that matching depends on, or remove a row. An index entry
    // left behind by an edit would make a reply merge into the wrong row or add one too many.
    void aReplyMergesWhereTheWalkWould()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        // Few addresses, names and pairs, so that rows collide often.
        const auto ip = [&random] { return "10.0.0." + std::to_string(random.bounded(3)); };
        const auto name = [&random] { return std::string(random.bounded(2) ? "NodeA" : "NodeB"); };
        const auto pair = [&random] { return int(random.bounded(3)); };
        ArtNetPopulation table;
        int merged = 0;
        for (int step = 0; step < 3000; ++step) {
            const int action = int(random.bounded(10));
            if (action < 5 || table.itemCount() == 0) {
                // C++ leaves the order of these argument calls open, so one seed can give
                // different steps with different compilers. The checks do not depend on the
                // sequence, except for the final count of merges.
                auto *discovered = new ArtNetPopulationItem(name(), "Node", ip(), pair(), pair(), true);
                ArtNetPopulationItem *expected = nullptr;
                // The expected row has to be found before addOrUpdate() runs, because that call
                // may change the table. The first match in list order wins, even if later rows
                // match too.
                for (ArtNetPopulationItem *row : table.items()) {
                    if (row->isSameNode(*discovered)) {
                        expected = row;
                        break;
                    }
                }
                // Copied now because the discovered item belongs to the table after addOrUpdate()
                // and may no longer exist once it has been merged.
                const int subnet = discovered->subnet();
                const int universe = discovered->universe();
                const int before = table.itemCount();
                // Clearing every time stamp makes the merge traceable: afterwards the row that was
                // touched is the one with a valid lastSeen().
                for (ArtNetPopulationItem *row : table.items())
                    row->setLastSeen(QDateTime());
                table.addOrUpdate(discovered);
                if (!expected) {
                    QCOMPARE(table.itemCount(), before + 1);
                    continue;
                }
                ++merged;
                QCOMPARE(table.itemCount(), before);
                for (ArtNetPopulationItem *row : table.items())
                    QCOMPARE(row->lastSeen().isValid(), row == expected);
                // After a merge, the pair the node reported is found in the remapped fields of a
                // remapped row and in the plain fields of any other.
                QCOMPARE(expected->remapped() ? expected->remappedSubnet() : expected->subnet(), subnet);
                QCOMPARE(expected->remapped() ? expected->remappedUniverse() : expected->universe(), universe);
                continue;
            }
            // The table has at least one row here, since an empty one takes the reply branch
            // above; bounded() therefore gets a positive limit.
            ArtNetPopulationItem *row = table.items()[std::size_t(random.bounded(table.itemCount()))];
            switch (action) {
            case 5:
                row->setIp(ip());
                break;
            case 6:
                row->setOriginalShortName(name());
                break;
            case 7:
                row->setRemapped(!row->remapped());
                row->setRemappedSubnet(pair());
                row->setRemappedUniverse(pair());
                break;
            case 8:
                // One time in four the row switches between discovered and hand-made, which must
                // take it out of matching or bring it back.
                if (random.bounded(4) == 0) {
                    row->setAutodetected(!row->autodetected());
                } else {
                    row->setSubnet(pair());
                    row->setUniverse(pair());
                }
                break;
            default:
                // Action 9 is what reaches this branch, as 0 to 4 were handled above. The row
                // pointer must not be used after the removal.
                table.removeItem(row);
                break;
            }
        }
        // Guards against a run that proves little: if nearly every reply added a row, the
        // comparison with the walk would hardly be exercised.
        QVERIFY2(merged > 500, qPrintable(QString::number(merged)));
    }

    void handMadeRowsNeverMerge()
    {
        ArtNetPopulation table;
        // With autodetected false the constructor leaves the original short name empty. The reply
        // has the same address, name and pair, yet it gets a row of its own and the user's entry
        // stays as it was.
        table.addItem(new ArtNetPopulationItem("NodeA", "Node A", "10.0.0.7", 0, 3, false));
        QCOMPARE(table.items().front()->originalShortName(), std::string());
        table.addOrUpdate(reply(0, 3));
        QCOMPARE(table.itemCount(), 2);
        QVERIFY(!table.items()[0]->autodetected());
        QVERIFY(table.items()[1]->autodetected());
    }

    void activeItemsFor()
    {
        ArtNetPopulation table;
        table.addItem(new ArtNetPopulationItem("A", "first", "10.0.0.1", 0, 3, false));
        auto *inactive = new ArtNetPopulationItem("B", "inactive", "10.0.0.2", 0, 3, false);
        inactive->setActive(false);
        table.addItem(inactive);
        // The lookup goes by a row's own pair. This row is remapped to (0, 3) but is not returned
        // for it; asking for (1, 1) finds it, with the remapped flag set in the route.
        auto *remapped = new ArtNetPopulationItem("C", "remapped here", "10.0.0.3", 1, 1, false);
        remapped->setRemapped(true);
        remapped->setRemappedSubnet(0);
        remapped->setRemappedUniverse(3);
        table.addItem(remapped);
        auto *jumbo = new ArtNetPopulationItem("D", "last", "10.0.0.4", 0, 3, false);
        jumbo->setSupportsJumboFrames(true);
        table.addItem(jumbo);
        const std::vector<ArtNetRoute> routes = table.activeItemsFor(0, 3);
        // Two of the four rows remain, in list order: "inactive" is switched off and "remapped
        // here" belongs to (1, 1).
        QCOMPARE(int(routes.size()), 2);
        QCOMPARE(routes[0].ip, std::string("10.0.0.1"));
        QCOMPARE(routes[1].ip, std::string("10.0.0.4"));
        QVERIFY(routes[1].supportsJumboFrames);
        QCOMPARE(int(table.activeItemsFor(1, 1).size()), 1);
        QVERIFY(table.activeItemsFor(1, 1).front().remapped);
    }

    void uniqueLongNameAndLookups()
    {
        ArtNetPopulation table;
        QCOMPARE(table.uniqueLongName("Device"), std::string("Device"));
        table.addItem(new ArtNetPopulationItem("A", "Device", "10.0.0.1", 0, 0, false));
        table.addItem(new ArtNetPopulationItem("A", "Device-1", "10.0.0.1", 0, 1, false));
        // A free name is returned unchanged. Otherwise a number is appended until the name is
        // unused: "Device" and "Device-1" are taken, which leaves "Device-2".
        QCOMPARE(table.uniqueLongName("Device"), std::string("Device-2"));
        QCOMPARE(table.itemByLongName("Device-1"), table.items()[1]);
        // Names are matched with case, and a name that is not found gives a null pointer, which
        // callers have to check.
        QCOMPARE(table.itemByLongName("device"), nullptr);
        QCOMPARE(int(table.itemsWithIp("10.0.0.1").size()), 2);
        QVERIFY(table.itemsWithIp("10.0.0.10").empty());
    }

    void clearRemovesInListOrder()
    {
        ArtNetPopulation table;
        for (const char *name : {"one", "two", "three"})
            table.addItem(new ArtNetPopulationItem("A", name, "10.0.0.1", 0, 0, false));
        Journal journal(table);
        table.clear();
        QCOMPARE(journal.entries, (QStringList{"removed one", "removed two", "removed three"}));
        QCOMPARE(table.itemCount(), 0);
    }

    void copyFrom()
    {
        ArtNetPopulation table;
        table.addOrUpdate(reply(0, 3));
        ArtNetPopulationItem *row = table.items().front();
        Journal journal(table);
        // The constructor sets the original short name to "Other", and the next line makes the
        // visible short name equal to the row's. What still differs is the original name, which
        // copyFrom() neither copies nor treats as a change.
        ArtNetPopulationItem same("Other", "Node A", "10.0.0.7", 0, 3, true);
        same.setShortName("NodeA");
        row->copyFrom(same);
        QVERIFY(journal.entries.isEmpty());
        ArtNetPopulationItem renamed("NodeA", "Renamed", "10.0.0.7", 0, 3, false);
        row->copyFrom(renamed);
        // The long name and the autodetected flag both change, yet observers get a single
        // notification, with the new name already in place.
        QCOMPARE(journal.entries, QStringList{"changed Renamed"});
        // The original name is what later replies are matched by, so it survives the copy even
        // though the source's is empty.
        QCOMPARE(row->originalShortName(), std::string("NodeA"));
        QVERIFY(!row->autodetected());
    }

    // ---- The stored form

    void itemMapRoundTrip()
    {
        ArtNetPopulationItem item;
        QVERIFY(item.fromVariantMap(fullMap()));
        // Names are held as UTF-8, so the ü of the map's QString becomes the two bytes c3 bc.
        QCOMPARE(item.shortName(), std::string("B\xc3\xbchne"));
        QCOMPARE(item.remappedUniverse(), 4);
        QVERIFY(item.supportsJumboFrames());
        const QVariantMap written = item.toVariantMap();
        QCOMPARE(written.size(), 12);
        QCOMPARE(written, fullMap());
        // The types are checked separately because QVariant's comparison converts between bool and
        // int, so equal maps would not reveal a changed type. In the stored form autodetected and
        // active are integers, while remapped is a bool.
        QCOMPARE(written.value("autodetected").type(), QVariant::Int);
        QCOMPARE(written.value("remapped").type(), QVariant::Bool);
        QCOMPARE(written.value("shortName").type(), QVariant::String);
    }

    void itemMapDefaults_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("read");
        // The twelve keys fall into two groups: without one of these five the map is refused,
        // while the seven below may be absent.
        for (const char *key : {"ip", "shortName", "longName", "subnet", "universe"})
            QTest::newRow(key) << key << false;
        for (const char *key : {"originalShortName", "remapped", "remappedSubnet", "remappedUniverse",
                 "supportsJumboFrames", "autodetected", "active"})
            QTest::newRow(key) << key << true;
    }

    void itemMapDefaults()
    {
        QFETCH(QString, missing);
        QFETCH(bool, read);
        QVariantMap map = fullMap();
        map.remove(missing);
        ArtNetPopulationItem item;
        item.setLongName("untouched");
        QCOMPARE(item.fromVariantMap(map), read);
        if (!read) {
            // A refused map must leave the item as it was. The map does hold a long name or an
            // address here, so a reader that stored values before finding the gap would be caught.
            QCOMPARE(item.longName(), std::string("untouched"));
            QCOMPARE(item.ip(), std::string());
            return;
        }
        const QVariantMap written = item.toVariantMap();
        const QVariant absent = written.value(missing);
        if (missing == QLatin1String("originalShortName"))
            QCOMPARE(absent.toString(), QString());
        else
            QCOMPARE(absent.toInt(), 0);
    }

    void tablesFromLists()
    {
        ArtNetPopulation table;
        table.addItem(new ArtNetPopulationItem("A", "old", "10.0.0.1", 0, 0, false));
        QVariantMap second = fullMap();
        second.remove("longName");
        QVariantMap first = fullMap();
        first["longName"] = "first";
        // The old row is dropped and reading stops at the first bad entry. "first" stays in the
        // table, the second entry fails for want of a long name, and the valid third is not
        // reached. A false result can therefore leave a partly filled table.
        QVERIFY(!artNetPopulationFromVariantList(QVariantList{first, second, fullMap()}, table));
        QCOMPARE(table.itemCount(), 1);
        QCOMPARE(table.items().front()->longName(), std::string("first"));

        // An entry that is no map fails like an empty one.
        QVERIFY(!artNetPopulationFromVariantList(QVariantList{first, QVariant(5)}, table));
        QCOMPARE(table.itemCount(), 1);

        QVERIFY(artNetPopulationFromVariantList(QVariantList{first, fullMap()}, table));
        QCOMPARE(artNetPopulationToVariantList(table), (QVariantList{first, fullMap()}));

        // An empty list is valid input: it succeeds and empties the table.
        QVERIFY(artNetPopulationFromVariantList(QVariantList(), table));
        QCOMPARE(table.itemCount(), 0);
    }

    // ---- The sender thread's reads

    // The sender copies the rows of a universe while the main thread edits,
    // adds and removes rows: every copy is whole (under the sanitizers, no
    // read of a deleted or half-written row).
    void theSenderReadsWhileRowsChange()
    {
        ArtNetPopulation table;
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        std::atomic<int> torn{0};
        // The thread counts torn reads instead of asserting. From here to join() the main thread
        // must not use QCOMPARE either: a failure returns from the function, and destroying a
        // std::thread that is still joinable ends the program.
        std::thread sender([&] {
            while (!stop.load()) {
                for (const ArtNetRoute &route : table.activeItemsFor(0, 1)) {
                    // The row has the first address when it is added and the second after setIp().
                    // The two differ in length, so a copy taken halfway through the change would
                    // match neither.
                    if (route.ip != "10.0.0.1" && route.ip != "10.0.0.200")
                        torn.fetch_add(1);
                }
                reads.fetch_add(1);
            }
        });
        for (int round = 0; round < 2000; ++round) {
            auto *row = new ArtNetPopulationItem("A", "row", "10.0.0.1", 0, 1, false);
            table.addItem(row);
            row->setIp("10.0.0.200");
            // Remapping does not hide the row from the sender, which asks for the row's own pair
            // (0, 1).
            row->setRemapped(round % 2 == 0);
            row->setSupportsJumboFrames(round % 3 == 0);
            // Dropping the oldest row once there are nine keeps at most eight between rounds, so
            // from the ninth round on each round also removes a row while the sender may be
            // reading.
            if (table.itemCount() > 8)
                table.removeItem(table.items().front());
        }
        table.clear();
        // Waits until the sender has finished at least 100 lookups, so the test cannot pass merely
        // because the thread started late and never read the table.
        while (reads.load() < 100)
            std::this_thread::yield();
        stop.store(true);
        // The sender has to end before the table goes out of scope, and torn has its final value
        // after the join.
        sender.join();
        QCOMPARE(torn.load(), 0);
    }
};

KORVALITE_TEST_MAIN(TestArtNetPopulation)
#include "tst_artnetpopulation.moc"
