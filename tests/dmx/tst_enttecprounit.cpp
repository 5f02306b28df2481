// The Enttec DMX USB Pro unit against a pseudo-terminal playing the widget:
// the test reads the frames the unit writes on the master side and answers
// its requests there, byte for byte as a widget does. The unit opens the
// port through a symbolic link, so that a widget "plugged back in" is a new
// pseudo-terminal behind the same path.
#include "dmx/enttecprounit.h"

#include "control/devices/controldevicekind.h"
#include "core/clock.h"
#include "core/installable.h"
#include "tests/support/logcapture.h"
#include "tests/support/testdevice.h"
#include "tests/support/testmain.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Values are given as int so that bytes above 0x7F can be written without casts. Each one is cut
// to its low eight bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Builds one whole widget message: 0x7E, the label, the payload length with the low byte first,
// the payload, then 0xE7. The envelope adds 5 bytes, which the length arithmetic in FakeWidget
// relies on. A payload of 513 bytes gets the length bytes 0x01 0x02 and makes a 518-byte frame.
QByteArray frame(int label, const QByteArray &payload)
{
    QByteArray out = bytes({0x7E, label, payload.size() & 0xFF, payload.size() >> 8});
    out.append(payload);
    out.append(char(0xE7));
    return out;
}

// The program clock, moved on by the test: real time plus a jump, so that
// the unit's reply timeouts still run while "6 seconds later" costs nothing.
class JumpClock : public Clock
{
public:
    // Installs itself for its lifetime and leaves no clock installed afterwards. The tests declare
    // it before the unit, so the unit is destroyed first and does not outlive the clock.
    JumpClock() { Clock::install(this); }
    ~JumpClock() override { Clock::install(nullptr); }
    qint64 microseconds() const override
    {
        using namespace std::chrono;
        // The steady clock does not go back when the system time is set, so differences between
        // two readings stay meaningful. The jump is added in the same unit, microseconds.
        return duration_cast<std::chrono::microseconds>(steady_clock::now().time_since_epoch()).count()
            + m_offset.load();
    }
    void jumpMs(qint64 ms) { m_offset += ms * 1000; }

private:
    // Microseconds. Atomic because the test thread adds to it while another thread may be reading
    // the clock.
    std::atomic<qint64> m_offset{0};
};

// Stands in for the service the unit takes its settings from. Starting does nothing and updating
// reports success, so the tests set the inherited fields directly and no device search runs.
class TestEnttecService : public EnttecProService
{
public:
    void start() override {}
    bool update(bool) override { return true; }
};

// What the widget answers.
struct WidgetAnswers {
    // Firmware minor, major, break, mark after break, rate; empty: no reply.
    QByteArray parameters = bytes({0x2C, 0x01, 0x09, 0x01, 0x28});
    // Serial number, least significant byte first; empty: no reply.
    QByteArray serialNumber = bytes({0x78, 0x56, 0x34, 0x12});
    // Hardware version reply; empty: no reply.
    QByteArray hardwareVersion = bytes({1});
};

// A widget on the master side of a pseudo-terminal. Its thread records every
// frame the unit writes and answers the identification requests.
class FakeWidget
{
public:
    using Answers = WidgetAnswers;

    // The answers type is declared outside this class because a nested struct with default member
    // initialisers cannot serve as a default argument before the enclosing class is complete. The
    // constructor body finishes the terminal and the link before it starts the thread, which uses
    // the master at once.
    FakeWidget(const QString &linkPath, Answers answers = Answers())
        : m_answers(answers)
        , m_linkPath(linkPath)
    {
        // Raw mode switches off echo, line buffering and character translation. Without it the
        // terminal would send the unit its own bytes back or alter binary values such as 0x0D on
        // the way.
        termios raw{};
        cfmakeraw(&raw);
        char name[128] = {};
        if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
            qFatal("openpty failed");
        // A non-blocking master lets send() retry when the terminal's buffer is full, instead of
        // hanging inside write().
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        ::unlink(linkPath.toLocal8Bit().constData());
        // symlink() fails on an existing name, hence the unlink before it. This is also how a new
        // widget takes over a path that an earlier one used.
        if (::symlink(name, linkPath.toLocal8Bit().constData()) != 0)
            qFatal("symlink failed");
        // Last step of the constructor. By now all members are initialised, including the mutexes
        // and the condition variable declared after m_thread.
        m_thread = std::thread([this] { run(); });
    }

    // Harmless after an explicit unplug(), which leaves the thread joined and both descriptors at
    // -1.
    ~FakeWidget() { unplug(); }

    // Pulls the widget: the master closes, the unit's port goes dead.
    void unplug()
    {
        // The thread is stopped and joined before the descriptors close, so run() cannot poll or
        // read a descriptor number that has been closed and perhaps given to another file. A
        // widget does not restart after this; plugging back in takes a new object.
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
        // The link is removed only by the call that really closed something. When a test assigns a
        // new widget to its pointer, the new one is built first and has already put its link at
        // the same path. The old one's destructor must then leave that link alone.
        if (m_master >= 0 || m_slave >= 0)
            ::unlink(m_linkPath.toLocal8Bit().constData());
        m_master = m_slave = -1;
    }

    // Bytes from the widget to the unit.
    void send(const QByteArray &data)
    {
        // Both the test thread and the widget's own thread, through answer(), may send. The lock
        // spans the whole loop so that two messages cannot mix their bytes.
        std::lock_guard<std::mutex> lock(m_writeMutex);
        qint64 done = 0;
        while (done < data.size()) {
            // A write may take part of the data or fail while the buffer is full. The loop goes on
            // from the bytes already taken and waits a millisecond when there was no progress.
            const ssize_t n = ::write(m_master, data.constData() + done, size_t(data.size() - done));
            if (n > 0)
                done += n;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Returns a copy taken under the lock, so the caller can compare it while the thread goes on
    // recording.
    QList<QByteArray> frames() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }

    // Restarts the counting that waitForFrames() and staysQuiet() depend on. Wait for the frames
    // already expected before calling it, or a late one is counted with the next step.
    void clearFrames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.clear();
    }

    // The count is the total since the last clearFrames(), not the number of new frames. It
    // returns at once if that many are there already and is also satisfied by more, so exact
    // contents need a comparison afterwards. The long timeout costs time only on failure.
    bool waitForFrames(int count, int timeoutMs = 60000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
            [&] { return m_frames.size() >= count; });
    }

    // No further frame arrives within the time.
    bool staysQuiet(int count, int ms = 300)
    {
        // The count is again a total: staysQuiet(2, 50) fails as soon as a third frame is
        // recorded. Fewer than two would pass as well, so callers also wait for or compare the
        // frames. Success takes the full time.
        std::unique_lock<std::mutex> lock(m_mutex);
        return !m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_frames.size() > count; });
    }

private:
    // Thread body: collects bytes, cuts them into frames by their length field, records each frame
    // and then answers it. Start and end bytes are not checked here.
    void run()
    {
        QByteArray pending;
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            // The 5 ms limit lets the loop look at m_stop regularly while the unit is silent, so
            // unplug() does not wait long for the join.
            if (::poll(&p, 1, 5) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n <= 0) {
                // No slave open yet (or any more): wait for the unit.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            pending.append(chunk, int(n));
            // The unit writes whole frames; anything else is a test failure
            // that shows in the recorded bytes.
            while (pending.size() >= 5) {
                // The casts matter where char is signed: a length byte of 0x80 or more would
                // otherwise turn negative. Bytes 0x01 0x02 give 1 + 512 = 513, so the whole frame
                // takes 518 bytes.
                const int length = quint8(pending[2]) | (quint8(pending[3]) << 8);
                // A frame cut by the read stays in pending until the rest arrives. One read may
                // also bring several frames, which the loop takes one after the other.
                if (pending.size() < length + 5)
                    break;
                const QByteArray f = pending.left(length + 5);
                pending.remove(0, length + 5);
                {
                    // The lock covers just the append and is released before answer() writes.
                    // Recording comes before answering, so once the unit has a reply, its request
                    // is already visible in frames().
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_frames.append(f);
                }
                m_changed.notify_all();
                answer(f);
            }
        }
    }

    // Replies with the label of the request, or stays silent if the matching answer is empty. The
    // length tests matter for label 14: the empty request gets the version, while the four-byte
    // enable code under the same label gets nothing. Labels without a branch here are recorded and
    // not answered.
    void answer(const QByteArray &f)
    {
        const int label = quint8(f[1]);
        const int length = f.size() - 5;
        if (label == 3 && length == 2 && !m_answers.parameters.isEmpty())
            send(frame(3, m_answers.parameters));
        else if (label == 10 && !m_answers.serialNumber.isEmpty())
            send(frame(10, m_answers.serialNumber));
        else if (label == 14 && length == 0 && !m_answers.hardwareVersion.isEmpty())
            send(frame(14, m_answers.hardwareVersion));
    }

    Answers m_answers;
    QString m_linkPath;
    int m_master = -1;
    // Kept open although nothing is read from it here. On Linux the master reports a hangup when
    // no slave is open, which would happen whenever the unit closes its port.
    int m_slave = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    // Separate from m_mutex, so that a send waiting for buffer space does not hold up recording or
    // the test's look at the frames.
    std::mutex m_writeMutex;
    std::condition_variable m_changed;
    QList<QByteArray> m_frames;
};

// Two zero payload bytes, which answer() requires before it replies to label 3. The unit writes
// this same frame again when an input is released.
const QByteArray ParametersRequest = bytes({0x7E, 0x03, 0x02, 0x00, 0x00, 0x00, 0xE7});
const QByteArray SerialRequest = bytes({0x7E, 0x0A, 0x00, 0x00, 0xE7});
// After two zero bytes the payload holds break time 9, mark after break 1 and rate 0x28 = 40, the
// values init() puts into the service. Changing one side means changing the other.
const QByteArray DefaultSettings = bytes({0x7E, 0x04, 0x05, 0x00, 0x00, 0x00, 0x09, 0x01, 0x28, 0xE7});
const QByteArray HardwareRequest = bytes({0x7E, 0x0E, 0x00, 0x00, 0xE7});
// Same label as HardwareRequest, told apart by its four payload bytes. It is expected only after a
// hardware version reply of 2, followed by the port assignment.
const QByteArray Mk2Enable = bytes({0x7E, 0x0E, 0x04, 0x00, 0xAD, 0x88, 0xD0, 0xC8, 0xE7});
const QByteArray Mk2Assignment = bytes({0x7E, 0xD9, 0x02, 0x00, 0x01, 0x01, 0xE7});

// The zero byte in front is the DMX start code, so 512 values make a payload of 513 bytes. The
// label selects the output port: 6 for the first, 157 for the second port of an Mk2.
QByteArray universeFrame(int label, const QByteArray &values)
{
    QByteArray payload(1, '\0');
    payload.append(values);
    return frame(label, payload);
}

// For states that the unit's threads change without signalling the test. The predicate runs on the
// calling thread about once a millisecond, so it has to read something that is safe to read from
// there.
template <typename Predicate>
bool waitUntil(Predicate predicate, int timeoutMs = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(QList<QByteArray>)

class TestEnttecProUnit : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The path handed to the units, shared by the tests. Each FakeWidget built on it replaces the
    // link, so two widgets that are to live at once need different paths.
    QString m_path;
    TestEnttecService m_service;

    // Every frame the widget sees when a DMX USB Pro opens with defaults.
    static QList<QByteArray> identification()
    {
        // The order is the order of writing, since the frames are compared as a list. With
        // keepCurrentSettings the third entry is missing.
        return {ParametersRequest, SerialRequest, DefaultSettings, HardwareRequest};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath("ttyUSB-widget");
        // Must precede the first unit that probes or starts. The service is a member of this
        // object, so it is uninstalled again before it goes away.
        CFInstallable<EnttecProService>::install(&m_service);
    }

    void cleanupTestCase() { CFInstallable<EnttecProService>::install(nullptr); }

    void init()
    {
        // Qt Test runs this before each data row, which undoes the settings a previous row
        // changed.
        m_service.keepCurrentSettings = false;
        m_service.dmxRate = 40;
        m_service.breakTime = 9;
        m_service.afterBreakTime = 1;
    }

    void probeWritesTheIdentificationFrames_data()
    {
        QTest::addColumn<QByteArray>("hardwareVersion");
        QTest::addColumn<bool>("keepCurrentSettings");
        QTest::addColumn<int>("dmxRate");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::addColumn<bool>("mk2");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("DMX USB Pro") << bytes({1}) << false << 40 << identification() << false << QString();
        QTest::newRow("Pro Mk2 gets the enable code and the port assignment")
            << bytes({2}) << false << 40 << (identification() << Mk2Enable << Mk2Assignment) << true
            << QString("ttyUSB-widget ) is an MK2");
        QTest::newRow("keeping the current settings sends no label 4")
            << bytes({1}) << true << 40 << QList<QByteArray>{ParametersRequest, SerialRequest, HardwareRequest}
            << false << QString();
        // 256 + 30 = 286 = 0x11E. The label 4 message has one byte for the rate, so 30 is what
        // arrives.
        QTest::newRow("a rate above 255 goes as its low byte")
            << bytes({1}) << false << 256 + 30
            << QList<QByteArray>{ParametersRequest, SerialRequest,
                   bytes({0x7E, 0x04, 0x05, 0x00, 0x00, 0x00, 0x09, 0x01, 30, 0xE7}), HardwareRequest}
            << false << QString();
        // The probe is still expected to succeed here. Parameters and serial number are required,
        // while a missing version reply merely means the unit is treated as no Mk2.
        QTest::newRow("no hardware version reply: a DMX USB Pro")
            << QByteArray() << false << 40 << identification() << false
            << QString("ttyUSB-widget ) is NOT an MK2 (DMX USB Pro 1)");
    }

    void probeWritesTheIdentificationFrames()
    {
        QFETCH(QByteArray, hardwareVersion);
        QFETCH(bool, keepCurrentSettings);
        QFETCH(int, dmxRate);
        QFETCH(QList<QByteArray>, expected);
        QFETCH(bool, mk2);
        QFETCH(QString, logLine);

        // Set before the probe, which builds the label 4 message from these fields.
        m_service.keepCurrentSettings = keepCurrentSettings;
        m_service.dmxRate = dmxRate;
        FakeWidget::Answers answers;
        answers.hardwareVersion = hardwareVersion;
        FakeWidget widget(m_path, answers);
        LogCapture log;

        OSXEnttecProUnit unit(m_path.toStdString());
        QVERIFY(unit.probe());
        // A probe only identifies the widget and gives the port back; start() opens it for use.
        QVERIFY(!unit.isOpen());
        QVERIFY(widget.waitForFrames(expected.size()));
        // Waiting for the expected number alone would miss a surplus frame that arrives later. The
        // comparison then checks contents and order.
        QVERIFY(widget.staysQuiet(expected.size(), 100));
        QCOMPARE(widget.frames(), expected);

        QCOMPARE(unit.isMk2(), mk2);
        // The reply carries the minor number first, while the unit stores the major number first.
        // Bytes 0x2C 0x01 become version 1 . 44.
        QCOMPARE(int(unit.firmwareVersion()[0]), 1);
        QCOMPARE(int(unit.firmwareVersion()[1]), 0x2C);
        // The reply is 78 56 34 12, least significant byte first, and the text shows it turned
        // round.
        QCOMPARE(QString::fromStdString(unit.serialNumberText()), QString("12345678"));
        QVERIFY(log.contains("  - firmware version= 1 . 44"));
        // The widget counts these times in steps of 10.67 microseconds: 9 steps are 96.03, logged
        // as 96, and 1 step is logged as 10. The fractions are cut off.
        QVERIFY(log.contains("  - DMX Output break time (microseconds)= 96"));
        QVERIFY(log.contains("  - DMX output Mark After Break time (microseconds)= 10"));
        // This is the rate in the widget's reply, 0x28, not the one in the service. It therefore
        // reads 40 even in the row that asks for 286.
        QVERIFY(log.contains("  - DMX output Rate (fps)= 40"));
        if (!logLine.isEmpty())
            QVERIFY2(log.contains(logLine), qPrintable(log.texts().join('\n')));
    }

    void probeFailsWithoutTheWidgetsAnswers_data()
    {
        QTest::addColumn<QByteArray>("parameters");
        QTest::addColumn<QByteArray>("serialNumber");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<int>("framesSent");
        QTest::addColumn<int>("minimumMs");

        // One frame sent: without a firmware version the probe stops before it asks for the serial
        // number. The 500 is the shortest time the failure may take.
        QTest::newRow("no parameters reply")
            << QByteArray() << bytes({1, 2, 3, 4}) << "could not get firmware version" << 1 << 500;
        QTest::newRow("a one-byte parameters reply")
            << bytes({1}) << bytes({1, 2, 3, 4}) << "could not get firmware version" << 1 << 0;
        QTest::newRow("no serial number reply")
            << bytes({0, 1, 9, 1, 40}) << QByteArray() << "could not get serial number" << 2 << 1000;
        // The parameters are complete here, so the probe reaches its second request and fails
        // there. Three bytes are refused at once, as a serial number has four.
        QTest::newRow("a three-byte serial number")
            << bytes({0, 1, 9, 1, 40}) << bytes({1, 2, 3}) << "could not get serial number" << 2 << 0;
    }

    void probeFailsWithoutTheWidgetsAnswers()
    {
        QFETCH(QByteArray, parameters);
        QFETCH(QByteArray, serialNumber);
        QFETCH(QString, logLine);
        QFETCH(int, framesSent);
        QFETCH(int, minimumMs);

        FakeWidget::Answers answers;
        answers.parameters = parameters;
        answers.serialNumber = serialNumber;
        FakeWidget widget(m_path, answers);
        LogCapture log;
        OSXEnttecProUnit unit(m_path.toStdString());
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!unit.probe());
        // A missing reply is waited for (500 ms, 1000 ms); a short one is not.
        QVERIFY(timer.elapsed() >= minimumMs);
        // The upper bound shows that a short reply ends the wait: those rows must finish within
        // 400 ms, less than either timeout. The timer runs on real time, as no JumpClock is
        // installed here.
        QVERIFY(timer.elapsed() < minimumMs + 400);
        QVERIFY(!unit.isOpen());
        QVERIFY2(log.contains("DMX USB Pro ( " + m_path + " ): " + logLine), qPrintable(log.texts().join('\n')));
        // After the failed request the unit must not go on with the next one, so the count is
        // checked once the line has been quiet.
        QVERIFY(widget.staysQuiet(framesSent, 50));
        QCOMPARE(widget.frames().size(), framesSent);
    }

    // A two-byte parameters reply holds the firmware version only: the timing
    // lines log 0 rather than bytes from past the reply.
    void shortParametersReplyLogsZeroTimes()
    {
        FakeWidget::Answers answers;
        answers.parameters = bytes({0x05, 0x02});
        FakeWidget widget(m_path, answers);
        LogCapture log;
        OSXEnttecProUnit unit(m_path.toStdString());
        QVERIFY(unit.probe());
        QVERIFY(log.contains("  - firmware version= 2 . 5"));
        QVERIFY(log.contains("  - DMX Output break time (microseconds)= 0"));
        QVERIFY(log.contains("  - DMX output Mark After Break time (microseconds)= 0"));
        QVERIFY(log.contains("  - DMX output Rate (fps)= 0"));
    }

    void aMissingPortFailsQuietly()
    {
        LogCapture log;
        // No link exists under this name, so opening fails before there is anything to identify.
        // Probing such a port leaves no log line, and a failed start() leaves neither a user nor a
        // thread behind.
        OSXEnttecProUnit unit(m_dir.filePath("nothing-here").toStdString());
        QVERIFY(!unit.probe());
        QVERIFY(!log.contains("DMX USB Pro"));
        TestDevice device("out", ControlDeviceDmxOut, 1);
        QVERIFY(!unit.start(&device));
        QCOMPARE(unit.userCount(), 0);
        QVERIFY(!unit.hasThread());
    }

    void outputSendsOneFramePerChange_data()
    {
        QTest::addColumn<QByteArray>("hardwareVersion");
        QTest::newRow("DMX USB Pro") << bytes({1});
        QTest::newRow("Pro Mk2") << bytes({2});
    }

    void outputSendsOneFramePerChange()
    {
        QFETCH(QByteArray, hardwareVersion);
        const bool mk2 = hardwareVersion == bytes({2});
        FakeWidget::Answers answers;
        answers.hardwareVersion = hardwareVersion;
        FakeWidget widget(m_path, answers);
        OSXEnttecProUnit unit(m_path.toStdString());
        TestDevice output("out", ControlDeviceDmxOut, 1);
        unit.addDevice(&output);
        // Put to 0 first so that the 1 checked below can come only from start(). The device is
        // added to the unit beforehand, as in the other test that checks this status.
        output.setOnlineStatus(0);
        QVERIFY(unit.start(&output));
        QCOMPARE(unit.mode(), int(OSXEnttecProUnit::OutputMode));
        QCOMPARE(output.onlineStatus(), 1);
        // The four identification frames, plus the enable code and the port assignment for an Mk2.
        // They must have arrived before the list is cleared, or they would count as output.
        const int opened = mk2 ? 6 : 4;
        QVERIFY(widget.waitForFrames(opened));
        widget.clearFrames();

        // Never changed: every wake-up sends the (zero) universe.
        const QByteArray zero(512, '\0');
        const QList<QByteArray> zeroes = mk2 ? QList<QByteArray>{universeFrame(6, zero), universeFrame(157, zero)}
                                             : QList<QByteArray>{universeFrame(6, zero)};
        unit.refresh();
        QVERIFY(widget.waitForFrames(zeroes.size()));
        QCOMPARE(widget.frames(), zeroes);
        QCOMPARE(widget.frames().first().size(), 518);
        widget.clearFrames();

        QByteArray values(512, '\0');
        // Multiplying by 7 and cutting to a byte runs through all 256 values before repeating, so
        // a shifted or shortened universe would not compare equal. It begins 1, 8, 15.
        for (int i = 0; i < 512; ++i)
            values[i] = char(i * 7 + 1);
        unit.setOutputData(0, reinterpret_cast<const std::uint8_t *>(values.constData()), 512);
        unit.refresh();
        QVERIFY(widget.waitForFrames(1));
        if (mk2) {
            // Port 2 never changed: it still goes at every pass.
            QVERIFY(widget.waitForFrames(2));
            QCOMPARE(widget.frames(), (QList<QByteArray>{universeFrame(6, values), universeFrame(157, zero)}));
        } else {
            QCOMPARE(widget.frames(), QList<QByteArray>{universeFrame(6, values)});
        }
        // 1 for a DMX USB Pro, 2 for an Mk2. The counts below build on it because the list is not
        // cleared in between.
        const int afterChange = widget.frames().size();

        // The same bytes again are no change: nothing more for port 1.
        unit.setOutputData(0, reinterpret_cast<const std::uint8_t *>(values.constData()), 512);
        // The pass still happens on an Mk2, where the untouched second port sends its zeroes once
        // more. That extra frame proves the sender woke up and left port 1 out.
        unit.refresh();
        if (mk2) {
            QVERIFY(widget.waitForFrames(afterChange + 1));
            QCOMPARE(widget.frames().last(), universeFrame(157, zero));
        }
        QVERIFY(widget.staysQuiet(mk2 ? afterChange + 1 : afterChange));
        for (const QByteArray &f : widget.frames())
            QVERIFY(quint8(f[1]) == 6 || quint8(f[1]) == 157);

        // Releasing the last user ends the sender thread and closes the port before release()
        // returns, so both can be checked directly.
        unit.release(&output);
        QVERIFY(!unit.hasThread());
        QVERIFY(!unit.isOpen());
    }

    void inputStartsAndStopsTheWidgetsReceiver()
    {
        FakeWidget widget(m_path);
        OSXEnttecProUnit unit(m_path.toStdString());
        TestDevice input("in", ControlDeviceDmxIn, 0);
        QVERIFY(unit.start(&input));
        QCOMPARE(unit.mode(), int(OSXEnttecProUnit::InputMode));
        // The four identification frames and then label 8 with payload 1, which an input start
        // adds to the sequence.
        QVERIFY(widget.waitForFrames(5));
        QCOMPARE(widget.frames().at(4), bytes({0x7E, 0x08, 0x01, 0x00, 0x01, 0xE7}));

        // A received universe split over three writes, behind some noise.
        QByteArray values(512, '\0');
        for (int i = 0; i < 512; ++i)
            values[i] = char(255 - i % 256);
        // Received universes have two bytes ahead of the slots, a status byte and the start code,
        // which makes 514 in all. The frame is 519 bytes long, and 522 with the noise.
        QByteArray payload = bytes({0, 0});
        payload.append(values);
        const QByteArray whole = bytes({0x11, 0xE7, 0x22}) + frame(5, payload);
        QVERIFY(!unit.inputChanged(0));
        widget.send(whole.left(3));
        widget.send(whole.mid(3, 200));
        // Gives the receiver time to take in the first 203 bytes. An unfinished frame must not
        // raise the changed flag; the remaining 319 bytes complete it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QVERIFY(!unit.inputChanged(0));
        widget.send(whole.mid(203));
        QVERIFY(waitUntil([&] { return unit.inputChanged(0); }));
        // Without this the wait for the change of state below would be satisfied by the flag of
        // the first universe.
        unit.clearInputChanged(0);
        QByteArray read(512, '\0');
        unit.readInputData(0, reinterpret_cast<std::uint8_t *>(read.data()));
        QCOMPARE(read, values);

        // A change of state: slots 1 and 3 (bits 1 and 3 of block 0).
        widget.send(frame(9, bytes({0, 0x0A, 0, 0, 0, 0, 0x42, 0x43})));
        QVERIFY(waitUntil([&] { return unit.inputChanged(0); }));
        unit.readInputData(0, reinterpret_cast<std::uint8_t *>(read.data()));
        QCOMPARE(int(quint8(read[0])), 0x42);
        // Slot 2 has no bit set in 0x0A, so it keeps 254 from the full universe. The values are
        // packed: the first belongs to slot 1 and the second to slot 3.
        QCOMPARE(int(quint8(read[1])), 254);
        QCOMPARE(int(quint8(read[2])), 0x43);

        widget.clearFrames();
        unit.release(&input);
        QVERIFY(!unit.hasThread());
        QVERIFY(widget.waitForFrames(1));
        // Releasing the input makes the unit write the parameters request once more, and nothing
        // else.
        QCOMPARE(widget.frames(), QList<QByteArray>{ParametersRequest});
    }

    void theOtherDirectionIsRefused_data()
    {
        QTest::addColumn<int>("firstKind");
        QTest::addColumn<int>("secondKind");
        QTest::newRow("input while output runs") << int(ControlDeviceDmxOut) << int(ControlDeviceDmxIn);
        QTest::newRow("output while input runs") << int(ControlDeviceDmxIn) << int(ControlDeviceDmxOut);
    }

    void theOtherDirectionIsRefused()
    {
        QFETCH(int, firstKind);
        QFETCH(int, secondKind);
        FakeWidget widget(m_path);
        OSXEnttecProUnit unit(m_path.toStdString());
        TestDevice first("first", firstKind), same("same", firstKind), second("second", secondKind);
        QVERIFY(unit.start(&first));
        // A second device of the same direction shares the running thread and only raises the user
        // count.
        QVERIFY(unit.start(&same));
        QCOMPARE(unit.userCount(), 2);
        LogCapture log;
        QVERIFY(!unit.start(&second));
        QVERIFY(log.contains("Cannot start Enttec Pro unit for input and output simultaneously"));
        QCOMPARE(unit.userCount(), 2);
        // InputMode is 0 and OutputMode is 1. The refused start must change neither the mode, the
        // user count nor the running thread.
        QCOMPARE(unit.mode(), firstKind == ControlDeviceDmxIn ? 0 : 1);
        QVERIFY(unit.isThreadRunning());
        // One user remains, so the thread goes on. It ends with the second release.
        unit.release(&same);
        QVERIFY(unit.isThreadRunning());
        unit.release(&first);
        QVERIFY(!unit.hasThread());
    }

    void receivedMessages_data()
    {
        QTest::addColumn<int>("label");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QList<int>>("expectedSlots"); // (slot, value) pairs
        QTest::addColumn<QStringList>("logLines");

        QByteArray good = bytes({0, 0});
        good.append(QByteArray(512, char(7)));
        QByteArray faulty = good;
        faulty[0] = 3;
        QTest::newRow("received universe, port 1") << 5 << good << true << QList<int>{1, 7, 512, 7} << QStringList();
        QTest::newRow("received universe, port 2") << 144 << good << true << QList<int>{1, 7} << QStringList();
        // Status 3 has two bits set, and each has its own log line. The slots stay 0 and the
        // changed flag stays down.
        QTest::newRow("status 3 logs both lines and drops the data")
            << 5 << faulty << false << QList<int>{1, 0}
            << QStringList{"Enttec Pro: widget received queue overflowed",
                   "Enttec Pro: widget received overrun occurred"};
        // One byte short of the 514 that a universe message must have. The next row is one byte
        // too long, so the length has to match exactly.
        QTest::newRow("513 bytes are ignored") << 5 << good.left(513) << false << QList<int>{1, 0} << QStringList();
        QTest::newRow("515 bytes are ignored")
            << 5 << (good + bytes({1})) << false << QList<int>{1, 0} << QStringList();
        // A change of state holds a block number, five bytes of bits and then one value per set
        // bit. Bit n of block b is slot 8 * b + n, so block 64 bit 0 is 512.
        QTest::newRow("block 64 bit 0 is slot 512")
            << 9 << bytes({64, 0x01, 0, 0, 0, 0, 0x99}) << true << QList<int>{512, 0x99} << QStringList();
        // Bit 1 would be slot 513. It is logged and skipped, while the value for slot 512 is kept
        // and the changed flag is still raised.
        QTest::newRow("block 64 bit 1 is past slot 512")
            << 9 << bytes({64, 0x03, 0, 0, 0, 0, 0x99, 0x98}) << true << QList<int>{512, 0x99}
            << QStringList{"Out of bound RECEIVE_DMX_ON_CHANGE Packet, port"};
        // Slot 0 is the start code's place. Its value 0x55 has to be consumed all the same, or
        // slot 1 would get it instead of 0x66.
        QTest::newRow("slot 0 takes its value without storing it")
            << 9 << bytes({0, 0x03, 0, 0, 0, 0, 0x55, 0x66}) << true << QList<int>{1, 0x66} << QStringList();
        // Block 1 begins at slot 8, which takes 0x21. Bit 7 of the second byte is bit 15, slot 8 +
        // 15 = 23; no value is left for it, so it stays 0 and a line is logged.
        QTest::newRow("more set bits than values")
            << 9 << bytes({1, 0x01, 0x80, 0, 0, 0, 0x21}) << true << QList<int>{8, 0x21, 23, 0}
            << QStringList{"Out of bound RECEIVE_DMX_ON_CHANGE Packet, port"};
        QTest::newRow("a change of state cut inside its bit array")
            << 9 << bytes({0, 0x02, 0}) << true << QList<int>{1, 0}
            << QStringList{"Out of bound RECEIVE_DMX_ON_CHANGE Packet, port"};
        QTest::newRow("port 2 change of state") << 219 << bytes({0, 0x02, 0, 0, 0, 0, 0x31}) << true
                                                << QList<int>{1, 0x31} << QStringList();
        QTest::newRow("another label is ignored") << 3 << good << false << QList<int>{1, 0} << QStringList();
    }

    void receivedMessages()
    {
        QFETCH(int, label);
        QFETCH(QByteArray, payload);
        QFETCH(bool, changed);
        QFETCH(QList<int>, expectedSlots);
        QFETCH(QStringList, logLines);

        LogCapture log;
        // The unit is neither probed nor started, so this path is never opened. The message
        // handler works on the unit's input buffers alone and can be called directly from the
        // test.
        OSXEnttecProUnit unit("/dev/ttyUSB-none");
        unit.handleReceivedMessage(label, reinterpret_cast<const std::uint8_t *>(payload.constData()),
            std::size_t(payload.size()));
        // Labels 144 and 219 belong to the second port. The other port's flag must stay down
        // whatever the message held.
        const int port = (label == 144 || label == 219) ? 1 : 0;
        QCOMPARE(unit.inputChanged(port), changed);
        QVERIFY(!unit.inputChanged(1 - port));
        std::uint8_t data[512];
        unit.readInputData(port, data);
        // Slots are counted from 1 and the array from 0, hence the - 1.
        for (int i = 0; i + 1 < expectedSlots.size(); i += 2)
            QCOMPARE(int(data[expectedSlots[i] - 1]), expectedSlots[i + 1]);
        // The counts must be equal, so a row with an empty list also demands that nothing was
        // logged.
        QCOMPARE(log.texts().size(), logLines.size());
        for (const QString &line : logLines)
            QVERIFY2(log.contains(line), qPrintable(log.texts().join('\n')));
    }

    void frameBuffer_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<int>>("labels");
        QTest::addColumn<int>("leftOver");

        // 8 and 9 bytes long, which the split positions and left-over counts in the rows below
        // refer to. In the expected labels, 0xFF marks the point where a chunk had no further
        // message.
        const QByteArray a = frame(5, bytes({1, 2, 3}));
        const QByteArray b = frame(10, bytes({4, 5, 6, 7}));
        QTest::newRow("two frames in one read") << QList<QByteArray>{a + b} << QList<int>{5, 10, 0xFF} << 0;
        QTest::newRow("a frame split in three")
            << QList<QByteArray>{a.left(2), a.mid(2, 3), a.mid(5)} << QList<int>{0xFF, 0xFF, 5, 0xFF} << 0;
        QTest::newRow("bytes before a frame go with it")
            << QList<QByteArray>{bytes({0xE7, 1, 2}) + a} << QList<int>{5, 0xFF} << 0;
        // The length says 1, so the end byte is due at index 5, where there is a 0. The false
        // start must not swallow the real frame behind it.
        QTest::newRow("a wrong end byte is passed over")
            << QList<QByteArray>{bytes({0x7E, 0x05, 0x01, 0x00, 0x09, 0x00}) + a} << QList<int>{5, 0xFF} << 0;
        QTest::newRow("label 0 is no message")
            << QList<QByteArray>{frame(0, bytes({1})) + b} << QList<int>{10, 0xFF} << 0;
        // 0x0259 is 601. Passing over it at once matters, as waiting for that many bytes would
        // hold back the good frame that follows.
        QTest::newRow("a length above 600 is passed over")
            << QList<QByteArray>{bytes({0x7E, 0x05, 0x59, 0x02}) + b} << QList<int>{10, 0xFF} << 0;
        QTest::newRow("an incomplete frame waits") << QList<QByteArray>{a + b.left(6)} << QList<int>{5, 0xFF} << 6;
        QTest::newRow("700 junk bytes keep the last 600")
            << QList<QByteArray>{QByteArray(700, char(0x11))} << QList<int>{0xFF} << 600;
        // The first chunk leaves 600 junk bytes, so the buffer is full when the frame comes. Old
        // bytes have to give way at the front, not the new ones at the end.
        QTest::newRow("a frame at the end of junk survives the cut")
            << QList<QByteArray>{QByteArray(700, char(0x11)), a} << QList<int>{0xFF, 5, 0xFF} << 0;
    }

    void frameBuffer()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<int>, labels);
        QFETCH(int, leftOver);

        EnttecProFrameBuffer buffer;
        QList<int> got;
        std::vector<std::uint8_t> payload;
        for (const QByteArray &chunk : chunks) {
            buffer.append(reinterpret_cast<const std::uint8_t *>(chunk.constData()), std::size_t(chunk.size()));
            // Takes messages until none is left, as a reader must after each append. The closing
            // NoMessage is recorded too, which shows after which chunk a message became available.
            for (;;) {
                const int label = buffer.takeMessage(payload);
                got << label;
                if (label == EnttecProFrameBuffer::NoMessage)
                    break;
            }
        }
        QCOMPARE(got, labels);
        QCOMPARE(int(buffer.length()), leftOver);
        if (leftOver == 600)
            QCOMPARE(int(buffer.data()[599]), 0x11);
    }

    // The receiver of a pulled widget ends with its line; refreshes within 6 s
    // of the last open attempt leave it be; the one after reopens the port,
    // the widget being back on the same path.
    void aLostUnitIsReopenedAfterSixSeconds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("goneLine");
        QTest::newRow("input") << int(ControlDeviceDmxIn) << "DMX USB Pro device disappeared while reading, port";
        // The sender reads (flushing) before it writes: either finds the
        // line gone, and a dead pty may not even report itself writable.
        QTest::newRow("output") << int(ControlDeviceDmxOut) << "DMX USB Pro device disappeared while";
    }

    void aLostUnitIsReopenedAfterSixSeconds()
    {
        QFETCH(int, kind);
        QFETCH(QString, goneLine);
        JumpClock clock;
        auto widget = std::make_unique<FakeWidget>(m_path);
        OSXEnttecProUnit unit(m_path.toStdString());
        TestDevice device("device", kind);
        unit.addDevice(&device);
        QVERIFY(unit.start(&device));
        QVERIFY(widget->waitForFrames(4));
        // Taken before the widget is pulled, since the six seconds run from this open attempt and
        // not from the loss.
        const qint64 opened = unit.lastOpenAttempt();

        LogCapture log;
        widget->unplug();
        unit.refresh(); // wakes the sender, whose write finds the port gone
        // The thread ends by itself, but the unit may still hold it. The next refresh() puts it
        // away, which is why hasThread() is checked further down.
        QVERIFY(waitUntil([&] { return !unit.isThreadRunning(); }));
        QVERIFY2(log.contains(goneLine), qPrintable(log.texts().join('\n')));
        QVERIFY2(log.contains("port " + m_path), qPrintable(log.texts().join('\n')));

        widget = std::make_unique<FakeWidget>(m_path);
        // 5.9 s after the open attempt: not yet.
        clock.jumpMs(5900 - (clock.microseconds() - opened) / 1000);
        unit.refresh();
        QVERIFY(!unit.hasThread());
        QCOMPARE(unit.lastOpenAttempt(), opened);
        QVERIFY(!log.contains("connection was lost"));

        device.setOnlineStatus(0);
        // Brings the total to at least 6000 ms, as the division above rounds the time spent down.
        clock.jumpMs(100);
        unit.refresh();
        QVERIFY(log.contains("Enttec Pro connection was lost. Trying to reopen it, port " + m_path));
        QVERIFY2(log.contains("Reconnected"), qPrintable(log.texts().join('\n')));
        QVERIFY(unit.isThreadRunning());
        QCOMPARE(device.onlineStatus(), 1);
        QVERIFY(unit.lastOpenAttempt() > opened);
        QVERIFY(widget->waitForFrames(4));
        // Only the first four are compared, because an input start adds its label 8 frame and an
        // output may already have sent a universe.
        QCOMPARE(widget->frames().mid(0, 4), identification());

        unit.release(&device);
        QVERIFY(!unit.hasThread());
    }

    // A widget pulled while its universe stands still, and plugged back: the
    // sender notices the dead line at its next pass although nothing is due,
    // and the reopened widget, which lost what it was sent, gets the
    // universe at the first pass without waiting for a change.
    void aWidgetPulledDuringAStillUniverseGetsItBack()
    {
        JumpClock clock;
        auto widget = std::make_unique<FakeWidget>(m_path);
        OSXEnttecProUnit unit(m_path.toStdString());
        TestDevice output("out", ControlDeviceDmxOut, 1);
        unit.addDevice(&output);
        QVERIFY(unit.start(&output));
        QVERIFY(widget->waitForFrames(4));
        QByteArray values(512, '\0');
        // The values run from 255 down to 5 and start over, so none is 0 and the frame cannot be
        // mistaken for an untouched universe.
        for (int i = 0; i < 512; ++i)
            values[i] = char(255 - i % 251);
        unit.setOutputData(0, reinterpret_cast<const std::uint8_t *>(values.constData()), 512);
        unit.refresh();
        QVERIFY(widget->waitForFrames(5));
        QCOMPARE(widget->frames().at(4), universeFrame(6, values));

        LogCapture log;
        widget->unplug();
        unit.refresh();
        QVERIFY2(waitUntil([&] { return !unit.isThreadRunning(); }), qPrintable(log.texts().join('\n')));
        QVERIFY2(log.contains("DMX USB Pro device disappeared while"), qPrintable(log.texts().join('\n')));

        widget = std::make_unique<FakeWidget>(m_path);
        // More than six seconds whatever real time the test has used, so the next refresh() may
        // reopen at once.
        clock.jumpMs(6100);
        unit.refresh();
        QVERIFY2(log.contains("Reconnected"), qPrintable(log.texts().join('\n')));
        QVERIFY(widget->waitForFrames(5));
        QCOMPARE(widget->frames().mid(0, 4), identification());
        QCOMPARE(widget->frames().at(4), universeFrame(6, values));
        // Sent once: the universe has not changed since.
        unit.refresh();
        QVERIFY(widget->staysQuiet(5));

        unit.release(&output);
        QVERIFY(!unit.hasThread());
    }

    void aFailedReconnectionIsTriedAgainSixSecondsLater()
    {
        JumpClock clock;
        auto widget = std::make_unique<FakeWidget>(m_path);
        OSXEnttecProUnit unit(m_path.toStdString());
        TestDevice device("in", ControlDeviceDmxIn);
        QVERIFY(unit.start(&device));
        widget->unplug();
        QVERIFY(waitUntil([&] { return !unit.isThreadRunning(); }));
        LogCapture log;
        // The widget is gone and its link with it, so this attempt finds nothing to open.
        clock.jumpMs(6000);
        unit.refresh();
        QVERIFY(log.contains("Failed reconnecting"));
        const qint64 attempt = unit.lastOpenAttempt();
        log.clear();
        clock.jumpMs(3000);
        unit.refresh();
        // The failed attempt counts as the last one and restarts the six seconds. Three seconds
        // later a refresh neither tries nor logs anything; another three complete the wait.
        QCOMPARE(unit.lastOpenAttempt(), attempt);
        QVERIFY(log.texts().isEmpty());
        clock.jumpMs(3000);
        unit.refresh();
        QVERIFY(unit.lastOpenAttempt() > attempt);
        QVERIFY(log.contains("Failed reconnecting"));
        // Releasing has to work too while the port is lost and no thread is running.
        unit.release(&device);
    }

    // Units of several ports, named as device paths are, start side by side:
    // nothing they hold is named after the path.
    void twoUnitsRunSideBySide()
    {
        FakeWidget first(m_path);
        const QString secondPath = m_dir.filePath("ttyUSB-second");
        FakeWidget second(secondPath);
        OSXEnttecProUnit a(m_path.toStdString());
        OSXEnttecProUnit b(secondPath.toStdString());
        TestDevice outA("a", ControlDeviceDmxOut), outB("b", ControlDeviceDmxOut);
        QVERIFY(a.start(&outA));
        QVERIFY(b.start(&outB));
        QVERIFY(first.waitForFrames(4));
        QVERIFY(second.waitForFrames(4));
        first.clearFrames();
        second.clearFrames();
        a.refresh();
        QVERIFY(first.waitForFrames(1));
        // Refreshing one unit wakes its own sender only, so the second widget sees nothing.
        QVERIFY(second.staysQuiet(0, 100));
        a.release(&outA);
        b.release(&outB);
    }
};

KORVALITE_TEST_MAIN(TestEnttecProUnit)
#include "tst_enttecprounit.moc"
