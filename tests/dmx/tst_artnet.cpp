// An Art-Net interface on the wire, on loopback only: the interface sits on
// 127.0.0.5/24, so its directed broadcast address is 127.0.0.255, which the
// kernel treats as one more local address (lo holds all of 127.0.0.0/8), not
// as a broadcast; nodes are peers bound to 127.0.0.2 and to 127.0.0.255.
#include "control/devices/controldevicekind.h"
#include "control/devices/datagramsocket.h"
#include "core/network.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetpackets.h"
#include "dmx/artnetpopulation.h"
#include "tests/dmx/artnetpeer.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testdevice.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr std::uint32_t InterfaceAddress = 0x7f000005; // 127.0.0.5
constexpr std::uint32_t BroadcastAddress = 0x7f0000ff; // 127.0.0.255
constexpr std::uint32_t NodeAddress = 0x7f000002;      // 127.0.0.2
constexpr std::uint32_t OtherLocal = 0x7f000009;       // reaches the any-address socket

std::vector<std::uint8_t> universeBytes(std::uint8_t fill)
{
    return std::vector<std::uint8_t>(ArtNet::Channels, fill);
}

std::uint8_t byteAt(const PeerDatagram &datagram, int index)
{
    return std::uint8_t(datagram.bytes.at(index));
}

QByteArray artDmx(int subUni, int net, int length, int carried, std::uint8_t fill)
{
    std::vector<std::uint8_t> bytes(std::size_t(ArtNet::DmxHeaderSize + carried), fill);
    writeArtNetHeader(bytes.data(), ArtNet::OpDmx);
    bytes[10] = 0;
    bytes[11] = 14;
    bytes[12] = 0;
    bytes[13] = 0;
    bytes[14] = std::uint8_t(subUni);
    bytes[15] = std::uint8_t(net);
    bytes[16] = std::uint8_t(length >> 8);
    bytes[17] = std::uint8_t(length);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

// A node's reply: ports listed as (GoodOutput, SwOut).
QByteArray pollReply(const char *shortName, const char *longName, std::vector<std::pair<int, int>> ports)
{
    std::vector<std::uint8_t> bytes(ArtNet::PollReplySize, 0);
    writeArtNetHeader(bytes.data(), ArtNet::OpPollReply);
    std::memcpy(&bytes[ArtNet::ReplyShortName], shortName, std::min<std::size_t>(std::strlen(shortName), 17));
    std::memcpy(&bytes[ArtNet::ReplyLongName], longName, std::min<std::size_t>(std::strlen(longName), 63));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        bytes[std::size_t(ArtNet::ReplyGoodOutput) + i] = std::uint8_t(ports[i].first);
        bytes[std::size_t(ArtNet::ReplySwOut) + i] = std::uint8_t(ports[i].second);
    }
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

// An Art-Net input device as the DMX devices will be: of kind dmxin, answering polls.
class PollAnsweringDevice : public TestDevice, public ArtNetPollResponder
{
public:
    PollAnsweringDevice() : TestDevice("ArtNet In", ControlDeviceDmxIn) {}
    std::vector<std::uint8_t> artNetPollReply() const override
    {
        return buildArtPollReply("Korvalite", "ArtNet In", "Ethernet (lo)", 0, 3, 7);
    }
};

// A keep-alive longer than any test: a universe whose data stays the same
// goes out once, so no more packets can follow than the test expects.
constexpr double NoKeepAliveMs = 3600000.0;

// The steady clock in microseconds, as the sender stamps what it takes.
std::int64_t steadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The gaps between packets that carried unchanged data: each pass takes the
// universe again only once its keep-alive (500 ms) ran out. The sender stamps
// a pass before it sends, so an arrival may trail its stamp by the time the
// sender was kept from running; a gap may also grow by the time it waited
// for its turn. Neither comes near a resend at the period (23 ms) or a
// keep-alive that waits for something else.
QString keepAliveGapFault(const std::vector<PeerDatagram> &sent)
{
    for (std::size_t i = 1; i < sent.size(); ++i) {
        const std::int64_t gap = sent[i].arrivalUs - sent[i - 1].arrivalUs;
        if (gap <= 450000 || gap >= 1000000)
            return QStringLiteral("gap %1 us after packet %2").arg(gap).arg(i - 1);
    }
    return QString();
}

std::vector<PeerDatagram> ofUniverse(const std::vector<PeerDatagram> &all, int subUni)
{
    std::vector<PeerDatagram> result;
    for (const PeerDatagram &datagram : all)
        if (byteAt(datagram, 14) == subUni)
            result.push_back(datagram);
    return result;
}

DatagramAddress from(std::uint32_t address)
{
    DatagramAddress result;
    result.address = address;
    result.port = ArtNet::Port;
    return result;
}

} // namespace


class TestArtNet : public QObject
{
    Q_OBJECT

    std::unique_ptr<ArtNetInterface> m_interface;
    std::unique_ptr<ArtNetPeer> m_broadcastPeer;
    std::unique_ptr<ArtNetPeer> m_node;

    ArtNetInterface &net() { return *m_interface; }

    // The main-thread step every 5 ms, as the control tick runs it, for ms
    // milliseconds; each runs before every step.
    void run(int ms, const std::function<void()> &each = {})
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            if (each)
                each();
            net().update();
            QThread::msleep(5);
        }
        settle();
    }

    // The same step until done() holds, for at most a generous bound (the
    // sender may get few turns on a busy machine); what arrived is collected
    // at each step.
    bool runUntil(const std::function<bool()> &done, const std::function<void()> &each = {})
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            m_broadcastPeer->drain();
            m_node->drain();
            if (done())
                return true;
            if (timer.elapsed() > 60000)
                return false;
            if (each)
                each();
            net().update();
            QThread::msleep(5);
        }
    }

    // Lets a pass under way finish and collects what arrived.
    void settle()
    {
        QThread::msleep(60);
        net().processIncoming();
        m_broadcastPeer->drain();
        m_node->drain();
    }

    std::vector<PeerDatagram> broadcastDmx() const { return withOpCode(m_broadcastPeer->received, ArtNet::OpDmx); }
    std::vector<PeerDatagram> nodeDmx() const { return withOpCode(m_node->received, ArtNet::OpDmx); }

private Q_SLOTS:
    void init()
    {
        m_interface = std::make_unique<ArtNetInterface>("Ethernet (lo) - 127.0.0.5", "Ethernet (lo)", "127.0.0.5",
            "255.255.255.0");
        QCOMPARE(net().broadcastAddress(), BroadcastAddress);
        m_broadcastPeer = std::make_unique<ArtNetPeer>(BroadcastAddress, ArtNet::Port);
        m_node = std::make_unique<ArtNetPeer>(NodeAddress, ArtNet::Port);
        QVERIFY(m_broadcastPeer->isBound());
        QVERIFY(m_node->isBound());
        QVERIFY(net().acquire());
    }

    void cleanup()
    {
        m_interface.reset();
        m_broadcastPeer.reset();
        m_node.reset();
    }

    // ---- Sending

    void equalDataIsSentOnceThenAtTheKeepAliveRate()
    {
        // Every update sets the same data: only the keep-alive sends it again.
        const std::vector<std::uint8_t> data = universeBytes(7);
        QVERIFY(runUntil([&] { return broadcastDmx().size() >= 4; },
            [&] { net().setUniverseData(0, 0, data.data(), ArtNet::Channels); }));
        const std::vector<PeerDatagram> sent = broadcastDmx();
        const QString fault = keepAliveGapFault(sent);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The window's thread can be busy for a second (a project loading, a
    // long preset recall): the universes already sent keep their keep-alive
    // on the sender's own cadence, without waiting for its next update.
    void keepAlivesGoOnWhileNoUpdateComes()
    {
        const std::vector<std::uint8_t> data = universeBytes(5);
        QVERIFY(runUntil([&] { return !broadcastDmx().empty(); },
            [&] { net().setUniverseData(0, 3, data.data(), ArtNet::Channels); }));

        // Busy: no update from here on; only the peer is read. Without a
        // cadence of its own the sender sends nothing more.
        QElapsedTimer busy;
        busy.start();
        while (broadcastDmx().size() < 4 && busy.elapsed() < 60000) {
            QThread::msleep(5);
            m_broadcastPeer->drain();
        }
        const std::vector<PeerDatagram> sent = broadcastDmx();
        QVERIFY2(sent.size() >= 4, qPrintable(QString::number(sent.size())));
        const QString fault = keepAliveGapFault(sent);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        for (const PeerDatagram &packet : sent)
            QCOMPARE(byteAt(packet, 18), std::uint8_t(5));
        // Updates take over again with the newest data.
        const std::vector<std::uint8_t> changed = universeBytes(6);
        net().setUniverseData(0, 3, changed.data(), ArtNet::Channels);
        QVERIFY(runUntil([&] { return byteAt(broadcastDmx().back(), 18) == 6; }));
    }

    void changingDataIsSentAtMost44TimesASecond()
    {
        // Only changes send: every packet stands for a pass that took a change.
        net().setKeepAliveMs(NoKeepAliveMs);
        int tick = 0;
        const auto change = [&] {
            std::vector<std::uint8_t> data = universeBytes(0);
            ++tick;
            data[0] = std::uint8_t(tick);
            data[1] = std::uint8_t(tick >> 8);
            net().setUniverseData(1, 2, data.data(), ArtNet::Channels);
        };
        // The data changes at every update (each 5 ms or later), faster
        // than the sender may send it.
        QVERIFY(runUntil([&] { return broadcastDmx().size() >= 60; }, change));
        const std::vector<PeerDatagram> sent = broadcastDmx();
        const auto tickOf = [](const PeerDatagram &packet) { return byteAt(packet, 18) | byteAt(packet, 19) << 8; };
        for (std::size_t i = 0; i < sent.size(); ++i) {
            QCOMPARE(byteAt(sent[i], 14), std::uint8_t(0x12));
            if (i == 0)
                continue;
            const std::int64_t gap = sent[i].arrivalUs - sent[i - 1].arrivalUs;
            QVERIFY2(gap >= 22000, qPrintable(QStringLiteral("gap %1 us after packet %2").arg(gap).arg(i - 1)));
            // Each pass took a newer change than the one before.
            QVERIFY2(tickOf(sent[i]) > tickOf(sent[i - 1]), qPrintable(QString::number(i)));
            // 44 a second: 45 gaps of the period (1000 / 44 ms) span more
            // than a second.
            if (i >= 45)
                QVERIFY2(sent[i].arrivalUs - sent[i - 45].arrivalUs >= 1000000, qPrintable(QString::number(i)));
        }
        // The pass after the last change carries it.
        change();
        const int last = tick;
        QVERIFY(runUntil([&] { return tickOf(broadcastDmx().back()) == last; }));
    }

    void sequenceRunsOverEveryPacketAndWraps()
    {
        const std::vector<std::uint8_t> data = universeBytes(1);
        net().setUniverseData(3, 7, data.data(), ArtNet::Channels);
        // One pass per update, each taking the universe (keep-alive 0).
        net().setKeepAliveMs(0);
        net().setSendPeriodMs(1);
        QElapsedTimer timer;
        timer.start();
        while (broadcastDmx().size() < 257 && timer.elapsed() < 60000) {
            net().update();
            QThread::msleep(2);
            m_broadcastPeer->drain();
        }
        const std::vector<PeerDatagram> sent = broadcastDmx();
        QVERIFY(sent.size() >= 257);
        for (int i = 0; i < 257; ++i)
            QCOMPARE(int(byteAt(sent[std::size_t(i)], 12)), i % 256);
        const PeerDatagram &first = sent.front();
        QCOMPARE(first.bytes.size(), 530);
        QCOMPARE(byteAt(first, 14), std::uint8_t(0x37));
        QCOMPARE(byteAt(first, 16), std::uint8_t(0x02));
        QCOMPARE(byteAt(first, 17), std::uint8_t(0x00));
        QCOMPARE(first.source, InterfaceAddress);
        QCOMPARE(first.sourcePort, ArtNet::Port);
    }

    // A pass hands its datagrams to the system in batches: every universe of
    // every pass still leaves once, in universe order, with its own data and
    // a sequence number one above its last, across and within batches.
    void everyUniverseOfEveryPassLeavesInOrderWithConsecutiveSequences_data()
    {
        QTest::addColumn<bool>("unicast");
        QTest::newRow("broadcast, all 256 universes") << false;
        QTest::newRow("unicast, a row per universe") << true;
    }

    void everyUniverseOfEveryPassLeavesInOrderWithConsecutiveSequences()
    {
        QFETCH(bool, unicast);
        constexpr int Passes = 4;
        const int universes = ArtNetInterface::Universes;
        net().setUnicast(unicast);
        net().setJumboFramesEnabled(false);
        if (unicast) {
            for (int index = 0; index < universes; ++index) {
                net().population().addItem(new ArtNetPopulationItem("Node", "Node " + std::to_string(index),
                    "127.0.0.2", index / 16, index % 16, true));
            }
        }
        // Only the updates below send: each of their passes takes the 256
        // changed universes once.
        net().setKeepAliveMs(NoKeepAliveMs);
        net().setSendPeriodMs(1);
        ArtNetPeer &peer = unicast ? *m_node : *m_broadcastPeer;
        const auto dmx = [&peer] { return withOpCode(peer.received, ArtNet::OpDmx); };
        for (int pass = 0; pass < Passes; ++pass) {
            for (int index = 0; index < universes; ++index) {
                std::vector<std::uint8_t> data = universeBytes(std::uint8_t(pass + 1));
                data[0] = std::uint8_t(index);
                data[1] = std::uint8_t(index >> 8);
                net().setUniverseData(index / 16, index % 16, data.data(), ArtNet::Channels);
            }
            net().update();
            QTRY_COMPARE_WITH_TIMEOUT((peer.drain(), int(dmx().size())), universes * (pass + 1), 60000);
        }
        const std::vector<PeerDatagram> sent = dmx();
        QCOMPARE(int(sent.size()), universes * Passes);
        for (int pass = 0; pass < Passes; ++pass) {
            for (int index = 0; index < universes; ++index) {
                const PeerDatagram &datagram = sent[std::size_t(pass * universes + index)];
                QCOMPARE(datagram.bytes.size(), 530);
                QCOMPARE(int(byteAt(datagram, 12)), pass);
                QCOMPARE(int(byteAt(datagram, 14)), index % 256);
                QCOMPARE(int(byteAt(datagram, 18)) | int(byteAt(datagram, 19)) << 8, index);
                QCOMPARE(int(byteAt(datagram, 20)), pass + 1);
                QCOMPARE(int(byteAt(datagram, 529)), pass + 1);
            }
        }
    }

    void usersShareTheSocketsAndTheLastOneStopsTheSender()
    {
        const std::vector<std::uint8_t> data = universeBytes(9);
        QVERIFY(net().acquire());
        QCOMPARE(net().userCount(), 2);
        net().setUniverseData(0, 4, data.data(), ArtNet::Channels);
        // Two users, one sender: the unchanged data leaves once, then at the
        // keep-alive only.
        QVERIFY(runUntil([&] { return !broadcastDmx().empty(); }));
        run(100);
        QString fault = keepAliveGapFault(broadcastDmx());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        net().release();
        QVERIFY(net().hasSockets());
        QVERIFY(net().hasSenderThread());

        net().release();
        QCOMPARE(net().userCount(), 0);
        QVERIFY(!net().hasSenderThread());
        QVERIFY(!net().hasSockets());
        // The sender was joined: all it sent has arrived. Updates without
        // users do nothing.
        settle();
        const std::size_t sentBefore = broadcastDmx().size();
        run(700);
        QVERIFY(!net().hasSenderThread());
        QCOMPARE(broadcastDmx().size(), sentBefore);

        // The universe is still active: back in use, it goes out again.
        QVERIFY(net().acquire());
        QVERIFY(runUntil([&] { return broadcastDmx().size() > sentBefore; }));
        QCOMPARE(byteAt(broadcastDmx().back(), 18), std::uint8_t(9));
    }

    void aStopWakesTheSenderWhateverThePeriod_data()
    {
        QTest::addColumn<double>("periodMs");
        QTest::newRow("a rate of 0") << 1000.0 / 0.0;
        QTest::newRow("a rate of 0.01") << 1000.0 / 0.01;
        QTest::newRow("an hour") << 3600000.0;
    }

    // The sender sleeps out its period before each pass: the last release
    // must not wait for the end of it.
    void aStopWakesTheSenderWhateverThePeriod()
    {
        QFETCH(double, periodMs);
        net().setSendPeriodMs(periodMs);
        net().update();
        QVERIFY(net().hasSenderThread());
        // Stopped from a helper, so that a sender that does not wake fails
        // the test instead of holding it for the period.
        std::atomic<bool> stopped{false};
        std::thread stopper([this, &stopped] {
            net().release();
            stopped.store(true);
        });
        const auto finish = qScopeGuard([&] {
            if (stopped.load())
                stopper.join();
            else
                stopper.detach();
        });
        QTRY_VERIFY_WITH_TIMEOUT(stopped.load(), 30000);
        QVERIFY(!net().hasSenderThread());
        QVERIFY(!net().hasSockets());
    }

    void aFloodIsReadABoundedNumberPerUpdate_data()
    {
        QTest::addColumn<bool>("polls");
        QTest::newRow("ArtDmx") << false;
        QTest::newRow("ArtPoll") << true;
    }

    // A peer sends faster than the updates read: each update takes at most
    // MaxDatagramsPerPass of the queued datagrams and leaves the rest in the
    // socket for the next one.
    void aFloodIsReadABoundedNumberPerUpdate()
    {
        QFETCH(bool, polls);
        constexpr int Sent = 200;
        const int bound = ArtNetInterface::MaxDatagramsPerPass;
        QVERIFY(Sent > bound && Sent < 2 * bound);
        PollAnsweringDevice device;
        QVERIFY(device.open());
        QVERIFY(device.start());
        const auto closeDevice = qScopeGuard([&device] { device.close(); });
        auto poll = buildArtPoll();
        poll[12] = 0x01; // answer the sender only
        const QByteArray pollBytes(reinterpret_cast<const char *>(poll.data()), int(poll.size()));
        // Each ArtDmx stores one universe of its own, so the stored universes
        // count the datagrams read; each poll is answered once at the node.
        for (int i = 0; i < Sent; ++i)
            QVERIFY(m_node->sendTo(InterfaceAddress, ArtNet::Port, polls ? pollBytes : artDmx(i, 0, 2, 2, 0x44)));
        const auto consumed = [&] {
            if (polls) {
                // Loopback delivers a reply as it is sent.
                m_node->drain();
                return int(withOpCode(m_node->received, ArtNet::OpPollReply).size());
            }
            int stored = 0;
            for (int subnet = 0; subnet < ArtNetInterface::Subnets; ++subnet)
                for (int universe = 0; universe < ArtNetInterface::UniversesPerSubnet; ++universe)
                    stored += net().hasNewInput(subnet, universe) ? 1 : 0;
            return stored;
        };
        QCOMPARE(consumed(), 0);
        net().update();
        QCOMPARE(consumed(), bound);
        // The rest waited in the socket, none lost.
        net().update();
        QCOMPARE(consumed(), Sent);
        net().update();
        QCOMPARE(consumed(), Sent);
    }

    void deactivatedUniversesAreNotSent()
    {
        const std::vector<std::uint8_t> data = universeBytes(1);
        net().setUniverseData(0, 0, data.data(), ArtNet::Channels);
        QVERIFY(runUntil([&] { return !broadcastDmx().empty(); }));
        net().deactivateUniverse(0, 0);
        QVERIFY(!net().isUniverseActive(0, 0));
        const std::int64_t deactivated = steadyUs();
        const std::int64_t lastTaken = net().outputSent(0, 0);

        // Universe 0.1 changes at every update, so that passes go on. Once a
        // pass began after the deactivation, any pass that took 0.0 before
        // it has sent.
        int tick = 0;
        const auto change = [&] {
            const std::vector<std::uint8_t> other = universeBytes(std::uint8_t(++tick));
            net().setUniverseData(0, 1, other.data(), ArtNet::Channels);
        };
        QVERIFY(runUntil([&] { return net().outputSent(0, 1) > deactivated; }, change));
        m_broadcastPeer->drain();
        const std::size_t sentBefore = ofUniverse(broadcastDmx(), 0x00).size();
        // Passes for longer than the keep-alive of 0.0.
        QElapsedTimer timer;
        timer.start();
        const std::size_t othersBefore = ofUniverse(broadcastDmx(), 0x01).size();
        QVERIFY(runUntil([&] {
            return timer.elapsed() > 1500 && ofUniverse(broadcastDmx(), 0x01).size() >= othersBefore + 10;
        }, change));
        settle();
        QCOMPARE(net().outputSent(0, 0), lastTaken);
        QCOMPARE(ofUniverse(broadcastDmx(), 0x00).size(), sentBefore);
    }

    void unicastWithoutARowSendsNothing()
    {
        net().setUnicast(true);
        const std::vector<std::uint8_t> data = universeBytes(3);
        net().setUniverseData(0, 1, data.data(), ArtNet::Channels);
        // A pass took the universe and had nowhere to send it.
        QVERIFY(runUntil([&] { return net().outputSent(0, 1) != ArtNetInterface::NoTime; }));
        settle();
        QVERIFY(broadcastDmx().empty());
        QVERIFY(nodeDmx().empty());
    }

    void unicastFollowsTheRows()
    {
        net().setUnicast(true);
        auto *plain = new ArtNetPopulationItem("Node", "Node A", "127.0.0.2", 0, 1, true);
        auto *remapped = new ArtNetPopulationItem("Node", "Node B", "127.0.0.2", 0, 1, true);
        remapped->setRemapped(true);
        remapped->setRemappedSubnet(2);
        remapped->setRemappedUniverse(5);
        auto *inactive = new ArtNetPopulationItem("Node", "Node C", "127.0.0.2", 0, 1, true);
        inactive->setActive(false);
        net().population().addItem(plain);
        net().population().addItem(remapped);
        net().population().addItem(inactive);
        std::vector<std::uint8_t> data = universeBytes(0);
        data[0] = 42;
        net().setUniverseData(0, 1, data.data(), 24);
        // One pass takes the unchanged universe.
        net().setKeepAliveMs(NoKeepAliveMs);
        QVERIFY(runUntil([&] { return nodeDmx().size() >= 2; }));
        settle();
        const std::vector<PeerDatagram> sent = nodeDmx();
        QCOMPARE(int(sent.size()), 2);
        QVERIFY(broadcastDmx().empty());
        QCOMPARE(byteAt(sent[0], 14), std::uint8_t(0x01));
        QCOMPARE(byteAt(sent[1], 14), std::uint8_t(0x25));
        // Each label has its own counter.
        QCOMPARE(byteAt(sent[0], 12), std::uint8_t(0));
        QCOMPARE(byteAt(sent[1], 12), std::uint8_t(0));
        QCOMPARE(net().sequence(2, 5), std::uint8_t(1));
        for (const PeerDatagram &packet : sent) {
            QCOMPARE(packet.bytes.size(), 18 + 24);
            QCOMPARE(byteAt(packet, 17), std::uint8_t(24));
            QCOMPARE(byteAt(packet, 18), std::uint8_t(42));
        }
    }

    // The routing table comes from the user and the settings: a remapping out
    // of range must neither crash nor leave the 16 × 16 table.
    void aRemappingOutOfRangeStaysInTheTable()
    {
        net().setUnicast(true);
        auto *row = new ArtNetPopulationItem("Node", "Node A", "127.0.0.2", 0, 0, true);
        row->setRemapped(true);
        row->setRemappedSubnet(17);
        row->setRemappedUniverse(-1);
        net().population().addItem(row);
        const std::vector<std::uint8_t> data = universeBytes(1);
        net().setUniverseData(0, 0, data.data(), ArtNet::Channels);
        // One pass takes the unchanged universe.
        net().setKeepAliveMs(NoKeepAliveMs);
        QVERIFY(runUntil([&] { return !nodeDmx().empty(); }));
        settle();
        QCOMPARE(int(nodeDmx().size()), 1);
        QCOMPARE(byteAt(nodeDmx().front(), 14), std::uint8_t(0x1f));
    }

    void seventeenJumboPacketsLeaveInTwoDatagrams()
    {
        ArtNetPeer jumboNode(NodeAddress, ArtNet::JumboPort);
        QVERIFY(jumboNode.isBound());
        net().setUnicast(true);
        const std::vector<std::uint8_t> data = universeBytes(5);
        for (int i = 0; i < 17; ++i) {
            const std::string name = "Node " + std::to_string(i);
            auto *row = new ArtNetPopulationItem("Node", name, "127.0.0.2", i / 16, i % 16, true);
            row->setSupportsJumboFrames(true);
            net().population().addItem(row);
            // Each packet carries 512 channels whatever the stored length.
            net().setUniverseData(i / 16, i % 16, data.data(), 100);
        }
        // One pass takes the unchanged universes.
        net().setKeepAliveMs(NoKeepAliveMs);
        QVERIFY(runUntil([&] {
            jumboNode.drain();
            return jumboNode.received.size() >= 2;
        }));
        settle();
        jumboNode.drain();
        QVERIFY(nodeDmx().empty());
        QCOMPARE(int(jumboNode.received.size()), 2);
        const QByteArray &first = jumboNode.received[0].bytes;
        const QByteArray &second = jumboNode.received[1].bytes;
        QCOMPARE(first.size(), 8493);
        QCOMPARE(second.size(), 543);
        QCOMPARE(first.left(4), QByteArray("ESJF"));
        QCOMPARE(int(std::uint8_t(first.at(10))), 16);
        QCOMPARE(int(std::uint8_t(second.at(10))), 1);
        QCOMPARE(first.mid(11, 2), QByteArray("\x02\x12", 2));
        // The packets in queue order, each with Length 512.
        QCOMPARE(int(std::uint8_t(first.at(13 + 14))), 0x00);
        QCOMPARE(int(std::uint8_t(first.at(13 + 530 + 14))), 0x01);
        QCOMPARE(int(std::uint8_t(second.at(13 + 14))), 0x10);
        QCOMPARE(second.mid(13 + 16, 2), QByteArray("\x02\x00", 2));

        // Without jumbo frames the same rows get plain ArtDmx, with 100 channels.
        net().setJumboFramesEnabled(false);
        const std::vector<std::uint8_t> other = universeBytes(6);
        net().setUniverseData(0, 3, other.data(), 100);
        QVERIFY(runUntil([&] { return !nodeDmx().empty(); }));
        settle();
        QCOMPARE(int(nodeDmx().size()), 1);
        QCOMPARE(nodeDmx().front().bytes.size(), 118);
    }

    void anAddressThatIsNotCanonicalSendsNothing_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("leading zero") << "127.0.0.020";
        QTest::newRow("name") << "localhost";
        QTest::newRow("empty") << "";
        QTest::newRow("any address") << "0.0.0.0";
    }

    // 0.0.0.0 reaches this very machine on Linux: here, the interface itself.
    void anAddressThatIsNotCanonicalSendsNothing()
    {
        QFETCH(QString, address);
        const QByteArray packet = artDmx(0x11, 0, 512, 512, 1);
        NetworkPolicy::setLoopbackOnly(false);
        net().sendTo(address.toStdString(), reinterpret_cast<const std::uint8_t *>(packet.constData()),
            packet.size(), ArtNet::Port);
        NetworkPolicy::setLoopbackOnly(true);
        settle();
        QVERIFY(!net().hasNewInput(1, 1));
        // The canonical text of the same address is sent.
        net().sendTo("127.0.0.2", reinterpret_cast<const std::uint8_t *>(packet.constData()), packet.size(),
            ArtNet::Port);
        settle();
        QCOMPARE(int(nodeDmx().size()), 1);
    }

    // ---- Receiving

    void receivedUniversesAreStored_data()
    {
        QTest::addColumn<uint>("destination");
        QTest::addColumn<int>("net");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("carried");
        QTest::addColumn<int>("stored");
        // Linux hands a datagram to the socket bound most precisely to its
        // destination: to the interface's own address, that is the send socket.
        QTest::newRow("to the interface's address") << uint(InterfaceAddress) << 0 << 512 << 512 << 512;
        QTest::newRow("to another local address") << uint(OtherLocal) << 0 << 512 << 512 << 512;
        QTest::newRow("net 1 is not looked at") << uint(OtherLocal) << 1 << 512 << 512 << 512;
        QTest::newRow("length 600") << uint(InterfaceAddress) << 0 << 600 << 600 << 512;
        QTest::newRow("length 24") << uint(InterfaceAddress) << 0 << 24 << 24 << 24;
        QTest::newRow("length beyond the datagram") << uint(InterfaceAddress) << 0 << 512 << 10 << 10;
    }

    void receivedUniversesAreStored()
    {
        QFETCH(uint, destination);
        QFETCH(int, net);
        QFETCH(int, length);
        QFETCH(int, carried);
        QFETCH(int, stored);
        QVERIFY(!this->net().hasNewInput(2, 3));
        QVERIFY(m_node->sendTo(destination, ArtNet::Port, artDmx(0x23, net, 512, 512, 0x11)));
        settle();
        QVERIFY(this->net().hasNewInput(2, 3));
        const std::int64_t firstStamp = this->net().inputTimestamp(2, 3);
        QVERIFY(firstStamp != ArtNetInterface::NoTime);
        QVERIFY(m_node->sendTo(destination, ArtNet::Port, artDmx(0x23, net, length, carried, 0x22)));
        settle();
        QVERIFY(this->net().inputTimestamp(2, 3) > firstStamp);
        const std::uint8_t *data = this->net().inputUniverseData(2, 3);
        for (int channel = 0; channel < ArtNet::Channels; ++channel)
            QCOMPARE(int(data[channel]), channel < stored ? 0x22 : 0x11);
    }

    void shortOrForeignDatagramsAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("stored");
        const QByteArray full = artDmx(0x23, 0, 512, 512, 0x33);
        QByteArray foreign = full;
        foreign[7] = 'x';
        QTest::newRow("nine bytes") << full << 9 << false;
        QTest::newRow("byte 7 not NUL") << foreign << foreign.size() << false;
        // The datagram ends before Length: the missing bytes read as 0.
        QTest::newRow("ends before Length") << full << 16 << true;
        QTest::newRow("ends before SubUni") << full << 12 << true;
        QTest::newRow("header only") << full << 18 << true;
    }

    // The buffer behind the datagram holds more: none of it may be read.
    void shortOrForeignDatagramsAreIgnored()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, size);
        QFETCH(bool, stored);
        net().handleDatagram(from(NodeAddress), reinterpret_cast<const std::uint8_t *>(datagram.constData()), size);
        const int subnet = size > 14 ? 2 : 0;
        const int universe = size > 14 ? 3 : 0;
        QCOMPARE(net().hasNewInput(subnet, universe), stored);
        const std::uint8_t *data = net().inputUniverseData(subnet, universe);
        for (int channel = 0; channel < ArtNet::Channels; ++channel)
            QCOMPARE(int(data[channel]), 0);
    }

    void repliesBecomeRows()
    {
        // Sent to the interface's own address: it arrives at the send socket.
        QVERIFY(m_node->sendTo(InterfaceAddress, ArtNet::Port,
            pollReply("NodeA", "Node A", {{0x80, 0x13}, {0, 0x44}, {0x80, 0x21}})));
        settle();
        const std::vector<ArtNetPopulationItem *> &rows = net().population().items();
        QCOMPARE(int(rows.size()), 2);
        QCOMPARE(rows[0]->ip(), std::string("127.0.0.2"));
        QCOMPARE(rows[0]->shortName(), std::string("NodeA"));
        QCOMPARE(rows[0]->longName(), std::string("Node A"));
        QCOMPARE(rows[0]->subnet(), 1);
        QCOMPARE(rows[0]->universe(), 3);
        QCOMPARE(rows[1]->subnet(), 2);
        QCOMPARE(rows[1]->universe(), 1);
        QVERIFY(rows[0]->autodetected());
        QVERIFY(rows[0]->active());
        // The same reply again adds nothing.
        QVERIFY(m_node->sendTo(OtherLocal, ArtNet::Port,
            pollReply("NodeA", "Node A", {{0x80, 0x13}, {0, 0x44}, {0x80, 0x21}})));
        settle();
        QCOMPARE(net().population().itemCount(), 2);
    }

    void shortRepliesReadMissingBytesAsZero_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("rows");
        // Ports 0, 1 and 3 report output on (1, 3), (2, 1) and (3, 5). Rows of
        // one node on the same universe merge.
        QTest::newRow("100 bytes") << 100 << "";
        QTest::newRow("ends after GoodOutput of port 0") << 183 << "0.0";
        QTest::newRow("ends before SwOut") << 186 << "0.0";
        QTest::newRow("ends after SwOut of port 0") << 191 << "1.3 0.0";
        QTest::newRow("194 bytes") << 194 << "1.3 2.1 3.5";
        QTest::newRow("full") << 239 << "1.3 2.1 3.5";
    }

    // The buffer behind the datagram is the whole reply: what lies past the
    // datagram's end must read as 0.
    void shortRepliesReadMissingBytesAsZero()
    {
        QFETCH(int, size);
        QFETCH(QString, rows);
        const QByteArray reply = pollReply("NodeA", "Node A", {{0x80, 0x13}, {0x80, 0x21}, {0, 0x44}, {0x80, 0x35}});
        net().handleDatagram(from(NodeAddress), reinterpret_cast<const std::uint8_t *>(reply.constData()), size);
        QStringList found;
        for (const ArtNetPopulationItem *row : net().population().items())
            found << QStringLiteral("%1.%2").arg(row->subnet()).arg(row->universe());
        QCOMPARE(found.join(QLatin1Char(' ')), rows);
    }

    // Every node name that answers adds rows; the table keeps the user's
    // rows and at most MaxDiscoveredRows discovered ones, and makes room
    // from the rows no node answered for a minute.
    void discoveredRowsAreCappedAndAgeOut()
    {
        ManualClock clock;
        ArtNetPopulation &table = net().population();
        table.addItem(new ArtNetPopulationItem("Mine", "Made by hand", "127.0.0.2", 0, 0, false));
        const int cap = ArtNetPopulation::MaxDiscoveredRows;
        const auto nodeName = [](int node) { return QStringLiteral("N%1").arg(node).toLatin1(); };
        // Replies of nodes first .. last - 1, one output port each, read as
        // the updates read them; batches fit the socket's buffer.
        const auto answer = [&](int first, int last) {
            for (int batch = first; batch < last; batch += 100) {
                for (int node = batch; node < std::min(batch + 100, last); ++node) {
                    const QByteArray name = nodeName(node);
                    QVERIFY(m_node->sendTo(InterfaceAddress, ArtNet::Port,
                        pollReply(name.constData(), name.constData(), {{0x80, node % 256}})));
                }
                while (net().processIncoming() > 0) {
                }
            }
        };
        const auto rowOf = [&](int node) -> ArtNetPopulationItem * {
            for (ArtNetPopulationItem *row : table.items())
                if (row->autodetected() && row->originalShortName() == nodeName(node).toStdString())
                    return row;
            return nullptr;
        };

        answer(0, cap);
        QCOMPARE(table.discoveredCount(), cap);
        QCOMPARE(table.itemCount(), cap + 1);
        // The user sends node 20 jumbo frames: the row is the user's now.
        rowOf(20)->setSupportsJumboFrames(true);

        LogCapture log;
        answer(cap, cap + 50);
        QCOMPARE(table.discoveredCount(), cap);
        QVERIFY(!rowOf(cap));
        QCOMPARE(log.texts().filter(QStringLiteral("ArtNet routing table full")).size(), 1);
        // Known nodes still find their rows.
        rowOf(7)->setLastSeen(QDateTime());
        answer(7, 8);
        QVERIFY(rowOf(7)->lastSeen().isValid());
        QCOMPARE(table.itemCount(), cap + 1);

        // A minute later nodes 0-9 answer again; the next new node makes the
        // others room.
        clock.advanceMs(ArtNetPopulation::DiscoveredRowAgeMs);
        answer(0, 10);
        log.clear();
        answer(5000, 5001);
        QVERIFY(log.contains(QStringLiteral("discovered rows that no node answered for 60 s removed")));
        QVERIFY(rowOf(5000));
        for (int node : {0, 9, 20})
            QVERIFY2(rowOf(node), qPrintable(QString::number(node)));
        QVERIFY(!rowOf(10));
        QCOMPARE(table.discoveredCount(), 10 + 1 + 1);
        QCOMPARE(table.itemCount(), 10 + 1 + 1 + 1);
        QVERIFY(!table.items().front()->autodetected());
    }

    void pollsAreAnsweredByTheInputDevices_data()
    {
        QTest::addColumn<int>("talkToMe");
        QTest::addColumn<bool>("toSender");
        QTest::newRow("reply to the sender") << 0x01 << true;
        QTest::newRow("reply broadcast") << 0x02 << false;
    }

    void pollsAreAnsweredByTheInputDevices()
    {
        QFETCH(int, talkToMe);
        QFETCH(bool, toSender);
        PollAnsweringDevice device;
        QVERIFY(device.open());
        QVERIFY(device.start());
        auto poll = buildArtPoll();
        poll[12] = std::uint8_t(talkToMe);
        QVERIFY(m_node->sendTo(OtherLocal, ArtNet::Port,
            QByteArray(reinterpret_cast<const char *>(poll.data()), int(poll.size()))));
        settle();
        const std::vector<PeerDatagram> atNode = withOpCode(m_node->received, ArtNet::OpPollReply);
        const std::vector<PeerDatagram> broadcast = withOpCode(m_broadcastPeer->received, ArtNet::OpPollReply);
        QCOMPARE(int(atNode.size()), toSender ? 1 : 0);
        QCOMPARE(int(broadcast.size()), toSender ? 0 : 1);
        const PeerDatagram &reply = toSender ? atNode.front() : broadcast.front();
        QCOMPARE(reply.bytes.size(), 239);
        QCOMPARE(reply.bytes.mid(10, 4), QByteArray("\x7f\x00\x00\x05", 4));
        QCOMPARE(byteAt(reply, 190), std::uint8_t(0x37));
        // A stopped device does not answer.
        device.stop();
        QVERIFY(m_node->sendTo(OtherLocal, ArtNet::Port,
            QByteArray(reinterpret_cast<const char *>(poll.data()), int(poll.size()))));
        settle();
        QCOMPARE(int(withOpCode(m_node->received, ArtNet::OpPollReply).size()), toSender ? 1 : 0);
        device.close();
    }

    // ---- What a dissector makes of it

    void aDissectorReadsThePackets()
    {
        const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
        if (tshark.isEmpty())
            QFAIL("tshark is missing (Debian package tshark, scripts/packages.txt)");
        const std::vector<std::uint8_t> data = universeBytes(200);
        net().setUniverseData(3, 7, data.data(), ArtNet::Channels);
        net().setKeepAliveMs(0);
        // On a loaded machine the sender thread may get few turns: go on
        // until three universes went out.
        QElapsedTimer waited;
        waited.start();
        do {
            run(150, [&] { net().setUniverseData(3, 7, data.data(), ArtNet::Channels); });
        } while (broadcastDmx().size() < 3 && waited.elapsed() < 60000);
        net().sendPoll();
        settle();
        const std::vector<PeerDatagram> sent = broadcastDmx();
        QVERIFY(sent.size() >= 3);
        QTemporaryDir folder;
        const QString capture = folder.filePath(QStringLiteral("artnet.pcap"));
        QVERIFY(m_broadcastPeer->writeCapture(capture));

        QProcess fields;
        fields.start(tshark, {QStringLiteral("-r"), capture, QStringLiteral("-T"), QStringLiteral("fields"),
                                 QStringLiteral("-E"), QStringLiteral("separator=,"), QStringLiteral("-e"),
                                 QStringLiteral("artnet.header.opcode"), QStringLiteral("-e"),
                                 QStringLiteral("artnet.output.sequence"), QStringLiteral("-e"),
                                 QStringLiteral("artnet.output.universe"), QStringLiteral("-e"),
                                 QStringLiteral("artnet.output.length")});
        QVERIFY(fields.waitForFinished(60000));
        const QStringList lines = QString::fromUtf8(fields.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), int(m_broadcastPeer->received.size()));
        int dmx = 0;
        for (const QString &line : lines) {
            const QStringList parts = line.split(QLatin1Char(','));
            QVERIFY2(parts.size() == 4, qPrintable(line));
            const uint opCode = parts[0].toUInt(nullptr, 0);
            if (opCode == ArtNet::OpPoll) {
                QVERIFY2(parts[1].isEmpty(), qPrintable(line));
                continue;
            }
            QCOMPARE(opCode, uint(ArtNet::OpDmx));
            QCOMPARE(parts[1].toInt(nullptr, 0), dmx % 256);
            QCOMPARE(parts[2].toInt(nullptr, 0), 0x37);
            QCOMPARE(parts[3].toInt(nullptr, 0), 512);
            ++dmx;
        }
        QCOMPARE(dmx, int(sent.size()));

        QProcess problems;
        problems.start(tshark, {QStringLiteral("-r"), capture, QStringLiteral("-Y"),
                                   QStringLiteral("_ws.malformed || _ws.expert.severity >= warning")});
        QVERIFY(problems.waitForFinished(60000));
        QCOMPARE(problems.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(problems.readAllStandardOutput()), QString());
    }
};

KORVALITE_TEST_MAIN_PRIVATE_NETWORK(TestArtNet)
#include "tst_artnet.moc"
