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
#include "tests/support/movieshow.h"
#include "tests/support/programrun.h"
#include "tests/support/testmain.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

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

// Frames the program must draw after a step to count as drawing on; bounds
// for a loaded machine, which nothing waits out when all is well.
const int FramesAfter = 30;
const int StartTimeoutMs = 180000;
const int FramesTimeoutMs = 120000;

// The running program's MIDI input has opened the peer's source: its JACK
// client is connected to it.
bool connectedToProgram(const JackMidiPeer &peer, ProgramRun &program, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (program.running() && peer.connections(QStringLiteral("out")).empty() && !deadline.hasExpired())
        QTest::qWait(50);
    return program.running() && !peer.connections(QStringLiteral("out")).empty();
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

    // The JACK server stops under the program (it crashed, or it was
    // restarted from its control panel): MIDI goes offline and says why, the
    // rest goes on, and once a server answers again the ports come back, the
    // program's own among them, and bytes cross both ways.
    void theServerStoppingTakesOnlyMidi()
    {
        JackServer *server = JackServer::instance();
        QVERIFY(server);
        auto peer = std::make_unique<JackMidiPeer>(QStringLiteral("Stage Box"));
        QVERIFY(peer->isOpen());
        QVERIFY(peer->plugSource(QStringLiteral("out")));
        QVERIFY(peer->plugDestination(QStringLiteral("in")));
        MidiInDevice *own = m_service->createVirtualInputDevice("Korvalite In");
        QVERIFY(own);
        QVERIFY(listAndCheck(*m_service));
        const std::string source = peer->portName(QStringLiteral("out"));
        const std::string destination = peer->portName(QStringLiteral("in"));
        MidiDevice *input = findMidi(ControlDeviceMidiIn, source);
        MidiDevice *output = findMidi(ControlDeviceMidiOut, destination);
        QVERIFY(input && output);
        QVERIFY(input->start() && output->start() && own->start());
        MappableControlNode *fader = mappedFader();
        QVERIFY(fader);
        QVERIFY(reaches(*peer, *m_service, {0xB0, 0x07, 0x21}, input, "1/cc7", 0x21));
        const int listings = m_service->listingCount();

        LogCapture log;
        server->stop();
        // Every MIDI device goes offline at the next check, the program's own
        // port with them; the merged input says why.
        QTRY_VERIFY_WITH_TIMEOUT((registry()->checkForNewDevices(false), input->onlineStatus() == 0
                                     && output->onlineStatus() == 0 && own->onlineStatus() == 0),
            60000);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("LOG: The MIDI system went away (the JACK server "
                                                             "stopped); its ports are offline until it answers again")),
            60000);
        QVERIFY(m_service->isPolling());
        Channel *merged = registry()->findChannel("/midiin/all/1/cc7", false);
        QVERIFY(merged);
        MidiDevice *mergedInput = findMidi(ControlDeviceMidiIn, "all");
        QVERIFY(mergedInput);
        QVERIFY(QString::fromStdString(mergedInput->statusText()).startsWith(QStringLiteral("Offline: no MIDI system (")));
        // The show's controls go on: feedback into the dead port goes
        // nowhere, and the ticks go on.
        fader->setInt(0x30);
        for (int i = 0; i < 10; ++i)
            tick();
        peer.reset();

        QString why;
        QVERIFY2(server->restart(&why), qPrintable(why));
        peer = std::make_unique<JackMidiPeer>(QStringLiteral("Stage Box"));
        QVERIFY(peer->isOpen());
        QVERIFY(peer->plugSource(QStringLiteral("out")));
        QVERIFY(peer->plugDestination(QStringLiteral("in")));
        QTRY_VERIFY_WITH_TIMEOUT(m_service->listingCount() > listings
                && log.contains(QStringLiteral("LOG: The MIDI system answers again")),
            60000);
        // The same devices, online again on the new server's ports.
        QTRY_VERIFY_WITH_TIMEOUT((listAndCheck(*m_service), input->onlineStatus() == 1 && output->onlineStatus() == 1
                                     && own->onlineStatus() == 1),
            60000);
        QCOMPARE(findMidi(ControlDeviceMidiIn, source), input);
        QCOMPARE(findMidi(ControlDeviceMidiOut, destination), output);
        // The program's own virtual port is there again for other programs,
        // and the controller's source is connected to the program's input.
        QVERIFY(peer->hasPortNamed("Korvalite In"));
        QVERIFY(!peer->connections(QStringLiteral("out")).empty());
        QVERIFY(reaches(*peer, *m_service, {0xB0, 0x07, 0x44}, input, "1/cc7", 0x44));
        peer->clearReceived();
        fader->setInt(0x55);
        QTRY_VERIFY_WITH_TIMEOUT((tick(), hasMessage(peer->received(), {0xB0, 0x07, 0x55})), 60000);
    }

    void theProgramOutlivesTheServer_data()
    {
        QTest::addColumn<bool>("serverBack");
        QTest::newRow("quit while the server is gone") << false;
        QTest::newRow("server started again, then quit") << true;
    }

    // The same in the running program, whose show goes on: it keeps drawing
    // while the server is gone, its MIDI ports come back on the server
    // started again, and it quits as usual, the server gone or back.
    void theProgramOutlivesTheServer()
    {
        QFETCH(bool, serverBack);
        // The program's own MIDI clients, and none of this process's.
        m_service.reset();
        JackServer *server = JackServer::instance();
        QVERIFY(server);
        const QString project = movieShow();
        QVERIFY(!project.isEmpty());
        auto peer = std::make_unique<JackMidiPeer>(QStringLiteral("Desk"));
        QVERIFY(peer->isOpen());
        QVERIFY(peer->plugSource(QStringLiteral("out")));
        ProgramRun program(QStringLiteral(KORVALITE_PROGRAM), project, QStringLiteral("Main Projector"), QByteArray(),
            StartTimeoutMs);
        QVERIFY2(program.waitForFrames(10, StartTimeoutMs), qPrintable(program.describe()));
        QVERIFY2(connectedToProgram(*peer, program, 60000), qPrintable(program.describe()));
        QVERIFY(program.output().contains(QStringLiteral("MIDI (JACK: ")));
        QVERIFY(peer->hasPortNamed("Korvalite In"));

        server->stop();
        const int before = program.frames();
        QVERIFY2(program.waitForFrames(before + FramesAfter, FramesTimeoutMs), qPrintable(program.describe()));
        QTRY_VERIFY2_WITH_TIMEOUT(program.output().contains(QStringLiteral("The MIDI system went away")),
            qPrintable(program.describe()), 60000);
        peer.reset();

        QString why;
        if (serverBack) {
            QVERIFY2(server->restart(&why), qPrintable(why));
            peer = std::make_unique<JackMidiPeer>(QStringLiteral("Desk"));
            QVERIFY(peer->isOpen());
            QVERIFY(peer->plugSource(QStringLiteral("out")));
            QVERIFY2(connectedToProgram(*peer, program, 60000), qPrintable(program.describe()));
            QTRY_VERIFY_WITH_TIMEOUT(peer->hasPortNamed("Korvalite In"), 60000);
            const int back = program.frames();
            QVERIFY2(program.waitForFrames(back + FramesAfter, FramesTimeoutMs), qPrintable(program.describe()));
        }
        QVERIFY2(program.quit(60000), qPrintable(program.describe()));
        // The next test finds the server running.
        QVERIFY2(server->restart(&why), qPrintable(why));
    }

private:
    MappingTable &table() { return *m_table; }

    // The program's show, made once: a movie on the whole stage.
    QString movieShow()
    {
        const QString project = m_folder.filePath(QStringLiteral("show.kor"));
        if (QFileInfo::exists(project))
            return project;
        const QString movie = writeMovingBars(m_folder.filePath(QStringLiteral("bars.mp4")));
        return !movie.isEmpty() && writeMovieShow(project, movie) ? project : QString();
    }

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

    QTemporaryDir m_folder;
    std::unique_ptr<RtMidiService> m_service;
    std::unique_ptr<MappingTable> m_table;
    std::unique_ptr<ControlNodeRegistry> m_nodes;
};

KORVALITE_TEST_MAIN(TestMidiJack)
#include "tst_midijack.moc"
