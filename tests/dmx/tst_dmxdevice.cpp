// DMX devices: channel paths, input propagation to channels, sniffers and
// learn mode, the virtual input device and its alias.
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/attributekeys.h"
#include "dmx/dmxdevice.h"
#include "tests/support/logcapture.h"
#include "tests/support/plaindmxinput.h"
#include "tests/support/testmain.h"

#include <memory>
#include <stdexcept>

namespace {

// One callback as received. The byte is widened to int so that it compares directly with int
// literals in QCOMPARE.
struct SniffedValue
{
    DmxDevice *device = nullptr;
    int channel = 0;
    int value = 0;
};

// Keeps every callback in order of arrival. The device is stored as a bare pointer, for comparing
// identities.
class RecordingSniffer : public DmxSniffer<DmxDevice>
{
public:
    void onDmxChannel(DmxDevice &device, int channel, std::uint8_t value) override
    {
        received.push_back({&device, channel, value});
    }
    std::vector<SniffedValue> received;
};

class UrlRecorder : public CFUrlEventObserver<ControlDevice>
{
public:
    explicit UrlRecorder(ControlDevice &device)
    {
        // The call names the URL event base explicitly, so this registers for learn mode's URLs
        // and not for another kind of event of the device.
        device.CFUrlEventProducer<ControlDevice>::addObserver(
            this, [this](ControlDevice &, const std::string &url) { urls << QString::fromStdString(url); });
    }
    QStringList urls;
};

// A missing channel gives -1, which no 8-bit or 16-bit channel value can be, so a lookup that
// failed cannot pass for a value of 0.
int intValue(const Channel *channel)
{
    return channel ? channel->value().intValue : -1;
}

} // namespace

class TestDmxDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The flag is static and shared by all devices. Resetting it after every test and data row
    // keeps availability() from leaking its setting into the next one.
    void cleanup() { DmxDevice::setVirtualDevicesOnly(false); }

    void construction()
    {
        // Without a kind argument the device is an input. The kind decides the URL prefix, /dmxin
        // or /dmxout.
        PlainDmxInput input("Desk");
        QCOMPARE(input.url(), std::string("/dmxin/Desk"));
        QCOMPARE(input.direction(), 0);
        PlainDmxInput output("Widget", ControlDeviceDmxOut);
        QCOMPARE(output.url(), std::string("/dmxout/Widget"));
        QVERIFY(output.isOutput());
        auto type = std::dynamic_pointer_cast<EnumAttribute>(input.findAttribute(AttributeKeys::DMX_DEVICE_TYPE));
        QVERIFY(type);
        QCOMPARE(type->entry(), std::string("Other"));
        QCOMPARE(type->entries().size(), std::size_t(6));
        VirtualDmxInputDevice alias("Dmx Input");
        type = std::dynamic_pointer_cast<EnumAttribute>(alias.findAttribute(AttributeKeys::DMX_DEVICE_TYPE));
        QCOMPARE(type->entry(), std::string("Virtual DMX (alias)"));
        // The display name is the bare name given, while name() carries the prefix "Device ".
        QCOMPARE(alias.displayName(), std::string("Dmx Input"));
        QCOMPARE(alias.name(), std::string("Device Dmx Input"));
        // DMX channels are made from channel numbers; asking for a custom one is a programming
        // error and throws.
        QVERIFY_EXCEPTION_THROWN(input.createCustomChannel("x", CFValue(0, 0, 255)), std::logic_error);
    }

    // A number of 0 marks a path that has to be rejected with the given log line. Width 0 stands
    // for an 8-bit channel, width 1 for a 16-bit one.
    void channelPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("logLine");
        const QString badName = QStringLiteral("LOG: Error in dmx channel name %1");
        QTest::newRow("1") << "1" << 1 << 0 << QString();
        QTest::newRow("512") << "512" << 512 << 0 << QString();
        // A 16-bit channel takes its own number and the next, so 511[16] covers 511 and 512 and is
        // the last one possible.
        QTest::newRow("511[16]") << "511[16]" << 511 << 1 << QString();
        QTest::newRow("1[16]") << "1[16]" << 1 << 1 << QString();
        QTest::newRow("0") << "0" << 0 << 0 << badName.arg(QStringLiteral("0"));
        QTest::newRow("513") << "513" << 0 << 0 << badName.arg(QStringLiteral("513"));
        QTest::newRow("empty") << "" << 0 << 0 << badName.arg(QString());
        // Only the plain decimal form counts. Accepting 07 would give channel 7 a second path.
        QTest::newRow("07") << "07" << 0 << 0 << badName.arg(QStringLiteral("07"));
        QTest::newRow("12x") << "12x" << 0 << 0 << badName.arg(QStringLiteral("12x"));
        QTest::newRow("-1") << "-1" << 0 << 0 << badName.arg(QStringLiteral("-1"));
        // A number too large for an integer has to be refused like any other, not wrapped into the
        // valid range.
        QTest::newRow("huge") << "99999999999999999999" << 0 << 0 << badName.arg(QStringLiteral("99999999999999999999"));
        // This would need a channel 513 for its low byte. It has a message of its own, apart from
        // the one for bad names.
        QTest::newRow("512[16]") << "512[16]" << 0 << 0
                                 << QStringLiteral("LOG: Error: 16 bits dmx channel must be under 511");
    }

    void channelPaths()
    {
        QFETCH(QString, path);
        QFETCH(int, number);
        QFETCH(int, width);
        QFETCH(QString, logLine);
        PlainDmxInput device("Desk");
        // Started after the device is built, so the comparison with exactly one line below sees
        // just what the lookup logs.
        LogCapture log;
        Channel *made = device.getChannel(path.toStdString(), true);
        if (number == 0) {
            QVERIFY(!made);
            QVERIFY(device.channels().empty());
            QCOMPARE(log.texts(), QStringList{logLine});
            return;
        }
        auto *dmx = dynamic_cast<DmxChannel *>(made);
        QVERIFY(dmx);
        QVERIFY(log.texts().isEmpty());
        QCOMPARE(dmx->channelNumber(), number);
        QCOMPARE(dmx->width(), width);
        QCOMPARE(dmx->path(), path.toStdString());
        QCOMPARE(dmx->url(), "/dmxin/Desk/" + path.toStdString());
        // A new channel starts at 0, with the range its width allows: up to 255 or up to 65535.
        QCOMPARE(dmx->value(), width ? CFValue(0, 0, 65535) : CFValue(0, 0, 255));
        // The tables find it again; the other width does not.
        QCOMPARE(width ? device.channel16(number, false) : device.channel(number, false), dmx);
        QVERIFY((width ? device.channel(number, false) : device.channel16(number, false)) == nullptr);
        // Asking again with the create flag set returns the existing channel, so a path never gets
        // two objects.
        QCOMPARE(device.getChannel(path.toStdString(), true), made);
        QCOMPARE(device.channels().size(), std::size_t(1));
    }

    void channelLookupCreatesOnRequestOnly()
    {
        PlainDmxInput device("Desk");
        QVERIFY(!device.channel(5, false));
        // The create flag does not lift the range check: 0 and 513 give null even when creation is
        // asked for.
        QVERIFY(!device.channel(0, true));
        QVERIFY(!device.channel(513, true));
        QVERIFY(!device.channel16(512, false));
        DmxChannel *five = device.channel(5, true);
        QVERIFY(five && five->channelNumber() == 5);
        QCOMPARE(device.channel(5, true), five);
        // The same number can exist in both widths at once, as two separate channels.
        DmxChannel *wide = device.channel16(5, true);
        QVERIFY(wide && wide->width() == 1 && wide != five);
        QCOMPARE(device.channels().size(), std::size_t(2));
    }

    // Which channels one input change reaches.
    void propagation_data()
    {
        // An input on channel n reaches n itself and the 16-bit channels starting at n - 1 and n,
        // which hold it as low and high byte. Channel 511 thus reaches 511, 510[16] and 511[16].
        // At the ends one of them is missing: there is no 0[16] and no 512[16].
        QTest::addColumn<int>("changed");
        QTest::addColumn<QStringList>("updated");
        QTest::newRow("channel 1") << 1 << QStringList{"1", "1[16]"};
        QTest::newRow("channel 2") << 2 << QStringList{"2", "1[16]", "2[16]"};
        QTest::newRow("channel 511") << 511 << QStringList{"511", "510[16]", "511[16]"};
        QTest::newRow("channel 512") << 512 << QStringList{"512", "511[16]"};
    }

    void propagation()
    {
        QFETCH(int, changed);
        QFETCH(QStringList, updated);
        PlainDmxInput device("Desk");
        // More channels are made than any row expects to change. Neighbours such as 3 and 509[16]
        // would show an update that spreads too far.
        for (int n : {1, 2, 3, 510, 511, 512})
            device.channel(n, true);
        for (int n : {1, 2, 509, 510, 511})
            device.channel16(n, true);
        device.receive(changed, 200);
        QStringList got;
        for (const Channel *channel : device.channels())
            if (channel->isChanged())
                got << QString::fromStdString(channel->path());
        // Both lists are sorted as text, so the order in which the device keeps its channels does
        // not matter.
        got.sort();
        updated.sort();
        QCOMPARE(got, updated);
        QCOMPARE(intValue(device.channel(changed, false)), 200);
    }

    void sixteenBitValueReadsHighThenLow()
    {
        PlainDmxInput device("Desk");
        DmxChannel *wide = device.channel16(10, true);
        // The lower channel number is the high byte: 0x12 on channel 10 gives 0x1200 while channel
        // 11 is still 0. With 0x34 on channel 11 the value is 0x1234, or 4660.
        device.receive(10, 0x12);
        QCOMPARE(intValue(wide), 0x1200);
        device.receive(11, 0x34);
        QCOMPARE(intValue(wide), 4660);
        // The other 16-bit channel holding channel 11 sees its new byte too.
        DmxChannel *next = device.channel16(11, true);
        // Channel 12 is the low byte of the channel at 11 alone. The result 0x3456 takes its high
        // byte from the 0x34 received before that channel was made, so input bytes are kept
        // independently of channels. The channel at 10 stays at 4660.
        device.receive(12, 0x56);
        QCOMPARE(intValue(next), 0x3456);
        QCOMPARE(intValue(wide), 4660);
    }

    // Nobody made the channel: no channel appears, but sniffers in
    // registration order and learn mode hear of it.
    void inputWithoutChannelReachesSniffersAndLearnMode()
    {
        PlainDmxInput device("Desk");
        RecordingSniffer first;
        RecordingSniffer second;
        device.addSniffer(&first);
        device.addSniffer(&second);
        // Adding the same sniffer twice has no effect; otherwise it would hear every input double.
        device.addSniffer(&first);
        QCOMPARE(device.sniffers().size(), std::size_t(2));
        UrlRecorder learn(device);
        device.receive(42, 7);
        QVERIFY(device.channels().empty());
        QCOMPARE(first.received.size(), std::size_t(1));
        QCOMPARE(first.received[0].device, static_cast<DmxDevice *>(&device));
        QCOMPARE(first.received[0].channel, 42);
        QCOMPARE(first.received[0].value, 7);
        QCOMPARE(second.received.size(), std::size_t(1));
        // The URL is built from the device and the channel number, since no channel object exists
        // to ask for it.
        QCOMPARE(learn.urls, QStringList{QStringLiteral("/dmxin/Desk/42")});
    }

    // Whichever side goes first, the other forgets it.
    void snifferLinkBreaksFromEitherSide()
    {
        // Held by pointer so that the device can be destroyed while the sniffer is still alive.
        auto device = std::make_unique<PlainDmxInput>("Desk");
        auto other = std::make_unique<PlainDmxInput>("Other");
        {
            RecordingSniffer sniffer;
            device->addSniffer(&sniffer);
            other->addSniffer(&sniffer);
            QCOMPARE(sniffer.sniffedDevices().size(), std::size_t(2));
            // Removing the sniffer updates its own list as well, and leaves its link to the other
            // device alone.
            device->removeSniffer(&sniffer);
            QCOMPARE(sniffer.sniffedDevices(), std::vector<DmxDevice *>{other.get()});
            // Linked again so that the end of this scope destroys a sniffer known to two devices.
            // Both have to drop it, or they would call a dead object at the next input.
            device->addSniffer(&sniffer);
        }
        QVERIFY(device->sniffers().empty());
        QVERIFY(other->sniffers().empty());

        RecordingSniffer sniffer;
        device->addSniffer(&sniffer);
        other->addSniffer(&sniffer);
        // Now the device goes first, and the sniffer must lose that one entry and keep the other.
        device.reset();
        QCOMPARE(sniffer.sniffedDevices(), std::vector<DmxDevice *>{other.get()});
    }

    // A sniffer may leave from its own callback; the next one is still told.
    void snifferLeavingDuringCallback()
    {
        PlainDmxInput device("Desk");
        struct Leaver : RecordingSniffer
        {
            void onDmxChannel(DmxDevice &d, int channel, std::uint8_t value) override
            {
                RecordingSniffer::onDmxChannel(d, channel, value);
                // Changes the device's sniffer list while the device is going through it.
                d.removeSniffer(this);
            }
        } leaver;
        RecordingSniffer stayer;
        // The leaver is registered first, so its removal moves the stayer up during the pass. A
        // plain walk over the list could then skip the stayer.
        device.addSniffer(&leaver);
        device.addSniffer(&stayer);
        device.receive(3, 1);
        device.receive(3, 2);
        // The first input reaches both, the second the stayer alone.
        QCOMPARE(leaver.received.size(), std::size_t(1));
        QCOMPARE(stayer.received.size(), std::size_t(2));
    }

    void availability_data()
    {
        QTest::addColumn<bool>("virtualOnly");
        QTest::newRow("all devices") << false;
        QTest::newRow("virtual devices only") << true;
    }

    void availability()
    {
        QFETCH(bool, virtualOnly);
        PlainDmxInput physical("Desk");
        VirtualDmxInputDevice alias("Dmx Input");
        // Set after both devices exist: availability follows the current flag, not the one at
        // construction. The two kinds are exact opposites, so one setting never offers both.
        DmxDevice::setVirtualDevicesOnly(virtualOnly);
        QCOMPARE(alias.isAvailable(), virtualOnly);
        QCOMPARE(physical.isAvailable(), !virtualOnly);
    }

    // The virtual device takes the aliased device's input as its own: its
    // universe, its channels, its sniffers and learn mode.
    void virtualDeviceFollowsItsAlias()
    {
        PlainDmxInput physical("Desk");
        VirtualDmxInputDevice alias("Dmx Input");
        QVERIFY(alias.open());
        QVERIFY(physical.open());
        RecordingSniffer router;
        alias.addSniffer(&router);
        UrlRecorder learn(alias);
        DmxChannel *wide = alias.channel16(10, true);
        alias.setAliasedDevice(&physical);
        // The alias works by being a sniffer of the physical device, which is how the input below
        // gets to it.
        QCOMPARE(physical.sniffers().size(), std::size_t(1));
        physical.receive(10, 0x12);
        physical.receive(11, 0x34);
        // The universe data counts from 0, so channel 10 is at index 9.
        QCOMPARE(int(alias.universeData()[9]), 0x12);
        QCOMPARE(int(alias.universeData()[10]), 0x34);
        QCOMPARE(intValue(wide), 4660);
        QCOMPARE(router.received.size(), std::size_t(2));
        // The sniffer is told the alias as the source, not the physical device, and the learned
        // URLs below carry the alias's name too.
        QCOMPARE(router.received[1].device, static_cast<DmxDevice *>(&alias));
        QCOMPARE(router.received[1].channel, 11);
        QCOMPARE(learn.urls, (QStringList{"/dmxin/Dmx Input/10", "/dmxin/Dmx Input/11"}));

        // Online status follows the alias at each refresh.
        physical.setOnlineStatus(1);
        // The status is copied at the refresh, so the check has to come after it. Without an
        // aliased device the refresh falls back to 0.
        alias.refreshConnection();
        QCOMPARE(alias.onlineStatus(), 1);
        alias.setAliasedDevice(nullptr);
        QVERIFY(physical.sniffers().empty());
        alias.refreshConnection();
        QCOMPARE(alias.onlineStatus(), 0);
    }

    // The alias never outlives the device it stands for.
    void aliasDroppedWhenTheDeviceGoes_data()
    {
        // The link has to break when the device closes and when it is destroyed, including a
        // device that was never opened and so has nothing to close.
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("destroy");
        QTest::newRow("closed") << true << false;
        QTest::newRow("destroyed while open") << true << true;
        QTest::newRow("destroyed, never opened") << false << true;
    }

    void aliasDroppedWhenTheDeviceGoes()
    {
        QFETCH(bool, opened);
        QFETCH(bool, destroy);
        auto physical = std::make_unique<PlainDmxInput>("Desk");
        VirtualDmxInputDevice alias("Dmx Input");
        if (opened)
            QVERIFY(physical->open());
        // The device is online before the link is made, so a status of 0 at the end cannot have
        // come from it.
        physical->setOnlineStatus(1);
        alias.setAliasedDevice(physical.get());
        if (destroy)
            physical.reset();
        else
            physical->close();
        QVERIFY(!alias.aliasedDevice());
        QVERIFY(alias.sniffedDevices().empty());
        // The refresh asks the aliased device for its status. After a destroy it must find no
        // pointer left to follow.
        alias.refreshConnection();
        QCOMPARE(alias.onlineStatus(), 0);
        // Just the closed device still exists to be asked, and it must have forgotten the alias as
        // well.
        if (physical)
            QVERIFY(physical->sniffers().empty());
    }

    void listsTheVirtualInputsInRegistryOrder()
    {
        PlainDmxInput physical("Desk");
        VirtualDmxInputDevice first("Dmx Input");
        VirtualDmxInputDevice second("Dmx Input 2");
        // Constructed but never opened, so it must not be listed.
        VirtualDmxInputDevice closed("Never opened");
        // The devices are opened in another order than they were built, and the list follows the
        // opening order. The physical input opened in between is left out.
        QVERIFY(second.open());
        QVERIFY(physical.open());
        QVERIFY(first.open());
        QCOMPARE(listVirtualDmxInputDevices(), (std::vector<VirtualDmxInputDevice *>{&second, &first}));
        // Closing takes a device off the list while the object itself lives on.
        second.close();
        QCOMPARE(listVirtualDmxInputDevices(), std::vector<VirtualDmxInputDevice *>{&first});
    }
};

KORVALITE_TEST_MAIN(TestDmxDevice)
#include "tst_dmxdevice.moc"
