// The routing table file (".korart"): its bytes, the round trip, and what a
// damaged, cut or hostile file does to the rows already in the table.
#include "dmx/artnetpopulation.h"
#include "dmx/artnetroutingfile.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/testmain.h"

#include <QtCore/QTemporaryDir>

#include <memory>

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened, so a test that
// compares the result with nonempty bytes also fails when the file is absent.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes a test file whole, replacing what an earlier data row left under the same name. The check
// macros return only from this helper: a failed write is recorded, but the calling test runs on.
// The bytes are flushed when the file object goes out of scope.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// The stream as the files have it, for building files by hand.
QByteArray streamed(const std::function<void(QDataStream &)> &write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The version decides how a variant is laid out: with this one it is a 4 byte type, a null
    // flag byte, then the value. Without it, the bytes would follow the Qt the test is built with.
    stream.setVersion(QDataStream::Qt_4_6);
    stream.setByteOrder(QDataStream::BigEndian);
    write(stream);
    return bytes;
}

// The count is passed apart from the entries so that the two can disagree: one map with a count of
// 2 gives a file that promises a second row and ends before it.
QByteArray fileOf(const QVariantList &entries, quint32 count)
{
    return streamed([&](QDataStream &s) {
        s << count;
        for (const QVariant &entry : entries)
            s << entry;
    });
}

// One entry as the reader expects it, with twelve keys. The flags autodetected and active are
// integers here, while remapped and supportsJumboFrames are booleans.
QVariantMap rowMap(const QString &longName, int universe)
{
    return QVariantMap{{"ip", "10.0.0.9"}, {"originalShortName", ""}, {"shortName", "S"}, {"longName", longName},
        {"subnet", 1}, {"universe", universe}, {"remapped", false}, {"remappedSubnet", 0},
        {"remappedUniverse", 0}, {"supportsJumboFrames", false}, {"autodetected", 0}, {"active", 1}};
}

// The long names of the rows, in order.
QStringList names(const ArtNetPopulation &table)
{
    QStringList out;
    for (const ArtNetPopulationItem *item : table.items())
        out << QString::fromStdString(item->longName());
    return out;
}

// Puts two known rows into the table before a read: an accepted file must replace them, a refused
// one must leave them.
void fillOld(ArtNetPopulation &table)
{
    table.addItem(new ArtNetPopulationItem("o1", "Old 1", "10.0.0.1", 0, 0, false));
    table.addItem(new ArtNetPopulationItem("o2", "Old 2", "10.0.0.2", 0, 1, false));
}

// The names of the rows from fillOld, in the same order; the two must be changed together.
const QStringList OldRows{"Old 1", "Old 2"};

} // namespace

// The tests share one temporary folder and keep apart by file name. A new test needs a name of its
// own, and absent.korart must never be created, since one test relies on its absence.
class TestRoutingFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row; when it fails, QtTest skips the test function, so
    // none runs without a folder.
    void init() { QVERIFY(m_dir.isValid()); }

    void anEmptyTableIsFourZeroBytes()
    {
        ArtNetPopulation empty;
        const QString path = m_dir.filePath("empty.korart");
        QVERIFY(writeArtNetRoutingTable(path, empty));
        QCOMPARE(readAll(path), QByteArray(4, '\0'));

        // Reading the empty table into a filled one must clear it: a file without rows is a valid
        // table, not a reason to keep the old one.
        ArtNetPopulation table;
        fillOld(table);
        QVERIFY(readArtNetRoutingTable(path, table));
        QCOMPARE(table.itemCount(), 0);
    }

    void oneRowOnUniverseThreeBytes()
    {
        ArtNetPopulation table;
        table.addItem(new ArtNetPopulationItem("Dev", "Device", "10.1.1.1", 0, 3, false));
        const QString path = m_dir.filePath("one.korart");
        QVERIFY(writeArtNetRoutingTable(path, table));
        const QByteArray want = QByteArray::fromHex("00000001" // one row
                                                    "00000008" "00" // a map, not null
                                                    "0000000C" // twelve pairs
                                                    "00000010" "0075006E006900760065007200730065" // "universe"
                                                    "0000000200" "00000003"); // int 3
        // Only the first 42 bytes are compared, up to the value of the first pair. "universe"
        // sorts last among the keys yet stands first in the file, so the order of the pairs is
        // part of what is checked.
        QCOMPARE(readAll(path).left(want.size()).toHex(' '), want.toHex(' '));
    }

    void roundTripGivesEqualRows()
    {
        ArtNetPopulation table;
        // Subnet 2, universe 7 and the remapped 4 and 9 are four different numbers, so two fields
        // exchanged on the way give a different row. The short name is changed after construction
        // and has a letter outside ASCII, which must survive the conversion to the file's UTF-16
        // and back.
        auto *found = new ArtNetPopulationItem("NodeA", "Node A", "192.168.1.20", 2, 7, true);
        found->setShortName("Bühne");
        found->setRemapped(true);
        found->setRemappedSubnet(4);
        found->setRemappedUniverse(9);
        found->setSupportsJumboFrames(true);
        found->setActive(false);
        table.addItem(found);
        // 15 is the highest subnet and the highest universe Art-Net has.
        table.addItem(new ArtNetPopulationItem("H", "Hand made", "10.0.0.3", 15, 15, false));
        // A node whose port is on Net 3 stays there (and unreachable).
        auto *otherNet = new ArtNetPopulationItem("NodeB", "Node B", "192.168.1.21", 0, 1, true);
        otherNet->setNet(3);
        table.addItem(otherNet);

        const QString path = m_dir.filePath("trip.korart");
        QVERIFY(writeArtNetRoutingTable(path, table));
        ArtNetPopulation back;
        // With the two old rows in place, a reader that appended would end with five rows instead
        // of three.
        fillOld(back);
        QVERIFY(readArtNetRoutingTable(path, back));
        QCOMPARE(back.itemCount(), 3);
        QCOMPARE(back.items()[2]->net(), 3);
        QVERIFY(!back.items()[2]->reachable());
        QCOMPARE(back.items()[0]->net(), 0);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(*back.items()[i] == *table.items()[i]);
            // Compared beside the equality operator, as the original short name must stay "NodeA"
            // although the short name became "Bühne".
            QCOMPARE(back.items()[i]->originalShortName(), table.items()[i]->originalShortName());
            QVERIFY(back.items()[i]->lastSeen().isValid());
        }
        QCOMPARE(back.items()[0]->originalShortName(), std::string("NodeA"));
    }

    void flagsWrittenAsBooleansReadTheSame()
    {
        QVariantMap map = rowMap("Bools", 4);
        // Both values are the opposite of the integers in rowMap, autodetected 0 and active 1, so
        // the test passes only if the booleans are really read.
        map["autodetected"] = true;
        map["active"] = false;
        const QString path = m_dir.filePath("bools.korart");
        writeAll(path, fileOf({map}, 1));
        ArtNetPopulation table;
        QVERIFY(readArtNetRoutingTable(path, table));
        QCOMPARE(table.itemCount(), 1);
        QVERIFY(table.items()[0]->autodetected());
        QVERIFY(!table.items()[0]->active());
    }

    // Odd names (a byte order mark first, half of a surrogate pair) are
    // kept as the text they read as: the table saved again reads back row
    // for row, byte for byte.
    void oddNamesReadBackTheSame_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a byte order mark first") << QString(QChar(0xfeff)) + QStringLiteral("Node");
        // A conversion that swallows a leading mark would turn two into one when the table is
        // saved, and the second reading would differ from the first.
        QTest::newRow("two byte order marks") << QString(QChar(0xfeff)) + QChar(0xfeff);
        QTest::newRow("a high surrogate at the end") << QStringLiteral("Node") + QChar(0xd800);
        QTest::newRow("a high surrogate inside") << QStringLiteral("No") + QChar(0xdbff) + QStringLiteral("de");
        QTest::newRow("a low surrogate alone") << QString(QChar(0xdc00));
        QTest::newRow("two high surrogates") << QString(QChar(0xd800)) + QChar(0xd801);
        // The valid case beside the broken ones: D83D and DE00 together are the single character
        // U+1F600.
        QTest::newRow("a pair") << QString(QChar(0xd83d)) + QChar(0xde00);
    }

    void oddNamesReadBackTheSame()
    {
        QFETCH(QString, name);
        QVariantMap map = rowMap(name, 2);
        map["shortName"] = name;
        map["originalShortName"] = name;
        map["ip"] = name;
        const QString path = m_dir.filePath("odd.korart");
        // The file is built by hand so that the odd text reaches the reader unchanged, without
        // passing through the writer first.
        writeAll(path, fileOf({map}, 1));
        ArtNetPopulation table;
        QVERIFY(readArtNetRoutingTable(path, table));
        QCOMPARE(table.itemCount(), 1);

        const QString again = m_dir.filePath("again.korart");
        QVERIFY(writeArtNetRoutingTable(again, table));
        ArtNetPopulation back;
        QVERIFY(readArtNetRoutingTable(again, back));
        QCOMPARE(back.itemCount(), 1);
        const ArtNetPopulationItem &first = *table.items()[0];
        const ArtNetPopulationItem &second = *back.items()[0];
        // The second reading is compared with the first, not with the original name: half a
        // surrogate pair has no UTF-8 form, so the first reading may already have changed it. Raw
        // bytes are used because converting back to QString could hide a difference.
        QCOMPARE(QByteArray::fromStdString(second.longName()), QByteArray::fromStdString(first.longName()));
        QCOMPARE(QByteArray::fromStdString(second.shortName()), QByteArray::fromStdString(first.shortName()));
        QCOMPARE(QByteArray::fromStdString(second.originalShortName()),
            QByteArray::fromStdString(first.originalShortName()));
        QVERIFY(second == first);
    }

    void readsTheFilesItAccepts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("rows");

        const QByteArray two = fileOf({rowMap("A", 1), rowMap("B", 2)}, 2);
        const QByteArray firstOnly = fileOf({rowMap("A", 1)}, 1);
        // No bytes at all count as an empty table, while a file cut after two bytes of the count
        // is refused.
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("count of 0") << QByteArray(4, '\0') << QStringList();
        QTest::newRow("two rows") << two << QStringList{"A", "B"};
        QTest::newRow("cut between two entries")
            << fileOf({rowMap("A", 1)}, 2) << QStringList{"A"};
        QTest::newRow("count without entries") << fileOf({}, 3) << QStringList();
        // The count is only an upper limit: the reader stops where the data ends between two
        // entries, here after one of 4294967295.
        QTest::newRow("huge count, one entry") << fileOf({rowMap("A", 1)}, 0xffffffffu) << QStringList{"A"};
        // Once the counted entries are read, the seven further bytes are ignored.
        QTest::newRow("bytes after the last entry") << firstOnly + QByteArray(7, '\x55') << QStringList{"A"};
    }
    void readsTheFilesItAccepts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, rows);
        const QString path = m_dir.filePath("good.korart");
        writeAll(path, bytes);
        ArtNetPopulation table;
        fillOld(table);
        QVERIFY(readArtNetRoutingTable(path, table));
        QCOMPARE(names(table), rows);
    }

    // A refused file leaves the rows that were there, whatever entry fails.
    void aRefusedFileKeepsTheRows_data()
    {
        QTest::addColumn<QByteArray>("bytes");

        QVariantMap noLongName = rowMap("B", 2);
        noLongName.remove("longName");
        // Entry A reads well before the second one fails, so rows may enter the table only after
        // the whole file has been accepted.
        QTest::newRow("second entry without longName") << fileOf({rowMap("A", 1), noLongName}, 2);
        QTest::newRow("first entry without longName") << fileOf({noLongName, rowMap("A", 1)}, 2);
        QTest::newRow("entry that is not a map") << fileOf({rowMap("A", 1), QVariant(42)}, 2);
        const QByteArray two = fileOf({rowMap("A", 1), rowMap("B", 2)}, 2);
        // The last value is a 4 byte integer, of which one byte remains.
        QTest::newRow("cut inside the second entry") << two.left(two.size() - 3);
        // A short read leaves zero in the count, which would pass for an empty table if the
        // stream's status were not looked at.
        QTest::newRow("cut inside the count") << QByteArray(2, '\0');
        QTest::newRow("unknown variant type") << streamed([](QDataStream &s) {
            s << quint32(1) << quint32(0x7ffffff0) << qint8(0);
        });
        // One map with one pair, whose key claims 2147483632 bytes in a file of 17. The length is
        // even, as UTF-16 needs, so it is the missing data that makes the read fail.
        QTest::newRow("string longer than the file") << streamed([](QDataStream &s) {
            s << quint32(1) << quint32(8) << qint8(0) << quint32(1) << quint32(0x7ffffff0);
        });
        // The file ends at byte 13, right after the map's count, so the very first key cannot be
        // read.
        QTest::newRow("map count beyond the file") << streamed([](QDataStream &s) {
            s << quint32(1) << quint32(8) << qint8(0) << quint32(0xffffffffu);
        });
    }
    void aRefusedFileKeepsTheRows()
    {
        QFETCH(QByteArray, bytes);
        const QString path = m_dir.filePath("bad.korart");
        writeAll(path, bytes);
        ArtNetPopulation table;
        fillOld(table);
        QVERIFY(!readArtNetRoutingTable(path, table));
        QCOMPARE(names(table), OldRows);
    }

    // Unlike an empty file, a missing one is a failure and does not clear the table.
    void aMissingFileKeepsTheRows()
    {
        ArtNetPopulation table;
        fillOld(table);
        QVERIFY(!readArtNetRoutingTable(m_dir.filePath("absent.korart"), table));
        QCOMPARE(names(table), OldRows);
    }

    // The writer does not create missing folders; it reports the failure.
    void anUnwritablePathFails()
    {
        ArtNetPopulation table;
        fillOld(table);
        QVERIFY(!writeArtNetRoutingTable(m_dir.filePath("no/such/folder/x.korart"), table));
    }

    // A write that fails half way (a full disk) reports the failure and
    // leaves the file that was there.
    void aFailedWriteKeepsTheOldFile()
    {
        ArtNetPopulation small;
        small.addItem(new ArtNetPopulationItem("s", "Small", "10.0.0.1", 0, 0, false));
        // A folder of its own, so that the listing at the end shows only what this test's writes
        // left.
        QVERIFY(QDir(m_dir.path()).mkpath("kept"));
        const QString path = m_dir.filePath("kept/kept.korart");
        QVERIFY(writeArtNetRoutingTable(path, small));
        const QByteArray before = readAll(path);

        ArtNetPopulation big;
        for (int i = 0; i < 200; ++i)
            big.addItem(new ArtNetPopulationItem("b", "Big " + std::to_string(i), "10.0.0.2", 0, i % 16, false));
        // Starts as true, so only the result of the write can satisfy the check below.
        bool written = true;
        {
            // The limit is 100 bytes above the size of the one-row file, far too little for 200
            // rows, so the write breaks off part way. The block ends the limit before the checks
            // read the files.
            FileSizeLimit limit(before.size() + 100);
            QVERIFY(limit.isActive());
            written = writeArtNetRoutingTable(path, big);
        }
        QVERIFY(!written);
        QCOMPARE(readAll(path), before);
        // Hidden files are listed too: a temporary file left by the failed write would show up as
        // a second name.
        QCOMPARE(QDir(m_dir.filePath("kept")).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.korart"});
    }

private:
    // Removed with everything in it when the test object is destroyed.
    QTemporaryDir m_dir;
};

KORVALITE_TEST_MAIN(TestRoutingFile)
#include "tst_routingfile.moc"
