// The LED routing as the application object sets it up: the table made once
// from "ledRoutingTable", the LED devices' saved settings applied by URL, and
// the transmitter routing the Art-Net output onto an LED device.
#include "app/application.h"
#include "control/devices/channel.h"
#include "core/attribute.h"
#include "core/log.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/dmxtransmitter.h"
#include "led/ledroutingitem.h"
#include "led/ledroutingtable.h"
#include "tests/support/fakeleddevice.h"
#include "tests/support/logcapture.h"
#include "tests/support/loopbackartnet.h"
#include "tests/support/testmain.h"

#include <QtCore/QSettings>
#include <QtTest/QSignalSpy>

#include <memory>

namespace {

QVariantList savedRows()
{
    return {LedRoutingItem(0, 1, 1, "strip", 0, 0, 4).toVariantMap(),
        LedRoutingItem(0, 1, 3, "strip", 0, 10, 2).toVariantMap()};
}

// Returns -1 if the device has no such attribute; a null pointer stays null through the cast. The
// cast does not check the type, so MAX_FPS has to be an integer attribute.
int maxFps(const ControlDevice &device)
{
    const auto attribute = std::static_pointer_cast<AttributeT<int, NA_INT>>(device.findAttribute("MAX_FPS"));
    return attribute ? attribute->value() : -1;
}

// An LED device with a setting the saved settings can carry.
std::unique_ptr<FakeLedDevice> makeDevice(const std::string &name)
{
    // 25 is the value of a device no saved setting has reached. The tests tell it from the 40
    // saved for "strip".
    auto device = std::make_unique<FakeLedDevice>(name);
    device->addIntAttribute("MAX_FPS", 25, "Max FPS", 0);
    return device;
}

} // namespace

// The tests share one Application and one routing table, filled at start-up from the settings main
// writes.
class TestLedRoutingSetUp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startUpFillsTheTableFromTheSettings()
    {
        Application *app = Application::instance();
        LedRoutingTable *table = app->ledRoutingTable();
        QVERIFY(table);
        QCOMPARE(table->toVariantList(), savedRows());
        QVERIFY(app->dmxTransmitterIfActive());
    }

    // Empties the saved rows and configures again. If the table were read a second time it would
    // lose its two rows; instead both the object and its content must stay the same.
    void theTableIsReadOnce()
    {
        Application *app = Application::instance();
        LedRoutingTable *table = app->ledRoutingTable();
        QSettings().setValue(QStringLiteral("ledRoutingTable"), QVariantList());
        QSignalSpy changed(app, &Application::artNetTransmitterChanged);
        app->configureLedRouting();
        // The signal is expected even though the output stays on Art-Net.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(app->ledRoutingTable(), table);
        QCOMPARE(table->toVariantList(), savedRows());
        // Puts the saved rows back, so that the settings agree with the table again.
        QSettings().setValue(QStringLiteral("ledRoutingTable"), savedRows());
    }

    // A new LED device gets its entry of "ledDevicesSettings" (by URL) when
    // it opens, and again at every configureLedRouting.
    void savedDeviceSettingsApplyByUrl()
    {
        Application *app = Application::instance();
        auto strip = makeDevice("strip");
        auto other = makeDevice("other");
        QVERIFY(strip->open());
        QVERIFY(other->open());
        // "strip" has the URL "/led/fake/strip" and gets the saved 40. "other" has no entry and
        // keeps its 25; the entry for "/led/fake/elsewhere", with 50, must not reach either
        // device.
        QCOMPARE(maxFps(*strip), 40);
        QCOMPARE(maxFps(*other), 25);
        // Read-only attributes are not restored.
        const auto lines = std::static_pointer_cast<AttributeT<int, NA_INT>>(strip->findAttribute("LED_LINE_COUNT"));
        // The saved entry for this device asks for 5 lines, so a value of 1 shows that the entry
        // was passed over.
        QCOMPARE(lines->value(), 1);

        // A value changed by hand does not survive: configureLedRouting applies the saved 40 over
        // the 10, while the device without an entry is left alone.
        std::static_pointer_cast<AttributeT<int, NA_INT>>(strip->findAttribute("MAX_FPS"))->setValue(10);
        app->configureLedRouting();
        QCOMPARE(maxFps(*strip), 40);
        QCOMPARE(maxFps(*other), 25);
    }

    // After each frame the transmitter hands the Art-Net output to the table.
    void theTransmitterRoutesTheOutput()
    {
        Application *app = Application::instance();
        auto strip = makeDevice("strip");
        QVERIFY(strip->open());
        DMXTransmitter *transmitter = app->dmxTransmitterIfActive();
        QVERIFY(transmitter);
        ArtNetInterface *interface = transmitter->artnetInterface();
        QVERIFY(interface);
        std::uint8_t data[512] = {};
        // The values run from 100 to 199, so they fit a byte and are never 0. A zero in the frame
        // can therefore only be a position no row writes to.
        for (int i = 0; i < 512; ++i)
            data[i] = std::uint8_t(100 + i % 100);
        interface->setUniverseData(0, 1, data, 512);
        // Called directly, so the test need not wait for a frame to be rendered.
        transmitter->routeLeds();
        // The test itself only opens the device; the routing has to start it.
        QVERIFY(strip->isStarted());
        // Channels 1 to 4 hold 100 to 103 and land at positions 0 to 3. Channels 3 and 4 land
        // again at 10 and 11, which makes the frame 12 bytes long, with zeros at 4 to 9 between
        // the two rows.
        const std::vector<std::uint8_t> expected = {100, 101, 102, 103, 0, 0, 0, 0, 0, 0, 102, 103};
        QCOMPARE(strip->frame(0), expected);
        // The interface outlives this test, so the universe filled here is deactivated again.
        interface->deactivateAllUniverses();
    }
};

// Everything the tests expect from start-up is saved before the Application is made: the Art-Net
// output, the two routing rows and the device settings.
int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    listOnlyLoopbackArtNet();
    {
        QSettings settings;
        settings.setValue("dmxOutDevice", "ArtNet");
        settings.setValue("artNetOutputInterfaceIdentifier", LoopbackArtNetName);
        settings.setValue("ledRoutingTable", savedRows());
        // LED_LINE_COUNT is saved with a value unlike the device's own, and the second URL belongs
        // to no device of these tests; both are there to be ignored.
        settings.setValue("ledDevicesSettings",
            QVariantMap{{"/led/fake/strip", QVariantMap{{"MAX_FPS", 40}, {"LED_LINE_COUNT", 5}}},
                {"/led/fake/elsewhere", QVariantMap{{"MAX_FPS", 50}}}});
    }
    LogCapture::install();
    QLog::recreate();
    auto app = std::make_unique<Application>(argc, argv);
    TestLedRoutingSetUp tc;
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = TestSupport::run(&tc, argc, argv);
    app.reset();
    return result;
}

#include "tst_ledrouting.moc"
