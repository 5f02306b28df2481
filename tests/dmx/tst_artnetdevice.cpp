// The Art-Net input and output devices on loopback: the interface registry
// lists "Ethernet (lo)" on 127.0.0.5/24 and "Ethernet (lo9)" on 127.0.0.9/24,
// never the machine's interfaces. A controller at 127.0.0.2 sends ArtDmx and
// ArtPoll to 127.0.0.5; replies and output go to the directed broadcast
// address 127.0.0.255, where a peer listens.
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/attributekeys.h"
#include "dmx/artnetdevice.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpackets.h"
#include "tests/dmx/artnetpeer.h"
#include "tests/support/loopbackartnet.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Host-order integers, highest byte first, so 0x7f000005 is 127.0.0.5. With the /24 mask the
// broadcast address is the interface address with its last byte set to 255. Both listed interfaces
// therefore share 127.0.0.255.
constexpr std::uint32_t ControllerAddress = 0x7f000002; // 127.0.0.2
constexpr std::uint32_t InterfaceAddress = 0x7f000005;  // 127.0.0.5
constexpr std::uint32_t BroadcastAddress = 0x7f0000ff;  // 127.0.0.255
const char *const Loopback = "Ethernet (lo)";
const char *const OtherLoopback = "Ethernet (lo9)";

bool listLoopback(std::vector<NetworkInterfaceAddress> &addresses)
{
    addresses.push_back(loopbackArtNetAddress());
    addresses.push_back(loopbackArtNetAddress("lo9", "127.0.0.9"));
    return true;
}

// The subnet is packed into the high four bits of subUni and the universe into the low four: 0x13
// is subnet 1, universe 3. The buffer has the largest packet size, and the size writeArtDmx
// returns cuts the result to what was written. QByteArray copies the bytes, so the local buffer
// may go.
QByteArray artDmx(int subUni, const std::vector<std::uint8_t> &data)
{
    std::vector<std::uint8_t> packet(ArtNet::DmxPacketSize);
    const int size = writeArtDmx(packet.data(), 1, subUni, data.data(), int(data.size()));
    return QByteArray(reinterpret_cast<const char *>(packet.data()), size);
}

QByteArray artPoll()
{
    const auto poll = buildArtPoll();
    return QByteArray(reinterpret_cast<const char *>(poll.data()), int(poll.size()));
}

// One report to a sniffer. Channels count from 1, so byte n of a universe is channel n + 1. The
// value is widened to int to compare with plain literals.
struct Heard
{
    int channel = 0;
    int value = 0;
};

// Keeps reports in the order they arrive, across triggers. A test clears the list between phases,
// so that a later size check counts only the new reports.
class RecordingSniffer : public DmxSniffer<DmxDevice>
{
public:
    void onDmxChannel(DmxDevice &, int channel, std::uint8_t value) override { heard.push_back({channel, value}); }
    std::vector<Heard> heard;
};

// A missing channel gives -1, which no DMX value equals, so the comparison fails with a readable
// number instead of dereferencing null.
int intValue(const Channel *channel)
{
    return channel ? channel->value().intValue : -1;
}

} // namespace

// Qt Test runs the private slots: initTestCase() once, then init(), the test and cleanup() for
// each test or data row. A slot ending in _data supplies the rows of the test named before the
// suffix. Every test owns its devices as locals, while the two peers are shared through the
// members.
class TestArtNetDevice : public QObject
{
    Q_OBJECT

    std::unique_ptr<ArtNetPeer> m_controller;
    // drain() adds what has arrived to its received list, which grows over the whole test. Tests
    // that need a fresh view clear the list.
    std::unique_ptr<ArtNetPeer> m_broadcast;

    ArtNetInterface *loopback() { return ArtNetInterfaceRegistry::instance()->interfaceByName(Loopback); }

    // Triggers the device every 5 ms, as the control tick does, until done
    // answers true; gives up after 30 s, which only a failure reaches (a
    // loaded machine can take seconds to deliver a datagram and run the
    // device's threads).
    bool tickUntil(ControlDevice &device, const std::function<bool()> &done)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            // Trigger and drain come before the check, so done sees what this tick brought. The
            // device is triggered at least once, even if the condition already holds. A datagram
            // can still land between the trigger and the check, which is why some tests trigger
            // once more afterwards.
            device.trigger();
            m_broadcast->drain();
            if (done())
                return true;
            QThread::msleep(5);
        }
        return false;
    }

    // A failing QVERIFY here returns from send() only: the failure is recorded, but the calling
    // test goes on to its next statement.
    void send(const QByteArray &datagram) { QVERIFY(m_controller->sendTo(InterfaceAddress, ArtNet::Port, datagram)); }

private Q_SLOTS:
    void initTestCase()
    {
        // The enumeration is replaced before anything asks the registry for an interface, since
        // every later lookup relies on the two loopback entries.
        ArtNetInterfaceRegistry::setEnumeration(&listLoopback);
        QVERIFY(loopback());
        QCOMPARE(loopback()->broadcastAddress(), BroadcastAddress);
    }

    void init()
    {
        // New peers for each test or data row, so received starts empty and no datagram list
        // carries over.
        m_controller = std::make_unique<ArtNetPeer>(ControllerAddress, ArtNet::Port);
        m_broadcast = std::make_unique<ArtNetPeer>(BroadcastAddress, ArtNet::Port);
        QVERIFY(m_controller->isBound());
        QVERIFY(m_broadcast->isBound());
    }

    void cleanup()
    {
        m_controller.reset();
        m_broadcast.reset();
        // The test's devices are locals and are destroyed by now, even when the test stopped
        // early. A count other than 0 means that a device went away without giving up its use of
        // the interface.
        QCOMPARE(loopback()->userCount(), 0);
    }

    // Nothing before the first ArtDmx of its universe; then all 512 channels
    // once; then only the changed ones.
    void inputReportsEverythingFirstThenChanges()
    {
        // Subnet 1 and universe 2, so the device's input is packed as 0x12.
        std::unique_ptr<ArtNetInDevice> device(createArtNetInDevice("Korvalite", 0, "ArtNet In", Loopback, 1, 2));
        QVERIFY(device && device->isOpened());
        QVERIFY(device->start());
        QCOMPARE(loopback()->userCount(), 1);
        RecordingSniffer sniffer;
        device->addSniffer(&sniffer);
        // A 16-bit channel at 10 covers channels 10 and 11, which are data[9] and data[10], high
        // byte first.
        DmxChannel *wide = device->channel16(10, true);
        DmxChannel *last = device->channel(512, true);

        std::vector<std::uint8_t> data(512, 0);
        data[9] = 0x12;
        data[10] = 0x34;
        data[511] = 9;
        // Another universe is not this device's.
        send(artDmx(0x13, std::vector<std::uint8_t>(512, 77)));
        // Waiting until the interface holds input for 1/3 proves that the datagram arrived.
        // Without it the empty check below would also pass when nothing was delivered. The extra
        // trigger lets the device look once more after the arrival.
        QVERIFY(tickUntil(*device, [&] { return loopback()->hasNewInput(1, 3); }));
        device->trigger();
        QVERIFY(sniffer.heard.empty());

        send(artDmx(0x12, data));
        // The wait ends at the first report, so the size check also requires one trigger to report
        // the whole universe.
        QVERIFY(tickUntil(*device, [&] { return !sniffer.heard.empty(); }));
        QCOMPARE(sniffer.heard.size(), std::size_t(512));
        for (int n = 1; n <= 512; ++n)
            QCOMPARE(sniffer.heard[std::size_t(n - 1)].channel, n);
        // 0x12 * 256 + 0x34 = 4660.
        QCOMPARE(intValue(wide), 4660);
        QCOMPARE(intValue(last), 9);
        QCOMPARE(int(device->universeData()[10]), 0x34);

        // The same universe again reports nothing.
        sniffer.heard.clear();
        // Unchanged data leaves no trace in the sniffer, so the interface's timestamp shows that
        // the second datagram came in. It has to be read before sending, or the new stamp could be
        // taken for the old one.
        const std::int64_t firstStamp = loopback()->inputTimestamp(1, 2);
        send(artDmx(0x12, data));
        QVERIFY(tickUntil(*device, [&] { return loopback()->inputTimestamp(1, 2) > firstStamp; }));
        device->trigger();
        QVERIFY(sniffer.heard.empty());

        // data[10] is channel 11, the low byte of the 16-bit channel, and data[99] is channel 100.
        // Two reports follow in ascending order, and the 16-bit value goes from 0x1234 to 0x1256
        // with its high byte kept.
        data[10] = 0x56;
        data[99] = 1;
        send(artDmx(0x12, data));
        QVERIFY(tickUntil(*device, [&] { return !sniffer.heard.empty(); }));
        QCOMPARE(sniffer.heard.size(), std::size_t(2));
        QCOMPARE(sniffer.heard[0].channel, 11);
        QCOMPARE(sniffer.heard[0].value, 0x56);
        QCOMPARE(sniffer.heard[1].channel, 100);
        QCOMPARE(intValue(wide), 0x1256);
    }

    // A new universe rebuilds the poll reply and reports all 512 channels of
    // the new universe once input for it arrives.
    void changingTheUniverseStartsAfresh()
    {
        std::unique_ptr<ArtNetInDevice> device(createArtNetInDevice("Korvalite", 0, "ArtNet In", Loopback, 0, 1));
        QVERIFY(device->start());
        RecordingSniffer sniffer;
        device->addSniffer(&sniffer);
        // This reply byte carries subnet and universe packed as in ArtDmx: 0/1 gives 1, 0/4 gives
        // 4, and 2/4 gives 0x24.
        QCOMPARE(int(device->artNetPollReply()[ArtNet::ReplySwOut]), 1);
        send(artDmx(0x01, std::vector<std::uint8_t>(512, 5)));
        QVERIFY(tickUntil(*device, [&] { return sniffer.heard.size() == 512; }));

        device->setUniverse(4);
        QCOMPARE(int(device->artNetPollReply()[ArtNet::ReplySwOut]), 4);
        // Cleared after the switch, so that the 512 reports for universe 1 cannot satisfy the wait
        // below.
        sniffer.heard.clear();
        // The same bytes on the new universe still count as new.
        send(artDmx(0x04, std::vector<std::uint8_t>(512, 5)));
        QVERIFY(tickUntil(*device, [&] { return !sniffer.heard.empty(); }));
        QCOMPARE(sniffer.heard.size(), std::size_t(512));
        QCOMPARE(sniffer.heard[0].value, 5);

        device->setSubnet(2);
        QCOMPARE(int(device->artNetPollReply()[ArtNet::ReplySwOut]), 0x24);
        // Byte 19 of the reply holds the subnet on its own.
        QCOMPARE(int(device->artNetPollReply()[19]), 2);
    }

    // A virtual input standing for the Art-Net input takes its input: its
    // own channels and sniffers hear it.
    void virtualInputAliasedToArtNet()
    {
        std::unique_ptr<ArtNetInDevice> device(createArtNetInDevice("Korvalite", 0, "ArtNet In", Loopback, 0, 0));
        VirtualDmxInputDevice alias("Dmx Input");
        QVERIFY(alias.open());
        // Only the real device is started and triggered in this test. The sniffer and the channel
        // are registered on the alias, so whatever they receive must have been passed on by the
        // device.
        alias.setAliasedDevice(device.get());
        QVERIFY(device->start());
        RecordingSniffer router;
        alias.addSniffer(&router);
        DmxChannel *fader = alias.channel(7, true);
        std::vector<std::uint8_t> data(512, 0);
        data[6] = 200;
        send(artDmx(0x00, data));
        QVERIFY(tickUntil(*device, [&] { return !router.heard.empty(); }));
        QCOMPARE(router.heard.size(), std::size_t(512));
        QCOMPARE(router.heard[6].channel, 7);
        QCOMPARE(router.heard[6].value, 200);
        QCOMPARE(intValue(fader), 200);
        QCOMPARE(int(alias.universeData()[6]), 200);
        // Destroying the real device must clear the alias's pointer to it, or the alias would be
        // left with a dangling one.
        device.reset();
        QVERIFY(!alias.aliasedDevice());
    }

    // A started input device answers a controller's ArtPoll with its
    // 239-byte reply, which a dissector reads as well-formed; a stopped one
    // does not answer.
    void answersPolls()
    {
        std::unique_ptr<ArtNetInDevice> device(createArtNetInDevice("Korvalite", 0, "ArtNet In", Loopback, 3, 7));
        QVERIFY(device->start());
        send(artPoll());
        QVERIFY(tickUntil(*device, [&] { return !withOpCode(m_broadcast->received, ArtNet::OpPollReply).empty(); }));
        // A further 50 ms, trigger and drain give a surplus reply time to show up, so the count of
        // 1 means one reply to one poll.
        QThread::msleep(50);
        device->trigger();
        m_broadcast->drain();
        const std::vector<PeerDatagram> replies = withOpCode(m_broadcast->received, ArtNet::OpPollReply);
        QCOMPARE(replies.size(), std::size_t(1));
        const QByteArray reply = replies[0].bytes;
        QCOMPARE(reply.size(), 239);
        // Bytes 10 to 13 carry the interface's IP address in network order.
        QCOMPARE(reply.mid(10, 4), QByteArray("\x7f\x00\x00\x05", 4));
        QCOMPARE(int(std::uint8_t(reply[ArtNet::ReplySwOut])), 0x37);
        // The explicit length 10 takes in the terminating zero after the nine letters, so the
        // check also proves that the name ends there.
        QCOMPARE(reply.mid(ArtNet::ReplyShortName, 10), QByteArray("Korvalite\0", 10));
        QVERIFY(reply.mid(ArtNet::ReplyLongName).startsWith("Korvalite/ArtNet In on Ethernet (lo)"));

        const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
        if (tshark.isEmpty())
            QFAIL("tshark is missing (Debian package tshark, scripts/packages.txt)");
        QTemporaryDir dir;
        const QString capture = dir.filePath(QStringLiteral("replies.pcap"));
        // The capture holds what the peer has received so far, so tshark reads the same datagrams
        // as the checks above.
        QVERIFY(m_broadcast->writeCapture(capture));
        QProcess fields;
        // Prints the short name of each packet dissected as a poll reply. With one reply there is
        // one line, and trimming removes its line end.
        fields.start(tshark, {QStringLiteral("-r"), capture, QStringLiteral("-Y"), QStringLiteral("artnet.poll_reply"),
                                 QStringLiteral("-T"), QStringLiteral("fields"), QStringLiteral("-e"),
                                 QStringLiteral("artnet.poll_reply.short_name")});
        QVERIFY(fields.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(fields.readAllStandardOutput()).trimmed(), QStringLiteral("Korvalite"));
        QProcess problems;
        // The filter lets through only packets that are malformed or carry a warning or worse, so
        // empty output is the good result. The exit code is checked too, because a tshark run that
        // failed could also print nothing.
        problems.start(tshark, {QStringLiteral("-r"), capture, QStringLiteral("-Y"),
                                   QStringLiteral("_ws.malformed || _ws.expert.severity >= warning")});
        QVERIFY(problems.waitForFinished(60000));
        QCOMPARE(problems.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(problems.readAllStandardOutput()), QString());

        // Stopped: the interface is released and nobody answers.
        device->stop();
        QCOMPARE(loopback()->userCount(), 0);
        // Drops the reply from the first half, which would otherwise be found by the last check.
        m_broadcast->received.clear();
        // A started output device keeps the interface in use after the input device has left it.
        // The poll is thus still read, and silence means that no device answered rather than that
        // nobody listened.
        std::unique_ptr<ArtNetOutDevice> keepsSocketsOpen(
            createArtNetOutDevice("Korvalite", "ArtNetOut-1", Loopback, 0, 0));
        QVERIFY(keepsSocketsOpen->start());
        // Datagrams are read in order: once the ArtDmx behind it is in, the
        // poll has been handled.
        send(artPoll());
        send(artDmx(0x09, std::vector<std::uint8_t>(512, 1)));
        QVERIFY(tickUntil(*keepsSocketsOpen, [&] { return loopback()->hasNewInput(0, 9); }));
        // Leaves time for a late reply to arrive before its absence is checked.
        QThread::msleep(50);
        m_broadcast->drain();
        QVERIFY(withOpCode(m_broadcast->received, ArtNet::OpPollReply).empty());
    }

    // What a mapping sends to an output channel lands in the universe: 16-bit
    // high byte first, 8-bit modulo 256; the interface then sends it.
    void outputChannelsFillTheUniverse_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("bytes"); // from the channel's byte on
        QTest::newRow("16 bits 0x1234") << "100[16]" << 0x1234 << QByteArray("\x12\x34", 2);
        // 300 modulo 256 is 44, or 0x2c. The zero after it shows that an 8-bit value leaves
        // channel 101 alone. The explicit length is needed because the bytes contain a zero.
        QTest::newRow("8 bits 300") << "100" << 300 << QByteArray("\x2c\x00", 2);
        QTest::newRow("8 bits 255") << "100" << 255 << QByteArray("\xff\x00", 2);
        QTest::newRow("16 bits 65535") << "100[16]" << 65535 << QByteArray("\xff\xff", 2);
    }

    void outputChannelsFillTheUniverse()
    {
        QFETCH(QString, path);
        QFETCH(int, value);
        QFETCH(QByteArray, bytes);
        std::unique_ptr<ArtNetOutDevice> device(createArtNetOutDevice("Korvalite", "ArtNetOut-1", Loopback, 0, 3));
        QVERIFY(device && device->isOutput());
        QCOMPARE(device->url(), std::string("/dmxout/ArtNetOut-1"));
        QVERIFY(device->start());
        Channel *channel = device->getChannel(path.toStdString(), true);
        QVERIFY(channel);
        channel->setInt(value);
        // The value reaches the universe when the trigger announces it and
        // leaves with the next output step.
        QVERIFY(tickUntil(*device, [&] {
            // An ArtDmx packet for a full universe has 18 header bytes and 512 data bytes, 530 in
            // all. Byte 14 is the packed subnet and universe, here 3, and channel 100 sits at 18 +
            // 99 = 117. All packets received so far are searched, since earlier ones may have left
            // before the value was set.
            for (const PeerDatagram &d : withOpCode(m_broadcast->received, ArtNet::OpDmx))
                if (d.bytes.size() == 530 && d.bytes[14] == 3 && d.bytes.mid(18 + 99, 2) == bytes)
                    return true;
            return false;
        }));
        // The device's own universe and the interface's output universe must both hold the bytes
        // at offset 99, channel 100.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(device->universeData()) + 99, 2), bytes);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(loopback()->outputUniverseData(0, 3)) + 99, 2), bytes);
    }

    void unknownInterface()
    {
        std::unique_ptr<ArtNetOutDevice> device(createArtNetOutDevice("Korvalite", "ArtNetOut-1", Loopback, 0, 2));
        QVERIFY(device->artNetInterface());
        // An unlisted name leaves the device without an interface: the address reads
        // "-undefined-", start() returns false, and trigger() must cope with the null interface
        // without activating the universe.
        device->setNetworkInterface("Ethernet (nowhere)");
        QCOMPARE(device->networkInterfaceAddress(), std::string("-undefined-"));
        QVERIFY(!device->artNetInterface());
        QVERIFY(!device->start());
        device->trigger();
        QVERIFY(!loopback()->isUniverseActive(0, 2));

        device->setNetworkInterface(Loopback);
        QCOMPARE(device->networkInterfaceAddress(), std::string("127.0.0.5"));
        // No interface has this address: nothing is bound and starting fails.
        std::dynamic_pointer_cast<AttributeT<std::string, NA_STRING>>(device->findAttribute(AttributeKeys::IP_ADRESS))
            ->setValue("10.9.9.9");
        // applyAttributes() reports the failed start by throwing. If it returns normally, QFAIL
        // ends the test; an exception of another type is not caught here.
        try {
            device->applyAttributes();
            QFAIL("started without an interface");
        } catch (const std::runtime_error &error) {
            QCOMPARE(std::string(error.what()), std::string("could not start artnet output device"));
        }
        QVERIFY(!device->boundInterface());
        QVERIFY(!device->isStarted());
    }

    // A stopped device binds a new interface without taking it; starting it
    // takes the new one; a started one moves its use across.
    void changingTheInterface()
    {
        std::unique_ptr<ArtNetInDevice> device(createArtNetInDevice("Korvalite", 0, "ArtNet In", Loopback, 0, 0));
        ArtNetInterface *other = ArtNetInterfaceRegistry::instance()->interfaceByName(OtherLoopback);
        QVERIFY(other);
        QCOMPARE(device->artNetInterface(), loopback());
        // Selecting by address has to update the name as well. The device is not started yet, so
        // it is bound to the other interface while that interface's user count stays 0.
        device->setNetworkInterfaceAddress("127.0.0.9");
        QCOMPARE(device->networkInterfaceName(), std::string(OtherLoopback));
        QCOMPARE(device->boundInterface(), other);
        QCOMPARE(other->userCount(), 0);
        // The poll reply is rebuilt even while the device is stopped, because its long name
        // includes the interface name.
        QVERIFY(device->artNetPollReply().size() == 239);
        QVERIFY(std::string(reinterpret_cast<const char *>(device->artNetPollReply().data()) + ArtNet::ReplyLongName)
                    .find(OtherLoopback)
            != std::string::npos);
        QVERIFY(device->start());
        QCOMPARE(other->userCount(), 1);
        QCOMPARE(loopback()->userCount(), 0);
        device->setNetworkInterface(Loopback);
        QCOMPARE(other->userCount(), 0);
        QCOMPARE(loopback()->userCount(), 1);
        QVERIFY(device->isStarted());
        // The device is destroyed while still started, without stop(), and must give up its use of
        // the interface by itself.
        device.reset();
        QCOMPARE(loopback()->userCount(), 0);
    }

    // The attribute editor stores the new subnet or universe before it tells
    // the device: the universe that was sent is the one retired.
    void attributeEditRetiresTheUniverseInUse_data()
    {
        // "entered" is the value typed for "key", while "subnet" and "universe" are what the
        // device must use afterwards. The test starts at 1/3, so refused rows expect 1/3 again.
        // The accepted range is 0 to 15, and 16 and -1 lie just outside it.
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("entered");
        QTest::addColumn<int>("subnet");
        QTest::addColumn<int>("universe");
        QTest::addColumn<bool>("refused");
        QTest::newRow("universe 4") << AttributeKeys::UNIVERSE << 4 << 1 << 4 << false;
        QTest::newRow("subnet 2") << AttributeKeys::SUBNET << 2 << 2 << 3 << false;
        QTest::newRow("universe 16") << AttributeKeys::UNIVERSE << 16 << 1 << 3 << true;
        QTest::newRow("universe -1") << AttributeKeys::UNIVERSE << -1 << 1 << 3 << true;
        QTest::newRow("subnet 16") << AttributeKeys::SUBNET << 16 << 1 << 3 << true;
    }

    void attributeEditRetiresTheUniverseInUse()
    {
        QFETCH(QString, key);
        QFETCH(int, entered);
        QFETCH(int, subnet);
        QFETCH(int, universe);
        QFETCH(bool, refused);
        std::unique_ptr<ArtNetOutDevice> device(createArtNetOutDevice("Korvalite", "ArtNetOut-1", Loopback, 1, 3));
        QVERIFY(device->start());
        // The output universe becomes active through the trigger, so one is needed before the edit
        // and another after it.
        device->trigger();
        QVERIFY(loopback()->isUniverseActive(1, 3));

        // Capturing begins after the start, so only messages caused by the edit are counted.
        LogCapture log;
        auto attribute = std::dynamic_pointer_cast<AttributeT<int, NA_INT>>(device->findAttribute(key.toStdString()));
        QVERIFY(attribute);
        // The order matters: the attribute already holds the new number when the device is told.
        // To retire 1/3 the device cannot read the old number back from the attribute and must
        // know what it was using.
        attribute->setValue(entered);
        device->onAttributesChanged({key.toStdString()});
        device->trigger();
        QCOMPARE(device->subnet(), subnet);
        QCOMPARE(device->universeNumber(), universe);
        // A refused entry is also put back in the attribute, so the stored value and the one in
        // use agree again: 16 returns to 3 for the universe.
        QCOMPARE(attribute->value(), key == AttributeKeys::SUBNET ? subnet : universe);
        QVERIFY(loopback()->isUniverseActive(subnet, universe));
        // After an accepted edit 1/3 must be inactive, and after a refused one it must still be
        // active. The expected state therefore equals "refused".
        QCOMPARE(loopback()->isUniverseActive(1, 3), refused);
        QCOMPARE(log.texts().size(), refused ? 1 : 0);
        if (refused)
            QVERIFY(log.texts().first().startsWith(
                QStringLiteral("LOG: Error: artnet %1 must be between 0 and 15").arg(key.toLower())));
    }

    void devicesAreListedAsCreated()
    {
        std::unique_ptr<ArtNetInDevice> in(createArtNetInDevice("Korvalite", 0, "ArtNetIn-1", Loopback, 0, 0));
        std::unique_ptr<ArtNetOutDevice> out(createArtNetOutDevice("RIRIvevir", "ArtNetOut-1", Loopback, 0, 0));
        auto *registry = ControlDeviceRegistry::instance();
        // Neither device has been started: creating it is enough to be listed under its kind and
        // name. The cast gives both sides of the comparison the same pointer type.
        QCOMPARE(registry->findDevice(ControlDeviceDmxIn, "ArtNetIn-1"), static_cast<ControlDevice *>(in.get()));
        QCOMPARE(registry->findDevice(ControlDeviceDmxOut, "ArtNetOut-1"), static_cast<ControlDevice *>(out.get()));
        auto type = std::dynamic_pointer_cast<EnumAttribute>(out->findAttribute(AttributeKeys::DMX_DEVICE_TYPE));
        QCOMPARE(type->entry(), std::string("ArtNet"));
        QCOMPARE(out->attributeAt(AttributeKeys::APPLICATION_NAME)->label, std::string("App Name"));
        QCOMPARE(out->attributeAt(AttributeKeys::SUBNET)->label, std::string("SUBNET"));
        // Destruction must take the device off the registry, or a lookup would return a pointer to
        // a deleted object.
        in.reset();
        QVERIFY(!registry->findDevice(ControlDeviceDmxIn, "ArtNetIn-1"));
    }
};

KORVALITE_TEST_MAIN(TestArtNetDevice)
#include "tst_artnetdevice.moc"
