// The control services as the application object starts them, its control
// ticks, direct OSC control from a real OSC sender on loopback, and the restore
// of saved device attributes. Start-up variants and the exit run in child
// processes of this program, each with settings of its own.
#include "app/application.h"
#include "app/directcontrol.h"
#include "control/devices/bonjourserver.h"
#include "control/devices/channel.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/controlservice.h"
#include "control/devices/hidbackend.h"
#include "control/devices/hiddevice.h"
#include "control/devices/keyboarddevice.h"
#include "control/devices/midi/rtmidiservice.h"
#include "control/devices/oscpackdevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingtable.h"
#include "core/attributecontainer.h"
#include "core/colorattribute.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "platform/rtmidi/fakemidiports.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testdevice.h"
#include "tests/support/testmain.h"
#include "tests/support/udpsockets.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QtEndian>
#include <QtGui/QColor>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>

// Lets CFValue be a column of test data and a device pointer travel in a QVariant, as the signal
// spy needs.
Q_DECLARE_METATYPE(CFValue)
Q_DECLARE_METATYPE(ControlDevice *)

namespace {

// Game pads on a pretend USB bus.
class FakePads : public HidBackend
{
public:
    int init() override { return 0; }
    std::vector<HidDeviceInfo> enumerate() override { return pads; }
    // The handle is the address of the entry in pads, so the list must not change while a pad is
    // open. An unknown path gives null and is not counted.
    void *open(const std::string &path) override
    {
        for (HidDeviceInfo &pad : pads) {
            if (pad.path == path) {
                ++openHandles;
                return &pad;
            }
        }
        return nullptr;
    }
    void setNonBlocking(void *) override {}
    // No bytes at any time: the pads are present but silent.
    int read(void *, unsigned char *, std::size_t) override { return 0; }
    void close(void *) override { --openHandles; }

    std::vector<HidDeviceInfo> pads;
    // Goes up with each successful open and down with each close, so 0 means that every handle was
    // given back.
    int openHandles = 0;
};

// Notes whether the setting was stored by the time the MIDI service made
// its first client.
// The child's clock, and when it saw the MIDI poll thread's client go (the
// thread's last act), -1 before.
QElapsedTimer childClock;
// Atomic because the poll thread writes it and the main thread reads it.
std::atomic<qint64> pollClientGoneMs{-1};

// The poll thread's input client, noting when the thread lets it go.
class NotedInputClient : public MidiInputClient
{
public:
    explicit NotedInputClient(std::unique_ptr<MidiInputClient> client) : m_client(std::move(client)) {}
    // The wrapped client is released by hand before the time is noted. Left to the member's own
    // destruction it would go after this body, and the time would miss its closing.
    ~NotedInputClient() override
    {
        m_client.reset();
        pollClientGoneMs.store(childClock.elapsed());
    }
    unsigned int portCount() override { return m_client->portCount(); }
    std::string portName(unsigned int index) override { return m_client->portName(index); }
    void openPort(unsigned int index, const std::string &portName) override { m_client->openPort(index, portName); }
    void openVirtualPort(const std::string &portName) override { m_client->openVirtualPort(portName); }
    void closePort() override { m_client->closePort(); }
    void ignoreTypes(bool sysex, bool time, bool sense) override { m_client->ignoreTypes(sysex, time, sense); }
    void setCallback(MidiInputCallback callback, void *userData) override { m_client->setCallback(callback, userData); }
    void cancelCallback() override { m_client->cancelCallback(); }

private:
    std::unique_ptr<MidiInputClient> m_client;
};

// Adds two observations to the fake MIDI system: what the settings held when the first client was
// made, and when the poll thread's client went away.
class RecordingMidiSystem : public FakeMidiSystem
{
public:
    std::unique_ptr<MidiInputClient> createInput(const std::string &clientName, unsigned int queueLimit) override
    {
        // The exchange lets one call through even if clients are made on two threads, so a later
        // client cannot overwrite what the first one saw.
        if (!firstClientMade.exchange(true)) {
            QSettings settings;
            // A missing setting and a stored false both leave the flag false; it takes a stored
            // true.
            settingSeenByFirstClient = settings.contains(QStringLiteral("mapUsingMidiVirtualInput"))
                && settings.value(QStringLiteral("mapUsingMidiVirtualInput")).toBool();
        }
        std::unique_ptr<MidiInputClient> client = FakeMidiSystem::createInput(clientName, queueLimit);
        // Only the client with this name is wrapped. Others, and a null result, are passed on as
        // they are.
        if (client && clientName == "RtMidi Input Client")
            return std::make_unique<NotedInputClient>(std::move(client));
        return client;
    }

    std::atomic<bool> firstClientMade{false};
    std::atomic<bool> settingSeenByFirstClient{false};
};

// Every value a node delivers to its owner.
class NodeWatcher : public CFControlEventObserver<MappableControlNode>
{
public:
    // Observing begins here, so values delivered earlier are not in the list. The callback holds
    // this object's address, so a watcher must not be copied or moved.
    explicit NodeWatcher(MappableControlNode *node)
    {
        node->CFControlEventProducer<MappableControlNode>::addValueObserver(this,
            [this](const MappableControlNode &, const CFValue &value) { values.push_back(value); });
    }
    std::vector<CFValue> values;
};

// A device that records what the restore hands its hook.
class AttributeDevice : public TestDevice
{
public:
    AttributeDevice() : TestDevice("attributes", ControlDeviceLed) {}
    // An empty list is recorded too, which tells a hook called with nothing from a hook not
    // called.
    void onAttributesChanged(const std::vector<std::string> &keys) override { hookCalls.push_back(keys); }
    std::vector<std::vector<std::string>> hookCalls;
};

// An OSC message with one float argument, as any sender builds it.
QByteArray oscFloatMessage(const QByteArray &address, float value)
{
    // OSC strings end in at least one zero byte and fill up to a multiple of four, hence the loop
    // that appends before it tests. "/desk/fader" has 11 bytes and becomes 12; "/junk/10" has 8
    // and also becomes 12.
    QByteArray data = address;
    do
        data.append('\0');
    while (data.size() % 4);
    // The length is given because the type string contains zero bytes, at which an append without
    // a length would stop.
    data.append(",f\0\0", 4);
    quint32 bits = 0;
    // Copies the bit pattern instead of converting the number. 0.5 is 0x3f000000 and goes out as
    // the bytes 3f 00 00 00.
    std::memcpy(&bits, &value, sizeof bits);
    const quint32 wire = qToBigEndian(bits);
    data.append(reinterpret_cast<const char *>(&wire), 4);
    return data;
}

// Binding to port 0 lets the system choose. The socket closes on return, so the number is a port
// that was free at that moment, not a reservation.
int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

QString applicationName()
{
    return QCoreApplication::applicationName();
}

ControlDevice *onlyDevice(int kind, const std::string &name)
{
    return ControlDeviceRegistry::instance()->findDevice(kind, name);
}

// The lines a child scenario printed as "key=value".
QMap<QString, QString> runChild(const QString &scenario)
{
    // Starts this same program again with the scenario in its environment; main() sees the
    // variable and runs the scenario instead of the tests. A process of its own is needed because
    // the application object of this one is already running.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TST_CONTROL_CHILD"), scenario);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    // Stays empty when the child has to be killed. The missing "exitCode" then differs from "0",
    // and the calling test fails.
    QMap<QString, QString> result;
    // Generous for a busy machine; a child that hangs still fails the test.
    if (!child.waitForFinished(240000)) {
        child.kill();
        child.waitForFinished();
        return result;
    }
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const int equals = line.indexOf(QLatin1Char('='));
        // Other output, such as log lines, is skipped by the prefix. In "child.order=a|b" the
        // first '=' is at 11, so the key is the 5 characters from 6, "order", and the value is the
        // rest, which may itself contain '='.
        if (line.startsWith(QLatin1String("child.")) && equals > 0)
            result.insert(line.mid(6, equals - 6), line.mid(equals + 1));
    }
    result.insert(QStringLiteral("exitCode"), QString::number(child.exitCode()));
    return result;
}

// The reader takes one line per key, so a value must not contain a line break. Flushing at once
// keeps the lines already printed if the child ends badly later.
void print(const char *key, const QString &value)
{
    std::printf("child.%s=%s\n", key, qPrintable(value));
    std::fflush(stdout);
}

// Linux lists each thread of the process as a directory here, the main thread included.
int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

class TestControlServices : public QObject
{
    Q_OBJECT

public:
    // The fakes are borrowed. main() declares them before this object and before the application,
    // so they outlive both.
    TestControlServices(RecordingMidiSystem *midi, FakePads *pads, int oscPort)
        : m_midi(midi), m_pads(pads), m_oscPort(oscPort)
    {
    }

private:
    Application *app() { return Application::instance(); }

    // The window is made on first need and not at the start, because one of the first tests checks
    // how the ticks behave without it. It then stays until cleanupTestCase().
    void ensureWindow()
    {
        if (m_window)
            return;
        m_window = std::make_unique<MainWindow>();
        // The test decides when the render tick runs.
        m_window->refreshTimer()->stop();
    }

    // Splits the path at its last slash: "/test/level" gives the group "test", made if it is
    // missing, and the name "level".
    MappableControlNode *addNode(const std::string &path, const CFValue &definition)
    {
        ControlNode *root = m_window->document()->controlNodeRegistry()->root();
        const std::size_t slash = path.rfind('/');
        ControlNode *parent = root;
        const std::string group = path.substr(1, slash - 1);
        if (!group.empty()) {
            parent = root->findNode(group);
            if (!parent)
                parent = root->addChildNode(group, group);
        }
        const std::string name = path.substr(slash + 1);
        // A node left under this name, for instance by a row that failed before its clean-up,
        // would keep its old definition, so it is replaced.
        if (ControlNode *old = parent->findNode(name))
            parent->removeChildNode(old);
        return parent->addMappableChildNode(name, name, definition, false);
    }

    // The pointer is not to be used after this.
    void removeNode(MappableControlNode *node) { node->parent()->removeChildNode(node); }

    // Runs the external oscsend tool and waits for it to end; the message is the address, the type
    // letters and the values. A tool that cannot be started gives false. True tells only that it
    // was sent, so the callers wait for its effect.
    bool oscSend(const QStringList &message)
    {
        QStringList arguments{QStringLiteral("127.0.0.1"), QString::number(m_oscPort)};
        arguments += message;
        return QProcess::execute(QStringLiteral("oscsend"), arguments) == 0;
    }

    // Looked up anew at each call. Null when there is no such device or it is of another class.
    OscPackDevice *defaultOscDevice()
    {
        return dynamic_cast<OscPackDevice *>(onlyDevice(ControlDeviceOsc, "Korvalite"));
    }

private Q_SLOTS:
    // Runs first and looks at what the application's constructor left, before other tests change
    // the settings.
    void theServicesComeUpWithTheSettings()
    {
        QVERIFY(KeyboardService::installed() && KeyboardService::installed()->isStarted());
        QVERIFY(MidiService::installed() && MidiService::installed()->isStarted());
        QVERIFY(BonjourServer::installed() != nullptr);
        QVERIFY(OscService::installed() && OscService::installed()->isStarted());
        QVERIFY(HidService::instance()->isStarted());
        // The LED controllers' service, started once with its first scan.
        ControlService *led = ControlServiceRegistry::instance()->findService("/serial");
        QVERIFY(led && led->isStarted());
        QCOMPARE(led->kind(), int(ControlDeviceLed));

        // The first start stored the switch before the MIDI service made a client.
        QVERIFY(m_midi->settingSeenByFirstClient.load());
        QVERIFY(MidiService::installed()->mapUsingMidiVirtualInput());
        QVERIFY(MidiService::installed()->useMidiNoteVelocity());

        ControlDevice *keyboard = ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceKey).front();
        QVERIFY(keyboard->isStarted());

        // The virtual input takes its name from the program: the application's name followed by "
        // In".
        auto *virtualInput = dynamic_cast<MidiDevice *>(
            onlyDevice(ControlDeviceMidiIn, (applicationName() + QStringLiteral(" In")).toStdString()));
        QVERIFY(virtualInput && virtualInput->isVirtual());

        OscPackDevice *osc = defaultOscDevice();
        QVERIFY(osc);
        QVERIFY(osc->isStarted());
        QVERIFY(osc->autoCreateChannels());
        // The port that main() stored in the settings before the application was built.
        QCOMPARE(osc->inputPort(), m_oscPort);

        ControlDevice *leap = onlyDevice(ControlDeviceOther, "Leap Motion");
        QVERIFY(leap && leap->isStarted());
    }

    // Has to stay ahead of each test that calls ensureWindow(), because the window then lives
    // until the end of the run.
    void nothingIsTriggeredBeforeTheMainWindowExists()
    {
        QVERIFY(!MainWindow::s_instance);
        std::vector<std::string> journal;
        TestDevice device("early", ControlDeviceOther, 0, &journal);
        // A device of kind 9 is started as it arrives.
        QVERIFY(device.open());
        QVERIFY(device.isStarted());
        // Gives the device something to deliver, so an empty journal means that the tick did not
        // reach it and not that it had nothing to do.
        device.queueValue("real/x", CFValue(0.5, 0.0, 1.0));
        QSignalSpy presets(app(), &Application::changePresetIfNeeded);

        // Both kinds of tick are tried: the control tick and the step before a frame is drawn.
        app()->triggerControlDevices();
        app()->beforeSceneRendering();
        QCOMPARE(std::count(journal.begin(), journal.end(), std::string("trigger early")), 0l);
        QCOMPARE(presets.count(), 0);
    }

    void theRenderStepLeavesTheLedControllersToTheControlTick()
    {
        ensureWindow();
        std::vector<std::string> journal;
        TestDevice led("led", ControlDeviceLed, 1, &journal);
        TestDevice other("other", ControlDeviceOther, 0, &journal);
        // The LED device has to be started by hand, while the other one starts as it opens.
        QVERIFY(led.open() && led.start());
        QVERIFY(other.open() && other.isStarted());
        QSignalSpy presets(app(), &Application::changePresetIfNeeded);

        // The render step serves the other devices but passes over the LED controllers and asks
        // for no preset change.
        app()->beforeSceneRendering();
        QVERIFY(std::count(journal.begin(), journal.end(), "trigger other") == 1);
        QVERIFY(std::count(journal.begin(), journal.end(), "trigger led") == 0);
        QCOMPARE(presets.count(), 0);

        // Cleared so that the counts below belong to the control tick alone.
        journal.clear();
        // The control tick triggers both devices and sends one preset request.
        app()->triggerControlDevices();
        QVERIFY(std::count(journal.begin(), journal.end(), "trigger other") == 1);
        QVERIFY(std::count(journal.begin(), journal.end(), "trigger led") == 1);
        QCOMPARE(presets.count(), 1);
    }

    // Two things go wrong here, a device that fails and a receiver of the preset request that
    // throws. Neither may keep the second device from being triggered or the next tick from
    // running.
    void aThrowingStepDoesNotEndTheTick()
    {
        ensureWindow();
        std::vector<std::string> journal;
        TestDevice failing("failing", ControlDeviceOther, 0, &journal);
        TestDevice behind("behind", ControlDeviceOther, 0, &journal);
        QVERIFY(failing.open() && behind.open());
        failing.queueFailure();
        // A receiver of the preset request that throws, as a faulty
        // controller would.
        QObject receiver;
        int requests = 0;
        // The local receiver is the context of this connection. When it goes out of scope the
        // throwing slot is disconnected, so it does not reach later tests and does not outlive the
        // counter it refers to.
        connect(app(), &Application::changePresetIfNeeded, &receiver, [&requests] {
            ++requests;
            throw std::runtime_error("preset controller failed");
        });
        LogCapture capture;
        // Ticked twice, because a single tick would not show that the exception of the first
        // leaves the next one working.
        app()->triggerControlDevices();
        app()->triggerControlDevices();
        QCOMPARE(requests, 2);
        QCOMPARE(std::count(journal.begin(), journal.end(), std::string("trigger behind")), 2l);
        QCOMPARE(capture.texts().filter(QStringLiteral("preset controller failed")).size(), 2);
    }

    // Draws a real frame instead of calling the step directly. The manual clock starts at half the
    // largest value, which leaves room for additions to the time.
    void aDrawnFrameRunsTheControlStep()
    {
        ensureWindow();
        std::vector<std::string> journal;
        TestDevice device("frame", ControlDeviceOther, 0, &journal);
        QVERIFY(device.open());
        // Long after any frame drawn so far: the quiet test lets this one draw.
        ManualClock clock(std::numeric_limits<qint64>::max() / 2);
        // The refresh time has to change, which proves that a frame was drawn; without that, a
        // missing trigger could also mean a skipped frame.
        const qint64 before = m_window->lastRefreshTime();
        m_window->refreshIfNeeded();
        QVERIFY(m_window->lastRefreshTime() != before);
        QVERIFY(std::count(journal.begin(), journal.end(), "trigger frame") == 1);
    }

    void directOscControl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CFValue>("definition");
        QTest::addColumn<CFValue>("expected");

        // The start value and range of the node. The sender's real number counts as a position in
        // 0..1, so 0.5 lands on 5.
        const CFValue integer(0, 0, 10);
        QTest::newRow("real 0.5 to an integer 0..10") << "/test/level" << QStringList{"f", "0.5"} << integer
                                                      << CFValue(5, 0, 10);
        // As a 32-bit float 0.3 is slightly more than 0.3, so the scaled position lies just above
        // 3.
        QTest::newRow("real 0.3 to an integer 0..10 rounds down")
            << "/test/level" << QStringList{"f", "0.3"} << integer << CFValue(3, 0, 10);
        QTest::newRow("real 2.0 to a real 0..1 is clamped")
            << "/test/real" << QStringList{"f", "2.0"} << CFValue(0.0, 0.0, 1.0) << CFValue(1.0, 0.0, 1.0);
        QTest::newRow("true to a real -1..1") << "/test/bipolar" << QStringList{"T"} << CFValue(0.0, -1.0, 1.0)
                                              << CFValue(1.0, -1.0, 1.0);
        // False goes to the bottom of the node's range, here -1 and not 0, as true goes to the
        // top.
        QTest::newRow("false to a real -1..1") << "/test/bipolar" << QStringList{"F"} << CFValue(0.0, -1.0, 1.0)
                                               << CFValue(-1.0, -1.0, 1.0);
        QTest::newRow("integer 64 to a boolean") << "/test/flag" << QStringList{"i", "64"} << CFValue(false)
                                                 << CFValue(true);
        // The part after '?' sets the sender's range. From 5 to 5 it has no width to divide by, so
        // the node gets the start of its own range, 0.
        QTest::newRow("a range with equal bounds gives its start")
            << "/test/level?min=5&max=5" << QStringList{"f", "5"} << integer << CFValue(0, 0, 10);
    }

    // Each row makes a fresh node, sends one message over loopback and compares the one value that
    // the node hands on.
    void directOscControl()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, arguments);
        QFETCH(CFValue, definition);
        QFETCH(CFValue, expected);
        ensureWindow();
        // The node is registered under the plain path; the range after '?' belongs to the message.
        const std::string path = address.section(QLatin1Char('?'), 0, 0).toStdString();
        MappableControlNode *node = addNode(path, definition);
        NodeWatcher watcher(node);

        QVERIFY(oscSend(QStringList{address} + arguments));
        // The 5 ms control tick parses the datagram and hands the value on.
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.values.empty(), 10000);
        // One message must give one value, so a second delivery by some other route would fail
        // here.
        QCOMPARE(int(watcher.values.size()), 1);
        const CFValue &got = watcher.values.front();
        QCOMPARE(got.type, expected.type);
        QCOMPARE(got.doubleValue, expected.doubleValue);
        QCOMPARE(got.intValue, expected.intValue);
        QCOMPARE(got.boolValue, expected.boolValue);
        removeNode(node);
    }

    void aNumberThatIsNoNumberChangesNothing_data()
    {
        QTest::addColumn<QString>("number");
        QTest::newRow("NaN") << "nan";
        QTest::newRow("infinity") << "inf";
    }

    // Nothing happening cannot be waited for, so a valid message to a second node follows the odd
    // one. Once that has arrived, an empty list for the first node means its message was dropped
    // and is not merely late.
    void aNumberThatIsNoNumberChangesNothing()
    {
        QFETCH(QString, number);
        ensureWindow();
        MappableControlNode *node = addNode("/test/odd", CFValue(0, 0, 10));
        MappableControlNode *marker = addNode("/test/marker", CFValue(0.0, 0.0, 1.0));
        NodeWatcher watcher(node);
        NodeWatcher markerWatcher(marker);
        QVERIFY(oscSend({"/test/odd", "f", number}));
        // The two rows send different values, so the second row's marker is a change even for a
        // channel that still holds the first.
        QVERIFY(oscSend({"/test/marker", "f", number == QLatin1String("nan") ? "0.25" : "0.75"}));
        QTRY_VERIFY_WITH_TIMEOUT(!markerWatcher.values.empty(), 10000);
        QVERIFY(watcher.values.empty());
        removeNode(node);
        removeNode(marker);
    }

    // A peer that makes up addresses (a counter in the path) fills the
    // default device's channels; the operator's own controls still work,
    // the channels stay bounded, and what is mapped or names a control stays.
    void madeUpAddressesLeaveTheShowItsControls()
    {
        ensureWindow();
        OscPackDevice *osc = defaultOscDevice();
        QVERIFY(osc && osc->isStarted());
        // The limit comes from the setting, so the test follows a changed default.
        const int limit = readSetting(QSettings(), SettingsKeys::OscAutoChannelLimit);
        QCOMPARE(osc->autoCreateLimit(), limit);
        ControlNodeRegistry *nodes = m_window->document()->controlNodeRegistry();
        auto *fade = dynamic_cast<MappableControlNode *>(nodes->findNode("/master/fadeToBlack"));
        auto *cursor = dynamic_cast<MappableControlNode *>(nodes->findNode("/master/outputCursor"));
        QVERIFY(fade && cursor);

        // Messages go out from this one socket because starting oscsend for each of 10,000 would
        // take far too long, and because the batches rely on the order within one socket.
        QUdpSocket peer;
        const auto send = [&peer, this](const QByteArray &address, float value) {
            const QByteArray data = oscFloatMessage(address, value);
            return peer.writeDatagram(data, QHostAddress(QHostAddress::LocalHost), quint16(m_oscPort)) == data.size();
        };
        const auto valueOf = [osc](const std::string &path, double expected) {
            // The false asks for a look-up without creating, so the check does not itself add a
            // channel to those it counts.
            const Channel *channel = osc->getChannel(path, false);
            // Exact comparison works because the markers are whole numbers from 0 to 200, which a
            // float holds exactly.
            return channel && channel->value().doubleValue == expected;
        };
        // Before the flood: a control path that has its channel already, and
        // a made-up address that a mapping then takes.
        QVERIFY(send("/master/fadeToBlack", 0.5f));
        QVERIFY(send("/desk/fader", 0.5f));
        QVERIFY(send("/flood/mark", 0.0f));
        QTRY_VERIFY_WITH_TIMEOUT(valueOf("/flood/mark", 0.0), 20000);
        // The pointers are kept to check after the flood that these are still the same channels,
        // not new ones under the old paths.
        Channel *fadeChannel = osc->getChannel("/master/fadeToBlack", false);
        Channel *deskChannel = osc->getChannel("/desk/fader", false);
        QVERIFY(fadeChannel && deskChannel);
        MappableControlNode *mapped = addNode("/test/mapped", CFValue(0.0, 0.0, 1.0));
        // The address of a mapping is the kind, the device name and the channel path. The path
        // brings its own leading slash, hence the two in a row.
        QVERIFY(m_window->document()->mappingTable()->setMappingForUrl(mapped, "/osc/Korvalite//desk/fader"));

        LogCapture capture;
        // 10,000 one-float messages to distinct addresses, 50 at a time: the
        // marker after each batch shows when the program has read it (one
        // socket's datagrams arrive in order), so no batch overflows the
        // socket's buffer however slow the machine.
        constexpr int Junk = 10000;
        constexpr int Batch = 50;
        for (int first = 0; first < Junk; first += Batch) {
            for (int n = first; n < first + Batch; ++n)
                QVERIFY(send("/junk/" + QByteArray::number(n), 0.5f));
            // Counts from 1 to 200. No marker repeats or equals the 0 sent before the flood, so an
            // older value cannot end the wait early.
            const float mark = float(first / Batch + 1);
            QVERIFY(send("/flood/mark", mark));
            QTRY_VERIFY_WITH_TIMEOUT(valueOf("/flood/mark", mark), 20000);
        }

        // The operator takes over.
        NodeWatcher fadeWatcher(fade);
        // Attached after the flood, so what the watchers hold comes from the operator's messages.
        NodeWatcher cursorWatcher(cursor);
        const bool cursorBefore = cursor->value().boolValue;
        QVERIFY(oscSend({"/master/fadeToBlack", "f", "0.25"}));
        // Sends the opposite of the present state, so that the message is a change whichever way
        // the cursor was set.
        QVERIFY(oscSend({"/master/outputCursor", cursorBefore ? "F" : "T"}));
        QTRY_VERIFY_WITH_TIMEOUT(!fadeWatcher.values.empty() && !cursorWatcher.values.empty(), 20000);
        QCOMPARE(fadeWatcher.values.back().doubleValue, 0.25);
        QCOMPARE(cursorWatcher.values.back().boolValue, !cursorBefore);

        // Bounded: the made-up addresses keep at most the limit, the newest.
        QVERIFY2(osc->autoCreatedCount() <= std::size_t(limit), qPrintable(QString::number(osc->autoCreatedCount())));
        QVERIFY(osc->channels().size() <= std::size_t(limit) + 16);
        // The last address sent is there and the first is gone, so it is the old ones that make
        // room.
        QVERIFY(osc->getChannel("/junk/9999", false));
        QVERIFY(!osc->getChannel("/junk/0", false));
        // Room was made in batches, each told once; nothing was refused.
        const int batches = capture.texts().filter(QStringLiteral("were removed to make room")).size();
        // Room is expected to be made for a sixteenth of the limit at a time. With a limit of 1600
        // that is 100 channels, so 10,001 addresses allow at most 100 + 2 messages. The division
        // needs a limit of at least 16.
        QVERIFY2(batches >= 1 && batches <= (Junk + 1) / (limit / 16) + 2, qPrintable(QString::number(batches)));
        QVERIFY(capture.texts().filter(QStringLiteral("are ignored")).isEmpty());

        // The control's channel and the mapped one stayed, and the mapping
        // still reads its own channel.
        QCOMPARE(osc->getChannel("/master/fadeToBlack", false), fadeChannel);
        QCOMPARE(osc->getChannel("/desk/fader", false), deskChannel);
        ControlNodeMapping *mapping = m_window->document()->mappingTable()->findMapping(mapped, ControlDeviceOsc);
        // The mapping holds a plain pointer to its channel, so it has to be the very channel that
        // the device still feeds.
        QVERIFY(mapping && mapping->inputChannel() == deskChannel);
        NodeWatcher mappedWatcher(mapped);
        QVERIFY(oscSend({"/desk/fader", "f", "0.75"}));
        QTRY_VERIFY_WITH_TIMEOUT(!mappedWatcher.values.empty(), 20000);

        // Puts the document's own controls back, as the window and its document serve the tests
        // that follow.
        fade->processValueChange(CFValue(1.0, 0.0, 1.0));
        cursor->processValueChange(CFValue(cursorBefore));
        removeNode(mapped);
    }

    // Rows for the conversion alone, without network or devices. Where "applied" is false the
    // expected value is not looked at.
    void theConversionOnItsOwn_data()
    {
        QTest::addColumn<CFValue>("incoming");
        QTest::addColumn<CFValue>("current");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<CFValue>("expected");
        const int big = std::numeric_limits<int>::max();
        // The number is cut to the node's range and not scaled from one range to the other:
        // scaling 200 of 255 would give about 100, not 127.
        QTest::newRow("integer clamped to the node's range")
            << CFValue(200, 0, 255) << CFValue(0, 0, 127) << true << CFValue(127, 0, 127);
        const std::vector<std::string> entries{"a", "b", "c", "d"};
        // With a single entry there is no distance between first and last to divide by; the result
        // is the first entry.
        QTest::newRow("enumeration of one entry to an enumeration")
            << CFValue(0, std::vector<std::string>{"only"}) << CFValue(2, entries) << true << CFValue(0, entries);
        QTest::newRow("enumeration to an integer 0..10")
            << CFValue(2, entries) << CFValue(0, 0, 10) << true << CFValue(7, 0, 10);
        // Equal bounds leave no position to compute, so the node goes to its start, 0.0, and does
        // not keep its 0.5.
        QTest::newRow("integer range with equal bounds to a real")
            << CFValue(3, 3, 3) << CFValue(0.5, 0.0, 1.0) << true << CFValue(0.0, 0.0, 1.0);
        // The incoming number lies far outside its own range of 0..1. Multiplied by the width of
        // the node's range it would not fit an int, so the result must stop at the largest one.
        QTest::newRow("a huge position saturates instead of overflowing")
            << CFValue(big, 0, 1) << CFValue(0, 0, big) << true << CFValue(big, 0, big);
        // False means the bottom of the range, 10, and not the number 0, which lies outside it.
        QTest::newRow("boolean false to an integer 10..20")
            << CFValue(false) << CFValue(15, 10, 20) << true << CFValue(10, 10, 20);
        QTest::newRow("text passes unchanged") << CFValue("go") << CFValue(0.0, 0.0, 1.0) << true << CFValue("go");
        // The conversion counts as applied, but its result is the text the node already has.
        QTest::newRow("real into a text node leaves it") << CFValue(0.5, 0.0, 1.0) << CFValue("x") << true
                                                         << CFValue("x");
        const double infinity = std::numeric_limits<double>::infinity();
        // A value has no position between infinite bounds, so the conversion reports that there is
        // nothing to apply.
        QTest::newRow("a real range without finite bounds")
            << CFValue(0.5, -infinity, infinity) << CFValue(0, 0, 10) << false << CFValue();
    }

    void theConversionOnItsOwn()
    {
        QFETCH(CFValue, incoming);
        QFETCH(CFValue, current);
        QFETCH(bool, applied);
        QFETCH(CFValue, expected);
        CFValue result;
        // The return value tells whether the result may be used, so the result is compared just
        // for the rows that apply.
        QCOMPARE(DirectControl::nodeValueFor(incoming, current, result), applied);
        if (applied)
            QVERIFY(result == expected);
    }

    // The names of the ignored keys in the order the device reports them; the comparison covers
    // the order. With forwarding on, two of them remain.
    void makeyMakeyForwarding_data()
    {
        QTest::addColumn<bool>("forwarding");
        QTest::addColumn<QStringList>("ignored");
        QTest::newRow("on") << true << QStringList{"SFT", "CT"};
        QTest::newRow("off") << false << QStringList{"TAB", "ESC", "CT", "SFT", "SP", "LFT", "UP", "RGT", "DWN"};
    }

    void makeyMakeyForwarding()
    {
        QFETCH(bool, forwarding);
        QFETCH(QStringList, ignored);
        ensureWindow();
        // Stores the switch and reads it back through the settings key before applying it, so the
        // stored form is tested as well.
        QSettings().setValue(QStringLiteral("enableMakeyMakeyForwarding"), forwarding);
        app()->setMakeyMakeyForwarding(readSetting(QSettings(), SettingsKeys::EnableMakeyMakeyForwarding));

        auto *keyboard = dynamic_cast<KeyboardDevice *>(
            ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceKey).front());
        QVERIFY(keyboard);
        QStringList actual;
        for (const std::string &name : keyboard->ignoredKeys())
            actual << QString::fromStdString(name);
        QCOMPARE(actual, ignored);

        MappableControlNode *space = addNode("/keys/space", CFValue(false));
        MappableControlNode *letter = addNode("/keys/letter", CFValue(false));
        MappingTable *table = m_window->document()->mappingTable();
        // The mapping is made even while the key is ignored: the device decides whether a press
        // arrives, not the mapping table.
        QVERIFY(table->setMappingForUrl(space, "/key/all/SP"));
        // The name comes from the device's own naming function, so it matches what a press of the
        // key will report.
        QVERIFY(table->setMappingForUrl(letter, "/key/all/" + KeyboardDevice::keyName(Qt::Key_K, "k")));
        NodeWatcher spaceWatcher(space);
        NodeWatcher letterWatcher(letter);

        QTest::keyPress(m_window.get(), Qt::Key_Space);
        // Pressed after Space and mapped in both rows. Once this key has arrived, an empty list
        // for Space means it was ignored and not that it is still on its way.
        QTest::keyPress(m_window.get(), Qt::Key_K, Qt::NoModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!letterWatcher.values.empty(), 60000);
        QTest::keyRelease(m_window.get(), Qt::Key_Space);
        QTest::keyRelease(m_window.get(), Qt::Key_K);
        QCOMPARE(!spaceWatcher.values.empty(), forwarding);
        if (forwarding)
            QCOMPARE(spaceWatcher.values.front().boolValue, true);
        removeNode(space);
        removeNode(letter);
    }

    // The settings describe a single OSC device. While there are two, neither is changed: the
    // first keeps its port and the new one stays without one.
    void twoOscDevicesGetNoSettings()
    {
        OscDevice *second = OscService::installed()->createDevice("Second");
        QVERIFY(second->open());
        const int otherPort = freeUdpPort();
        QSettings().setValue(QStringLiteral("oscPort"), otherPort);
        app()->loadOscAndMidiSettings();
        // Still the old port, although the setting now holds another.
        QCOMPARE(defaultOscDevice()->inputPort(), m_oscPort);
        QCOMPARE(second->inputPort(), 0);
        QVERIFY(!second->isStarted());

        // One device again: it follows the setting.
        delete second;
        // With the second device gone the setting counts again, and the port the other tests send
        // to is put back.
        QSettings().setValue(QStringLiteral("oscPort"), m_oscPort);
        app()->loadOscAndMidiSettings();
        QCOMPARE(defaultOscDevice()->inputPort(), m_oscPort);
        QVERIFY(defaultOscDevice()->isStarted());
    }

    void aPortInUseLeavesTheDeviceStoppedAndTheProgramRunning()
    {
        QUdpSocket holder;
        // Bound to all IPv4 addresses without sharing, so that the device cannot bind the same
        // port next to it.
        QVERIFY(holder.bind(QHostAddress(QHostAddress::AnyIPv4), 0, QUdpSocket::DontShareAddress));
        const int taken = holder.localPort();
        OscPackDevice *osc = defaultOscDevice();
        QVERIFY(osc->isStarted());

        LogCapture capture;
        QSettings().setValue(QStringLiteral("oscPort"), taken);
        app()->loadOscAndMidiSettings();
        // The device takes on the number from the setting even though opening it fails; the
        // started flag and the log line show the failure.
        QCOMPARE(osc->inputPort(), taken);
        // Not listening, so not shown as running either.
        QVERIFY(!osc->isStarted());
        QVERIFY(capture.contains(QStringLiteral("Failed to open OSC socket on port")));

        // The port is released before the setting goes back, and the device is then started by the
        // same call that failed to start it.
        holder.close();
        QSettings().setValue(QStringLiteral("oscPort"), m_oscPort);
        app()->loadOscAndMidiSettings();
        QCOMPARE(osc->inputPort(), m_oscPort);
        QVERIFY(osc->isStarted());
        MappableControlNode *node = addNode("/test/again", CFValue(0.0, 0.0, 1.0));
        NodeWatcher watcher(node);
        // A message that gets through proves that the device really listens again and does not
        // just say so.
        QVERIFY(oscSend({"/test/again", "f", "0.5"}));
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.values.empty(), 10000);
        removeNode(node);
    }

    // A port of -1 means that the setting keeps the test's own valid port, so that only the
    // feedback port of that row is wrong.
    void storedPortsThatAreNoUdpPorts_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("feedbackPort");
        QTest::addColumn<QString>("logLine");
        // Cut to 16 bits, 105412 would be 39876 and 70000 would be 4464.
        QTest::newRow("oscPort 105412") << 105412 << 0
                                        << "Setting oscPort holds 105412, not a UDP port (1-65535): OSC device "
                                           "Korvalite stays offline";
        QTest::newRow("oscPort 0") << 0 << 0
                                   << "Setting oscPort holds 0, not a UDP port (1-65535): OSC device Korvalite "
                                      "stays offline";
        QTest::newRow("oscFeedbackPort 70000")
            << -1 << 70000 << "OSC feedback port 70000 is not a UDP port (1-65535): device Korvalite stays offline";
    }

    // A settings file written by hand or by an older dialog: the device stays
    // offline with a log line and listens on no port, not even the number
    // cut to 16 bits.
    void storedPortsThatAreNoUdpPorts()
    {
        QFETCH(int, port);
        QFETCH(int, feedbackPort);
        QFETCH(QString, logLine);
        OscPackDevice *osc = defaultOscDevice();
        QVERIFY(osc->isStarted());
        // Makes sure that the port is held at first; otherwise its absence further down would
        // prove nothing.
        QVERIFY(processHoldsUdpPort(m_oscPort));
        const int stored = port == -1 ? m_oscPort : port;
        // The port the other tests use, again whatever happens here.
        const auto restore = qScopeGuard([this] {
            // QVERIFY and QCOMPARE return from the function when they fail. The guard therefore
            // restores the settings on every way out, which statements at the end would not do.
            QSettings().setValue(QStringLiteral("oscPort"), m_oscPort);
            QSettings().remove(QStringLiteral("oscFeedbackIp"));
            QSettings().remove(QStringLiteral("oscFeedbackPort"));
            app()->loadOscAndMidiSettings();
        });
        LogCapture capture;
        QSettings().setValue(QStringLiteral("oscPort"), stored);
        QSettings().setValue(QStringLiteral("oscFeedbackIp"), QStringLiteral("127.0.0.1"));
        QSettings().setValue(QStringLiteral("oscFeedbackPort"), feedbackPort);
        app()->loadOscAndMidiSettings();
        QVERIFY(!osc->isStarted());
        QCOMPARE(osc->onlineStatus(), 0);
        QVERIFY2(capture.contains(logLine), qPrintable(capture.texts().join('\n')));
        QVERIFY(!processHoldsUdpPort(m_oscPort));
        // For 105412 this looks at port 39876, the number left after cutting to 16 bits. Rows with
        // 0 or -1 have no such port to look at.
        if (port > 0)
            QVERIFY(!processHoldsUdpPort(port & 0xffff));
        // A forced update of the services must not bring the device online either.
        ControlServiceRegistry::instance()->updateServices(true);
        QCOMPARE(osc->onlineStatus(), 0);

        // A port again: the device starts.
        QSettings().setValue(QStringLiteral("oscPort"), m_oscPort);
        QSettings().remove(QStringLiteral("oscFeedbackPort"));
        app()->loadOscAndMidiSettings();
        QVERIFY(osc->isStarted());
        QVERIFY(processHoldsUdpPort(m_oscPort));
    }

    // Follows the pads through three states: the first settings, a changed switch, and a
    // controller plugged in while the program runs.
    void midiDevicesFollowTheSettings()
    {
        QSettings settings;
        settings.setValue(QStringLiteral("midiFeedbackDevices"),
            QVariantMap{{"Pad A", "Pad A Out"}, {"Pad C", "Pad C Out"}});
        // A false switches a device off. Pad A is not named here and so counts as active.
        settings.setValue(QStringLiteral("activeMidiDevices"), QVariantMap{{"Pad B", false}});
        auto *service = dynamic_cast<RtMidiService *>(MidiService::installed());
        QVERIFY(service);
        // Ports listed by now became devices at the start-up rescan or at a
        // periodic one; the preferences apply the settings to them.
        QTRY_VERIFY_WITH_TIMEOUT(service->listingCount() > 0, 10000);
        // The poll thread only lists the ports; this call turns a finished listing into devices,
        // so the wait above has to come first.
        app()->checkForNewControlDevices();
        // Attached before the settings are applied, to catch the starts that they cause.
        QSignalSpy started(app(), &Application::controlDeviceStarted);
        app()->loadOscAndMidiSettings();

        ControlDevice *padA = onlyDevice(ControlDeviceMidiIn, "Pad A");
        ControlDevice *padB = onlyDevice(ControlDeviceMidiIn, "Pad B");
        ControlDevice *padAOut = onlyDevice(ControlDeviceMidiOut, "Pad A Out");
        QVERIFY(padA && padB && padAOut);
        QVERIFY(padA->isStarted());
        QCOMPARE(padA->feedbackDevice(), padAOut);
        QVERIFY(padAOut->isStarted());
        QVERIFY(!padB->isStarted());
        // Pad B appears in no feedback pair, so it has no output device.
        QCOMPARE(padB->feedbackDevice(), static_cast<ControlDevice *>(nullptr));
        QList<ControlDevice *> startedDevices;
        // The signal's first argument is the device. It can be read back because main() registers
        // the pointer type.
        for (const QList<QVariant> &call : started)
            startedDevices << call.at(0).value<ControlDevice *>();
        QVERIFY(startedDevices.contains(padA));
        QVERIFY(startedDevices.contains(padAOut));
        QVERIFY(!startedDevices.contains(padB));

        // Pad A switched off takes its feedback output along; Pad B, no longer
        // named, is active.
        settings.setValue(QStringLiteral("activeMidiDevices"), QVariantMap{{"Pad A", false}});
        app()->loadOscAndMidiSettings();
        QVERIFY(!padA->isStarted());
        QVERIFY(!padAOut->isStarted());
        QVERIFY(padB->isStarted());

        // A controller plugged in later is set up as it arrives.
        m_midi->plugSource("Pad C");
        // The pair "Pad C" and "Pad C Out" has been in the settings since the beginning of this
        // test. The settings are not loaded again here, so the device gets them on arrival.
        m_midi->plugDestination("Pad C Out");
        // Taken before the thread is woken, so a higher count means a listing that ended after the
        // ports were plugged in.
        const int listings = service->listingCount();
        // Ends the thread's wait between two listings, so the test does not have to sit it out.
        service->wakePolling();
        QTRY_VERIFY_WITH_TIMEOUT(service->listingCount() > listings, 10000);
        app()->checkForNewControlDevices();
        ControlDevice *padC = onlyDevice(ControlDeviceMidiIn, "Pad C");
        ControlDevice *padCOut = onlyDevice(ControlDeviceMidiOut, "Pad C Out");
        QVERIFY(padC && padCOut);
        QVERIFY(padC->isStarted());
        QCOMPARE(padC->feedbackDevice(), padCOut);
        QVERIFY(padCOut->isStarted());
    }

    void hidFollowsItsSwitch()
    {
        // Asks the registry anew at each call, because the list changes as the switch is turned.
        auto pads = [] { return ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceHid); };
        // Found by the full rescan at start-up and set up as it arrived.
        QCOMPARE(int(pads().size()), 1);
        // Kept across the switching off: the device leaves the registry, but the object stays, is
        // examined below and has to come back as the same one.
        ControlDevice *pad = pads().front();
        QCOMPARE(pad->deviceName(), std::string("DualShock4"));
        QVERIFY(pad->isStarted());
        QCOMPARE(m_pads->openHandles, 1);

        QSettings().setValue(QStringLiteral("disableHID"), true);
        // Switching off does everything at once: the device leaves the registry, is stopped and
        // closed, its handle is given back and the service stops.
        app()->configureHid();
        QVERIFY(pads().empty());
        QVERIFY(!pad->isStarted() && !pad->isOpened());
        QVERIFY(!HidService::instance()->isStarted());
        QCOMPARE(m_pads->openHandles, 0);

        QSettings().setValue(QStringLiteral("disableHID"), 2);   // a check state reads true
        app()->configureHid();
        QVERIFY(pads().empty());

        QSettings().setValue(QStringLiteral("disableHID"), false);
        app()->configureHid();
        QVERIFY(HidService::instance()->isStarted());
        QCOMPARE(int(pads().size()), 1);
        // The same object returns, so whoever still holds a pointer to the device goes on with the
        // right one.
        QCOMPARE(pads().front(), pad);
        QVERIFY(pad->isStarted());
        QCOMPARE(m_pads->openHandles, 1);
    }

    // How attribute values look in the settings. A colour's parts are cut to whole numbers, so
    // 12.9 becomes 12, and an enumeration is stored by the name of its entry, not by its index.
    void savedAttributesInSettingsForm()
    {
        AttributeDevice device;
        auto colour = device.addAttribute("COLOR",
            std::make_shared<ColorAttribute>(ColorAttribute::ValueType(12.9f, 0.0f, 255.0f, 255.0f)), "Colour", 0);
        auto mode = device.addAttribute("MODE", EnumAttribute::create({"Linear", "Gamma"}), "Mode", 0);
        mode->setIndex(1);
        auto texture = device.addAttribute("TEXTURE", std::make_shared<Texture>(), "Texture", 0);
        QCOMPARE(attributeToVariant(colour).value<QColor>(), QColor(12, 0, 255, 255));
        QCOMPARE(attributeToVariant(mode), QVariant(QStringLiteral("Gamma")));
        // A texture has no form for the settings: it reads as 0, and writing 5 below changes
        // nothing.
        QCOMPARE(attributeToVariant(texture), QVariant(0));
        setAttributeFromVariant(texture, QVariant(5));
        QCOMPARE(attributeToVariant(texture), QVariant(0));
    }

    // Restoring handles each key on its own. A value that cannot be taken leaves its attribute as
    // it was, and the hook hears once per restore which keys did change.
    void restoringDeviceAttributes()
    {
        AttributeDevice device;
        auto level = std::make_shared<AttributeTWithRange<int, NA_INT>>(3);
        level->minimum = 0;
        // With these bounds the 42 used below lies outside the range, while the 7 at the end lies
        // within it.
        level->maximum = 10;
        device.addAttribute("LEVEL", level, "Level", 0);
        auto mode = device.addAttribute("MODE", EnumAttribute::create({"Linear", "Gamma"}), "Mode", 0);
        auto gain = device.addDoubleAttribute("GAIN", 1.0, "Gain", 0);
        // Read-only, so the stored "renamed" has no effect.
        device.addStringAttribute("NAME", "attributes", "Name", ATTRIBUTE_READ_ONLY);

        // The device's own values: nothing changes, the hook hears an empty list.
        QVariantMap same{{"LEVEL", 3}, {"MODE", "Linear"}, {"GAIN", 1.0}, {"NAME", "attributes"}, {"active", false}};
        app()->restoreDeviceAttributes(&device, same);
        QCOMPARE(int(device.hookCalls.size()), 1);
        QVERIFY(device.hookCalls.front().empty());

        // One refused value: logged once with its key, the others applied.
        device.hookCalls.clear();
        LogCapture capture;
        QVariantMap changed{{"LEVEL", 42}, {"MODE", "Gamma"}, {"GAIN", 0.5}, {"NAME", "renamed"}};
        app()->restoreDeviceAttributes(&device, changed);
        // Still 3: a number out of range is refused and not cut to the maximum of 10.
        QCOMPARE(level->value(), 3);
        QCOMPARE(mode->entry(), std::string("Gamma"));
        QCOMPARE(gain->value(), 0.5);
        using TextAttribute = AttributeT<std::string, NA_STRING>;
        QCOMPARE(std::static_pointer_cast<TextAttribute>(device.attributeAt("NAME"))->value(),
            std::string("attributes"));
        QCOMPARE(int(device.hookCalls.size()), 1);
        std::vector<std::string> keys = device.hookCalls.front();
        // The order in which the changed keys are reported does not matter, so they are sorted
        // before the comparison.
        std::sort(keys.begin(), keys.end());
        QCOMPARE(keys, (std::vector<std::string>{"GAIN", "MODE"}));
        const QStringList refusals = capture.texts().filter(QStringLiteral("refused"));
        // One line, for LEVEL. The read-only NAME is passed over without being reported.
        QCOMPARE(refusals.size(), 1);
        QVERIFY(refusals.front().contains(QStringLiteral("LEVEL")));
        QVERIFY(refusals.front().contains(QStringLiteral("42")));

        // An entry the enumeration does not have is refused the same way.
        device.hookCalls.clear();
        // The refused entry does not hold up the other key, so LEVEL takes its 7 and is alone in
        // the hook's list.
        app()->restoreDeviceAttributes(&device, QVariantMap{{"MODE", "Sepia"}, {"LEVEL", 7}});
        QCOMPARE(mode->entry(), std::string("Gamma"));
        QCOMPARE(level->value(), 7);
        QCOMPARE(device.hookCalls.front(), std::vector<std::string>{"LEVEL"});
    }

    // The child prints the milestones in the order they were logged, so a step that comes early,
    // late or twice changes the text compared here.
    void startUpInOrder()
    {
        const QMap<QString, QString> child = runChild(QStringLiteral("startup"));
        QCOMPARE(child.value(QStringLiteral("exitCode")), QStringLiteral("0"));
        QCOMPARE(child.value(QStringLiteral("order")),
            QStringLiteral("Loading Keyboard service|Loading MIDI service|Checking MIDI & OSC preferences|"
                           "Installing DMX service|Checking DMX preferences"));
        QCOMPARE(child.value(QStringLiteral("settingBeforeFirstClient")), QStringLiteral("true"));
        QCOMPARE(child.value(QStringLiteral("leapDevice")), QStringLiteral("started"));
    }

    // One child covers two conditions: no MIDI client can be made, and the Leap Motion controller
    // is switched off. OSC has to start all the same.
    void withoutAMidiSystemTheProgramRunsOn()
    {
        const QMap<QString, QString> child = runChild(QStringLiteral("nomidi"));
        QCOMPARE(child.value(QStringLiteral("exitCode")), QStringLiteral("0"));
        QCOMPARE(child.value(QStringLiteral("midiFailureLogged")), QStringLiteral("true"));
        QCOMPARE(child.value(QStringLiteral("oscStarted")), QStringLiteral("true"));
        QCOMPARE(child.value(QStringLiteral("leapService")), QStringLiteral("none"));
        QCOMPARE(child.value(QStringLiteral("leapDevice")), QStringLiteral("none"));
    }

    void exitLeavesNoControlThread()
    {
        const QMap<QString, QString> child = runChild(QStringLiteral("exit"));
        QCOMPARE(child.value(QStringLiteral("exitCode")), QStringLiteral("0"));
        // Shows that both threads ran before the exit. Otherwise "none" afterwards would also hold
        // for threads that had not been started.
        QCOMPARE(child.value(QStringLiteral("threadsBefore")), QStringLiteral("running"));
        QCOMPARE(child.value(QStringLiteral("oscThreadAfter")), QStringLiteral("none"));
        QCOMPARE(child.value(QStringLiteral("midiPollingAfter")), QStringLiteral("none"));
        // The MIDI poll thread had just begun its 5 s wait when quitting asked
        // it to stop: woken, it leaves at once (a busy machine may keep it
        // from running for a while, not for the rest of the wait).
        bool noted = false;
        // The child prints "never" when it has no valid times. That is no number, so the flag
        // stays false and the check fails.
        const int stopMs = child.value(QStringLiteral("stopMs")).toInt(&noted);
        // The limit lies below the 5 s wait: a thread that slept through to the end of it would
        // need about 5000 ms.
        QVERIFY2(noted && stopMs < 4000, qPrintable(child.value("stopMs")));
        // At least two threads have to be gone, the OSC network thread and the MIDI poll thread.
        QVERIFY2(child.value(QStringLiteral("threadsGone")).toInt() >= 2, qPrintable(child.value("threadsGone")));
    }

    void cleanupTestCase()
    {
        // The window goes while the application object still exists; that one is destroyed after
        // the test run.
        m_window.reset();
    }

private:
    RecordingMidiSystem *m_midi = nullptr;
    FakePads *m_pads = nullptr;
    // The port the default OSC device listens on. A test that changes the setting puts it back,
    // since the others send to this number.
    int m_oscPort = 0;
    std::unique_ptr<MainWindow> m_window;
};

namespace {

// Closed last as the registry goes, just before quitting stops the MIDI
// polling: it has the poll thread list the ports once more and notes when
// the thread began its next (5 s) wait.
class ClosedLastDevice : public TestDevice
{
public:
    explicit ClosedLastDevice(RtMidiService *service) : TestDevice("Closed last", ControlDeviceOther), m_service(service) {}

    void doClose() override
    {
        // Read before the thread is woken; otherwise a quick listing could be missed and the loop
        // would wait for another.
        const int listings = m_service->listingCount();
        m_service->wakePolling();
        QElapsedTimer waited;
        waited.start();
        // Limited to a minute, so that a poll thread that no longer lists cannot keep the child
        // from ending.
        while (m_service->listingCount() == listings && waited.elapsed() < 60000)
            QThread::msleep(1);
        // The listing has just ended and the thread goes into its next wait, so this is the start
        // of the measured time.
        pollWaitBeganMs = childClock.elapsed();
        TestDevice::doClose();
    }

    // -1 until the device has been closed; the child prints no time in that case.
    qint64 pollWaitBeganMs = -1;

private:
    RtMidiService *m_service;
};

// Sets up the fakes and settings of one scenario, builds the application, prints what it finds and
// ends the application. The fakes are locals declared before it, so they are still there while it
// shuts down.
int runChildScenario(const QString &scenario, int argc, char **argv)
{
    // Started first, because both the poll thread's client and the device closed last read this
    // clock.
    childClock.start();
    LogCapture::install();
    QLog::recreate();
    // Has to exist before the application, whose constructor writes the lines that the scenarios
    // look for.
    LogCapture capture;
    RecordingMidiSystem midi;
    FakePads pads;
    HidBackend::install(&pads);
    QSettings settings;
    // A port of its own, since the parent process is still holding the one it uses.
    settings.setValue(QStringLiteral("oscPort"), freeUdpPort());
    if (scenario == QLatin1String("nomidi")) {
        // Both have to be set before the application is built, because its start-up makes the
        // clients and the device.
        midi.failClientCreation = true;
        settings.setValue(QStringLiteral("disableLeapMotion"), true);
    }
    // Gives the poll thread an input port to list.
    if (scenario == QLatin1String("exit"))
        midi.plugSource("Pad A");

    auto application = std::make_unique<Application>(argc, argv);
    // Null when the device is switched off, which the scenarios print as "none".
    ControlDevice *leap = onlyDevice(ControlDeviceOther, "Leap Motion");

    if (scenario == QLatin1String("startup")) {
        QStringList order;
        // The outer loop runs over the log, so the result keeps the log's order whatever the order
        // of the list inside. The end of the line is compared because text may stand before the
        // message.
        for (const QString &text : capture.texts()) {
            for (const char *line : {"Loading Keyboard service", "Loading MIDI service", "Checking MIDI & OSC preferences",
                     "Installing DMX service", "Checking DMX preferences"})
                if (text.endsWith(QLatin1String(line)))
                    order << QLatin1String(line);
        }
        print("order", order.join(QLatin1Char('|')));
        print("settingBeforeFirstClient", midi.settingSeenByFirstClient.load() ? "true" : "false");
        print("leapDevice", leap ? (leap->isStarted() ? "started" : "stopped") : "none");
    } else if (scenario == QLatin1String("nomidi")) {
        print("midiFailureLogged", capture.texts().filter(QStringLiteral("Failed to create virtual MIDI input port")).isEmpty() ? "false" : "true");
        auto *osc = dynamic_cast<OscPackDevice *>(onlyDevice(ControlDeviceOsc, "Korvalite"));
        print("oscStarted", osc && osc->isStarted() ? "true" : "false");
        print("leapService", ControlServiceRegistry::instance()->findServiceOfKind(ControlDeviceOther) ? "some" : "none");
        print("leapDevice", leap ? "some" : "none");
    } else if (scenario == QLatin1String("exit")) {
        auto *osc = dynamic_cast<OscPackDevice *>(onlyDevice(ControlDeviceOsc, "Korvalite"));
        auto *service = dynamic_cast<RtMidiService *>(MidiService::installed());
        // The first input pass starts the OSC network thread.
        ControlDeviceRegistry::instance()->triggerAllDevices();
        // The poll thread makes its first listing in the background. Events are processed
        // meanwhile, and after 10 s the scenario goes on in any case.
        QElapsedTimer listed;
        listed.start();
        while (service->listingCount() == 0 && listed.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Both threads are needed; if one is missing the parent sees "missing" and its test fails.
        const bool running = osc && osc->hasNetworkThread() && service->isPolling();
        print("threadsBefore", running ? "running" : "missing");
        // Counted while the application is still up, for the difference printed below.
        const int before = threadCount();
        // Left to the end of the process: the registry closes it, not deletes it.
        auto *last = new ClosedLastDevice(service);
        // Opened after the devices of the application, so that it is the last one closed.
        last->open();
        // The exit being tested: it closes the devices, the one above last, and stops the threads.
        // What follows looks at the state afterwards.
        application.reset();
        // From the start of the poll thread's wait to its end, whatever else
        // quitting does around it.
        const qint64 gone = pollClientGoneMs.load();
        // If the wait began at 3000 ms and the client went at 3012 ms this prints 12. If the
        // device was not closed, or the client went before the wait began or not at all, it prints
        // "never".
        print("stopMs", last->pollWaitBeganMs >= 0 && gone >= last->pollWaitBeganMs
                ? QString::number(gone - last->pollWaitBeganMs) : QStringLiteral("never"));
        print("oscThreadAfter", osc->hasNetworkThread() ? "running" : "none");
        print("midiPollingAfter", service->isPolling() ? "running" : "none");
        // The drop in the number of threads, so 2 means that two have ended.
        print("threadsGone", QString::number(before - threadCount()));
        // The fake pads are about to go out of scope, so the backend must no longer point at them.
        HidBackend::install(nullptr);
        return 0;
    }
    application.reset();
    HidBackend::install(nullptr);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    // Under this name the signal spy can store the device pointer that controlDeviceStarted
    // carries.
    qRegisterMetaType<ControlDevice *>("ControlDevice*");
    // Checked before any settings are written or fakes are made: a child does its own set-up and
    // runs none of the tests.
    const QString scenario = qEnvironmentVariable("TST_CONTROL_CHILD");
    if (!scenario.isEmpty())
        return runChildScenario(scenario, argc, argv);

    // A first start: no settings but the port and the MIDI choices.
    const int oscPort = freeUdpPort();
    {
        QSettings settings;
        // The application reads the settings in its constructor, so they are stored ahead of it.
        // The switch for the virtual MIDI input is left out, because a test checks that the first
        // start stores it.
        settings.setValue(QStringLiteral("oscPort"), oscPort);
        settings.setValue(QStringLiteral("useMidiNoteVelocity"), true);
    }
    RecordingMidiSystem midi;
    // Plugged in before the application exists, so the ports are there for its first listing.
    midi.plugSource("Pad A");
    midi.plugSource("Pad B");
    midi.plugDestination("Pad A Out");
    FakePads pads;
    HidDeviceInfo pad;
    // The key by which FakePads::open() finds the pad again.
    pad.path = "/dev/hidraw-test0";
    pad.vendorId = HidDevice::SonyVendorId;
    pad.productId = HidDevice::DualShock4ProductId;
    // Not the name the device ends up with: a test expects "DualShock4", so the product string
    // does not decide it.
    pad.productString = L"Wireless Controller";
    pads.pads.push_back(pad);
    // Installed once the list is complete and before the application, whose start-up scan is
    // expected to find the pad.
    HidBackend::install(&pads);

    // The log goes through the capture from the start: the application
    // object logs while it is being built, before the test run sets up.
    LogCapture::install();
    QLog::recreate();

    int result = 0;
    {
        // Inside the block the test object is destroyed first and the application after it, while
        // the fakes outside are still alive.
        Application app(argc, argv);
        TestControlServices tc(&midi, &pads, oscPort);
        QTEST_SET_MAIN_SOURCE_PATH
        result = TestSupport::run(&tc, argc, argv);
    }
    // Comes after the application is gone and before the pads are destroyed, so nothing can reach
    // the backend in between.
    HidBackend::install(nullptr);
    return result;
}

#include "tst_controlservices.moc"
