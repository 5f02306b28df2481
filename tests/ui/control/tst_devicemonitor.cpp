// The live channel monitor of a control device: rows in name order, values
// written at most once per 100 ms tick, channels and devices that go away.
#include "control/devices/channel.h"
#include "control/devices/controldeviceregistry.h"
#include "core/cfvalue.h"
#include "tests/support/testmain.h"
#include "tests/ui/control/controltesthelpers.h"
#include "ui/control/devicemonitoringdialog.h"
#include "ui/control/qdevicechannelstablewidget.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>

// Creates channels on devices with no hardware, changes their values and reads the monitor's cells
// back as text. A change travels in two steps: the channel reports it, through announce() or the
// registry's trigger, and the table notes the channel in changedChannels(); onDelayerUpdateTimer()
// then writes the noted values and empties that list. The tests call this tick directly instead of
// waiting for the timer. Where the device is a local object it is declared before the dialog, so
// the dialog is destroyed first. The metatype declaration lets a CFValue be a column of a Qt Test
// data table.
Q_DECLARE_METATYPE(CFValue)

using ControlTest::AnyDevice;

class TestDeviceMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valueTexts_data()
    {
        QTest::addColumn<CFValue>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << CFValue(0.5, 0.0, 1.0) << "0.500000";
        // 1e300 in fixed notation has 301 digits before the point and six after it, so the
        // expected text is computed rather than spelled out.
        QTest::newRow("huge real needs no fixed buffer") << CFValue(1e300, 0.0, 1e301) << QString::number(1e300, 'f', 6);
        QTest::newRow("integer") << CFValue(42, 0, 127) << "42";
        QTest::newRow("true") << CFValue(true) << "true";
        // A choice holds a zero-based index: 1 picks "b" from {"a", "b"}, while 5 is past the end
        // and shows as a dash.
        QTest::newRow("choice") << CFValue(1, std::vector<std::string>{"a", "b"}) << "b";
        QTest::newRow("choice outside its list") << CFValue(5, std::vector<std::string>{"a", "b"}) << "-";
        QTest::newRow("text") << CFValue(std::string("hello")) << "hello";
        QTest::newRow("red") << CFValue(1.0, 0.0, 0.0, 1.0) << "1.000000 0.000000 0.000000 1.000000";
        QTest::newRow("none") << CFValue() << "";
    }
    void valueTexts()
    {
        QFETCH(CFValue, value);
        QFETCH(QString, text);
        QCOMPARE(channelValueText(value), text);
    }

    void rowsSortByNumberThenText()
    {
        AnyDevice device("desk", 2);
        QVERIFY(device.open());
        // The creation order differs from the expected one, and a plain text sort would give 1,
        // 10, 2, a, b, so this input tells the two sorts apart.
        for (const char *path : {"10", "2", "1", "b", "a"})
            device.getChannel(path, true);
        DeviceMonitoringDialog dialog;
        dialog.setDevice(&device);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Monitoring of device : desk"));
        QDeviceChannelsTableWidget *table = dialog.channelsTable();
        QStringList names;
        for (int row = 0; row < table->rowCount(); ++row)
            names << table->item(row, 0)->text();
        QCOMPARE(names, (QStringList{"1", "2", "10", "a", "b"}));
        QVERIFY(table->isColumnHidden(3));
        // Column 2 holds the channel's address: the device's URL, here "/dmxin/desk", followed by
        // the channel path.
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("/dmxin/desk/1"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ControlTest::saveScreenshot(&dialog, QStringLiteral("devicemonitor"));
    }

    // The monitor as it opens: every column's title and every value shows
    // whole, "0.000000" included.
    void textsFitTheirColumns()
    {
        AnyDevice device("desk", 2);
        QVERIFY(device.open());
        QVERIFY(device.start());
        for (const char *path : {"fader/1", "fader/2"})
            device.getChannel(path, true)->setDouble(0.5);
        DeviceMonitoringDialog dialog;
        dialog.setDevice(&device);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QDeviceChannelsTableWidget *table = dialog.channelsTable();
        table->onDelayerUpdateTimer();
        ControlTest::saveScreen(QStringLiteral("devicemonitor-columns"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("0.500000"));
        const QStringList cut = ControlTest::cutColumns(table);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }

    void burstIsWrittenOncePerTick()
    {
        AnyDevice device("fader", 9);
        QVERIFY(device.open());
        QVERIFY(device.start());
        Channel *channel = device.getChannel("f1", true);
        DeviceMonitoringDialog dialog;
        dialog.setDevice(&device);
        QDeviceChannelsTableWidget *table = dialog.channelsTable();
        // The spy is made after setDevice(), so the cells written while the table is first filled
        // are not counted.
        QSignalSpy writes(table, &QTableWidget::itemChanged);
        for (int i = 1; i <= 50; ++i) {
            // The values run from 0.02 to 1.0. The loop does not return to the event loop, so no
            // timer tick comes between them.
            channel->setDouble(i / 50.0);
            ControlDeviceRegistry::instance()->triggerAllDevices();
        }
        QCOMPARE(writes.count(), 0);
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("0.000000"));
        table->onDelayerUpdateTimer();
        QCOMPARE(writes.count(), 1);
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("1.000000"));
        QVERIFY(table->changedChannels().empty());
        // A tick with nothing noted must leave the cells alone, so the count stays at one.
        table->onDelayerUpdateTimer();
        QCOMPARE(writes.count(), 1);
    }

    void newChannelGoesLast()
    {
        AnyDevice device("osc", 3);
        QVERIFY(device.open());
        device.getChannel("b", true);
        DeviceMonitoringDialog dialog;
        dialog.setDevice(&device);
        // "a" would sort before "b", but it arrives after the table was filled and is appended as
        // row 1.
        Channel *added = device.getChannel("a", true);
        QDeviceChannelsTableWidget *table = dialog.channelsTable();
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("a"));
        added->setDouble(0.25);
        added->announce();
        table->onDelayerUpdateTimer();
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("0.250000"));
    }

    void removedChannelLeavesNoRow()
    {
        AnyDevice device("pad", 4);
        QVERIFY(device.open());
        Channel *kept = device.getChannel("x", true);
        Channel *removed = device.getChannel("y", true);
        DeviceMonitoringDialog dialog;
        dialog.setDevice(&device);
        QDeviceChannelsTableWidget *table = dialog.channelsTable();
        removed->setDouble(0.5);
        removed->announce();
        QCOMPARE(table->changedChannels().size(), std::size_t(1));
        // Only the removal notice is sent here. The Channel object itself stays alive, which is
        // why it can still be given a value further down.
        device.CFObservableContainer<ControlDevice, Channel>::notifyItemRemoved(*removed);
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->rowOfChannel(removed), -1);
        // The pending note has to go together with the row, or the next tick would look for a row
        // that no longer exists.
        QVERIFY(table->changedChannels().empty());
        // No subscription is left: a later value notes nothing.
        removed->setDouble(0.75);
        removed->announce();
        QVERIFY(table->changedChannels().empty());
        kept->setDouble(0.5);
        kept->announce();
        table->onDelayerUpdateTimer();
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("0.500000"));
    }

    void closesWhenItsDeviceLeaves()
    {
        auto device = std::make_unique<AnyDevice>("gone", 9);
        QVERIFY(device->open());
        device->getChannel("c", true);
        // The dialog lives on the heap and deletes itself on close, so the QPointer turning null
        // proves that it closed.
        QPointer<DeviceMonitoringDialog> dialog = new DeviceMonitoringDialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setDevice(device.get());
        dialog->show();
        QSignalSpy gone(dialog->channelsTable(), &QDeviceChannelsTableWidget::deviceGone);
        device.reset();
        // deviceGone arrives during the device's destruction. The deletion on close is deferred to
        // the event loop, so the table and its spy still exist at this point.
        QCOMPARE(gone.count(), 1);
        QTRY_VERIFY(dialog.isNull());
    }
};

KORVALITE_TEST_MAIN(TestDeviceMonitor)
#include "tst_devicemonitor.moc"
