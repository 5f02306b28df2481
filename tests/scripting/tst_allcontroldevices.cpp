// The observer of every open control device: which devices it hears, as they
// open and close, and what it leaves behind.
#include "scripting/allcontroldevicesobserver.h"

#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "tests/support/testdevice.h"
#include "tests/support/testmain.h"

#include <memory>

namespace {

// Makes what the observer hears countable. Nothing has to be registered: creating a Recorder
// attaches it to the open devices and destroying it detaches it, so its scope in a test decides
// what it hears.
class Recorder : public AllControlDevicesObserver
{
public:
    void onUrlEvent(ControlDevice &device, const std::string &url) override
    {
        // The device name goes in front of the address, as in "m /midiin/m/real/1", so a test can
        // also tell which device was passed.
        urls << QString::fromStdString(device.deviceName() + " " + url);
    }
    void onChannelsChanged(const ControlDevice &, Channel *channel) override
    {
        // Calls with a null channel are left out, so the count covers only changes that name a
        // channel.
        if (channel)
            ++channelChanges;
    }
    void onDevicesChanged(const ControlDeviceRegistry &) override { ++deviceChanges; }

    QStringList urls;
    int channelChanges = 0;
    int deviceChanges = 0;
};

// The caller owns the device; letting go of the pointer destroys it, even while it is still open.
std::unique_ptr<TestDevice> openDevice(const std::string &name, int kind)
{
    auto device = std::make_unique<TestDevice>(name, kind);
    device->open();
    device->start();
    return device;
}

void input(TestDevice &device, const std::string &path)
{
    // Only queues the value. Observers hear of it when trigger() runs, so every test calls the two
    // in this order.
    device.queueValue(path, CFValue(0.5, 0.0, 1.0));
}

void trigger()
{
    ControlDeviceRegistry::instance()->triggerAllDevices();
}

} // namespace

class TestAllControlDevices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hearsEveryOpenDevice()
    {
        auto midi = openDevice("m", ControlDeviceMidiIn);
        auto osc = openDevice("o", ControlDeviceOsc);
        auto keys = openDevice("k", ControlDeviceKey);
        // Created after the three devices, so it must find those already open by itself.
        Recorder recorder;
        input(*midi, "real/1");
        input(*osc, "real/2");
        input(*keys, "real/3");
        trigger();
        QCOMPARE(recorder.urls.size(), 3);
        // Searched by content, as the order in which the devices are triggered is not part of the
        // rule.
        QVERIFY(recorder.urls.contains("m /midiin/m/real/1"));
        QVERIFY(recorder.urls.contains("o /osc/o/real/2"));
        QVERIFY(recorder.urls.contains("k /key/k/real/3"));

        // Opened later: attached when the registry adds it.
        auto later = openDevice("l", ControlDeviceHid);
        input(*later, "real/4");
        trigger();
        QCOMPARE(recorder.urls.last(), QStringLiteral("l /hid/l/real/4"));
        QCOMPARE(recorder.urls.size(), 4);
    }

    void followsClosingAndReopening()
    {
        auto device = openDevice("d", ControlDeviceOsc);
        Recorder recorder;
        // Taken as a baseline because a device may have other observers; only the difference of
        // one belongs to the recorder.
        const std::size_t listening = device->observerCount();
        device->close();
        QCOMPARE(device->observerCount(), listening - 1);
        // Closed: whatever it still announces goes unheard.
        device->notifyUrl("/osc/d/real/x");
        QVERIFY(recorder.urls.isEmpty());

        device->open();
        device->start();
        QCOMPARE(device->observerCount(), listening);
        input(*device, "real/y");
        trigger();
        QCOMPARE(recorder.urls, QStringList{"d /osc/d/real/y"});
        // Closing and reopening account for at least one change each; further announcements are
        // allowed.
        QVERIFY(recorder.deviceChanges >= 2);
    }

    void channelChangesAreTold()
    {
        auto device = openDevice("c", ControlDeviceOsc);
        Recorder recorder;
        // Asking for a channel that does not exist yet creates it, and each of the two creations
        // is told once.
        QVERIFY(device->channel("real/a"));
        QVERIFY(device->channel("int/b"));
        QCOMPARE(recorder.channelChanges, 2);
    }

    void leavesNothingBehind()
    {
        auto first = openDevice("a", ControlDeviceOsc);
        auto second = openDevice("b", ControlDeviceMidiIn);
        // Counted while no Recorder exists, so both devices must return to exactly this number
        // afterwards.
        const std::size_t before = first->observerCount();
        {
            Recorder recorder;
            QCOMPARE(first->observerCount(), before + 1);
            QCOMPARE(second->observerCount(), before + 1);
        }
        QCOMPARE(first->observerCount(), before);
        QCOMPARE(second->observerCount(), before);
        // Devices, channels and the registry go on without reaching it.
        input(*first, "real/z");
        trigger();
        // Creating a channel, opening and closing a device and destroying one are all events that
        // a leftover registration would still send to the dead recorder.
        QVERIFY(first->channel("real/new"));
        auto third = openDevice("c", ControlDeviceKey);
        third->close();
        first.reset();
    }

    void outlivesItsDevices()
    {
        // Declared outside the block, so the first device is destroyed while the recorder is still
        // attached to it. The recorder must forget that device and still pick up the next one.
        Recorder recorder;
        {
            auto device = openDevice("gone", ControlDeviceOsc);
            QVERIFY(device->channel("real/a"));
        }
        auto device = openDevice("next", ControlDeviceOsc);
        input(*device, "real/b");
        trigger();
        QCOMPARE(recorder.urls, QStringList{"next /osc/next/real/b"});
    }
};

KORVALITE_TEST_MAIN(TestAllControlDevices)
#include "tst_allcontroldevices.moc"
