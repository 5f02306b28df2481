/*
 * Checks the profiling statistics, the timed scopes and the two printed reports against worked-out
 * numbers and exact log lines. Timings go either straight into a table local to the test or,
 * through scopes, into the process-wide one that profilingTable() returns, where they are looked
 * up again by the hash of their name. ManualClock makes elapsed time exactly what a test advances,
 * and LogCapture collects what the reports print. Qt Test runs the slots in the order they are
 * declared, which the first one depends on.
 */
#include "core/profiling.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"

#include <QtCore/QHash>

namespace {

// Rebuilds the key under which a scope's timing is found again in the shared table. The seed is
// fixed at 0, because another seed would give another hash and the lookup would miss the entry.
unsigned keyOf(const char *name)
{
    return qHash(QString::fromUtf8(name), 0);
}

// Both reports print this same line below their header, whatever the width of the header.
const QString Rule = QStringLiteral("LOG: ") + QString(98, QLatin1Char('-'));
const QString TableHeader = QStringLiteral("LOG:     Ave in ms |     Min in ms |     Max in ms |     # |  Profile Name");
const QString TreeHeader = QStringLiteral(
    "LOG:       Ave (time in ms) |       Min (time in ms) |       Max (time in ms) |     # |  Profile Name");

} // namespace

class Testprofiling : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Must run first: the flat report remembers its previous printing for the
    // whole process, and its very first call counts from itself.
    void tableReportWaitsForItsInterval()
    {
        ManualClock clock;
        ProfilingTable table;
        table.addTiming(1, QStringLiteral("A"), 10);
        LogCapture capture;

        // No time has passed since the call itself, and 0 is not more than 50, so nothing is
        // printed.
        printProfilingTable(&table, 50);
        QVERIFY2(capture.lines().isEmpty(), "the first call counts from itself");
        clock.advanceMs(50);
        printProfilingTable(&table, 50);
        QVERIFY2(capture.lines().isEmpty(), "exactly the interval is not more than it");
        // Brings the time since the first call to 51.001 ms, which is past the interval even when
        // counted in whole milliseconds.
        clock.advanceUs(1000 + 1);
        printProfilingTable(&table, 50);
        // The header, the rule and one row for A.
        QCOMPARE(capture.lines().size(), 3);

        capture.clear();
        // 81 ms have passed since the first call but only 30 since the report just printed, so
        // silence here shows that printing restarts the interval.
        clock.advanceMs(30);
        printProfilingTable(&table, 50);
        QVERIFY2(capture.lines().isEmpty(), "counts from the previous report");
        // An interval of -1 prints on any call, since even an elapsed time of 0 is more than -1.
        // The repeat below, with the clock standing still, is that case.
        printProfilingTable(&table, -1);
        QCOMPARE(capture.lines().size(), 3);
        capture.clear();
        printProfilingTable(&table, -1);
        QCOMPARE(capture.lines().size(), 3);
    }

    void firstSampleSetsEverything()
    {
        ProfilingTable table;
        table.addTiming(7, QStringLiteral("Octree Creation"), 12.5f);
        const ProfilingEntry entry = table.entry(7);
        QCOMPARE(entry.name, QStringLiteral("Octree Creation"));
        QCOMPARE(entry.count, 1);
        QCOMPARE(entry.average, 12.5f);
        QCOMPARE(entry.minimum, 12.5f);
        QCOMPARE(entry.maximum, 12.5f);
    }

    void statisticsDecayByOnePercent()
    {
        ProfilingTable table;
        table.addTiming(7, QStringLiteral("s"), 10);
        table.addTiming(7, QStringLiteral("s"), 20);
        ProfilingEntry entry = table.entry(7);
        QCOMPARE(entry.count, 2);
        // The old value weighs 0.99 and the new sample the rest: 10 * 0.99 + 20 * 0.01 = 10.1. The
        // minimum below moves by the same sum because 20 is no new low.
        QCOMPARE(entry.average, 10.1f);
        QCOMPARE(entry.maximum, 20.0f);  // a new extreme is taken at once
        QCOMPARE(entry.minimum, 10.1f);  // the old one drifts towards the sample

        // This time the sample is a new low, so the minimum jumps to 5 while the maximum drifts
        // down from 20.
        table.addTiming(7, QStringLiteral("s"), 5);
        entry = table.entry(7);
        QCOMPARE(entry.count, 3);
        QCOMPARE(entry.minimum, 5.0f);
        QCOMPARE(entry.maximum, 19.85f);            // 20 * 0.99 + 0.05
        QCOMPARE(entry.average, float(10.049));     // 10.1 * 0.99 + 0.05
    }

    // The expected averages are written as hexadecimal floats to pin every bit. In decimal they
    // are about 0.109 for 0.1 then 1, and about 4.277 for 4.3 then 2.
    void averageIsSummedInDoubleWithTheExactWeight_data()
    {
        QTest::addColumn<float>("first");
        QTest::addColumn<float>("second");
        QTest::addColumn<float>("average");

        // Single-precision sums would give 0x1.be76c8p-4.
        QTest::newRow("sum in double") << 0.1f << 1.0f << 0x1.be76cap-4f;
        // A weight of exactly 0.01 would give 0x1.11ba5ep+2.
        QTest::newRow("weight 1 - 0.99") << 4.3f << 2.0f << 0x1.11ba6p+2f;
    }

    void averageIsSummedInDoubleWithTheExactWeight()
    {
        QFETCH(float, first);
        QFETCH(float, second);
        QFETCH(float, average);

        ProfilingTable table;
        // The first sample becomes the average unchanged, so only the second one goes through the
        // weighted sum under test.
        table.addTiming(5, QStringLiteral("s"), first);
        table.addTiming(5, QStringLiteral("s"), second);
        // Bit-exact: QCOMPARE on floats would forgive the last bit.
        const float actual = table.entry(5).average;
        // On failure the value is printed with %a, in the notation of the data rows, so that a
        // difference in the last bit can be seen.
        QVERIFY2(actual == average, qPrintable(QString::asprintf("%a", double(actual))));
    }

    void sharedKeyKeepsTheFirstName()
    {
        // Two names whose hashes collide share the entry of the first.
        ProfilingTable table;
        table.addTiming(99, QStringLiteral("first"), 10);
        table.addTiming(99, QStringLiteral("second"), 20);
        // The key alone decides the entry: the second timing raises the count and adds no row.
        QCOMPARE(table.entries().size(), 1);
        QCOMPARE(table.entry(99).name, QStringLiteral("first"));
        QCOMPARE(table.entry(99).count, 2);
    }

    void scopesAreTimedByTheClock()
    {
        // Has to exist before the scopes open and until they close, as both ends of each
        // measurement are read from it.
        ManualClock clock;
        {
            // A scope includes the time of those nested in it: 1.5 + 3 + 2 = 6.5 ms for the outer
            // one.
            ProfilingScope outer(QStringLiteral("test: outer"));
            clock.advanceUs(1500);
            {
                ProfilingScope inner(QStringLiteral("test: inner"));
                clock.advanceMs(3);
            }
            clock.advanceMs(2);
        }
        {
            ProfilingScope again(QStringLiteral("test: inner"));
            clock.advanceMs(13);
        }

        // The table is shared by the whole process, so the counts hold only while no other test
        // times a scope under these names.
        const ProfilingEntry outer = profilingTable()->entry(keyOf("test: outer"));
        QCOMPARE(outer.name, QStringLiteral("test: outer"));
        QCOMPARE(outer.count, 1);
        QCOMPARE(outer.average, 6.5f);  // microseconds, not whole milliseconds

        const ProfilingEntry inner = profilingTable()->entry(keyOf("test: inner"));
        QCOMPARE(inner.count, 2);
        // Samples of 3 and 13 ms: the minimum drifts to 3 * 0.99 + 13 * 0.01 = 3.1, and the
        // maximum takes 13 at once.
        QCOMPARE(inner.minimum, 3.1f);
        QCOMPARE(inner.maximum, 13.0f);
    }

    void tableReportLines()
    {
        ProfilingTable table;
        // Key order, not name order.
        table.addTiming(2, QStringLiteral("Build Surfaces"), 1234.5f);
        table.addTiming(1, QStringLiteral("Load Document"), 10);
        table.addTiming(1, QStringLiteral("Load Document"), 20);

        LogCapture capture;
        printProfilingTable(&table, -1);

        // Values are printed with three significant digits, so 1234.5 becomes 1.23e+03. That text
        // is wider than its column and pushes the rest of the row to the right instead of being
        // cut.
        QCOMPARE(capture.texts(), (QStringList{
                                      TableHeader,
                                      Rule,
                                      QStringLiteral("LOG:   10.1 ms |   10.1 ms |     20 ms |     2 | Load Document"),
                                      QStringLiteral("LOG: 1.23e+03 ms | 1.23e+03 ms | 1.23e+03 ms |     1 | Build Surfaces"),
                                  }));
        for (const LogCapture::Line &line : capture.lines())
            QCOMPARE(line.type, 128);
    }

    void emptyReportsAreHeadersOnly()
    {
        ProfilingTable table;
        LogCapture capture;
        printProfilingTree(profilingRecords());
        printProfilingTable(&table, -1);
        QCOMPARE(capture.texts(), (QStringList{TreeHeader, Rule, TableHeader, Rule}));
        for (const LogCapture::Line &line : capture.lines())
            QCOMPARE(line.type, 128);
        // Both headers were printed although enabled is false, and printing the tree has not
        // switched it on.
        QVERIFY(!profilingRecords()->enabled);
    }

    void treeRowsIndentByDepth()
    {
        ManualClock clock;
        ProfilingRecords records;
        // The 200 ms are the whole that the percentages in the rows refer to.
        clock.advanceMs(200);

        // The tree is filled from the innermost record outwards, because push_back stores a copy
        // and later changes to child would not reach it.
        ProfilingRecord child;
        child.name = QStringLiteral("child");
        child.valid = true;
        child.count = 3;
        child.totalMs = 50;
        child.secondMs = 0;
        ProfilingRecord skipped;  // not valid: no row, but its children print
        skipped.children.push_back(child);
        ProfilingRecord top;
        top.name = QStringLiteral("top");
        top.valid = true;
        top.count = 1;
        top.totalMs = 150;
        top.secondMs = 50;
        top.children.push_back(skipped);
        records.records.push_back(top);

        LogCapture capture;
        printProfilingTree(&records);
        // The percentages fit (150 - 50) / 200 = 50 for top and (50 - 0) / 200 = 25 for child,
        // while the brackets show totalMs with nothing taken off.
        QCOMPARE(capture.texts(),
                 (QStringList{TreeHeader, Rule,
                              QStringLiteral("LOG:       50 (     150 ms) |       50 (     150 ms) |       50 (     150 ms) |     1 | top"),
                              QStringLiteral("LOG:       25 (      50 ms) |       25 (      50 ms) |       25 (      50 ms) |     3 |     child")}));
    }

    // Unlike an empty table, a null one gives not even the header and the rule.
    void nullInstancesPrintNothing()
    {
        LogCapture capture;
        printProfilingTree(nullptr);
        printProfilingTable(nullptr, -1);
        QVERIFY(capture.lines().isEmpty());
    }
};

// The moc output is included after the class because a Q_OBJECT class defined in a source file
// needs its generated code in the same unit.
KORVALITE_TEST_MAIN(Testprofiling)
#include "tst_profiling.moc"
