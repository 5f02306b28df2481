#include "document/namecounts.h"
#include "tests/support/testmain.h"

#include <QtCore/QMap>

#include <algorithm>

// The document's count of surfaces by name: the same answers as a plain map
// of names to counts, through growth, names kept at 0, their sweep and names
// sharing a hash.
class TestNameCounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsAsAMap_data()
    {
        QTest::addColumn<int>("names");
        QTest::addColumn<int>("listSize");
        QTest::newRow("a few") << 5 << 5;
        QTest::newRow("past the first growth") << 300 << 300;
        QTest::newRow("zeros swept") << 400 << 10;
    }

    void countsAsAMap()
    {
        QFETCH(int, names);
        QFETCH(int, listSize);
        NameCounts counts;
        QMap<QString, int> expected;
        const auto name = [](int i) { return QStringLiteral("q%1_%2").arg(i % 2).arg(i / 2); };
        // Each name counted twice, then once taken off, then all off and on
        // again, as recalls renaming quads back and forth do.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < names; ++i) {
                counts.add(name(i), 1, listSize);
                ++expected[name(i)];
            }
            for (int i = 0; i < names; i += 2) {
                counts.add(name(i), -1, listSize);
                expected[name(i)] = std::max(0, expected[name(i)] - 1);
            }
            for (int i = 0; i < names; ++i)
                QCOMPARE(counts.value(name(i)), expected.value(name(i)));
        }
        for (int i = 0; i < names; ++i) {
            for (int n = 0; n < 4; ++n)
                counts.add(name(i), -1, listSize);
            QCOMPARE(counts.value(name(i)), 0);
        }
        // Names kept at 0 stay bounded by the list's size.
        QVERIFY(counts.size() <= 2 * listSize + 64 + 1);
        for (int i = 0; i < names; ++i) {
            counts.add(name(i), 1, listSize);
            QCOMPARE(counts.value(name(i)), 1);
        }
        QCOMPARE(counts.value(QStringLiteral("never counted")), 0);
    }

    // Taking a name off below 0 or off a name never counted keeps it at 0.
    void neverBelowZero()
    {
        NameCounts counts;
        counts.add(QStringLiteral("A"), -1, 0);
        QCOMPARE(counts.value(QStringLiteral("A")), 0);
        QCOMPARE(counts.size(), 0);
        counts.add(QStringLiteral("A"), 1, 1);
        counts.add(QStringLiteral("A"), -3, 1);
        QCOMPARE(counts.value(QStringLiteral("A")), 0);
        counts.add(QStringLiteral("A"), 2, 1);
        QCOMPARE(counts.value(QStringLiteral("A")), 2);
    }

    // Names whose places in the table meet are told apart by their texts,
    // the empty name among them.
    void namesSharingASlot()
    {
        NameCounts counts;
        QStringList names{QString()};
        for (int i = 0; i < 2000; ++i)
            names << QString::number(i);
        for (int i = 0; i < names.size(); ++i)
            counts.add(names.at(i), i + 1, names.size());
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(counts.value(names.at(i)), i + 1);
    }
};

KORVALITE_TEST_MAIN(TestNameCounts)
#include "tst_namecounts.moc"
