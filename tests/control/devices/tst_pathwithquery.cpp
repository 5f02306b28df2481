/*
 * Runs a table of strings through the PathWithQuery constructor and compares the path and the
 * parameters it stores. Text whose query does not parse is no error: the whole string stays the
 * path and the parameters stay empty.
 */
#include "control/devices/pathwithquery.h"
#include "tests/support/testmain.h"

class TestPathWithQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("path");
        // key=value pairs joined by ";", in key order.
        QTest::addColumn<QString>("parameters");
        QTest::newRow("no query") << "/a/b" << "/a/b" << "";
        QTest::newRow("min and max") << "/a?min=0&max=127" << "/a" << "max=127;min=0";
        QTest::newRow("empty query") << "/a?" << "/a?" << "";
        QTest::newRow("pair without =") << "/a?x" << "/a?x" << "";
        QTest::newRow("empty key") << "/a?=1" << "/a?=1" << "";
        QTest::newRow("second pair without =") << "/a?k=1&m" << "/a?k=1&m" << "";
        // A trailing & is dropped without spoiling the pairs before it, unlike a last part that
        // has text but no =.
        QTest::newRow("trailing &") << "/a?k=1&" << "/a" << "k=1";
        QTest::newRow("empty value") << "/a?k=" << "/a" << "k=";
        QTest::newRow("= in value") << "/a?k=v=w" << "/a" << "k=v=w";
        // The second & becomes part of the next key, and "&m" sorts before "k", so the later pair
        // is listed first.
        QTest::newRow("double &") << "/a?k=1&&m=2" << "/a" << "&m=2;k=1";
        QTest::newRow("last ? splits") << "/x?y/z?k=1" << "/x?y/z" << "k=1";
        // One entry remains for each key, and the later value replaces the earlier.
        QTest::newRow("repeated key") << "/a?k=1&k=2" << "/a" << "k=2";
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, path);
        QFETCH(QString, parameters);
        const PathWithQuery parsed(text.toStdString());
        QCOMPARE(QString::fromStdString(parsed.path), path);
        QStringList pairs;
        for (const auto &entry : parsed.parameters)
            pairs << QString::fromStdString(entry.first + "=" + entry.second);
        QCOMPARE(pairs.join(';'), parameters);
    }
};

KORVALITE_TEST_MAIN(TestPathWithQuery)
#include "tst_pathwithquery.moc"
