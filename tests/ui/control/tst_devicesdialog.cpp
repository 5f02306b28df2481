// The control devices window: new Art-Net and OSC device names, start and
// stop from the name's check box, restrictions by kind, the set-up windows
// and Backspace.
#include "control/devices/controldeviceregistry.h"
#include "control/devices/oscpackdevice.h"
#include "core/attributecontainer.h"
#include "core/attributekeys.h"
#include "dmx/artnetdevice.h"
#include "dmx/artnetinterfaceregistry.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/loopbackartnet.h"
#include "tests/support/testmain.h"
#include "tests/ui/control/controltesthelpers.h"
#include "ui/control/attributeeditordialog.h"
#include "ui/control/devicesdialog.h"
#include "ui/control/qdevicestablewidget.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <memory>

using ControlTest::AnyDevice;

namespace {

// An OSC device that records the keys the editor reports.
class RecordingOscDevice : public OscPackDevice
{
public:
    explicit RecordingOscDevice(const std::string &name) : OscPackDevice(name) {}
    // Closing here, and not in a base destructor, means that virtual calls made by close() still
    // reach this class.
    ~RecordingOscDevice() override { close(); }
    // Notes the keys first and then passes them on, so the device still reacts to the edit as an
    // ordinary OSC device would.
    void onAttributesChanged(const std::vector<std::string> &keys) override
    {
        changes.push_back(keys);
        OscPackDevice::onAttributesChanged(keys);
    }
    // One entry for each call, in call order, so a test can check both how often the editor
    // reported and what it named.
    std::vector<std::vector<std::string>> changes;
};

// Names come in the registry's order, not sorted: with "ArtNetIn-1" present and "ArtNetIn-0"
// created later, the tests expect them in exactly that order.
QStringList deviceNames(int kind)
{
    QStringList names;
    for (ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(kind))
        names << QString::fromStdString(device->deviceName());
    return names;
}

QStringList oscDeviceNames()
{
    return deviceNames(ControlDeviceOsc);
}

// What the interface registry lists when it is made next: the machine's
// interfaces are never used.
std::vector<NetworkInterfaceAddress> g_listedInterfaces;

// Matches the entry's whole visible text and returns null when no entry has it.
QAction *menuAction(const DevicesDialog &dialog, const QString &text)
{
    for (QAction *action : dialog.addDeviceMenu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A missing attribute gives an empty string, so a comparison with the expected text fails instead
// of dereferencing null.
QString attributeText(ControlDevice *device, const char *key)
{
    const std::shared_ptr<Attribute> attribute = device->findAttribute(key);
    return attribute ? attributeToVariant(attribute).toString() : QString();
}

} // namespace

// Tests create devices with new and do not delete them; cleanup() does that through the registry.
// The dialogs are local to the test functions, so they are already gone when their devices are
// deleted.
class TestDevicesDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test. The enumeration reads g_listedInterfaces at the moment it
    // is called, so each test can still change the list after this has been installed.
    void initTestCase()
    {
        m_service = std::make_unique<OscPackService>();
        OscService::install(m_service.get());
        ArtNetInterfaceRegistry::setEnumeration([](std::vector<NetworkInterfaceAddress> &addresses) {
            addresses = g_listedInterfaces;
            return true;
        });
    }

    // Runs before every test and every data row, which restores the loopback interface after a row
    // that emptied the list.
    void init()
    {
        g_listedInterfaces = {loopbackArtNetAddress()};
    }

    void cleanup()
    {
        // Devices the dialog made belong to nobody but the registry here.
        const std::vector<ControlDevice *> devices = ControlDeviceRegistry::instance()->devices();
        // The loop walks a copy of the list, so it does not depend on what a device's destruction
        // does to the registry's own list.
        for (ControlDevice *device : devices)
            delete device;
        // The next test's registry lists that test's interfaces.
        delete ArtNetInterfaceRegistry::instance();
    }

    // The rows with only number 1 taken expect 0, which separates filling the lowest gap from
    // counting one past the highest number. The rows without an interface expect a device to be
    // created all the same.
    void newArtNetDeviceTakesLowestFreeNumber_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("created");
        QTest::addColumn<bool>("withInterface");
        const QString in = QStringLiteral("ArtNet Input Device");
        const QString out = QStringLiteral("ArtNet Output Device");
        QTest::newRow("input, 0 and 1 taken") << in << int(ControlDeviceDmxIn)
                                              << QStringList{"ArtNetIn-0", "ArtNetIn-1"} << "ArtNetIn-2" << true;
        QTest::newRow("input, only 1 taken") << in << int(ControlDeviceDmxIn) << QStringList{"ArtNetIn-1"}
                                             << "ArtNetIn-0" << true;
        QTest::newRow("input without interface") << in << int(ControlDeviceDmxIn) << QStringList{} << "ArtNetIn-0"
                                                 << false;
        QTest::newRow("output, 0 taken") << out << int(ControlDeviceDmxOut) << QStringList{"ArtNetOut-0"}
                                         << "ArtNetOut-1" << true;
        QTest::newRow("output without interface") << out << int(ControlDeviceDmxOut) << QStringList{}
                                                  << "ArtNetOut-0" << false;
    }
    // Sets up the taken names, picks the entry with real mouse clicks, and then checks the new
    // device's name, type, defaults and table row.
    void newArtNetDeviceTakesLowestFreeNumber()
    {
        QFETCH(QString, entry);
        QFETCH(int, kind);
        QFETCH(QStringList, existing);
        QFETCH(QString, created);
        QFETCH(bool, withInterface);
        // This has to come before the interface registry is made, because the registry takes its
        // list at that moment.
        if (!withInterface)
            g_listedInterfaces.clear();
        const std::string application = QCoreApplication::applicationName().toStdString();
        for (const QString &name : existing) {
            if (kind == ControlDeviceDmxIn)
                QVERIFY(createArtNetInDevice(application, 0, name.toStdString(), LoopbackArtNetName, 0, 0));
            else
                QVERIFY(createArtNetOutDevice(application, name.toStdString(), LoopbackArtNetName, 0, 0));
        }
        // A device of the other direction with the candidate's name blocks nothing.
        const std::string other = created.toStdString();
        if (kind == ControlDeviceDmxIn)
            QVERIFY(createArtNetOutDevice(application, other, LoopbackArtNetName, 0, 0));
        else
            QVERIFY(createArtNetInDevice(application, 0, other, LoopbackArtNetName, 0, 0));

        DevicesDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The menu as the user opens it from "New".
        QPushButton *newButton = button(dialog, "newDeviceButton");
        // The timer is armed before the click because opening the menu can hold control in the
        // menu's own event loop until it closes. A failed check in the lambda leaves just the
        // lambda; the test function goes on to its own checks.
        QTimer::singleShot(0, &dialog, [&dialog, entry] {
            QMenu *menu = dialog.addDeviceMenu();
            QTRY_VERIFY(menu->isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            menu->repaint();
            ControlTest::saveScreen(QStringLiteral("devicesdialog-newmenu"));
            QAction *action = menuAction(dialog, entry);
            QVERIFY(action && action->isEnabled());
            // Clicking the middle of the entry goes through the menu's mouse handling, which also
            // closes the menu, unlike a direct trigger().
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        });
        QTest::mouseClick(newButton, Qt::LeftButton);
        QTRY_VERIFY(!dialog.addDeviceMenu()->isVisible());

        QStringList expected = existing;
        expected << created;
        QCOMPARE(deviceNames(kind), expected);
        // The pointer is null both when no device has this name and when the device found is not
        // an Art-Net one, so the next check covers both.
        auto *device = dynamic_cast<ArtNetDevice *>(
            ControlDeviceRegistry::instance()->findDevice(kind, created.toStdString()));
        QVERIFY(device);
        QCOMPARE(device->kind(), kind);
        // With an interface listed the new device takes its name; with none listed the name stays
        // empty.
        QCOMPARE(QString::fromStdString(device->networkInterfaceName()),
            withInterface ? QString::fromLatin1(LoopbackArtNetName) : QString());
        QCOMPARE(device->subnet(), 0);
        QCOMPARE(device->universeNumber(), 0);
        QCOMPARE(attributeText(device, AttributeKeys::APPLICATION_NAME), QCoreApplication::applicationName());
        // Creating a device from the menu does not start it.
        QVERIFY(!device->isStarted());
        QVERIFY(dialog.table()->rowOfUrl(QString::fromStdString(device->url())) >= 0);
    }

    void newOscDeviceTakesLowestFreeNumber_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("created");
        QTest::newRow("0 and 1 taken") << QStringList{"KorRouterOsc-0", "KorRouterOsc-1"} << "KorRouterOsc-2";
        QTest::newRow("only 1 taken") << QStringList{"KorRouterOsc-1"} << "KorRouterOsc-0";
        QTest::newRow("none") << QStringList{} << "KorRouterOsc-0";
    }
    // Follows the same numbering rule as the Art-Net test, but triggers the menu action directly,
    // so neither the dialog nor the menu has to be visible.
    void newOscDeviceTakesLowestFreeNumber()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, created);
        // These devices come from the installed service and are opened, so their names are taken
        // before the dialog chooses one.
        for (const QString &name : existing)
            QVERIFY(m_service->createDevice(name.toStdString())->open());
        // Another kind's device of that name blocks nothing.
        auto *midi = new AnyDevice("KorRouterOsc-0", ControlDeviceMidiIn);
        QVERIFY(midi->open());
        DevicesDialog dialog;
        QStringList entries;
        for (QAction *action : dialog.addDeviceMenu()->actions()) {
            QVERIFY2(action->isEnabled(), qPrintable(action->text()));
            entries << action->text();
        }
        // Comparing the whole list fixes the entries' order as well as their texts, so a new menu
        // entry has to be added here too.
        QCOMPARE(entries, (QStringList{"ArtNet Input Device", "ArtNet Output Device", "Osc Device"}));
        QAction *osc = menuAction(dialog, QStringLiteral("Osc Device"));
        osc->trigger();
        QStringList expected = existing;
        expected << created;
        QCOMPARE(oscDeviceNames(), expected);
        auto *device = dynamic_cast<OscDevice *>(
            ControlDeviceRegistry::instance()->findDevice(ControlDeviceOsc, created.toStdString()));
        QVERIFY(device);
        // A new OSC device listens on port 8000, has no target address yet, and would send to port
        // 8002.
        QCOMPARE(device->inputPort(), 8000);
        QCOMPARE(device->targetIp(), std::string());
        QCOMPARE(device->outputPort(), 8002);
        QVERIFY(!device->isStarted());
        // The table follows the registry.
        QVERIFY(dialog.table()->rowOfUrl(QString::fromStdString(device->url())) >= 0);
    }

    // With room for every title the columns share the width 2:1:3:1.
    void columnWidths()
    {
        QDevicesTableWidget table;
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        // The frame is whatever the table needs around its viewport. Adding it to the requested
        // width makes the viewport exactly 1400 pixels wide.
        const int frame = table.width() - table.viewport()->width();
        table.resize(1400 + frame, 300);
        QTRY_COMPARE(table.viewport()->width(), 1400);
        // The shares 2:1:3:1 add up to 7, and 1400 / 7 is 200 pixels a share, which gives 400,
        // 200, 600 and 200.
        QCOMPARE(table.columnWidth(0), 400);
        QCOMPARE(table.columnWidth(1), 200);
        QCOMPARE(table.columnWidth(2), 600);
        QCOMPARE(table.columnWidth(3), 200);
    }

    // The window as it opens: every column's title shows whole, "Controller
    // Type" included, and so does every cell.
    void textsFitTheirColumns()
    {
        // The registry's devices go at the end of each test.
        auto *device = new AnyDevice("desk", ControlDeviceOsc);
        QVERIFY(device->open());
        DevicesDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ControlTest::saveScreen(QStringLiteral("devicesdialog-columns"));
        QVERIFY(dialog.table()->rowOfUrl(QString::fromStdString(device->url())) >= 0);
        // The dialog is measured at the size it opened with; resizing it first would hide a
        // default width that is too small.
        const QStringList cut = ControlTest::cutColumns(dialog.table());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }

    void restrictionByKind()
    {
        auto *led = new AnyDevice("strip", ControlDeviceLed);
        auto *key = new AnyDevice("keys", ControlDeviceKey);
        QVERIFY(led->open() && key->open());
        DevicesDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.table()->rowCount(), 2);
        dialog.setShownKinds({ControlDeviceLed});
        QCOMPARE(dialog.table()->rowCount(), 1);
        QCOMPARE(dialog.table()->item(0, 1)->text(), QStringLiteral("LED"));
        // A restricted window also hides the "New" button, since its menu creates kinds that the
        // restriction may exclude.
        QVERIFY(!button(dialog, "newDeviceButton")->isVisible());
        // An empty set lifts the restriction: both rows and the button come back, rather than the
        // table going empty.
        dialog.setShownKinds({});
        QCOMPARE(dialog.table()->rowCount(), 2);
        QVERIFY(button(dialog, "newDeviceButton")->isVisible());
    }

    void checkBoxStartsAndStops()
    {
        auto *device = new AnyDevice("desk", ControlDeviceOther);
        QVERIFY(device->open());
        DevicesDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QDevicesTableWidget *table = dialog.table();
        // Column 0 holds the name with its check box, 1 the kind, 2 the URL and 3 the state.
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("Offline"));
        clickCheck(table, 0);
        QVERIFY(device->isStarted());
        // The device, the check box and the state text are checked separately, because each of
        // them could fall out of step with the others.
        QCOMPARE(table->item(0, 0)->checkState(), Qt::Checked);
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("Active"));
        ControlTest::saveScreenshot(&dialog, QStringLiteral("devicesdialog"));
        // A click in another column starts or stops nothing.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0, 3)).center());
        QVERIFY(device->isStarted());
        clickCheck(table, 0);
        QVERIFY(!device->isStarted());
        QCOMPARE(table->item(0, 0)->checkState(), Qt::Unchecked);
    }

    void failedStartWarnsAndUnchecks()
    {
        auto *device = new AnyDevice("broken", ControlDeviceOther);
        // Makes doStart() answer false, so start() fails while the device is open and listed.
        device->startResult = false;
        QVERIFY(device->open());
        DevicesDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        DialogResponder responder;
        // The answer is queued before the click because the message box blocks inside it until
        // someone responds.
        responder.queue(QMessageBox::Ok);
        clickCheck(dialog.table(), 0);
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.first().title, QStringLiteral("Error"));
        QCOMPARE(responder.messages.first().text, QStringLiteral("Failed to start device"));
        // The click itself ticks the box, so the table has to untick it after the failure to match
        // the device.
        QCOMPARE(dialog.table()->item(0, 0)->checkState(), Qt::Unchecked);
        QVERIFY(!device->isStarted());
    }

    void staleRowClickDoesNothing()
    {
        auto *device = new AnyDevice("stale", ControlDeviceOther);
        QVERIFY(device->open());
        DevicesDialog dialog;
        QDevicesTableWidget *table = dialog.table();
        // The row names a device the registry no longer knows.
        table->item(0, 2)->setText(QStringLiteral("/other/nobody"));
        table->item(0, 0)->setCheckState(Qt::Checked);
        // The check state is set by hand and the slot called directly, which imitates a click
        // without showing the window.
        table->onItemClicked(table->model()->index(0, 0));
        QVERIFY(!device->isStarted());
        table->setCurrentCell(0, 1);
        QVERIFY(!button(dialog, "deviceSetupButton")->isEnabled());
        // An unknown URL, a negative row and a row past the end each give null. The table has one
        // row, so index 1 is the first one outside it.
        QVERIFY(!table->deviceAt(0));
        QVERIFY(!table->deviceAt(-1));
        QVERIFY(!table->deviceAt(1));
    }

    void readOnlyDeviceOpensNoSetup()
    {
        auto *device = new AnyDevice("plain", ControlDeviceOther);
        QVERIFY(device->open());
        DevicesDialog dialog;
        dialog.table()->setCurrentCell(0, 1);
        QVERIFY(button(dialog, "deviceSetupButton")->isEnabled());
        int modals = 0;
        // Should a window open against expectation, it is closed so that the click can return, and
        // it is counted.
        const auto watched = ControlTest::whenModal([](QWidget *window) { window->close(); }, &modals);
        button(dialog, "deviceSetupButton")->click();
        // The watch ends after up to 200 turns of the event loop. Waiting for it here keeps the
        // timer from writing to the local counter after the test has returned.
        QTRY_VERIFY(*watched);
        QCOMPARE(modals, 0);
        // With read-only attributes shown, the same device lists them.
        AttributeEditorWidget editor;
        QVERIFY(editor.setAttributeContainer(device));
        QCOMPARE(editor.findChildren<QLabel *>().size(), 3);
    }

    void oscSetupReportsThePortOnce()
    {
        auto *device = new RecordingOscDevice("KorRouterOsc-7");
        QVERIFY(device->open());
        DevicesDialog dialog;
        dialog.table()->setCurrentCell(0, 0);
        int modals = 0;
        // The answer is armed before the click, which does not return until the modal window has
        // closed. That is why the counter can be read straight after the click.
        ControlTest::whenModal([device](QWidget *window) {
            auto *setup = dynamic_cast<AttributeEditorDialog *>(window);
            QVERIFY(setup);
            QCOMPARE(setup->windowTitle(), QStringLiteral("Setup of device KorRouterOsc-7"));
            QLabel *portLabel = nullptr;
            for (QLabel *label : setup->findChildren<QLabel *>())
                if (label->text() == QLatin1String("OSC Input port"))
                    portLabel = label;
            QVERIFY(portLabel);
            // The row's editor sits beside its label.
            auto *grid = qobject_cast<QGridLayout *>(setup->editor()->layout());
            int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(grid->indexOf(portLabel), &row, &column, &rowSpan, &columnSpan);
            // The label gives the grid row, and column 1 of that row holds the editor. The spin
            // box is searched for inside that cell's widget, not taken to be the widget itself.
            QSpinBox *spin = grid->itemAtPosition(row, 1)->widget()->findChild<QSpinBox *>();
            QVERIFY(spin);
            ControlTest::saveScreenshot(setup, QStringLiteral("devicesetup"));
            spin->setFocus();
            // Selecting the old number makes the typed digits replace it instead of being inserted
            // into it.
            spin->selectAll();
            QTest::keyClicks(spin, QStringLiteral("9000"));
            setup->accept();
            QCOMPARE(device->inputPort(), 9000);
        }, &modals);
        button(dialog, "deviceSetupButton")->click();
        QCOMPARE(modals, 1);
        // One call per edit, each naming only the port.
        QVERIFY(!device->changes.empty());
        for (const auto &keys : device->changes)
            QCOMPARE(keys, std::vector<std::string>{AttributeKeys::INPUT_PORT});
        // Typing 9000 passes through 9, 90, 900 and 9000, so four reports match one for each
        // keystroke, and accepting the window adds none.
        QCOMPARE(device->changes.size(), std::size_t(4));
    }

    // An Art-Net device opens its own set-up window, modal, titled with the
    // device's name; other devices keep the attribute editor.
    void artNetDeviceOpensItsSetupWindow_data()
    {
        QTest::addColumn<bool>("output");
        QTest::newRow("input") << false;
        QTest::newRow("output") << true;
    }
    // Opens the set-up window with a real click, cancels it, and checks that the device keeps its
    // settings.
    void artNetDeviceOpensItsSetupWindow()
    {
        QFETCH(bool, output);
        const std::string application = QCoreApplication::applicationName().toStdString();
        // The casts give both branches of the conditional one common pointer type.
        ArtNetDevice *device = output
            ? static_cast<ArtNetDevice *>(createArtNetOutDevice(application, "Truss", LoopbackArtNetName, 2, 3))
            : static_cast<ArtNetDevice *>(createArtNetInDevice(application, 0, "Truss", LoopbackArtNetName, 2, 3));
        QVERIFY(device);
        QVERIFY(DevicesDialog::artNetSetupRunner());
        DevicesDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.table()->setCurrentCell(0, 1);
        QString className;
        QString title;
        QWidget *parent = nullptr;
        int modals = 0;
        // The window may be gone once the click returns, so its class name, title and parent are
        // copied out here and compared afterwards in the test function, where a failure ends the
        // test.
        ControlTest::whenModal([&](QWidget *window) {
            className = QString::fromLatin1(window->metaObject()->className());
            title = window->windowTitle();
            parent = window->parentWidget();
            ControlTest::saveScreen(QStringLiteral("devicesdialog-artnetsetup-") + QString::fromLatin1(output ? "out" : "in"));
            // Escape is the user's Cancel.
            QTest::keyClick(window, Qt::Key_Escape);
        }, &modals);
        QTest::mouseClick(button(dialog, "deviceSetupButton"), Qt::LeftButton);
        QCOMPARE(modals, 1);
        QCOMPARE(className, QStringLiteral("ArtNetSetupDialog"));
        QCOMPARE(title, QStringLiteral("Setup of device Truss"));
        QCOMPARE(parent, static_cast<QWidget *>(&dialog));
        // Subnet 2 and universe 3 are the values the device was created with, so cancelling has
        // changed neither.
        QCOMPARE(device->subnet(), 2);
        QCOMPARE(device->universeNumber(), 3);
    }

    void backspaceAsksToDeleteTheCurrentDevice()
    {
        auto *device = new AnyDevice("victim", ControlDeviceOther);
        QVERIFY(device->open());
        DevicesDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy requests(&dialog, &DevicesDialog::deleteDeviceRequest);
        // With no current cell there is no device to name, so Backspace must emit nothing.
        dialog.table()->setCurrentCell(-1, -1);
        QTest::keyClick(&dialog, Qt::Key_Backspace);
        QCOMPARE(requests.count(), 0);
        dialog.table()->setCurrentCell(0, 0);
        QTest::keyClick(&dialog, Qt::Key_Backspace);
        QCOMPARE(requests.count(), 1);
        // The request carries the device's URL as text, not a pointer to the device.
        QCOMPARE(requests.first().first().toString(), QStringLiteral("/other/victim"));
        // Backspace must not close the dialog as a side effect.
        QVERIFY(dialog.isVisible());
    }

private:
    // Looks a button up by its object name and returns null when there is none, so renaming a
    // button in the dialog breaks these tests.
    static QPushButton *button(const DevicesDialog &dialog, const char *name)
    {
        return dialog.findChild<QPushButton *>(QLatin1String(name));
    }

    // Clicks the check box of a row's name cell. The position comes from the style, because the
    // indicator's place and size differ between platforms.
    static void clickCheck(QDevicesTableWidget *table, int row)
    {
        const QRect cell = table->visualItemRect(table->item(row, 0));
        // The check indicator sits at the cell's left end.
        QStyleOptionViewItem option;
        option.rect = cell;
        // Without this flag the style would reserve no room for an indicator and could not say
        // where it is.
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect check = table->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, table);
        // The cell's rectangle is in viewport coordinates, so the click goes to the viewport. If
        // the style gives no valid rectangle, a point 8 pixels right of and 10 below the cell's
        // corner is used.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, check.isValid() ? check.center() : cell.topLeft() + QPoint(8, 10));
    }

    // install() receives a plain pointer, so the service is kept here for as long as the test
    // object lives, beyond the last cleanup().
    std::unique_ptr<OscPackService> m_service;
};

KORVALITE_TEST_MAIN(TestDevicesDialog)
#include "tst_devicesdialog.moc"
