// MIDI through a JACK server of the test's own: the program's MIDI ports as
// the running program makes them, and controllers played by JACK peers that
// plug and unplug their ports, send real bytes and decode what they receive.
#include "control/devices/channel.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/midi/rtmidiservice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "core/cfvalue.h"
#include "tests/support/jackserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <algorithm>
#include <memory>

namespace {

using Bytes = std::vector<unsigned char>;

ControlDeviceRegistry *registry()
{
    return ControlDeviceRegistry::instance();
}

MidiDevice *findMidi(int kind, const std::string &name)
{
    return dynamic_cast<MidiDevice *>(registry()->findDevice(kind, name));
}

// The service's next listing, then the periodic check that follows it.
bool listAndCheck(RtMidiService &service)
{
    const int before = service.listingCount();
    service.wakePolling();
    if (!QTest::qWaitFor([&] { return service.listingCount() > before; }, 60000))
        return false;
    registry()->checkForNewDevices(false);
    return true;
}

void tick()
{
    registry()->triggerAllDevices();
}

int channelValue(MidiDevice *device, const std::string &path)
{
    Channel *channel = device ? device->getChannel(path, false) : nullptr;
    return channel ? channel->value().intValue : -1;
}

bool hasMessage(const std::vector<Bytes> &messages, const Bytes &message)
{
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// The controller sends the message until the program's input shows it: the
// port is reopened at a check that follows a listing, whenever that comes.
bool reaches(JackMidiPeer &peer, RtMidiService &service, const Bytes &message, MidiDevice *input,
    const std::string &path, int value)
{
    return QTest::qWaitFor(
        [&] {
            peer.send({message});
            listAndCheck(service);
            tick();
            return channelValue(input, path) == value;
        },
        60000);
}

} // namespace

class TestMidiJack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(JackServer::instance(), qPrintable(JackServer::error()));
    }

    void init()
    {
        m_service = std::make_unique<RtMidiService>(true);
        CFInstallable<MidiService>::install(m_service.get());
        m_service->start();
    }

    void cleanup()
    {
        if (m_table)
            m_table->clear();
        m_nodes.reset();
        m_table.reset();
        m_service.reset();
        const std::vector<ControlDevice *> left = registry()->devices();
        for (ControlDevice *device : left)
            delete device;
        QCOMPARE(registry()->deviceCount(), 0);
    }

    // Without an ALSA sequencer (no /dev/snd here) the ports are the JACK
    // server's, and bytes cross it both ways.
    void bytesCrossTheJackServer()
    {
        JackMidiPeer peer(QStringLiteral("Fader Box"));
        QVERIFY(peer.isOpen());
        QVERIFY(peer.plugSource(QStringLiteral("out")));
        QVERIFY(peer.plugDestination(QStringLiteral("in")));
        MidiInDevice *own = m_service->createVirtualInputDevice("Korvalite In");
        QVERIFY(own);
        QCOMPARE(QString::fromStdString(m_service->systemName()), QStringLiteral("JACK"));

        QVERIFY(listAndCheck(*m_service));
        MidiDevice *input = findMidi(ControlDeviceMidiIn, peer.portName(QStringLiteral("out")));
        MidiDevice *output = findMidi(ControlDeviceMidiOut, peer.portName(QStringLiteral("in")));
        QVERIFY(input && output);
        // The program's own JACK ports are no devices.
        QCOMPARE(registry()->devicesOfKind(ControlDeviceMidiIn).size(), std::size_t(3));
        QCOMPARE(registry()->devicesOfKind(ControlDeviceMidiOut).size(), std::size_t(2));
        QVERIFY(input->start() && output->start());
        QCOMPARE(input->onlineStatus(), 1);
        QCOMPARE(output->onlineStatus(), 1);

        MappableControlNode *fader = mappedFader();
        QVERIFY(reaches(peer, *m_service, {0xB0, 0x07, 0x40}, input, "1/cc7", 0x40));
        tick();
        Channel *merged = registry()->findChannel("/midiin/all/1/cc7", false);
        QVERIFY(merged);
        QCOMPARE(merged->value().intValue, 0x40);

        peer.clearReceived();
        fader->setInt(0x21);
        QTRY_VERIFY_WITH_TIMEOUT((tick(), hasMessage(peer.received(), {0xB0, 0x07, 0x21})), 60000);
    }

    void replugged_data()
    {
        QTest::addColumn<bool>("listedWhileOut");
        QTest::newRow("out across a listing") << true;
        // Re-seated within a fraction of a second: no listing sees it gone.
        QTest::newRow("back before the next listing") << false;
    }

    // A controller with motor faders, its input's feedback device its own
    // output: unplugged and plugged back, its input gets the bytes again and
    // its output the current values and every later change.
    void replugged()
    {
        QFETCH(bool, listedWhileOut);
        JackMidiPeer peer(QStringLiteral("Motor Faders"));
        QVERIFY(peer.isOpen());
        QVERIFY(peer.plugSource(QStringLiteral("out")));
        QVERIFY(peer.plugDestination(QStringLiteral("in")));
        QVERIFY(listAndCheck(*m_service));
        MidiDevice *input = findMidi(ControlDeviceMidiIn, peer.portName(QStringLiteral("out")));
        MidiDevice *output = findMidi(ControlDeviceMidiOut, peer.portName(QStringLiteral("in")));
        QVERIFY(input && output);
        input->setFeedbackDevice(output);
        QVERIFY(input->start() && output->start());
        MappableControlNode *fader = mappedFader();
        QVERIFY(reaches(peer, *m_service, {0xB0, 0x07, 0x11}, input, "1/cc7", 0x11));
        fader->setInt(0x2A);
        QTRY_VERIFY_WITH_TIMEOUT((tick(), hasMessage(peer.received(), {0xB0, 0x07, 0x2A})), 60000);

        peer.unplugSource();
        peer.unplugDestination();
        if (listedWhileOut) {
            QVERIFY(listAndCheck(*m_service));
            QCOMPARE(input->onlineStatus(), 0);
            QCOMPARE(output->onlineStatus(), 0);
        }
        QVERIFY(peer.plugSource(QStringLiteral("out")));
        QVERIFY(peer.plugDestination(QStringLiteral("in")));
        peer.clearReceived();

        // The take-over of the current value goes to the port plugged back.
        Channel *shown = registry()->findChannel("/midiout/all/1/cc7", false);
        QVERIFY(shown);
        const Bytes current{0xB0, 0x07, (unsigned char)shown->value().intValue};
        QTRY_VERIFY_WITH_TIMEOUT((listAndCheck(*m_service), tick(), hasMessage(peer.received(), current)), 60000);
        QCOMPARE(output->onlineStatus(), 1);
        QCOMPARE(findMidi(ControlDeviceMidiOut, peer.portName(QStringLiteral("in"))), output);
        // The input hears the controller again.
        QVERIFY(reaches(peer, *m_service, {0xB0, 0x07, 0x12}, input, "1/cc7", 0x12));
        QCOMPARE(input->onlineStatus(), 1);
        // And later feedback reaches it.
        fader->setInt(0x3B);
        QTRY_VERIFY_WITH_TIMEOUT((tick(), hasMessage(peer.received(), {0xB0, 0x07, 0x3B})), 60000);
    }

    // The show stalls (no tick) while a sequencer's clock and active sensing
    // keep coming, the fader's last move among them: past the queue's bound
    // the fader keeps its last position.
    void aStallKeepsTheFadersLastMove()
    {
        JackMidiPeer peer(QStringLiteral("Clocked Faders"));
        QVERIFY(peer.isOpen());
        QVERIFY(peer.plugSource(QStringLiteral("out")));
        QVERIFY(listAndCheck(*m_service));
        MidiDevice *input = findMidi(ControlDeviceMidiIn, peer.portName(QStringLiteral("out")));
        QVERIFY(input);
        QVERIFY(input->start());
        // The show's two controls.
        QVERIFY(input->getChannel("1/cc7", true) && input->getChannel("1/cc8", true));
        QVERIFY(reaches(peer, *m_service, {0xB0, 0x07, 0x10}, input, "1/cc7", 0x10));
        tick();

        // 1,101 messages, mostly clock and active sensing; the fader moves up
        // to 0x33 early on, then the clock runs on. A last control of its own
        // tells when everything arrived.
        std::vector<Bytes> stall;
        int position = 0x20;
        for (int i = 0; i < 1101; ++i) {
            if (i % 45 == 0 && position <= 0x33)
                stall.push_back({0xB0, 0x07, (unsigned char)(position++)});
            else
                stall.push_back({(unsigned char)(i % 10 == 0 ? 0xFE : 0xF8)});
        }
        const Bytes arrived{0xB0, 0x08, 0x01};
        stall.push_back(arrived);
        LogCapture log;
        peer.send(stall);
        QTRY_VERIFY_WITH_TIMEOUT(peer.sendingDone() && hasMessage(input->pendingMessages(), arrived), 60000);
        QVERIFY(input->pendingMessageCount() <= 2 * MidiDevice::MaxQueuedMessages);

        tick();
        QCOMPARE(channelValue(input, "1/cc8"), 0x01);
        QCOMPARE(channelValue(input, "1/cc7"), 0x33);
        QVERIFY(log.contains(
            QString::fromStdString("LOG: MIDI queue of " + peer.portName(QStringLiteral("out")) + " full")));
    }

private:
    MappingTable &table() { return *m_table; }

    // A node mapped on the merged input's CC 7: its feedback goes to every
    // started output.
    MappableControlNode *mappedFader()
    {
        m_table = std::make_unique<MappingTable>();
        m_nodes = std::make_unique<ControlNodeRegistry>(m_table.get());
        MappableControlNode *fader =
            m_nodes->root()->addMappableChildNode("fader", "Fader", CFValue(0, 0, 127), false);
        if (!m_table->setMappingForUrl(fader, "/midiin/all/1/cc7"))
            return nullptr;
        return fader;
    }

    std::unique_ptr<RtMidiService> m_service;
    std::unique_ptr<MappingTable> m_table;
    std::unique_ptr<ControlNodeRegistry> m_nodes;
};

KORVALITE_TEST_MAIN(TestMidiJack)
#include "tst_midijack.moc"
