/*
 * Checks edits of fixture values made through a Document: Art-Net address, filtering, response and
 * definition. A SignalLog writes the document's signals down as short texts, so one comparison
 * covers which signals came, for which row and in what order. The address tests feed out-of-range
 * numbers and read back what was stored, then undo. Another table aims the same edits at rows
 * without a fixture and expects no step, no signal and no change. The log is created after the
 * surfaces are inserted, so it starts out empty.
 */
#include "document/document.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/surfacechangespy.h"
#include "tests/support/testmain.h"

#include <QtCore/QItemSelectionModel>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// A single row of `pixels` RGB pixels: 3 x pixels channels.
std::unique_ptr<FixtureDefinition> rgbRow(int pixels)
{
    // Only the width is set, the rest keeps its defaults. Two pixels give 6 channels and four give
    // 12, the numbers the tests below count on.
    auto definition = std::make_unique<FixtureDefinition>();
    definition->setWidth(pixels);
    return definition;
}

// Each document signal a fixture edit may send, in the order sent, while the
// log lives (it is the connections' context).
class SignalLog : public QObject
{
public:
    // Passing this as context ties the connections to the log: they end when it is destroyed, so
    // no lambda runs on a dead object. Tests declare the log after the document, and it is
    // therefore destroyed first.
    explicit SignalLog(Document &document)
    {
        connect(&document, &Document::artNetChanged, this,
            [this](int row) { lines.append(QStringLiteral("artNet %1").arg(row)); });
        connect(&document, &Document::fixtureFilteringChanged, this,
            [this](int row) { lines.append(QStringLiteral("filtering %1").arg(row)); });
        onSurfaceChange(&document, SurfaceField::FixtureResponse, this,
            [this](int row) { lines.append(QStringLiteral("response %1").arg(row)); });
        connect(&document, &Document::fixtureChanged, this,
            [this](int row) { lines.append(QStringLiteral("fixture %1").arg(row)); });
        connect(&document, &Document::selectedElementChanged, this,
            [this] { lines.append(QStringLiteral("selected")); });
        connect(&document, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &first, const QModelIndex &last) {
                lines.append(QStringLiteral("data %1-%2").arg(first.row()).arg(last.row()));
            });
    }

    QStringList lines;
};

} // namespace

class TestFixtureValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressNibbles_data();
    void addressNibbles();
    void startChannel_data();
    void startChannel();
    void filtering();
    void rowsWithoutFixture_data();
    void rowsWithoutFixture();
    void definitionOfAFixture();
    void selectedElementNeedsUpdate();
};

// --- Art-Net address --------------------------------------------------------------------

void TestFixtureValues::addressNibbles_data()
{
    QTest::addColumn<bool>("isSubnet");
    // The fixture (6 channels) starts at subnet 2, universe 5, channel 1.
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("subnet");
    QTest::addColumn<int>("universe");
    QTest::addColumn<int>("undoneSubnet");
    QTest::addColumn<int>("undoneUniverse");

    // Out-of-range numbers jump to the other end: above 15 gives 0 and below 0 gives 15. The other
    // half of the address stays as it was, here universe 5.
    QTest::newRow("subnet 16 is 0") << true << 16 << 0 << 5 << 2 << 5;
    QTest::newRow("subnet -1 is 15") << true << -1 << 15 << 5 << 2 << 5;
    QTest::newRow("subnet 7") << true << 7 << 7 << 5 << 2 << 5;
    QTest::newRow("universe 16 is 0") << false << 16 << 2 << 0 << 2 << 5;
    QTest::newRow("universe -1 is 15") << false << -1 << 2 << 15 << 2 << 5;
    // This row tells the jump from a remainder: 20 modulo 16 would be 4, but 0 is expected.
    QTest::newRow("universe 20 is 0") << false << 20 << 2 << 0 << 2 << 5;
}

void TestFixtureValues::addressNibbles()
{
    QFETCH(bool, isSubnet);
    QFETCH(int, value);
    // Declared before the document and so destroyed after it, which keeps the raw pointer held by
    // the fixture valid until the end.
    auto definition = rgbRow(2);
    Document document;
    insertSurface(document, new Quad, QStringLiteral("q"));
    auto *fixture = new Fixture(definition.get(), 0, 2, 5, 1);
    insertSurface(document, fixture, QStringLiteral("f"));
    SignalLog log(document);

    if (isSubnet)
        document.setArtNetSubnet(1, value);
    else
        document.setArtNetUniverse(1, value);
    QTEST(fixture->subnet(), "subnet");
    QTEST(fixture->universe(), "universe");
    // Subnet and universe are the high and low four bits of one number. With subnet 7 and universe
    // 5 it is 7 * 16 + 5 = 117.
    QCOMPARE(fixture->artnetUniverse(), fixture->subnet() * 16 + fixture->universe());
    QVERIFY(fixture->fits());
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0),
        isSubnet ? QStringLiteral("Change Fixture ArtNet Subnet") : QStringLiteral("Change Fixture ArtNet Universe"));
    QCOMPARE(log.lines, QStringList{QStringLiteral("artNet 1")});

    document.undo();
    QTEST(fixture->subnet(), "undoneSubnet");
    QTEST(fixture->universe(), "undoneUniverse");
    // Undo announces the address a second time, with the same row.
    QCOMPARE(log.lines, (QStringList{QStringLiteral("artNet 1"), QStringLiteral("artNet 1")}));
}

void TestFixtureValues::startChannel_data()
{
    // A 6-channel fixture at channel 100.
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("stored");

    // Six channels from 510 would need 515, so the start goes back to 1. Numbers below 1 go to the
    // other end instead, to 507, the last start that fits because 507 + 5 = 512.
    QTest::newRow("510 would end past 512: 1") << 510 << 1;
    QTest::newRow("0: 513 - 6") << 0 << 507;
    QTest::newRow("negative: 513 - 6") << -4 << 507;
    QTest::newRow("507 ends on 512") << 507 << 507;
    QTest::newRow("200") << 200 << 200;
}

void TestFixtureValues::startChannel()
{
    QFETCH(int, channel);
    auto definition = rgbRow(2);
    Document document;
    auto *fixture = new Fixture(definition.get(), 0, 0, 3, 100);
    insertSurface(document, fixture, QStringLiteral("f"));
    QCOMPARE(fixture->channelCount(), 6);
    SignalLog log(document);

    document.setArtNetChannel(0, channel);
    QTEST(fixture->startChannel(), "stored");
    // Wrapping the channel does not carry into the universe.
    QCOMPARE(fixture->universe(), 3);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Fixture ArtNet Start Channel"));
    QCOMPARE(log.lines, QStringList{QStringLiteral("artNet 0")});

    document.undo();
    QCOMPARE(fixture->startChannel(), 100);
    document.redo();
    QTEST(fixture->startChannel(), "stored");
}

void TestFixtureValues::filtering()
{
    Document document;
    auto *fixture = new Fixture;
    insertSurface(document, new Quad, QStringLiteral("q"));
    insertSurface(document, fixture, QStringLiteral("f"));
    QSignalSpy changed(fixture, &Fixture::fixtureChanged);
    SignalLog log(document);

    document.setFixtureFiltering(1, true);
    QVERIFY(fixture->filtering());
    QCOMPARE(fixture->oversampling(), 8);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Fixture Filtering"));
    document.undo();
    QVERIFY(!fixture->filtering());
    // Switching on and undoing give one filtering signal apiece and no address or data signal.
    QCOMPARE(log.lines, (QStringList{QStringLiteral("filtering 1"), QStringLiteral("filtering 1")}));
}

// --- Rows that hold no fixture -----------------------------------------------------------

void TestFixtureValues::rowsWithoutFixture_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("row");
    // Eight edits with three rows make 24 cases. Row 0 holds a quad, while 5 and -1 lie outside
    // the list of two. The two direct edits call the underscore methods, which have to check the
    // row themselves.
    for (const char *edit : {"subnet", "universe", "channel", "filtering", "response", "definition",
             "direct response", "direct definition"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 of a quad").arg(QLatin1String(edit))))
            << QString::fromLatin1(edit) << 0;
        QTest::newRow(qPrintable(QStringLiteral("%1 past the list").arg(QLatin1String(edit))))
            << QString::fromLatin1(edit) << 5;
        QTest::newRow(qPrintable(QStringLiteral("%1 of row -1").arg(QLatin1String(edit))))
            << QString::fromLatin1(edit) << -1;
    }
}

void TestFixtureValues::rowsWithoutFixture()
{
    QFETCH(QString, edit);
    QFETCH(int, row);
    auto definition = rgbRow(2);
    Document document;
    insertSurface(document, new Quad, QStringLiteral("q"));
    auto *fixture = new Fixture(definition.get(), 0, 1, 2, 10);
    insertSurface(document, fixture, QStringLiteral("f"));
    SignalLog log(document);

    if (edit == QLatin1String("subnet"))
        document.setArtNetSubnet(row, 4);
    else if (edit == QLatin1String("universe"))
        document.setArtNetUniverse(row, 4);
    else if (edit == QLatin1String("channel"))
        document.setArtNetChannel(row, 40);
    else if (edit == QLatin1String("filtering"))
        document.setFixtureFiltering(row, true);
    else if (edit == QLatin1String("response"))
        document.setResponseCurveValue({row}, 3.0);
    else if (edit == QLatin1String("definition"))
        document.setFixture({row}, nullptr);
    else if (edit == QLatin1String("direct response"))
        document._setResponseCurveValue(row, 3.0);
    else
        document._setFixtureDefinition(row, nullptr);

    // An edit without a target must not leave an empty step behind, since the user would then undo
    // something that changed nothing.
    QCOMPARE(document.undoStack()->count(), 0);
    QCOMPARE(log.lines, QStringList());
    // The real fixture sits in row 1 and must keep its values. 0x12 is subnet 1, universe 2.
    QCOMPARE(fixture->artnetUniverse(), 0x12);
    QCOMPARE(fixture->startChannel(), 10);
    QCOMPARE(fixture->fixtureDefinition(), definition.get());
    QCOMPARE(fixture->responsePower(), 1.0f);
    QVERIFY(!fixture->filtering());
}

// --- Definition and selection -----------------------------------------------------------

void TestFixtureValues::definitionOfAFixture()
{
    auto first = rgbRow(2);
    auto second = rgbRow(4);
    Document document;
    insertSurface(document, new Quad, QStringLiteral("q"));
    auto *fixture = new Fixture(first.get(), 0, 0, 0, 1);
    insertSurface(document, fixture, QStringLiteral("f"));
    SignalLog log(document);

    document._setFixtureDefinition(1, second.get());
    QCOMPARE(fixture->fixtureDefinition(), second.get());
    QCOMPARE(fixture->channelCount(), 12);
    // The usage count moves with the definition: the old one loses its user as the new one gains
    // it.
    QCOMPARE(first->usageCount(), 0);
    QCOMPARE(second->usageCount(), 1);
    // Announced even for the definition held.
    document._setFixtureDefinition(1, second.get());
    QCOMPARE(log.lines, (QStringList{QStringLiteral("fixture 1"), QStringLiteral("data 1-1"),
                         QStringLiteral("fixture 1"), QStringLiteral("data 1-1")}));
    QCOMPARE(document.undoStack()->count(), 0);

    document._setFixtureDefinition(1, nullptr);
    QCOMPARE(fixture->fixtureDefinition(), nullptr);
    // Dropping to 0 after one nullptr also shows that assigning the same definition twice did not
    // count as two uses.
    QCOMPARE(second->usageCount(), 0);
}

void TestFixtureValues::selectedElementNeedsUpdate()
{
    Document document;
    for (int i = 0; i < 4; ++i)
        insertSurface(document, new Fixture, QStringLiteral("f%1").arg(i));
    QItemSelection selection;
    selection.select(document.index(2), document.index(2));
    selection.select(document.index(0), document.index(0));
    document.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    SignalLog log(document);

    QStringList expected{QStringLiteral("selected")};
    // The expected lines follow the order of selectedIndexes(), whatever it is, because the
    // document is meant to go through the selection in that order. One data line per row is
    // expected, not a joined range.
    for (const QModelIndex &index : document.selectionModel()->selectedIndexes())
        expected.append(QStringLiteral("data %1-%1").arg(index.row()));
    QCOMPARE(expected.size(), 3);

    document.selectedElementNeedsUpdate();
    QCOMPARE(log.lines, expected);

    // Nothing selected: the announcement alone.
    document.selectionModel()->clear();
    // Emptied after the selection is cleared, so that signals sent by the clearing itself do not
    // count.
    log.lines.clear();
    document.selectedElementNeedsUpdate();
    QCOMPARE(log.lines, QStringList{QStringLiteral("selected")});
}

KORVALITE_TEST_MAIN(TestFixtureValues)
#include "tst_fixturevalues.moc"
