// The ShowJockey finder and its DMX devices over fake units on a fake USB bus:
// the registry hears of the units through the layer's hot-plug thread, and
// the devices' I/O threads talk to the fake units through the real layer.
#include "dmx/showjockeydevice.h"

#include "control/devices/channel.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/installable.h"
#include "dmx/dmxdevice.h"
#include "dmx/dmxservice.h"
#include "dmx/enttecprounit.h"
#include "dmx/showjockeyservice.h"
#include "dmx/showjockeyusbio.h"
#include "tests/support/fakeusb.h"
#include "platform/usb/usbbus.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Universe = std::vector<std::uint8_t>;

// Unit id 42: bus 0, the fifth and sixth hub ports 2 and 10.
const std::vector<std::uint8_t> PortsOf42{0, 0, 0, 0, 2, 10};

Universe universeWith(std::initializer_list<std::pair<int, int>> values)
{
    Universe bytes(DmxDevice::UniverseSize, 0);
    for (const auto &slot : values)
        bytes[std::size_t(slot.first - 1)] = std::uint8_t(slot.second);
    return bytes;
}

class RecordingSniffer : public DmxSniffer<DmxDevice>
{
public:
    void onDmxChannel(DmxDevice &, int channel, std::uint8_t value) override { heard.push_back({channel, value}); }
    std::vector<std::pair<int, int>> heard;
};

} // namespace

class TestShowJockey : public QObject
{
    Q_OBJECT

    // The bus the registry's layer watches; owned by the layer.
    FakeUsbBus *m_bus = nullptr;
    std::vector<std::shared_ptr<FakeShowJockeyUnit>> m_units;
    std::vector<std::unique_ptr<OSXShowJockeyDevice>> m_ownDevices;

    std::shared_ptr<FakeShowJockeyUnit> makeUnit(std::uint8_t bus, std::vector<std::uint8_t> ports)
    {
        m_units.push_back(std::make_shared<FakeShowJockeyUnit>(bus, std::move(ports)));
        return m_units.back();
    }

    OSXShowJockeyUsbIo *registry() { return OSXShowJockeyUsbIo::instance(); }
    OSXShowJockeyService *service() { return OSXShowJockeyService::instance(); }

    bool attached(std::uint32_t unitId)
    {
        const std::vector<std::uint32_t> ids = registry()->unitIds();
        return std::find(ids.begin(), ids.end(), unitId) != ids.end();
    }

    // Plugs the unit and waits until the registry has it (the arrival comes
    // through the hot-plug thread and a queued call).
    void plug(const std::shared_ptr<FakeShowJockeyUnit> &unit)
    {
        registry();
        m_bus->plug(unit);
        QTRY_VERIFY(attached(unit->locationId()));
    }

    void unplug(const std::shared_ptr<FakeShowJockeyUnit> &unit)
    {
        m_bus->unplug(unit);
        QTRY_VERIFY(!attached(unit->locationId()));
    }

    OSXShowJockeyDevice *device(int kind, const std::string &name)
    {
        return dynamic_cast<OSXShowJockeyDevice *>(ControlDeviceRegistry::instance()->findDevice(kind, name));
    }

    // The devices of a plugged unit, made by an update.
    std::pair<OSXShowJockeyDevice *, OSXShowJockeyDevice *> devicesOf(const FakeShowJockeyUnit &unit)
    {
        service()->update(false);
        const std::uint32_t id = unit.locationId();
        return {device(ControlDeviceDmxIn, OSXShowJockeyService::inputName(id)),
            device(ControlDeviceDmxOut, OSXShowJockeyService::outputName(id))};
    }

    // Triggers the device every few milliseconds until the condition holds
    // (at most 5 s).
    template <class Condition>
    bool triggerUntil(ControlDevice *device, Condition condition)
    {
        for (int i = 0; i < 1000; ++i) {
            device->trigger();
            if (condition())
                return true;
            QTest::qWait(5);
        }
        return false;
    }

    static std::vector<std::uint8_t> universeBytes(const DmxDevice &device)
    {
        return std::vector<std::uint8_t>(device.universeData(), device.universeData() + DmxDevice::UniverseSize);
    }

private Q_SLOTS:
    void init()
    {
        OSXShowJockeyUsbIo::setBusFactory([this] {
            auto bus = std::make_unique<FakeUsbBus>();
            m_bus = bus.get();
            return std::unique_ptr<UsbBus>(std::move(bus));
        });
    }

    void cleanup()
    {
        // Devices first (their threads use the registry), then the layer.
        m_ownDevices.clear();
        delete OSXShowJockeyService::instance();
        delete OSXShowJockeyUsbIo::instance();
        OSXShowJockeyUsbIo::setBusFactory(OSXShowJockeyUsbIo::BusFactory());
        m_bus = nullptr;
        m_units.clear();
        Clock::install(nullptr);
    }

    // Two devices per unit, named after the unit id, made once.
    void aUnitBecomesAnInputAndAnOutput()
    {
        auto unit = makeUnit(0, PortsOf42);
        QCOMPARE(unit->locationId(), std::uint32_t(42));
        plug(unit);
        LogCapture log;
        QVERIFY(service()->update(false));

        OSXShowJockeyDevice *in = device(ControlDeviceDmxIn, "ShowJockey In (42)");
        OSXShowJockeyDevice *out = device(ControlDeviceDmxOut, "ShowJockey Out (42)");
        QVERIFY(in);
        QVERIFY(out);
        QCOMPARE(in->url(), std::string("/dmxin/ShowJockey In (42)"));
        QCOMPARE(out->url(), std::string("/dmxout/ShowJockey Out (42)"));
        QCOMPARE(in->dmxType(), int(DmxTypeShowJockey));
        QCOMPARE(out->dmxType(), int(DmxTypeShowJockey));
        QCOMPARE(in->unitId(), std::uint32_t(42));
        QVERIFY(!in->isOutput());
        QVERIFY(out->isOutput());
        QCOMPARE(in->onlineStatus(), 1);
        QCOMPARE(out->onlineStatus(), 1);
        QVERIFY(!in->isStarted());
        QVERIFY(log.contains("LOG: Try to init ShowJockey In (42)"));
        QVERIFY(log.contains("LOG:  -> Succeed initializing ShowJockey In (42)"));
        QVERIFY(log.contains("LOG: Try to init ShowJockey Out (42)"));
        QVERIFY(log.contains("LOG:  -> Succeed initializing ShowJockey Out (42)"));

        // A later update finds them again.
        const int registered = ControlDeviceRegistry::instance()->deviceCount();
        QVERIFY(service()->update(true));
        QCOMPARE(ControlDeviceRegistry::instance()->deviceCount(), registered);
        QCOMPARE(service()->devices(), (std::vector<OSXShowJockeyDevice *>{in, out}));
    }

    // With no unit attached nothing is made and every ShowJockey device,
    // whoever made it, goes offline; other DMX devices are left alone.
    void anUpdateWithoutUnitsSetsTheDevicesOffline()
    {
        m_ownDevices.push_back(std::make_unique<OSXShowJockeyDevice>("ShowJockey Out (7)", 7, ControlDeviceDmxOut));
        OSXShowJockeyDevice *stray = m_ownDevices.back().get();
        QVERIFY(stray->open());
        stray->setOnlineStatus(1);
        VirtualDmxInputDevice other("Virtual In");
        QVERIFY(other.open());
        other.setOnlineStatus(1);
        const int registered = ControlDeviceRegistry::instance()->deviceCount();

        QVERIFY(service()->update(false));
        QCOMPARE(ControlDeviceRegistry::instance()->deviceCount(), registered);
        QVERIFY(service()->devices().empty());
        QCOMPARE(stray->onlineStatus(), 0);
        QCOMPARE(other.onlineStatus(), 1);
        other.close();
    }

    // Pulled out, a unit's devices stay registered and go offline at the
    // next update; plugged back, the same devices come back online.
    void unpluggedDevicesGoOfflineAndComeBack()
    {
        auto unit = makeUnit(1, {3});
        plug(unit);
        auto [in, out] = devicesOf(*unit);
        QVERIFY(in && out);
        QVERIFY(out->start());

        unplug(unit);
        QVERIFY(service()->update(false));
        QCOMPARE(in->onlineStatus(), 0);
        QCOMPARE(out->onlineStatus(), 0);
        QVERIFY(device(ControlDeviceDmxIn, in->deviceName()) == in);

        // Stopping a device of the unplugged unit adds nothing to the registry.
        out->stop();
        QVERIFY(registry()->unitIds().empty());
        QVERIFY(service()->update(false));
        QCOMPARE(out->onlineStatus(), 0);

        auto again = makeUnit(1, {3});
        plug(again);
        QVERIFY(service()->update(false));
        QCOMPARE(service()->devices(), (std::vector<OSXShowJockeyDevice *>{in, out}));
        QCOMPARE(in->onlineStatus(), 1);
        QCOMPARE(out->onlineStatus(), 1);
    }

    // Each device talks to its own unit only.
    void twoUnitsGetAPairEach()
    {
        auto first = makeUnit(1, {1});
        auto second = makeUnit(2, {4, 2});
        plug(first);
        plug(second);
        auto [in1, out1] = devicesOf(*first);
        auto [in2, out2] = devicesOf(*second);
        QVERIFY(in1 && out1 && in2 && out2);
        QCOMPARE(service()->devices().size(), std::size_t(4));
        QCOMPARE(in2->deviceName(), "ShowJockey In (" + std::to_string(second->locationId()) + ")");

        const Universe sent1 = universeWith({{1, 11}, {512, 12}});
        const Universe sent2 = universeWith({{1, 21}, {300, 22}});
        const Universe received1 = universeWith({{5, 31}});
        const Universe received2 = universeWith({{6, 41}});
        first->setInput(received1.data(), received1.size());
        second->setInput(received2.data(), received2.size());
        for (OSXShowJockeyDevice *device : {in1, out1, in2, out2})
            QVERIFY(device->start());
        out1->setDmxData(sent1.data());
        out2->setDmxData(sent2.data());
        out1->trigger();
        out2->trigger();
        QTRY_COMPARE(first->universes().size(), std::size_t(1));
        QTRY_COMPARE(second->universes().size(), std::size_t(1));
        QCOMPARE(first->universes().front(), sent1);
        QCOMPARE(second->universes().front(), sent2);

        QVERIFY(triggerUntil(in1, [&] { return in1->universeData()[4] == 31; }));
        QVERIFY(triggerUntil(in2, [&] { return in2->universeData()[5] == 41; }));
        QCOMPARE(universeBytes(*in1), received1);
        QCOMPARE(universeBytes(*in2), received2);
    }

    // The sender sends when the universe changed, once.
    void anUnchangedUniverseIsSentOnce()
    {
        auto unit = makeUnit(1, {2});
        plug(unit);
        OSXShowJockeyDevice *out = devicesOf(*unit).second;
        QVERIFY(out->start());

        // A new device's universe and output buffer are both zero.
        for (int i = 0; i < 10; ++i)
            out->trigger();
        QTest::qWait(100);
        QVERIFY(unit->packets().empty());

        const Universe first = universeWith({{1, 255}, {497, 7}});
        out->setDmxData(first.data());
        for (int i = 0; i < 10; ++i)
            out->trigger();
        QTRY_COMPARE(unit->universes().size(), std::size_t(1));
        QTest::qWait(100);
        QCOMPARE(unit->universes().size(), std::size_t(1));
        QCOMPARE(unit->universes().front(), first);
        QCOMPARE(unit->packets().size(), std::size_t(9));

        const Universe second = universeWith({{2, 1}});
        out->setDmxData(second.data());
        out->trigger();
        QTRY_COMPARE(unit->universes().size(), std::size_t(2));
        QCOMPARE(unit->universes().back(), second);
    }

    // Values set on an output device's channels (a mapping's feedback) reach
    // the unit.
    void channelValuesGoOut_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("high");
        QTest::addColumn<int>("low");
        QTest::newRow("8-bit") << "5" << 200 << 5 << 200 << 0;
        QTest::newRow("8-bit keeps the low byte") << "9" << 0x1FF << 9 << 0xFF << 0;
        QTest::newRow("16-bit") << "7[16]" << 0x1234 << 7 << 0x12 << 0x34;
        QTest::newRow("16-bit on the last pair") << "511[16]" << 0xABCD << 511 << 0xAB << 0xCD;
    }
    void channelValuesGoOut()
    {
        QFETCH(QString, path);
        QFETCH(int, value);
        QFETCH(int, slot);
        QFETCH(int, high);
        QFETCH(int, low);
        auto unit = makeUnit(1, {5});
        plug(unit);
        OSXShowJockeyDevice *out = devicesOf(*unit).second;
        QVERIFY(out->start());
        Channel *channel = out->getChannel(path.toStdString(), true);
        QVERIFY(channel);
        channel->setInt(value);
        // The value event reaches the universe at the end of a trigger; the
        // next one hands it to the sender.
        out->trigger();
        out->trigger();
        QTRY_COMPARE(unit->universes().size(), std::size_t(1));
        const Universe received = unit->universes().front();
        QCOMPARE(int(received[std::size_t(slot - 1)]), high);
        QCOMPARE(int(received[std::size_t(slot)]), low);
    }

    // The input reaches the 8-bit and 16-bit channels and the sniffers; the
    // poll's 512 raw bytes carry slots 1 to 496 only.
    void inputReachesTheChannels()
    {
        auto unit = makeUnit(1, {6});
        plug(unit);
        OSXShowJockeyDevice *in = devicesOf(*unit).first;
        Channel *eight = in->getChannel("10", true);
        Channel *sixteen = in->getChannel("10[16]", true);
        Channel *last = in->getChannel("496", true);
        Channel *beyond = in->getChannel("497", true);
        RecordingSniffer sniffer;
        in->addSniffer(&sniffer);

        Universe input(DmxDevice::UniverseSize, 0x55);
        input[9] = 0x12;
        input[10] = 0x34;
        unit->setInput(input.data(), input.size());
        QVERIFY(in->start());
        QVERIFY(triggerUntil(in, [&] { return in->universeData()[495] == 0x55; }));
        QCOMPARE(eight->value().intValue, 0x12);
        QCOMPARE(sixteen->value().intValue, 0x1234);
        QCOMPARE(last->value().intValue, 0x55);
        QCOMPARE(beyond->value().intValue, 0);
        QCOMPARE(int(in->universeData()[496]), 0);
        QCOMPARE(sniffer.heard.size(), std::size_t(496));
        QCOMPARE(sniffer.heard[9], (std::pair<int, int>(10, 0x12)));

        // The low byte alone changes.
        input[10] = 0x35;
        unit->setInput(input.data(), input.size());
        QVERIFY(triggerUntil(in, [&] { return in->universeData()[10] == 0x35; }));
        QCOMPARE(sixteen->value().intValue, 0x1235);
        QCOMPARE(eight->value().intValue, 0x12);
        QCOMPARE(sniffer.heard.size(), std::size_t(497));
        in->removeSniffer(&sniffer);
    }

    // A sender ended by an error is restarted by the next trigger; a
    // restart that fails is tried again no sooner than 6 s later.
    void aLostSenderIsRestarted()
    {
        ManualClock clock;
        auto unit = makeUnit(1, {7});
        plug(unit);
        OSXShowJockeyDevice *out = devicesOf(*unit).second;
        const QString name = QString::fromStdString(out->deviceName());
        QVERIFY(out->start());
        QVERIFY(out->isThreadRunning());

        LogCapture log;
        unit->setThrowOnTransfer(true);
        const Universe first = universeWith({{1, 1}});
        out->setDmxData(first.data());
        out->trigger();
        QTRY_VERIFY(!out->isThreadRunning());
        QVERIFY(log.contains("LOG: An exception occurred in ShowJockey sender thread, port: " + name));
        unit->setThrowOnTransfer(false);

        // Unplugged meanwhile: the first attempt comes at once and fails.
        unplug(unit);
        log.clear();
        out->trigger();
        QVERIFY(log.contains("LOG: ShowJockey connection was lost. Trying to reopen it, port " + name));
        QVERIFY(log.contains("LOG: Cannot start device " + name + ". It might have been disconnected."));
        QVERIFY(log.contains("LOG: Failed reconnecting"));
        QVERIFY(!out->hasThread());
        QVERIFY(out->isStarted());

        auto again = makeUnit(1, {7});
        plug(again);
        log.clear();
        clock.advanceMs(5999);
        out->trigger();
        QVERIFY(log.texts().isEmpty());
        QVERIFY(!out->hasThread());

        clock.advanceMs(1);
        out->trigger();
        QVERIFY(log.contains("LOG: ShowJockey connection was lost. Trying to reopen it, port " + name));
        QVERIFY(log.contains("LOG: Reconnected"));
        QVERIFY(out->isThreadRunning());
        QCOMPARE(out->onlineStatus(), 1);

        // The new sender works for the new unit.
        const Universe second = universeWith({{3, 3}});
        out->setDmxData(second.data());
        out->trigger();
        QTRY_COMPARE(again->universes().size(), std::size_t(1));
        QCOMPARE(again->universes().back(), second);
    }

    // A unit pulled and plugged back while its universe stands still gets the
    // universe again: it lost what it was sent, and no change will come to
    // send it anew.
    void aUnitPluggedBackGetsTheStillUniverse()
    {
        ManualClock clock;
        auto unit = makeUnit(1, {7});
        plug(unit);
        OSXShowJockeyDevice *out = devicesOf(*unit).second;
        QVERIFY(out->start());
        const Universe still = universeWith({{1, 40}, {300, 41}});
        out->setDmxData(still.data());
        out->trigger();
        QTRY_COMPARE(unit->universes().size(), std::size_t(1));

        unplug(unit);
        service()->update(false);
        QCOMPARE(out->onlineStatus(), 0);
        for (int i = 0; i < 5; ++i)
            out->trigger();
        auto again = makeUnit(1, {7});
        plug(again);
        service()->update(false);
        QCOMPARE(out->onlineStatus(), 1);
        clock.advanceMs(6000);
        QTRY_VERIFY_WITH_TIMEOUT((out->trigger(), !again->universes().empty()), 60000);
        QCOMPARE(again->universes().front(), still);
        // Sent to a unit that was opened, as every unit is before it takes
        // transfers.
        QCOMPARE(again->openCount(), 1);
    }

    // A device destroyed while its thread runs ends the thread first.
    void aRunningDeviceCanBeDestroyed_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("sender") << int(ControlDeviceDmxOut);
        QTest::newRow("receiver") << int(ControlDeviceDmxIn);
    }
    void aRunningDeviceCanBeDestroyed()
    {
        QFETCH(int, kind);
        auto unit = makeUnit(1, {8});
        plug(unit);
        auto device = std::make_unique<OSXShowJockeyDevice>("ShowJockey Test", unit->locationId(), kind);
        QVERIFY(device->open());
        QVERIFY(device->start());
        const Universe bytes = universeWith({{1, 9}});
        device->setDmxData(bytes.data());
        device->trigger();
        QVERIFY(device->isThreadRunning());
        device.reset();
        QVERIFY(!ControlDeviceRegistry::instance()->findDevice(kind, "ShowJockey Test"));
        // Nothing talks to the unit any more.
        const std::size_t packets = unit->packets().size();
        const int requests = unit->inputRequests();
        QTest::qWait(100);
        QCOMPARE(unit->packets().size(), packets);
        QCOMPARE(unit->inputRequests(), requests);
    }

    // The DMX service starts and updates the finder.
    void theDmxServiceRunsTheFinder()
    {
        auto unit = makeUnit(0, PortsOf42);
        m_bus = nullptr;
        OsxDmxService dmx;
        dmx.start();
        QVERIFY(dmx.isStarted());
        QVERIFY(m_bus);
        m_bus->plug(unit);
        QTRY_VERIFY(attached(42));
        QVERIFY(dmx.updateFinders(false));
        QVERIFY(device(ControlDeviceDmxIn, "ShowJockey In (42)"));
        QVERIFY(device(ControlDeviceDmxOut, "ShowJockey Out (42)"));
        delete CFInstallable<EnttecProService>::installed();
        CFInstallable<EnttecProService>::install(nullptr);
    }

    // On a machine without a USB bus the finder starts, says so and finds
    // nothing.
    void withoutAUsbBusNothingIsFound()
    {
        OSXShowJockeyUsbIo::setBusFactory(OSXShowJockeyUsbIo::BusFactory());
        LogCapture log;
        QVERIFY(service()->start());
        QTRY_VERIFY(!log.texts().filter("ShowJockey units will not be found").isEmpty());
        QVERIFY(!registry()->usbIo().isMonitoring());
        QVERIFY(service()->update(true));
        QVERIFY(registry()->unitIds().empty());
        QVERIFY(service()->devices().empty());
    }
};

KORVALITE_TEST_MAIN(TestShowJockey)
#include "tst_showjockey.moc"
