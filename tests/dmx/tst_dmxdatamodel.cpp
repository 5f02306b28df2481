// The DMX monitor's models over the real transmitter: the flat model of 256
// universes by 512 channels, one universe as a grid, and the selected
// fixture's channels laid out like its pixels.
#include "dmx/dmxdatamodel.h"

#include "document/document.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "surfaces/quad.h"
#include "tests/dmx/transmitterrig.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QItemSelectionModel>
#include <QtTest/QSignalSpy>

#include <memory>

namespace {

using Role = DMXDataModel::Roles;

// An invalid QVariant converts to 0 as well, so a test that must tell "no value" from zero checks
// isValid() on the data itself.
int value(const QModelIndex &index, int role)
{
    return index.data(role).toInt();
}

// An RGB definition whose pixels run row by row from the top left.
std::unique_ptr<FixtureDefinition> rgbGrid(int width, int height)
{
    auto definition = std::make_unique<FixtureDefinition>();
    definition->setWidth(width);
    definition->setHeight(height);
    // Stores the zero-based offset of each pixel's first channel, three channels per pixel. In a
    // grid 2 wide, pixel (1, 1) gets (1 * 2 + 1) * 3 = 9.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            definition->setChannel(x, y, (y * width + x) * 3);
    return definition;
}

// The row counts fixtures alone, not all surfaces: with a quad at document row 0, the first
// fixture is still row 0 here. ClearAndSelect replaces whatever was selected before.
void selectRow(Document &document, int fixtureRow)
{
    document.fixturesSelectionModel()->select(
        document.fixturesProxy()->index(fixtureRow, 0), QItemSelectionModel::ClearAndSelect);
}

} // namespace

// One started rig serves all tests, while models, fixtures and documents are built anew in each.
class TestDmxDataModel : public QObject
{
    Q_OBJECT

    TransmitterRig m_rig;

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        // A failure here makes Qt Test skip the test functions, so none of them runs with a rig
        // that did not start.
        QVERIFY2(m_rig.start(&error), qPrintable(error));
    }

    void withoutTransmitterEveryValueIsZero()
    {
        // A model without a transmitter has its full size and answers every role checked here,
        // with 0 as the channel value.
        DMXDataModel model(nullptr);
        QCOMPARE(model.rowCount(), 256);
        QCOMPARE(model.columnCount(), 512);
        // Columns count from 0 and channels from 1, so column 511 is channel 512.
        QCOMPARE(value(model.index(0, 0), Role::ChannelRole), 1);
        QCOMPARE(value(model.index(200, 511), Role::ChannelRole), 512);
        // Past the last channel (a fixture running over 512): no channel.
        QCOMPARE(value(model.index(3, 512), Role::ChannelRole), 0);
        QCOMPARE(value(model.index(17, 4), Role::ValueRole), 0);
        QCOMPARE(value(model.index(17, 4), Role::UniverseRole), 17);
        // 3 stands outside the 0 to 2 that the fixture proxy reports for the three channels of a
        // pixel.
        QCOMPARE(value(model.index(17, 4), Role::ComponentTypeRole), 3);
        // The flat model keeps no previous values and returns an invalid variant, not 0.
        QVERIFY(!model.index(17, 4).data(Role::PreviousValueRole).isValid());
        // The role numbers are pinned: the first is Qt::UserRole + 1, that is 256 + 1.
        QCOMPARE(int(Role::ChannelRole), 257);
        QCOMPARE(int(Role::ComponentTypeRole), 261);
    }

    // Every transmit reaches the monitor through one signal.
    void theModelHearsEveryTransmit()
    {
        DMXDataModel model(m_rig.transmitter());
        QSignalSpy changed(&model, &DMXDataModel::dmxDataModelChanged);
        auto definition = rgbGrid(1, 1);
        // Subnet 1 and universe 1 make row 1 * 16 + 1 = 17, and start channel 4 makes column 3.
        Fixture fixture(definition.get(), 0, 1, 1, 4);
        m_rig.pass({{&fixture, {200, 100, 50}}});
        // One pass gives one signal, although three channels changed.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(value(model.index(17, 3), Role::ValueRole), 200);
        QCOMPARE(value(model.index(17, 4), Role::ValueRole), 100);
        QCOMPARE(value(model.index(17, 5), Role::ValueRole), 50);
        QCOMPARE(value(model.index(17, 6), Role::ValueRole), 0);
    }

    // The grid is 32 channels wide, so the channel is row * 32 + column + 1: cell (2, 5) gives 64
    // + 5 + 1 = 70. The model row is subnet * 16 + universe, at most 15 * 16 + 15 = 255.
    void universeProxyCells_data()
    {
        QTest::addColumn<int>("subnet");
        QTest::addColumn<int>("universe");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("channel");
        QTest::newRow("first cell") << 0 << 0 << 0 << 0 << 1;
        QTest::newRow("(2, 5) of universe 0") << 0 << 0 << 2 << 5 << 70;
        QTest::newRow("(2, 5) of subnet 2 universe 1") << 2 << 1 << 2 << 5 << 70;
        QTest::newRow("last cell of the last universe") << 15 << 15 << 15 << 31 << 512;
    }

    void universeProxyCells()
    {
        QFETCH(int, subnet);
        QFETCH(int, universe);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, channel);
        DMXDataModel model(m_rig.transmitter());
        DMXDataUniverseProxyModel proxy(32, 0);
        proxy.setSourceModel(&model);
        // The spy is attached after setSourceModel, so it counts nothing but the change of
        // universe.
        QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
        // In the first two rows this sets universe 0, which the proxy was built with, and one
        // dataChanged is expected all the same.
        proxy.setUniverse(subnet * 16 + universe);
        QCOMPARE(changed.count(), 1);
        // The change spans the whole grid, since every cell now shows another universe's channel.
        // The shape stays the same, so no reset is needed.
        QCOMPARE(changed.first().at(0).toModelIndex(), proxy.index(0, 0));
        QCOMPARE(changed.first().at(1).toModelIndex(), proxy.index(15, 31));

        QCOMPARE(proxy.rowCount(), 16);
        QCOMPARE(proxy.columnCount(), 32);
        const QModelIndex cell = proxy.index(row, column);
        QCOMPARE(value(cell, Role::ChannelRole), channel);
        QCOMPARE(value(cell, Role::UniverseRole), subnet * 16 + universe);
        // The mapping has to work both ways: cell to channel, and that channel back to the same
        // cell.
        const QModelIndex source = proxy.mapToSource(cell);
        QCOMPARE(source.row(), subnet * 16 + universe);
        QCOMPARE(source.column(), channel - 1);
        QCOMPARE(proxy.mapFromSource(source), cell);
        // Another universe's channel is not in the grid.
        QVERIFY(!proxy.mapFromSource(model.index((subnet * 16 + universe + 1) % 256, channel - 1)).isValid());
    }

    // The value each request saw is what the next one returns; -1 at first.
    void previousValueFollowsTheRequests()
    {
        DMXDataModel model(m_rig.transmitter());
        // Universe 33 is 2 * 16 + 1, the fixture's subnet 2 and universe 1. Its start channel 70
        // falls on cell (2, 5).
        DMXDataUniverseProxyModel proxy(32, 33);
        proxy.setSourceModel(&model);
        auto definition = rgbGrid(1, 1);
        Fixture fixture(definition.get(), 0, 2, 1, 70);
        m_rig.pass({{&fixture, {90, 0, 0}}});
        const QModelIndex cell = proxy.index(2, 5);
        // Reading ValueRole does not count as a request: the first PreviousValueRole read after it
        // still returns -1. That read stores 90 for the next one.
        QCOMPARE(value(cell, Role::ValueRole), 90);
        QCOMPARE(value(cell, Role::PreviousValueRole), -1);
        QCOMPARE(value(cell, Role::PreviousValueRole), 90);
        QCOMPARE(value(cell, Role::PreviousValueRole), 90);
        m_rig.pass({{&fixture, {40, 0, 0}}});
        // The first read after the new pass still returns 90 and stores 40, so the change shows
        // one request late.
        QCOMPARE(value(cell, Role::PreviousValueRole), 90);
        QCOMPARE(value(cell, Role::PreviousValueRole), 40);
        // Another universe shares the stored values by channel: they persist
        // across universe changes.
        proxy.setUniverse(0);
        QCOMPARE(value(cell, Role::PreviousValueRole), 40);
        // Universe 0 has nothing on channel 70, as no test here sends to that universe; the
        // request before this one stored its 0.
        QCOMPARE(value(cell, Role::PreviousValueRole), 0);
    }

    // The start channel counts from 1, so the source column is start - 1 + pixel * 3 + component.
    // Start 10, pixel 1, red gives 9 + 3 + 0 = 12. In the last row pixel 3 sits at (1, 1), so its
    // blue is cell (5, 1) and column 0 + 9 + 2 = 11.
    void fixtureLayout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("startChannel");
        QTest::addColumn<QPoint>("cell");
        QTest::addColumn<int>("sourceColumn");
        QTest::newRow("start 10, pixel 0, R") << 2 << 2 << 10 << QPoint(0, 0) << 9;
        QTest::newRow("start 10, pixel 0, G") << 2 << 2 << 10 << QPoint(1, 0) << 10;
        QTest::newRow("start 10, pixel 0, B") << 2 << 2 << 10 << QPoint(2, 0) << 11;
        QTest::newRow("start 10, pixel 1, R") << 2 << 2 << 10 << QPoint(3, 0) << 12;
        QTest::newRow("start 1, pixel 3, B") << 2 << 2 << 1 << QPoint(5, 1) << 11;
    }

    void fixtureLayout()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, startChannel);
        QFETCH(QPoint, cell);
        QFETCH(int, sourceColumn);
        // Declared before the document and so destroyed after it: the fixture in the document was
        // given a raw pointer to this definition.
        auto definition = rgbGrid(width, height);
        Document document;
        insertSurface(document, new Fixture(definition.get(), 0, 0, 5, startChannel), QStringLiteral("f"));
        DMXDataModel model(m_rig.transmitter());
        DMXDataFixtureProxyModel proxy(document.fixturesSelectionModel());
        proxy.setSourceModel(&model);
        // Nothing is selected yet, so the proxy has no rows.
        QCOMPARE(proxy.rowCount(), 0);

        QSignalSpy reset(&proxy, &QAbstractItemModel::modelReset);
        selectRow(document, 0);
        // One selection gives one reset, because the shape of the model changes with the fixture.
        QCOMPARE(reset.count(), 1);
        QVERIFY(proxy.fixture());
        QCOMPARE(proxy.rowCount(), height);
        QCOMPARE(proxy.columnCount(), width * 3);

        const QModelIndex index = proxy.index(cell.y(), cell.x());
        const QModelIndex source = proxy.mapToSource(index);
        QCOMPARE(source.row(), 5);
        QCOMPARE(source.column(), sourceColumn);
        QCOMPARE(value(index, Role::ChannelRole), sourceColumn + 1);
        QCOMPARE(value(index, Role::ComponentTypeRole), cell.x() % 3);
        QCOMPARE(proxy.mapFromSource(source), index);
        // Channels before and after the fixture, and other rows, are not in it.
        QVERIFY(!proxy.mapFromSource(model.index(5, startChannel - 2)).isValid());
        // A 2 by 2 fixture starting at channel 10 covers columns 9 to 20, so column 21 is the
        // first one behind it.
        QVERIFY(!proxy.mapFromSource(model.index(5, startChannel - 1 + width * height * 3)).isValid());
        QVERIFY(!proxy.mapFromSource(model.index(6, sourceColumn)).isValid());
    }

    void fixtureValuesAndUnmappedPixels()
    {
        auto definition = rgbGrid(2, 1);
        // An offset of -1 leaves pixel 1 without channels. The pixel keeps its place in the
        // layout.
        definition->setChannel(1, 0, -1);
        Document document;
        auto *fixture = new Fixture(definition.get(), 0, 0, 2, 1);
        insertSurface(document, fixture, QStringLiteral("f"));
        DMXDataModel model(m_rig.transmitter());
        DMXDataFixtureProxyModel proxy(document.fixturesSelectionModel());
        proxy.setSourceModel(&model);
        selectRow(document, 0);
        m_rig.pass({{fixture, {128, 7, 9, 50, 60, 70}}});

        // Two pixels still make six columns, the unmapped one included.
        QCOMPARE(proxy.columnCount(), 6);
        QCOMPARE(value(proxy.index(0, 0), Role::ValueRole), 128);
        QCOMPARE(value(proxy.index(0, 1), Role::ValueRole), 7);
        // Like the universe grid, this proxy returns -1 at the first request and the value seen
        // then at the next.
        QCOMPARE(value(proxy.index(0, 2), Role::PreviousValueRole), -1);
        QCOMPARE(value(proxy.index(0, 2), Role::PreviousValueRole), 9);
        // Cells of the unmapped pixel are valid indexes that lead to no source channel. Their
        // channel number is 0, but the component still follows from the column, so columns 3 to 5
        // give 0 to 2.
        for (int column = 3; column < 6; ++column) {
            const QModelIndex unmapped = proxy.index(0, column);
            QVERIFY(unmapped.isValid());
            QVERIFY(!proxy.mapToSource(unmapped).isValid());
            QCOMPARE(value(unmapped, Role::ChannelRole), 0);
            QCOMPARE(value(unmapped, Role::ComponentTypeRole), column % 3);
        }
    }

    void anythingButOneFixtureEmptiesTheModel_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a quad selected") << QStringLiteral("quad");
        QTest::newRow("selection cleared") << QStringLiteral("clear");
        QTest::newRow("fixture removed by an undoable step") << QStringLiteral("remove");
        QTest::newRow("document cleared") << QStringLiteral("document");
    }

    // The fixture shown leaves the model as soon as it is no longer the
    // selected one or no longer in the document, and is never read again.
    void anythingButOneFixtureEmptiesTheModel()
    {
        QFETCH(QString, change);
        auto definition = rgbGrid(2, 2);
        Document document;
        // The quad goes in first, so document row 0 is the quad while row 0 of the fixtures proxy
        // is the fixture.
        insertSurface(document, new Quad(QString()), QStringLiteral("q"));
        // A QPointer, because the document owns the fixture: it turns null when the document
        // deletes it.
        QPointer<Fixture> fixture = new Fixture(definition.get(), 0, 0, 2, 1);
        insertSurface(document, fixture, QStringLiteral("f"));
        DMXDataModel model(m_rig.transmitter());
        DMXDataFixtureProxyModel proxy(document.fixturesSelectionModel());
        proxy.setSourceModel(&model);
        selectRow(document, 0);
        QCOMPARE(proxy.fixture(), fixture.data());
        QCOMPARE(proxy.rowCount(), 2);

        QSignalSpy reset(&proxy, &QAbstractItemModel::modelReset);
        if (change == QLatin1String("quad")) {
            // The selection is made in the document's own selection model, and the fixtures
            // selection that the proxy watches has to follow it.
            document.selectionModel()->select(document.index(0), QItemSelectionModel::ClearAndSelect);
        } else if (change == QLatin1String("clear")) {
            document.fixturesSelectionModel()->clearSelection();
        } else if (change == QLatin1String("remove")) {
            QVERIFY(document.removeSelectedSurfaces());
        } else {
            document.clear();
            // Clearing the document really deletes the fixture, so a proxy still holding the
            // pointer would read freed memory in the checks below.
            QVERIFY(!fixture);
        }
        // A change may reset the model more than once; what matters is that views hear of it.
        QVERIFY(reset.count() >= 1);
        QVERIFY(!proxy.fixture());
        QCOMPARE(proxy.rowCount(), 0);
        QCOMPARE(proxy.columnCount(), 0);
        QVERIFY(!proxy.index(0, 0).isValid());
        // Row 2, column 0 was the fixture's first channel a moment ago and must no longer map to a
        // cell.
        QVERIFY(!proxy.mapFromSource(model.index(2, 0)).isValid());
    }
};

KORVALITE_TEST_MAIN(TestDmxDataModel)
#include "tst_dmxdatamodel.moc"
