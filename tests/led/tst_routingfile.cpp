// The LED routing table file (".korled"): its bytes, what a reader makes of
// short, long and damaged files, and writing that fails.
#include "led/ledroutingitem.h"
#include "led/ledroutingtable.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/testmain.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <boost/bind/bind.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

// Spaces only group the digits by field and are dropped before decoding: "00000002 00 00000005"
// becomes nine bytes.
QByteArray fromHex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// A big-endian QString as QDataStream writes it.
QByteArray qstring(const QString &text)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << text;
    return bytes;
}

// A map entry is the key followed by a QVariant: a 4-byte type id (2 is int), a null flag of 0 and
// the 4-byte value. Append keeps the key in front; WriteOnly would start at position 0 and write
// over it.
QByteArray intEntry(const char *key, qint32 value)
{
    QByteArray bytes = qstring(QLatin1String(key));
    QDataStream stream(&bytes, QIODevice::Append);
    stream << quint32(2) << quint8(0) << value;
    return bytes;
}

QByteArray count(quint32 n)
{
    QByteArray bytes;
    QDataStream(&bytes, QIODevice::WriteOnly) << n;
    return bytes;
}

// One record: a QVariantMap of the given encoded entries.
QByteArray record(const QList<QByteArray> &entries)
{
    QByteArray bytes;
    // Type id 8 is QVariantMap. The entries follow in the caller's order, unsorted, so a byte
    // comparison needs them passed in the order the writer uses.
    QDataStream(&bytes, QIODevice::WriteOnly) << quint32(8) << quint8(0) << quint32(entries.size());
    for (const QByteArray &entry : entries)
        bytes += entry;
    return bytes;
}

// Sets only three of a row's seven fields. The tests tell rows apart by inStart.
QByteArray rowRecord(int inStart, const QString &device = QStringLiteral("d"))
{
    QByteArray name = qstring(QStringLiteral("outDeviceName"));
    {
        QDataStream stream(&name, QIODevice::Append);
        stream << quint32(10) << quint8(0) << device;
    }
    return record({intEntry("inStartChannel", inStart), name, intEntry("channelCount", 512)});
}

class Journal : public CFContainerObserver<LedRoutingTable, LedRoutingItem>
{
public:
    explicit Journal(LedRoutingTable &table)
    {
        using boost::placeholders::_2;
        // The first callback argument is dropped; _2 passes on the second, the item.
        table.addObserver(this, boost::bind(&Journal::record, this, "added", _2),
            boost::bind(&Journal::record, this, "changed", _2), boost::bind(&Journal::record, this, "removed", _2));
    }
    // Stores text such as "removed 1" instead of the item, so an entry stays readable after the
    // item is gone.
    void record(const char *what, LedRoutingItem &item)
    {
        entries.push_back(std::string(what) + " " + std::to_string(item.inStartChannel()));
    }
    std::vector<std::string> entries;
};

// Data-driven tests write the same name once per data row, so Truncate has to clear a longer file
// left by the previous row. A short write returns false.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that can't be opened and an empty one both give an empty array, so callers first check
// that the export succeeded.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLedRoutingFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // All tests share one directory, so each test uses file names of its own.
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

private Q_SLOTS:
    void anEmptyTableIsFourZeroBytes()
    {
        LedRoutingTable table;
        QVERIFY(table.exportFile(path("empty.korled")));
        QCOMPARE(readFile(path("empty.korled")), fromHex("00000000"));
        LedRoutingTable read;
        // This row must disappear: an import replaces the rows, even with none.
        read.addItem(new LedRoutingItem(0, 0, 1, "x", 0, 0, 1));
        QVERIFY(read.importFile(path("empty.korled")));
        QVERIFY(read.items().empty());
    }

    // The bytes of one row, entries in the order QDataStream writes a map
    // (keys descending).
    void oneRowByteForByte()
    {
        LedRoutingTable table;
        // The arguments are subnet 1, universe 2, inStartChannel 3, the device name, outLineNumber
        // 0, outStartChannel 5 and channelCount 512.
        table.addItem(new LedRoutingItem(1, 2, 3, "teensy(ttyACM0)", 0, 5, 512));
        QVERIFY(table.exportFile(path("one.korled")));
        QByteArray name = qstring(QStringLiteral("outDeviceName"));
        {
            QDataStream stream(&name, QIODevice::Append);
            stream << quint32(10) << quint8(0) << QStringLiteral("teensy(ttyACM0)");
        }
        // Built without the exporter, because the round trip below would also pass if writer and
        // reader shared a mistake.
        const QByteArray expected = count(1)
            + record({intEntry("universe", 2), intEntry("subnet", 1), intEntry("outStartChannel", 5),
                intEntry("outLineNumber", 0), name, intEntry("inStartChannel", 3), intEntry("channelCount", 512)});
        const QByteArray written = readFile(path("one.korled"));
        // 4 bytes of count, 9 of map header, 214 for the six int entries and 69 for the name
        // entry. An int entry takes 4 + 2 * key length + 9 bytes, so "universe" takes 29.
        QCOMPARE(written.size(), 296);
        QCOMPARE(written.toHex(), expected.toHex());

        LedRoutingTable read;
        QVERIFY(read.importFile(path("one.korled")));
        QCOMPARE(read.toVariantList(), table.toVariantList());
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("two rows") << count(2) + rowRecord(7) + rowRecord(8) << QList<int>{7, 8};
        // The count is only an upper limit: data ending exactly between two records is accepted.
        QTest::newRow("1000 announced, 2 present") << count(1000) + rowRecord(7) + rowRecord(8) << QList<int>{7, 8};
        // Held in a signed 32-bit int this count would be -1, and a loop up to it would read no
        // row.
        QTest::newRow("count 0xffffffff, 1 present") << count(0xffffffffu) + rowRecord(7) << QList<int>{7};
        QTest::newRow("1 announced, 2 present") << count(1) + rowRecord(7) + rowRecord(8) << QList<int>{7};
        QTest::newRow("count 0, bytes after") << count(0) + rowRecord(7) << QList<int>{};
        QTest::newRow("keys in any order, others ignored")
            << count(1) + record({intEntry("channelCount", 3), intEntry("zzz", 1), intEntry("inStartChannel", 9)})
            << QList<int>{9};
        QTest::newRow("an empty map: defaults") << count(1) + record({}) << QList<int>{0};
    }

    void reading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, rows);
        QVERIFY(writeFile(path("read.korled"), bytes));
        LedRoutingTable table;
        QVERIFY(table.importFile(path("read.korled")));
        QList<int> read;
        for (const LedRoutingItem *item : table.items())
            read.append(item->inStartChannel());
        QCOMPARE(read, rows);
    }

    // A record that is not a readable map refuses the whole import: the rows
    // stay as they were and nobody hears of a change.
    void damagedFilesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = rowRecord(7);
        // Zero bytes are refused, while a file holding just a count of 0 is a valid empty table.
        QTest::newRow("no bytes") << QByteArray();
        QTest::newRow("half a count") << fromHex("0000");
        // The cut leaves one byte of the last channelCount value. The first record is intact, so a
        // reader that changed the table while still reading would be caught here.
        QTest::newRow("a record cut short") << count(2) + good + good.left(good.size() - 3);
        QTest::newRow("only a type id") << count(1) + fromHex("00000008");
        QTest::newRow("an int record") << count(2) + good + fromHex("00000002 00 00000005");
        QTest::newRow("a list record") << count(1) + fromHex("00000009 00 00000000");
        QTest::newRow("an unknown type") << count(1) + fromHex("0000ffff 00 00000000");
        QTest::newRow("a map claiming 2^32-1 entries") << count(1) + fromHex("00000008 00 ffffffff");
        // The key length is 2147483646 bytes, but only two bytes follow.
        QTest::newRow("a key claiming 2 GB") << count(1) + fromHex("00000008 00 00000001 7ffffffe 0041");
        QTest::newRow("a null variant") << count(1) + fromHex("00000000 01");
    }

    void damagedFilesChangeNothing()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(writeFile(path("damaged.korled"), bytes));
        LedRoutingTable table;
        table.addItem(new LedRoutingItem(0, 0, 1, "x", 0, 0, 1));
        table.addItem(new LedRoutingItem(0, 0, 2, "x", 0, 0, 1));
        const QVariantList before = table.toVariantList();
        // Registered after the two rows are added, so the journal holds nothing but what the
        // import causes.
        Journal journal(table);
        QVERIFY(!table.importFile(path("damaged.korled")));
        QCOMPARE(table.toVariantList(), before);
        // Catches rows that were removed and put back, which the list comparison alone would miss.
        QVERIFY(journal.entries.empty());
    }

    void aMissingFileChangesNothing()
    {
        LedRoutingTable table;
        table.addItem(new LedRoutingItem(0, 0, 1, "x", 0, 0, 1));
        QVERIFY(!table.importFile(path("nothing-here.korled")));
        QCOMPARE(table.items().size(), std::size_t(1));
    }

    void importingTellsEveryRemovalBeforeAnyAddition()
    {
        QVERIFY(writeFile(path("replace.korled"), count(2) + rowRecord(7) + rowRecord(8)));
        LedRoutingTable table;
        table.addItem(new LedRoutingItem(0, 0, 1, "x", 0, 0, 1));
        table.addItem(new LedRoutingItem(0, 0, 2, "x", 0, 0, 1));
        Journal journal(table);
        QVERIFY(table.importFile(path("replace.korled")));
        // Additions come in file order.
        QCOMPARE(journal.entries, (std::vector<std::string>{"removed 1", "removed 2", "added 7", "added 8"}));
    }

    // A write that fails halfway reports failure and leaves the old file.
    void aFailedExportKeepsTheOldFile()
    {
        LedRoutingTable small;
        small.addItem(new LedRoutingItem(0, 0, 1, "x", 0, 0, 1));
        // One row with a one-letter device name takes 268 bytes, well below the limit set later.
        QVERIFY(small.exportFile(path("kept.korled")));
        const QByteArray before = readFile(path("kept.korled"));

        LedRoutingTable big;
        for (int row = 0; row < 100; ++row)
            big.addItem(new LedRoutingItem(0, 0, row, "a long device name(ttyACM0)", 0, 0, 512));
        {
            // Each of the 100 rows takes 316 bytes, so the limit of 1000 is hit within the fourth,
            // after part of the data. The scope lifts the limit before the last two exports, which
            // must fail because of their targets: a directory and a path in a folder that doesn't
            // exist.
            FileSizeLimit limit(1000);
            QVERIFY(limit.isActive());
            QVERIFY(!big.exportFile(path("kept.korled")));
        }
        QCOMPARE(readFile(path("kept.korled")), before);
        QVERIFY(!big.exportFile(m_dir.path()));
        QVERIFY(!big.exportFile(path("no-such-folder/x.korled")));
    }
};

KORVALITE_TEST_MAIN(TestLedRoutingFile)
#include "tst_routingfile.moc"
