/*
 * Drives RtMidiService against a fake MIDI system whose ports can be plugged, unplugged, made to
 * send and made to fail. Listings come from the service's polling, while checkForNewDevices turns
 * them into registry devices on the test's own thread, so tests wait for a listing before they
 * check. Values move on ticks: a port's bytes reach its device, then the merged input, then the
 * mapped nodes, and a node's change goes out through the started outputs. Some tests drop the fake
 * system to meet the machine's own, or time how fast the service shuts down.
 */
#include "control/devices/channel.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/midi/rtmidiservice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "core/cfvalue.h"
#include "platform/rtmidi/fakemidiports.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>

#include <memory>

namespace {

ControlDeviceRegistry *registry()
{
    return ControlDeviceRegistry::instance();
}

MidiDevice *findMidi(int kind, const std::string &name)
{
    // Null both when the registry has no such device and when the device found is no MidiDevice,
    // so callers check the result before use.
    return dynamic_cast<MidiDevice *>(registry()->findDevice(kind, name));
}

// The service's next listing, then the periodic check that follows it.
void listAndCheck(RtMidiService &service)
{
    // The count is read before the wake-up; read after it, a fast listing could already be
    // included and the wait would run on to the next one.
    const int before = service.listingCount();
    service.wakePolling();
    QTRY_VERIFY(service.listingCount() > before);
    registry()->checkForNewDevices(false);
}

void tick()
{
    registry()->triggerAllDevices();
}

QStringList hexList(const std::vector<std::pair<std::string, std::vector<unsigned char>>> &sent)
{
    QStringList result;
    for (const auto &entry : sent) {
        QByteArray raw;
        // Each message becomes upper-case hex behind its port's name: the bytes 176, 7, 100 sent
        // to "Out A" read "Out A: B0 07 64".
        for (unsigned char byte : entry.second)
            raw.append(char(byte));
        result << QString::fromStdString(entry.first) + ": " + QString::fromLatin1(raw.toHex(' ')).toUpper();
    }
    return result;
}

class NodeWatcher : public CFControlEventObserver<MappableControlNode>
{
public:
    explicit NodeWatcher(MappableControlNode *node)
    {
        // The callback holds this, so a watcher has to stay at the same address while its node can
        // still report values.
        node->CFControlEventProducer<MappableControlNode>::addValueObserver(this,
            [this](const MappableControlNode &, const CFValue &value) { values.push_back(value); });
    }
    std::vector<CFValue> values;
};

} // namespace

class TestRtMidi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_system = std::make_unique<FakeMidiSystem>(); }

    void cleanup()
    {
        // The service's port devices belong to the registry for the life of
        // the program; between tests they go.
        const std::vector<ControlDevice *> left = registry()->devices();
        // The loop runs over a copy of the list, because deleting a device also takes it out of
        // the registry, as the count below confirms.
        for (ControlDevice *device : left)
            delete device;
        QCOMPARE(registry()->deviceCount(), 0);
        // Each test owns its service locally, so it is destroyed by now even when a check failed
        // and returned early.
        QVERIFY(!CFInstallable<MidiService>::installed());
        // The fake ports go last, after the devices that may still have them open.
        m_system.reset();
    }

    void valuesTravelFromPortToNodeAndBack()
    {
        FakeMidiSystem &system = *m_system;
        system.plugSource("Pad");
        system.plugDestination("Out A");
        system.plugDestination("Out B");
        auto service = std::make_unique<RtMidiService>(true);
        CFInstallable<MidiService>::install(service.get());
        service->start();
        QVERIFY(service->isStarted());
        QVERIFY(service->isPolling());
        // The start only starts the thread: the merged devices alone.
        QCOMPARE(registry()->deviceCount(), 2);
        listAndCheck(*service);
        MidiDevice *pad = findMidi(ControlDeviceMidiIn, "Pad");
        MidiDevice *outA = findMidi(ControlDeviceMidiOut, "Out A");
        MidiDevice *outB = findMidi(ControlDeviceMidiOut, "Out B");
        QVERIFY(pad && outA && outB);
        QCOMPARE(pad->onlineStatus(), 1);
        QVERIFY(pad->start());
        QVERIFY(outA->start());
        QVERIFY(outB->start());

        MappingTable table;
        ControlNodeRegistry nodes(&table);
        // Two nodes with different ranges share one control: the real one shows the scaling on the
        // way in, the integer one gives plain byte values on the way out.
        MappableControlNode *real = nodes.root()->addMappableChildNode("real", "Real", CFValue(0.0, 0.0, 100.0), false);
        MappableControlNode *integer = nodes.root()->addMappableChildNode("int", "Int", CFValue(0, 0, 127), false);
        QVERIFY(table.setMappingForUrl(real, "/midiin/all/1/cc7"));
        QVERIFY(table.setMappingForUrl(integer, "/midiin/all/1/cc7"));
        NodeWatcher watcher(real);

        QVERIFY(system.send("Pad", {0xB0, 0x07, 0x40}));
        // The first tick decodes the bytes into the pad's own channel. The merged channel is
        // compared only after a second tick, as values pass from device to device tick by tick.
        tick();
        Channel *merged = registry()->findChannel("/midiin/all/1/cc7", false);
        QVERIFY(merged);
        QCOMPARE(pad->getChannel("1/cc7", false)->value().intValue, 64);
        tick();
        QCOMPARE(merged->value().intValue, 64);
        // Mapped nodes change when the table applies what has arrived. Controller value 64 of 127
        // on the range 0 to 100 gives about 50.39.
        table.applyPendingValues();
        QVERIFY(!watcher.values.empty());
        QCOMPARE(watcher.values.back().doubleValue, 100.0 * 64.0 / 127.0);

        // Lets anything the incoming value still causes go out first, so that the cleared list
        // afterwards holds just the effect of setInt.
        tick();
        system.clearSent();
        integer->setInt(100);
        tick();
        // Integer 100 is 0x64 on the node's range of 0 to 127, and one change on the merged
        // address reaches both started outputs.
        QCOMPARE(hexList(system.allSent()), (QStringList{"Out A: B0 07 64", "Out B: B0 07 64"}));
        // The mappings are dropped while the merged devices they refer to still exist; the service
        // goes after them.
        table.clear();
        service.reset();
    }

    void libraryPortsAndOwnPortsAreNoDevices()
    {
        FakeMidiSystem &system = *m_system;
        // Ports carrying the MIDI library's own client names are listed by the system but must not
        // turn into devices.
        system.plugSource("RtMidi Output Client:out 130:0");
        system.plugDestination("RtMidi Input Client:in 131:0");
        auto service = std::make_unique<RtMidiService>(true);
        CFInstallable<MidiService>::install(service.get());
        service->start();
        MidiInDevice *own = service->createVirtualInputDevice("Korvalite In");
        QVERIFY(own);
        QVERIFY(own->isVirtual());
        QVERIFY(own->isOpened() && !own->isStarted());
        listAndCheck(*service);
        // The own virtual input is listed as a destination, yet is no output.
        QVERIFY(service->isOutputPortListed("Korvalite In"));
        QVERIFY(!registry()->findDevice(ControlDeviceMidiOut, "Korvalite In"));
        // Two inputs are the merged one and the virtual one just created; the single output is the
        // merged one. A port wrongly taken on would raise either count.
        QCOMPARE(registry()->devicesOfKind(ControlDeviceMidiIn).size(), std::size_t(2));
        QCOMPARE(registry()->devicesOfKind(ControlDeviceMidiOut).size(), std::size_t(1));
        QCOMPARE(own->onlineStatus(), 1);
        service.reset();
    }

    void unpluggedPortsGoOfflineAndComeBack_data()
    {
        QTest::addColumn<bool>("listedWhileOut");
        QTest::addColumn<bool>("sequencer");
        QTest::newRow("out across a listing") << true << false;
        // Re-seated at once: only the system's announcements tell.
        QTest::newRow("back before the next listing") << false << false;
        // The ALSA sequencer announces by address alone, on a thread of the
        // watcher's: the watcher names the port that went.
        QTest::newRow("ALSA sequencer, out across a listing") << true << true;
        QTest::newRow("ALSA sequencer, back before the next listing") << false << true;
    }

    void unpluggedPortsGoOfflineAndComeBack()
    {
        QFETCH(bool, listedWhileOut);
        QFETCH(bool, sequencer);
        FakeMidiSystem &system = *m_system;
        system.announceAsSequencer = sequencer;
        system.plugSource("Pad");
        system.plugDestination("Lights");
        auto service = std::make_unique<RtMidiService>(false);
        CFInstallable<MidiService>::install(service.get());
        service->start();
        listAndCheck(*service);
        MidiDevice *pad = findMidi(ControlDeviceMidiIn, "Pad");
        MidiDevice *lights = findMidi(ControlDeviceMidiOut, "Lights");
        QVERIFY(pad && lights);
        pad->start();
        lights->start();
        // A lamp's value on the merged output: every started output shows it.
        Channel *lamp = service->virtualOutputDevice()->getChannel("1/cc20", true);
        QVERIFY(lamp);
        lamp->setInt(9);
        // One tick carries the value to the merged output's side and the next lets it reach the
        // port, so two run before the comparison. Controller 20 is 0x14 in the bytes.
        tick();
        tick();
        QCOMPARE(hexList(system.allSent()), QStringList{"Lights: B0 14 09"});

        // Departures are compared with counts read before the unplugging, so the wait below asks
        // for exactly one more on each port.
        const unsigned int padDepartures = service->portDepartures("Pad");
        const unsigned int lightsDepartures = service->portDepartures("Lights");
        system.unplugSource("Pad");
        system.unplugDestination("Lights");
        // A send from a port that is gone reports false, which proves the fake really dropped it.
        QVERIFY(!system.send("Pad", {0x90, 0x3C, 0x40}));
        // Told within moments, long before a hand plugs the cable back.
        QTRY_VERIFY(service->portDepartures("Pad") == padDepartures + 1
            && service->portDepartures("Lights") == lightsDepartures + 1);
        // Without a listing in between, the devices' online status is not checked here; the
        // departure count is then what tells the service that a port with the same name has to be
        // reopened.
        if (listedWhileOut) {
            listAndCheck(*service);
            QCOMPARE(pad->onlineStatus(), 0);
            QCOMPARE(lights->onlineStatus(), 0);
        }

        // Back under another index: found by name, reopened, called back again.
        system.plugSource("Other");
        system.plugSource("Pad");
        system.plugDestination("Lights");
        // Cleared before the listing, so that whatever the reopened output sends on its own is
        // counted.
        system.clearSent();
        listAndCheck(*service);
        QCOMPARE(pad->onlineStatus(), 1);
        QCOMPARE(lights->onlineStatus(), 1);
        // The same object comes back, not a new device of the same name, so pointers taken before
        // the unplugging stay valid.
        QCOMPARE(findMidi(ControlDeviceMidiIn, "Pad"), pad);
        QVERIFY(system.send("Pad", {0x90, 0x3C, 0x40}));
        // Exactly one message waits for the next tick: none would mean the port was not reopened,
        // two that the callback was attached twice.
        QCOMPARE(pad->pendingMessageCount(), std::size_t(1));
        // The output's port too: the take-over of the current value, then
        // every change, reach the lights again.
        tick();
        QCOMPARE(hexList(system.allSent()), QStringList{"Lights: B0 14 09"});
        lamp->setInt(10);
        tick();
        tick();
        QCOMPARE(hexList(system.allSent()), (QStringList{"Lights: B0 14 09", "Lights: B0 14 0A"}));
        service.reset();
    }

    void aFailingListingEndsPolling()
    {
        FakeMidiSystem &system = *m_system;
        // Set before the service starts, so that its first listing already fails.
        system.setFailListing(true);
        LogCapture log;
        auto service = std::make_unique<RtMidiService>(true);
        CFInstallable<MidiService>::install(service.get());
        service->start();
        QTRY_VERIFY(log.contains("LOG: An exception occurred while checking for connected MIDI devices (RtMidi)"));
        system.setFailListing(false);
        system.plugSource("Pad");
        // The listing would work again by now, but polling has ended with the failure, so the
        // check finds no new port to turn into a device.
        registry()->checkForNewDevices(false);
        QVERIFY(!registry()->findDevice(ControlDeviceMidiIn, "Pad"));
        service.reset();
    }

    void startsWithoutAMidiSystem()
    {
        if (QFileInfo::exists("/dev/snd/seq"))
            QSKIP("this machine has an ALSA sequencer; the failure path needs one without");
        m_system.reset();
        // A JACK server of the machine's own is no MIDI system of this test's.
        const QByteArray server = qgetenv("JACK_DEFAULT_SERVER");
        // The process number keeps the server name apart from that of another run at the same
        // time. The variable is read when a client connects, so it is set before the service
        // exists.
        qputenv("JACK_DEFAULT_SERVER", QByteArray("korvalite-none-") + QByteArray::number(QCoreApplication::applicationPid()));
        LogCapture log;
        QElapsedTimer timer;
        timer.start();
        {
            auto service = std::make_unique<RtMidiService>(true);
            CFInstallable<MidiService>::install(service.get());
            service->start();
            QVERIFY(service->isStarted());
            // A virtual port that cannot be made gives null and a log line, while the service
            // itself still counts as started.
            QVERIFY(!service->createVirtualInputDevice("Korvalite In"));
            QVERIFY(log.contains("LOG: Failed to create virtual MIDI input port  Korvalite In"));
            QVERIFY(!service->createVirtualOutputDevice("Korvalite Out"));
            QVERIFY(log.contains("LOG: Failed to create virtual MIDI output port  Korvalite Out"));
            QTRY_VERIFY(log.contains("LOG: An exception occurred while checking for connected MIDI devices (RtMidi)"));
            registry()->checkForNewDevices(true);
            // The two merged devices need no MIDI system, so they are there even though every
            // listing failed.
            QCOMPARE(registry()->deviceCount(), 2);
            QCOMPARE(QString::fromStdString(service->systemName()), QString());
        }
        QVERIFY(timer.elapsed() < 4000);
        qputenv("JACK_DEFAULT_SERVER", server);
    }

    void quitsWithoutWaitingOutThePoll()
    {
        auto service = std::make_unique<RtMidiService>(true);
        CFInstallable<MidiService>::install(service.get());
        service->start();
        // Waits until the first listing is done, so that the destructor meets the thread at its
        // long sleep and not still at start-up.
        QTRY_VERIFY(service->listingCount() >= 1);
        QElapsedTimer timer;
        timer.start();
        service.reset();
        // The poll sleeps 5 s between listings; the destructor wakes it.
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }

    void realSequencerPorts()
    {
        if (!QFileInfo::exists("/dev/snd/seq"))
            QSKIP("no ALSA sequencer (/dev/snd/seq) on this machine: real MIDI ports cannot be opened");
        // Without the fake system the service talks to the machine's real sequencer, which the
        // check above has found.
        m_system.reset();
        auto service = std::make_unique<RtMidiService>(true);
        CFInstallable<MidiService>::install(service.get());
        service->start();
        MidiInDevice *own = service->createVirtualInputDevice("Korvalite Test In");
        QVERIFY(own);
        QVERIFY(own->start());
        service.reset();
    }

private:
    // Replaced before each test. Tests that need the real system reset it early, and the second
    // reset in cleanup then does nothing.
    std::unique_ptr<FakeMidiSystem> m_system;
};

KORVALITE_TEST_MAIN(TestRtMidi)
#include "tst_rtmidi.moc"
