// The LED routing panel over a live routing table: rows added, edited through
// their cells, deleted, the column widths, LED devices that open, the device
// set-up window and ".korled" import and export, all as the user does them.
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/attribute.h"
#include "core/attributecontainer.h"
#include "core/attributekeys.h"
#include "led/ledcontroldevice.h"
#include "led/ledroutingitem.h"
#include "led/ledroutingtable.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/testmain.h"
#include "tests/ui/control/controltesthelpers.h"
#include "ui/control/devicesdialog.h"
#include "ui/control/qdevicestablewidget.h"
#include "ui/led/qledroutertablewidget.h"
#include "ui/led/qledroutingwidget.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpinBox>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

using ControlTest::AnyDevice;
using Column = QLedRouterTableWidget::Column;

namespace {

// An LED controller with no hardware: its lines and its channel bound are
// what the test says.
class FakeLedDevice : public LEDControlDevice
{
public:
    FakeLedDevice(const std::string &name, int lineCount, int maxChannels)
        : LEDControlDevice("/led/fake/" + name, name), m_maxChannels(maxChannels)
    {
        setAttributeFromVariant(attributeAt(AttributeKeys::LED_LINE_COUNT), lineCount);
    }
    ~FakeLedDevice() override { close(); }

    int maxChannelCount() const override { return m_maxChannels; }
    Channel *channel(int, int, bool) override { return nullptr; }
    void resetChannels() override {}
    Channel *createChannel(const std::string &) override { return nullptr; }
    bool doOpen() override { return true; }
    void doClose() override {}
    bool doStart() override { return true; }
    void doStop() override {}
    void processPendingInput() override {}
    void refreshConnection() override {}

private:
    int m_maxChannels = 0;
};

QSpinBox *spinAt(const QLedRouterTableWidget *editor, int row, int column)
{
    return qobject_cast<QSpinBox *>(editor->cellWidget(row, column));
}

QComboBox *comboAt(const QLedRouterTableWidget *editor, int row)
{
    return qobject_cast<QComboBox *>(editor->cellWidget(row, QLedRouterTableWidget::DeviceColumn));
}

QStringList entries(const QComboBox *combo)
{
    QStringList texts;
    for (int index = 0; index < combo->count(); ++index)
        texts << combo->itemText(index);
    return texts;
}

QPushButton *button(const QLedRoutingWidget &panel, const char *name)
{
    return panel.findChild<QPushButton *>(QLatin1String(name));
}

// What the row stores, in the editor's column order.
QList<int> stored(const LedRoutingItem &item)
{
    return {item.subnet(), item.universe(), item.inStartChannel(), item.channelCount(), item.outLineNumber(),
        item.outStartChannel()};
}

// What the row's cells show, in the same order.
QList<int> shown(const QLedRouterTableWidget *editor, int row)
{
    return {spinAt(editor, row, Column::SubnetColumn)->value(), spinAt(editor, row, Column::UniverseColumn)->value(),
        spinAt(editor, row, Column::StartChannelColumn)->value(),
        spinAt(editor, row, Column::ChannelCountColumn)->value(), spinAt(editor, row, Column::LineColumn)->value(),
        spinAt(editor, row, Column::OutChannelColumn)->value()};
}

// Types a number into a cell's spin box as the user does: click, select all,
// type.
void typeInto(QSpinBox *spin, int value)
{
    QTest::mouseClick(spin, Qt::LeftButton, Qt::NoModifier, QPoint(spin->width() / 4, spin->height() / 2));
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(spin, QString::number(value));
    QTest::keyClick(spin, Qt::Key_Return);
}

// The screen once the window has painted what the test just did.
void shoot(QWidget *window, const QString &name)
{
    window->repaint();
    QCoreApplication::processEvents();
    ControlTest::saveScreen(name);
}

// Counts the key presses that reach a widget.
class KeyCounter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++presses;
        return false;
    }
    int presses = 0;
};

} // namespace

class TestLedRoutingWidget : public QObject
{
    Q_OBJECT

private:
    // The panel on screen over m_table, ready for mouse and keys.
    std::unique_ptr<QLedRoutingWidget> showPanel()
    {
        auto panel = std::make_unique<QLedRoutingWidget>();
        panel->setLedRoutingTable(m_table.get());
        panel->resize(1000, 400);
        panel->show();
        panel->activateWindow();
        if (!QTest::qWaitForWindowActive(panel.get()))
            qWarning("the panel did not become active");
        return panel;
    }

    QString path(const QString &name) const { return m_folder->filePath(name); }

    std::unique_ptr<LedRoutingTable> m_table;
    std::unique_ptr<QTemporaryDir> m_folder;

private Q_SLOTS:
    void init()
    {
        m_table = std::make_unique<LedRoutingTable>();
        m_folder = std::make_unique<QTemporaryDir>();
        QSettings().clear();
    }

    void cleanup()
    {
        m_table.reset();
        const std::vector<ControlDevice *> devices = ControlDeviceRegistry::instance()->devices();
        for (ControlDevice *device : devices)
            delete device;
    }

    void addShowsANewRow_data()
    {
        QTest::addColumn<bool>("withDevices");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<int>("lineMax");
        QTest::addColumn<int>("channelMax");
        QTest::newRow("two LED devices") << true << "strip-a" << QStringList{"strip-a", "strip-b"} << 3 << 10000;
        QTest::newRow("no LED device") << false << "" << QStringList{""} << 32 << 5000;
    }
    // "+" adds a row for the first LED device with the whole universe, start
    // channel shown 1 but stored 0, and selects it; another kind's device is
    // never offered.
    void addShowsANewRow()
    {
        QFETCH(bool, withDevices);
        QFETCH(QString, device);
        QFETCH(QStringList, listed);
        QFETCH(int, lineMax);
        QFETCH(int, channelMax);
        QVERIFY((new AnyDevice("desk", ControlDeviceOsc))->open());
        FakeLedDevice *first = nullptr;
        if (withDevices) {
            first = new FakeLedDevice("strip-a", 4, 10000);
            QVERIFY(first->open());
            QVERIFY((new FakeLedDevice("strip-b", 1, 300))->open());
        }
        auto panel = showPanel();
        QLedRouterTableWidget *editor = panel->tableEditor();
        QVERIFY(!button(*panel, "removeLedRoutingItemButton")->isEnabled());

        QTest::mouseClick(button(*panel, "addLedRoutingItemButton"), Qt::LeftButton);

        QCOMPARE(m_table->items().size(), std::size_t(1));
        const LedRoutingItem &item = *m_table->items().front();
        QCOMPARE(QString::fromStdString(item.outDeviceName()), device);
        QCOMPARE(stored(item), (QList<int>{0, 0, 0, 512, 0, 0}));
        QCOMPARE(editor->rowCount(), 1);
        QCOMPARE(editor->itemOfRow(0), m_table->items().front());
        QCOMPARE(shown(editor, 0), (QList<int>{0, 0, 1, 512, 0, 0}));
        QCOMPARE(entries(comboAt(editor, 0)), listed);
        QCOMPARE(comboAt(editor, 0)->currentText(), device);
        QCOMPARE(spinAt(editor, 0, Column::LineColumn)->maximum(), lineMax);
        QCOMPARE(spinAt(editor, 0, Column::OutChannelColumn)->maximum(), channelMax);
        QCOMPARE(spinAt(editor, 0, Column::ChannelCountColumn)->maximum(), 513);
        QCOMPARE(editor->rowHeight(0), 20);
        QCOMPARE(editor->currentRow(), 0);
        QVERIFY(editor->selectionModel()->isRowSelected(0, QModelIndex()));
        QVERIFY(button(*panel, "removeLedRoutingItemButton")->isEnabled());
        // Showing a row for a device starts it, so that routing reaches it.
        if (first)
            QVERIFY(first->isStarted());
        shoot(panel.get(), QStringLiteral("ledrouting-add-") + QString::number(withDevices));
    }

    void startChannelNarrowsTheCount_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::newRow("500 leaves 13") << 500 << 13;
        QTest::newRow("512 leaves 1") << 512 << 1;
        QTest::newRow("1 keeps 512") << 1 << 512;
    }
    // A new start channel narrows the count's range; a count that no longer
    // fits is clamped and stored in the same edit.
    void startChannelNarrowsTheCount()
    {
        QFETCH(int, start);
        QFETCH(int, count);
        QVERIFY((new FakeLedDevice("strip-a", 1, 10000))->open());
        auto panel = showPanel();
        QLedRouterTableWidget *editor = panel->tableEditor();
        QTest::mouseClick(button(*panel, "addLedRoutingItemButton"), Qt::LeftButton);

        typeInto(spinAt(editor, 0, Column::StartChannelColumn), start);

        const LedRoutingItem &item = *m_table->items().front();
        QCOMPARE(item.inStartChannel(), start);
        QCOMPARE(item.channelCount(), count);
        QCOMPARE(spinAt(editor, 0, Column::ChannelCountColumn)->value(), count);
        QCOMPARE(spinAt(editor, 0, Column::ChannelCountColumn)->maximum(), 513 - start);
        shoot(panel.get(), QStringLiteral("ledrouting-start-") + QString::number(start));
    }

    void firstEditOfANewRowIsKept_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("value");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("subnet") << int(Column::SubnetColumn) << 5 << QList<int>{5, 0, 1, 512, 0, 0};
        QTest::newRow("universe") << int(Column::UniverseColumn) << 7 << QList<int>{0, 7, 1, 512, 0, 0};
        QTest::newRow("count") << int(Column::ChannelCountColumn) << 100 << QList<int>{0, 0, 1, 100, 0, 0};
        QTest::newRow("line") << int(Column::LineColumn) << 2 << QList<int>{0, 0, 1, 512, 2, 0};
        QTest::newRow("out channel") << int(Column::OutChannelColumn) << 40 << QList<int>{0, 0, 1, 512, 0, 40};
    }
    // A new row stores start channel 0 but shows 1. Its first edit, of any
    // cell, stores the 1 and keeps what the user typed: the refresh that
    // storing the start channel causes must not put back the stored value of
    // the edited cell before it is read.
    void firstEditOfANewRowIsKept()
    {
        QFETCH(int, column);
        QFETCH(int, value);
        QFETCH(QList<int>, expected);
        QVERIFY((new FakeLedDevice("strip-a", 4, 10000))->open());
        auto panel = showPanel();
        QLedRouterTableWidget *editor = panel->tableEditor();
        QTest::mouseClick(button(*panel, "addLedRoutingItemButton"), Qt::LeftButton);
        QCOMPARE(m_table->items().front()->inStartChannel(), 0);

        typeInto(spinAt(editor, 0, column), value);

        QCOMPARE(stored(*m_table->items().front()), expected);
        QCOMPARE(shown(editor, 0), expected);
    }

    // Another device gives the line and target channel that device's ranges;
    // values that no longer fit are clamped and stored in the same edit.
    void anotherDeviceClampsLineAndChannel()
    {
        QVERIFY((new FakeLedDevice("strip-a", 4, 10000))->open());
        QVERIFY((new FakeLedDevice("strip-b", 1, 300))->open());
        auto panel = showPanel();
        QLedRouterTableWidget *editor = panel->tableEditor();
        QTest::mouseClick(button(*panel, "addLedRoutingItemButton"), Qt::LeftButton);
        typeInto(spinAt(editor, 0, Column::LineColumn), 3);
        typeInto(spinAt(editor, 0, Column::OutChannelColumn), 1000);
        const LedRoutingItem &item = *m_table->items().front();
        QCOMPARE(item.outLineNumber(), 3);
        QCOMPARE(item.outStartChannel(), 1000);
        // The first edit of the row stored the start channel its cell shows.
        QCOMPARE(item.inStartChannel(), 1);

        QComboBox *combo = comboAt(editor, 0);
        QTest::mouseClick(combo, Qt::LeftButton);
        QTRY_VERIFY(combo->view()->isVisible());
        QTest::keyClick(combo->view(), Qt::Key_Down);
        QTest::keyClick(combo->view(), Qt::Key_Return);

        QCOMPARE(item.outDeviceName(), std::string("strip-b"));
        QCOMPARE(item.outLineNumber(), 0);
        QCOMPARE(item.outStartChannel(), 300);
        QCOMPARE(spinAt(editor, 0, Column::LineColumn)->maximum(), 0);
        QCOMPARE(spinAt(editor, 0, Column::OutChannelColumn)->maximum(), 300);
        QCOMPARE(shown(editor, 0), stored(item));
        shoot(panel.get(), QStringLiteral("ledrouting-other-device"));
    }

    // A change made by somebody else shows at once, clamped to the cell's
    // range; the clamped value is stored at the row's next edit.
    void outsideChangesShowClamped()
    {
        QVERIFY((new FakeLedDevice("strip-a", 2, 10000))->open());
        auto *row = new LedRoutingItem(0, 0, 1, std::string(), 0, 0, 10);
        m_table->addItem(row);
        auto panel = showPanel();
        QLedRouterTableWidget *editor = panel->tableEditor();

        row->setSubnet(20);
        row->setOutDeviceName("gone");
        QCOMPARE(spinAt(editor, 0, Column::SubnetColumn)->value(), 15);
        QCOMPARE(row->subnet(), 20);
        // A name that names no LED device is still listed, with the wide ranges.
        QCOMPARE(entries(comboAt(editor, 0)), (QStringList{"strip-a", "gone"}));
        QCOMPARE(comboAt(editor, 0)->currentText(), QStringLiteral("gone"));
        QCOMPARE(spinAt(editor, 0, Column::LineColumn)->maximum(), 32);
        QCOMPARE(spinAt(editor, 0, Column::OutChannelColumn)->maximum(), 5000);

        typeInto(spinAt(editor, 0, Column::UniverseColumn), 7);
        QCOMPARE(row->universe(), 7);
        QCOMPARE(row->subnet(), 15);
        QCOMPARE(row->outDeviceName(), std::string("gone"));
    }

    void columnsShareTheViewport_data()
    {
        QTest::addColumn<int>("viewport");
        QTest::newRow("1800") << 1800;
        QTest::newRow("1805") << 1805;
        QTest::newRow("900") << 900;
        QTest::newRow("400, narrower than the titles") << 400;
    }
    // Six number columns of a ninth of the viewport each and the device
    // column the rest, none narrower than its title: what does not fit
    // scrolls.
    void columnsShareTheViewport()
    {
        QFETCH(int, viewport);
        QLedRouterTableWidget editor;
        editor.setLedRoutingTable(m_table.get());
        m_table->addItem(new LedRoutingItem(0, 0, 1, std::string(), 0, 0, 10));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const int frame = editor.width() - editor.viewport()->width();
        editor.resize(viewport + frame, 300);
        QTRY_COMPARE(editor.viewport()->width(), viewport);
        const QHeaderView *header = editor.horizontalHeader();
        int numbers = 0;
        for (int column = 0; column < QLedRouterTableWidget::ColumnCount; ++column) {
            if (column == Column::DeviceColumn)
                continue;
            QCOMPARE(editor.columnWidth(column), std::max(viewport / 9, header->sectionSizeHint(column)));
            numbers += editor.columnWidth(column);
        }
        QCOMPARE(editor.columnWidth(Column::DeviceColumn),
            std::max(viewport - numbers, header->sectionSizeHint(Column::DeviceColumn)));
        const bool titlesWider = header->length() > viewport;
        QTRY_COMPARE_WITH_TIMEOUT(editor.horizontalScrollBar()->maximum() > 0, titlesWider, 60000);
        shoot(&editor, QStringLiteral("ledrouting-columns-") + QString::number(viewport));
    }

    // An LED device that opens is appended to every row's list, without a
    // look at what is listed; other kinds are not.
    void openedDevicesAreAppended()
    {
        auto *first = new FakeLedDevice("strip-a", 1, 10000);
        QVERIFY(first->open());
        auto panel = showPanel();
        QLedRouterTableWidget *editor = panel->tableEditor();
        QTest::mouseClick(button(*panel, "addLedRoutingItemButton"), Qt::LeftButton);
        QTest::mouseClick(button(*panel, "addLedRoutingItemButton"), Qt::LeftButton);

        auto *late = new FakeLedDevice("strip-late", 1, 10000);
        QVERIFY(late->open());
        QVERIFY((new AnyDevice("desk", ControlDeviceOsc))->open());
        for (int row = 0; row < 2; ++row)
            QCOMPARE(entries(comboAt(editor, row)), (QStringList{"strip-a", "strip-late"}));

        late->close();
        QVERIFY(late->open());
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(entries(comboAt(editor, row)), (QStringList{"strip-a", "strip-late", "strip-late"}));
            QCOMPARE(comboAt(editor, row)->currentText(), QStringLiteral("strip-a"));
        }
        // Nothing was written into the rows.
        for (LedRoutingItem *item : m_table->items())
            QCOMPARE(item->inStartChannel(), 0);
    }

    // Focus on a cell makes its row current; "-" deletes the current row and
    // is then disabled; the table editor takes Backspace itself and moves
    // nowhere with the arrows.
    void deleteRows()
    {
        QVERIFY((new FakeLedDevice("strip-a", 1, 10000))->open());
        m_table->addItem(new LedRoutingItem(0, 1, 1, std::string(), 0, 0, 10));
        m_table->addItem(new LedRoutingItem(0, 2, 1, std::string(), 0, 0, 10));
        m_table->addItem(new LedRoutingItem(0, 3, 1, std::string(), 0, 0, 10));
        auto panel = showPanel();
        QLedRouterTableWidget *editor = panel->tableEditor();
        QPushButton *remove = button(*panel, "removeLedRoutingItemButton");
        KeyCounter keys;
        panel->installEventFilter(&keys);

        // Backspace with no current row: nothing removed, nothing passed on.
        // (The view makes its first row current when it takes the focus.)
        editor->selectionModel()->clearCurrentIndex();
        QCOMPARE(editor->currentRow(), -1);
        QVERIFY(!remove->isEnabled());
        QTest::keyClick(editor, Qt::Key_Backspace);
        QCOMPARE(m_table->items().size(), std::size_t(3));
        QCOMPARE(keys.presses, 0);

        QTest::mouseClick(spinAt(editor, 1, Column::UniverseColumn), Qt::LeftButton);
        QCOMPARE(editor->currentRow(), 1);
        QVERIFY(remove->isEnabled());
        QTest::keyClick(editor, Qt::Key_Down);
        QCOMPARE(editor->currentRow(), 1);

        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(m_table->items().size(), std::size_t(2));
        QCOMPARE(m_table->items()[0]->universe(), 1);
        QCOMPARE(m_table->items()[1]->universe(), 3);
        QCOMPARE(editor->rowCount(), 2);
        QCOMPARE(editor->itemOfRow(1), m_table->items()[1]);

        QTest::mouseClick(spinAt(editor, 0, Column::SubnetColumn), Qt::LeftButton);
        QCOMPARE(editor->currentRow(), 0);
        const int before = keys.presses;
        QTest::keyClick(editor, Qt::Key_Backspace);
        QCOMPARE(keys.presses, before);
        QCOMPARE(m_table->items().size(), std::size_t(1));
        QCOMPARE(m_table->items()[0]->universe(), 3);
        QCOMPARE(editor->rowCount(), 1);

        // Backspace on the panel deletes the current row too.
        QTest::mouseClick(spinAt(editor, 0, Column::SubnetColumn), Qt::LeftButton);
        QTest::keyClick(panel.get(), Qt::Key_Backspace);
        QVERIFY(m_table->items().empty());
        QCOMPARE(editor->rowCount(), 0);
        QVERIFY(!remove->isEnabled());
        shoot(panel.get(), QStringLiteral("ledrouting-deleted"));

        // Once the panel is gone, neither the table nor the registry reach it.
        panel.reset();
        m_table->addItem(new LedRoutingItem(0, 4, 1, std::string(), 0, 0, 10));
        m_table->items().front()->setUniverse(5);
        QVERIFY((new FakeLedDevice("strip-late", 1, 10000))->open());
        m_table->removeItem(m_table->items().front());
    }

    // Attaching another table shows its rows alone and stops following the
    // first; no table leaves the editor empty.
    void attachingAnotherTable()
    {
        QVERIFY((new FakeLedDevice("strip-a", 1, 10000))->open());
        m_table->addItem(new LedRoutingItem(0, 1, 1, std::string(), 0, 0, 10));
        m_table->addItem(new LedRoutingItem(0, 2, 1, std::string(), 0, 0, 10));
        LedRoutingTable other;
        other.addItem(new LedRoutingItem(3, 4, 5, "strip-a", 0, 6, 7));
        QLedRoutingWidget panel;
        panel.setLedRoutingTable(m_table.get());
        QLedRouterTableWidget *editor = panel.tableEditor();
        QCOMPARE(editor->rowCount(), 2);

        panel.setLedRoutingTable(&other);
        QCOMPARE(editor->rowCount(), 1);
        QCOMPARE(editor->columnCount(), 7);
        QCOMPARE(editor->horizontalHeaderItem(4)->text(), QStringLiteral("Out LED Device"));
        QCOMPARE(editor->itemOfRow(0), other.items().front());
        QCOMPARE(shown(editor, 0), (QList<int>{3, 4, 5, 7, 0, 6}));
        m_table->addItem(new LedRoutingItem(0, 9, 1, std::string(), 0, 0, 10));
        m_table->removeItem(m_table->items().front());
        QCOMPARE(editor->rowCount(), 1);
        QCOMPARE(editor->itemOfRow(0), other.items().front());
        QVERIFY(!editor->itemOfRow(1));
        QVERIFY(!editor->itemOfRow(-1));

        panel.setLedRoutingTable(nullptr);
        QCOMPARE(editor->rowCount(), 0);
        other.addItem(new LedRoutingItem(0, 1, 1, std::string(), 0, 0, 10));
        QCOMPARE(editor->rowCount(), 0);
    }

    // The set-up window lists the LED devices alone, opens monitors modally
    // and is gone once closed.
    void setupShowsLedDevices()
    {
        QVERIFY((new FakeLedDevice("strip-a", 1, 10000))->open());
        QVERIFY((new AnyDevice("desk", ControlDeviceOsc))->open());
        auto panel = showPanel();
        QPointer<DevicesDialog> seen;
        std::set<int> kinds;
        bool monitorModal = false;
        int rows = -1;
        int windows = 0;
        auto done = ControlTest::whenModal(
            [&](QWidget *window) {
                seen = qobject_cast<DevicesDialog *>(window);
                if (seen) {
                    kinds = seen->table()->shownKinds();
                    monitorModal = seen->table()->monitorModal();
                    rows = seen->table()->rowCount();
                    QVERIFY(!seen->parent());
                    shoot(window, QStringLiteral("ledrouting-setup"));
                }
                window->close();
            },
            &windows);
        QTest::mouseClick(button(*panel, "setupLedDevicesButton"), Qt::LeftButton);
        QTRY_VERIFY(*done);
        QCOMPARE(windows, 1);
        QCOMPARE(kinds, std::set<int>{ControlDeviceLed});
        QVERIFY(monitorModal);
        QCOMPARE(rows, 1);
        QVERIFY(seen.isNull());
    }

    // Cancelled dialogs change neither the table nor the folder; both start
    // in "." until a file was chosen.
    void cancelledFileDialogsChangeNothing()
    {
        m_table->addItem(new LedRoutingItem(1, 2, 3, "somewhere", 0, 4, 5));
        auto panel = showPanel();
        DialogResponder responder;
        responder.queue(QStringList());
        responder.queue(QStringList());
        QTest::mouseClick(button(*panel, "importLedRoutingItemsButton"), Qt::LeftButton);
        QTest::mouseClick(button(*panel, "exportLedRoutingItemsButton"), Qt::LeftButton);

        QCOMPARE(responder.fileRequests.size(), 2);
        QCOMPARE(responder.fileRequests[0].kind, Dialogs::FileKind::OpenFile);
        QCOMPARE(responder.fileRequests[0].caption, QStringLiteral("Open LED Routing Table"));
        QCOMPARE(responder.fileRequests[1].kind, Dialogs::FileKind::SaveFile);
        QCOMPARE(responder.fileRequests[1].caption, QStringLiteral("Save LED Routing Table"));
        for (const Dialogs::FileRequest &request : responder.fileRequests) {
            QCOMPARE(request.directory, QStringLiteral("."));
            QCOMPARE(request.filter, QStringLiteral("LED Routing Table files (*.korled)"));
        }
        QVERIFY(!QSettings().contains(QStringLiteral("filedialog/lastdir")));
        QCOMPARE(m_table->items().size(), std::size_t(1));
        QCOMPARE(stored(*m_table->items().front()), (QList<int>{1, 2, 3, 5, 0, 4}));
        QCOMPARE(panel->tableEditor()->rowCount(), 1);
        QVERIFY(responder.messages.isEmpty());
        QCOMPARE(responder.unexpected, 0);
    }

    // Export then import round-trips through the file; the import replaces
    // the editor rows through the table's events.
    void exportThenImport()
    {
        QVERIFY((new FakeLedDevice("strip-a", 2, 10000))->open());
        m_table->addItem(new LedRoutingItem(1, 2, 3, std::string(), 1, 4, 5));
        m_table->addItem(new LedRoutingItem(0, 15, 500, "elsewhere", 0, 6, 13));
        const QVariantList saved = m_table->toVariantList();
        auto panel = showPanel();
        QLedRouterTableWidget *editor = panel->tableEditor();
        const QString file = path(QStringLiteral("rows.korled"));

        DialogResponder responder;
        responder.queue(QStringList{file});
        QTest::mouseClick(button(*panel, "exportLedRoutingItemsButton"), Qt::LeftButton);
        QVERIFY(QFile::exists(file));
        QCOMPARE(QSettings().value(QStringLiteral("filedialog/lastdir")).toString(), m_folder->path());

        // Change the table, then bring the file back.
        m_table->removeItem(m_table->items().front());
        m_table->items().front()->setUniverse(9);
        QTest::mouseClick(button(*panel, "addLedRoutingItemButton"), Qt::LeftButton);
        QCOMPARE(editor->rowCount(), 2);

        responder.queue(QStringList{file});
        QTest::mouseClick(button(*panel, "importLedRoutingItemsButton"), Qt::LeftButton);
        QCOMPARE(responder.fileRequests.size(), 2);
        QCOMPARE(responder.fileRequests[1].directory, m_folder->path());
        QCOMPARE(m_table->toVariantList(), saved);
        QCOMPARE(editor->rowCount(), 2);
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(editor->itemOfRow(row), m_table->items()[std::size_t(row)]);
            QCOMPARE(shown(editor, row), stored(*m_table->items()[std::size_t(row)]));
        }
        QCOMPARE(comboAt(editor, 0)->currentText(), QStringLiteral("strip-a"));
        QCOMPARE(comboAt(editor, 1)->currentText(), QStringLiteral("elsewhere"));
        QVERIFY(responder.messages.isEmpty());
        QCOMPARE(responder.unexpected, 0);
        shoot(panel.get(), QStringLiteral("ledrouting-imported"));
    }

    void anExportImportsAgain_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("listed");
        QTest::newRow("no suffix typed") << "rows" << "rows.korled" << true;
        QTest::newRow("the suffix typed") << "typed.korled" << "typed.korled" << true;
        QTest::newRow("a name ending in a dot") << "dot." << "dot.korled" << true;
        QTest::newRow("another suffix typed") << "show.v2" << "show.v2" << false;
        QTest::newRow("a folder with a dot") << "in.folder/rows" << "in.folder/rows.korled" << true;
    }

    // What Export... writes carries the routing file's suffix unless the user
    // typed one, so that Import... lists it (or, named otherwise, takes it
    // typed in) and brings the rows back.
    void anExportImportsAgain()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(bool, listed);
        QDir(m_folder->path()).mkpath(QStringLiteral("in.folder"));
        m_table->addItem(new LedRoutingItem(1, 2, 3, "strip", 1, 4, 5));
        const QVariantList saved = m_table->toVariantList();
        auto panel = showPanel();

        DialogResponder responder;
        responder.queue(QStringList{path(typed)});
        QTest::mouseClick(button(*panel, "exportLedRoutingItemsButton"), Qt::LeftButton);
        QVERIFY2(QFile::exists(path(written)), qPrintable(path(written)));
        if (written != typed)
            QVERIFY2(!QFileInfo::exists(path(typed)), qPrintable(path(typed)));

        m_table->removeItem(m_table->items().front());
        responder.queue(QStringList{path(written)});
        QTest::mouseClick(button(*panel, "importLedRoutingItemsButton"), Qt::LeftButton);
        QCOMPARE(responder.fileRequests.size(), 2);
        const QString filter = responder.fileRequests[1].filter;
        const QRegularExpressionMatch patterns = QRegularExpression(QStringLiteral("\\(([^)]*)\\)")).match(filter);
        QVERIFY2(patterns.hasMatch(), qPrintable(filter));
        QCOMPARE(QDir::match(patterns.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts), QFileInfo(written).fileName()),
            listed);
        QCOMPARE(m_table->toVariantList(), saved);
        QVERIFY(responder.messages.isEmpty());
        QCOMPARE(responder.unexpected, 0);
    }

    void aFileTheSuffixWouldReplace_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("replaced") << true;
        QTest::newRow("kept") << false;
    }

    // The dialog asked about the name as typed: a file of the name with the
    // suffix added is replaced only when the user says so.
    void aFileTheSuffixWouldReplace()
    {
        QFETCH(bool, replace);
        const QByteArray before("someone else's file");
        {
            QFile file(path(QStringLiteral("taken.korled")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(before), qint64(before.size()));
        }
        m_table->addItem(new LedRoutingItem(1, 2, 3, "strip", 1, 4, 5));
        const QVariantList saved = m_table->toVariantList();
        auto panel = showPanel();

        DialogResponder responder;
        responder.queue(QStringList{path(QStringLiteral("taken"))});
        responder.queue(replace ? QMessageBox::Yes : QMessageBox::No);
        QTest::mouseClick(button(*panel, "exportLedRoutingItemsButton"), Qt::LeftButton);
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages[0].kind, Dialogs::MessageKind::Question);
        QVERIFY2(responder.messages[0].text.contains(QStringLiteral("taken.korled")), qPrintable(responder.messages[0].text));
        QFile file(path(QStringLiteral("taken.korled")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        if (replace) {
            m_table->removeItem(m_table->items().front());
            QVERIFY(m_table->importFile(file.fileName()));
            QCOMPARE(m_table->toVariantList(), saved);
        } else {
            QCOMPARE(file.readAll(), before);
        }
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("taken"))));
        QCOMPARE(responder.unexpected, 0);
    }

    void failuresAreReported_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("import of a missing file")
            << "importLedRoutingItemsButton" << "missing.korled" << QByteArray() << "Error loading file"
            << "The LED Routing Table import failed";
        // Count 1, then a record that is an int, not a map.
        QTest::newRow("import of a damaged file")
            << "importLedRoutingItemsButton" << "damaged.korled"
            << QByteArray::fromHex("00000001" "00000002" "00" "0000002a") << "Error loading file"
            << "The LED Routing Table import failed";
        QTest::newRow("export into a missing folder")
            << "exportLedRoutingItemsButton" << "no-such-folder/rows.korled" << QByteArray() << "Error saving file"
            << "The LED Routing Table export failed";
    }
    // A failed import or export says so in a warning with one OK button and
    // leaves the rows as they were.
    void failuresAreReported()
    {
        QFETCH(QString, button);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, title);
        QFETCH(QString, text);
        if (!content.isEmpty()) {
            QFile out(path(file));
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(content), qint64(content.size()));
        }
        m_table->addItem(new LedRoutingItem(1, 2, 3, "kept", 0, 4, 5));
        const QVariantList before = m_table->toVariantList();
        auto panel = showPanel();

        DialogResponder responder;
        responder.queue(QStringList{path(file)});
        responder.queue(QMessageBox::Ok);
        QTest::mouseClick(::button(*panel, button.toLatin1().constData()), Qt::LeftButton);

        QCOMPARE(responder.messages.size(), 1);
        const Dialogs::MessageRequest &message = responder.messages.first();
        QCOMPARE(message.kind, Dialogs::MessageKind::Warning);
        QCOMPARE(message.title, title);
        QCOMPARE(message.text, text);
        QCOMPARE(message.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(message.defaultButton, QMessageBox::Ok);
        QCOMPARE(m_table->toVariantList(), before);
        QCOMPARE(panel->tableEditor()->rowCount(), 1);
        QCOMPARE(responder.unexpected, 0);
    }
};

KORVALITE_TEST_MAIN(TestLedRoutingWidget)
#include "tst_routingwidget.moc"
