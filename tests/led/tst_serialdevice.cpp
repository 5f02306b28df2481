// The LED controller on a serial port against a pseudo-terminal playing the
// controller: the device opens the line through a symbolic link, the test
// reads the frames on the master side. The 6 s reopening rule runs on a
// manual clock; the frame pacing and the start pause are real time.
#include "led/ledserialportcontroldevice.h"

#include "control/devices/channel.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/attributekeys.h"
#include "core/cfvalue.h"
#include "dmx/artnetinterface.h"
#include "led/ledroutingitem.h"
#include "led/ledroutingtable.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/ptyline.h"
#include "tests/support/testmain.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

QByteArray korLedFrame(const QByteArray &data)
{
    QByteArray out = bytes({0xFF, 0xBE, data.size() & 0x7F, (data.size() >> 7) & 0x7F});
    for (char c : data)
        out.append(quint8(c) == 0xFF ? char(0xFE) : c);
    return out;
}

QString sttyAll(const QString &path)
{
    QProcess stty;
    stty.start("stty", {"-a", "-F", path});
    stty.waitForFinished(5000);
    return QString::fromLocal8Bit(stty.readAllStandardOutput());
}

// A device that notes the size and the time (steady clock) of every write
// the sender makes.
class RecordingDevice : public LEDSerialPortControlDevice
{
public:
    using LEDSerialPortControlDevice::LEDSerialPortControlDevice;

    std::vector<std::size_t> writes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writes;
    }

    std::vector<std::chrono::steady_clock::time_point> writeTimes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times;
    }

protected:
    std::size_t writeToPort(const std::uint8_t *data, std::size_t size) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_writes.push_back(size);
            m_times.push_back(std::chrono::steady_clock::now());
        }
        return LEDSerialPortControlDevice::writeToPort(data, size);
    }

private:
    std::mutex m_mutex;
    std::vector<std::size_t> m_writes;
    std::vector<std::chrono::steady_clock::time_point> m_times;
};

int intAttribute(const LEDSerialPortControlDevice &device, const char *key)
{
    return std::dynamic_pointer_cast<AttributeT<int, NA_INT>>(device.attributeAt(key))->value();
}

std::string enumAttribute(const LEDSerialPortControlDevice &device, const char *key)
{
    return std::dynamic_pointer_cast<EnumAttribute>(device.attributeAt(key))->entry();
}

void setIntAttribute(LEDSerialPortControlDevice &device, const char *key, int value)
{
    std::dynamic_pointer_cast<AttributeT<int, NA_INT>>(device.attributeAt(key))->setValue(value);
}

} // namespace

class TestLedSerialDevice : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<PtyLine> m_line;

    QString linkPath() const { return m_dir.filePath("ttyACM0"); }

    std::unique_ptr<RecordingDevice> makeDevice(int type)
    {
        const std::string name = LEDSerialPortControlDevice::deviceTypeName(type) + "(ttyACM0)";
        return std::make_unique<RecordingDevice>("/led/" + name, name, linkPath().toStdString(), type);
    }

    void setChannels(LEDSerialPortControlDevice &device, const QByteArray &values)
    {
        for (int i = 0; i < values.size(); ++i)
            device.channel(0, i, true)->setInt(quint8(values[i]));
    }

    // Triggers every 5 ms, as the application's tick does, until count bytes
    // arrived or the time is up.
    QByteArray triggerUntil(LEDSerialPortControlDevice &device, int count, int timeoutMs)
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < count && timer.elapsed() < timeoutMs) {
            device.trigger();
            got += m_line->read(count - got.size(), 5);
        }
        return got;
    }

    // Starts the device and takes its first frame (every channel), which
    // leaves no sooner than 1 s after the start.
    QByteArray startAndTakeFirstFrame(LEDSerialPortControlDevice &device, int expectedSize)
    {
        QElapsedTimer timer;
        timer.start();
        if (!device.start())
            return QByteArray();
        const QByteArray first = triggerUntil(device, expectedSize, 3000);
        if (timer.elapsed() < 1000)
            return QByteArray("too early");
        return first;
    }

private Q_SLOTS:
    void init()
    {
        m_line = std::make_unique<PtyLine>(linkPath());
        QVERIFY(m_line->isValid());
    }

    void cleanup() { m_line.reset(); }

    void attributesByType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<int>("baudRate");
        QTest::newRow("arduino") << 0 << "arduino" << "KorLed" << 230400;
        QTest::newRow("teensy") << 1 << "teensy" << "KorLed" << 230400;
        QTest::newRow("blinkytile") << 2 << "blinkytile" << "BlinkyTile" << 57600;
        QTest::newRow("blinkytape") << 3 << "blinkytape" << "BlinkyTile" << 57600;
        QTest::newRow("other") << 9 << "Unknown" << "KorLed" << 230400;
    }

    void attributesByType()
    {
        QFETCH(int, type);
        QFETCH(QString, typeName);
        QFETCH(QString, protocol);
        QFETCH(int, baudRate);
        LEDSerialPortControlDevice device("/led/x", "x", "/dev/ttyACM7", type);
        QCOMPARE(device.kind(), int(ControlDeviceLed));
        QCOMPARE(device.direction(), 1);
        QCOMPARE(enumAttribute(device, AttributeKeys::DEVICE_TYPE), typeName.toStdString());
        QCOMPARE(enumAttribute(device, AttributeKeys::PROTOCOL), protocol.toStdString());
        QCOMPARE(intAttribute(device, AttributeKeys::BAUD_RATE), baudRate);
        QCOMPARE(intAttribute(device, AttributeKeys::MAX_FPS), 25);
        QCOMPARE(intAttribute(device, AttributeKeys::LED_LINE_COUNT), 1);
        QCOMPARE(device.maxChannelCount(), 10000);
        const auto port = std::dynamic_pointer_cast<AttributeT<std::string, NA_STRING>>(
            device.attributeAt(AttributeKeys::PORTNAME));
        QCOMPARE(port->value(), std::string("/dev/ttyACM7"));
        // The editor offers protocol, rate and frame rate only.
        for (const char *hidden : {AttributeKeys::PORTNAME, AttributeKeys::DEVICE_TYPE, AttributeKeys::LED_LINE_COUNT})
            QVERIFY2(device.attributeAt(hidden)->flags & ATTRIBUTE_READ_ONLY, hidden);
        for (const char *shown : {AttributeKeys::PROTOCOL, AttributeKeys::BAUD_RATE, AttributeKeys::MAX_FPS})
            QVERIFY2(!(device.attributeAt(shown)->flags & ATTRIBUTE_READ_ONLY), shown);
        QCOMPARE(device.attributeAt(AttributeKeys::PROTOCOL)->label, std::string("LED Protocol"));
        QCOMPARE(device.attributeAt(AttributeKeys::MAX_FPS)->label, std::string("Maximum FPS"));
    }

    // Channel indexes from a file or the settings are bounded; the line of a
    // serial controller is ignored.
    void channelPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("index");
        QTest::newRow("index 7") << "7" << 7;
        QTest::newRow("last index") << "9999" << 9999;
        QTest::newRow("first past the maximum") << "10000" << -1;
        QTest::newRow("near 2^31") << "2147483647" << -1;
        QTest::newRow("beyond a long") << "99999999999999999999999" << -1;
        QTest::newRow("negative") << "-1" << -1;
        QTest::newRow("no number") << "red" << -1;
    }

    void channelPaths()
    {
        QFETCH(QString, path);
        QFETCH(int, index);
        LEDSerialPortControlDevice device("/led/x", "x", "/dev/ttyACM7", 1);
        LogCapture log;
        Channel *channel = device.getChannel(path.toStdString(), true);
        if (index < 0) {
            QVERIFY(!channel);
            QVERIFY2(log.contains("LOG: Error in dmx channel name " + path), qPrintable(log.texts().join('\n')));
            QVERIFY(device.channels().empty());
            return;
        }
        QVERIFY(channel);
        QCOMPARE(channel->value().intValue, 0);
        QCOMPARE(channel->value().intMax, 255);
        QCOMPARE(static_cast<LEDChannel *>(channel)->index(), index);
        QCOMPARE(device.channel(3, index, false), channel);
        QCOMPARE(device.channel(0, index, true), channel);
        QCOMPARE(int(device.channels().size()), 1);
    }

    void channelOfAnyLineIsTheChannelOfLineZero()
    {
        LEDSerialPortControlDevice device("/led/x", "x", "/dev/ttyACM7", 1);
        QVERIFY(!device.channel(0, 7, false));
        Channel *made = device.channel(3, 7, true);
        QVERIFY(made);
        QCOMPARE(made->path(), std::string("7"));
        QCOMPARE(device.channel(0, 7, false), made);
        QVERIFY(!device.channel(0, -1, true));
        QVERIFY(!device.channel(0, 8, false));
    }

    void korLedCount_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::newRow("6") << 6 << 0x06 << 0x00;
        QTest::newRow("300") << 300 << 0x2C << 0x02;
        QTest::newRow("9999 + 1") << 10000 << 0x10 << 0x4E;
        QTest::newRow("16384 arrives as 0") << 16384 << 0x00 << 0x00;
    }

    void korLedCount()
    {
        QFETCH(int, channels);
        QFETCH(int, low);
        QFETCH(int, high);
        std::vector<std::uint8_t> buffer(std::size_t(channels), 0xFF);
        std::vector<std::uint8_t> frame;
        LEDSerialPortControlDevice::buildKorLedFrame(buffer, channels - 1, false, frame);
        QCOMPARE(int(frame.size()), channels + 4);
        QCOMPARE(int(frame[2]), low);
        QCOMPARE(int(frame[3]), high);
        QCOMPARE(std::count(frame.begin() + 1, frame.end(), std::uint8_t(0xFF)), std::ptrdiff_t(0));
    }

    // The trial open proves the port opens without holding the caller for the
    // sender's start pause, and sends nothing.
    void trialOpenIsQuickAndSilent()
    {
        auto device = makeDevice(1);
        setChannels(*device, bytes({1, 2, 3}));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(device->open());
        QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!device->hasThread());
        QVERIFY(!device->isStarted());
        QCOMPARE(device->onlineStatus(), 1);
        QVERIFY(ControlDeviceRegistry::instance()->findDeviceByUrl("/led/teensy(ttyACM0)") == device.get());
        QCOMPARE(m_line->readBurst(200, 50), QByteArray());
        device->close();
    }

    void aMissingPortDoesNotOpen()
    {
        LEDSerialPortControlDevice device("/led/gone", "gone", m_dir.filePath("nothing").toStdString(), 1);
        LogCapture log;
        QVERIFY(!device.open());
        QVERIFY(!device.isOpened());
        QVERIFY2(log.contains("LOG: Exception catched opening serial port " + m_dir.filePath("nothing")),
            qPrintable(log.texts().join('\n')));
    }

    // KorLed: the line is 230400 8N1 raw; the first frame after the start
    // carries every channel; then only the channels up to the highest changed
    // one, nothing while nothing changes, 255 as 254.
    void korLedFrames()
    {
        auto device = makeDevice(1);
        const QByteArray values = bytes({10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
        setChannels(*device, values);
        QCOMPARE(startAndTakeFirstFrame(*device, 14), korLedFrame(values));

        const QString settings = sttyAll(linkPath());
        QVERIFY2(settings.contains("speed 230400 baud"), qPrintable(settings));
        const QStringList words = settings.split(QRegularExpression("[\\s;]+"), Qt::SkipEmptyParts);
        for (const char *word : {"cs8", "-parenb", "-cstopb", "-crtscts", "-icanon"})
            QVERIFY2(words.contains(word), word);

        device->channel(0, 5, false)->setInt(61);
        QCOMPARE(triggerUntil(*device, 10, 1000), korLedFrame(bytes({10, 20, 30, 40, 50, 61})));
        QCOMPARE(korLedFrame(bytes({10, 20, 30, 40, 50, 61})).left(4), bytes({0xFF, 0xBE, 0x06, 0x00}));

        // Unchanged: not a byte.
        QElapsedTimer timer;
        timer.start();
        QByteArray idle;
        while (timer.elapsed() < 200) {
            device->trigger();
            idle += m_line->read(1, 5);
        }
        QCOMPARE(idle, QByteArray());

        device->channel(0, 1, false)->setInt(255);
        QCOMPARE(triggerUntil(*device, 6, 1000), korLedFrame(bytes({10, 255})));
        QCOMPARE(korLedFrame(bytes({10, 255})), bytes({0xFF, 0xBE, 0x02, 0x00, 10, 0xFE}));

        for (int i = 0; i < 300; ++i)
            device->channel(0, i, true)->setInt(i % 7 + 1);
        const QByteArray big = triggerUntil(*device, 304, 1000);
        QCOMPARE(big.size(), 304);
        QCOMPARE(big.left(4), bytes({0xFF, 0xBE, 0x2C, 0x02}));
        device->stop();
        QVERIFY(!device->hasThread());
        QVERIFY(!device->isThreadRunning());
    }

    // However often the device is triggered, frames leave at most MAX_FPS
    // times a second; below 1 the rate counts as 1.
    void framesArePaced_data()
    {
        QTest::addColumn<int>("maxFps");
        QTest::addColumn<int>("periodMs");
        QTest::addColumn<int>("watchMs");
        QTest::newRow("25 fps") << 25 << 40 << 1000;
        QTest::newRow("30 fps") << 30 << 33 << 1000;
        QTest::newRow("0 counts as 1") << 0 << 1000 << 2100;
    }

    void framesArePaced()
    {
        QFETCH(int, maxFps);
        QFETCH(int, periodMs);
        QFETCH(int, watchMs);
        auto device = makeDevice(0);
        setIntAttribute(*device, AttributeKeys::MAX_FPS, maxFps);
        device->onAttributesChanged({AttributeKeys::MAX_FPS});
        setChannels(*device, bytes({1}));
        QCOMPARE(startAndTakeFirstFrame(*device, 5), korLedFrame(bytes({1})));

        // Each frame is 5 bytes beginning FF.
        const std::size_t framesBefore = device->writeTimes().size();
        QElapsedTimer timer;
        timer.start();
        int value = 2;
        int received = 0;
        QByteArray pending;
        while (timer.elapsed() < watchMs) {
            device->channel(0, 0, false)->setInt(value);
            value = value == 200 ? 2 : value + 1;
            device->trigger();
            pending += m_line->read(64, 5);
            while (pending.size() >= 5) {
                QCOMPARE(quint8(pending[0]), quint8(0xFF));
                ++received;
                pending.remove(0, 5);
            }
        }
        device->stop();
        // When each frame left, seen by the sender itself: reading the master
        // adds the scheduling delays of this busy loop.
        const std::vector<std::chrono::steady_clock::time_point> times = device->writeTimes();
        QVERIFY2(times.size() - framesBefore >= 2, qPrintable(QString::number(times.size())));
        QVERIFY(received >= 1);
        for (std::size_t i = framesBefore; i < times.size(); ++i) {
            const auto apart = std::chrono::duration_cast<std::chrono::microseconds>(times[i] - times[i - 1]).count();
            QVERIFY2(apart >= periodMs * 1000, qPrintable(QString("frames %1 us apart").arg(apart)));
        }
        // The last frame may be the one the stop sends.
        QVERIFY2(int(times.size() - framesBefore) <= watchMs / periodMs + 2, qPrintable(QString::number(times.size())));
    }

    // BlinkyTile: every wake-up sends the whole buffer, changed or not.
    void blinkyTileFrames()
    {
        auto device = makeDevice(2);
        QCOMPARE(startAndTakeFirstFrame(*device, 3), bytes({0x00, 0x00, 0xFF}));
        QVERIFY(sttyAll(linkPath()).contains("speed 57600 baud"));
        setChannels(*device, bytes({1, 255, 3}));
        const QByteArray frame = bytes({0x01, 0xFE, 0x03, 0x00, 0x00, 0xFF});
        // Frames that carried "no channel" may still be on their way.
        QByteArray got = triggerUntil(*device, 24, 1000);
        while (got.startsWith(bytes({0x00, 0x00, 0xFF})))
            got.remove(0, 3);
        QVERIFY(got.size() >= 12);
        QCOMPARE(got.left(12), frame + frame);
        device->stop();
    }

    // A BlinkyTape takes its frame in pieces of at most 60 bytes.
    void blinkyTapePieces()
    {
        auto device = makeDevice(3);
        QByteArray values;
        for (int i = 0; i < 127; ++i)
            values.append(char(i));
        setChannels(*device, values);
        const QByteArray frame = startAndTakeFirstFrame(*device, 130);
        QCOMPARE(frame, values + bytes({0x00, 0x00, 0xFF}));
        device->stop();
        const std::vector<std::size_t> writes = device->writes();
        QVERIFY(writes.size() >= 3);
        QCOMPARE(writes[0], std::size_t(60));
        QCOMPARE(writes[1], std::size_t(60));
        QCOMPARE(writes[2], std::size_t(10));
    }

    // Switching the protocol sets its rate and restarts a started device,
    // which stays started.
    void protocolChangeRestarts()
    {
        ManualClock clock;
        auto device = makeDevice(1);
        setChannels(*device, bytes({1, 255, 3}));
        QCOMPARE(startAndTakeFirstFrame(*device, 7), korLedFrame(bytes({1, 255, 3})));
        const std::int64_t firstAttempt = device->lastOpenAttempt();
        clock.advanceMs(10);

        std::dynamic_pointer_cast<EnumAttribute>(device->attributeAt(AttributeKeys::PROTOCOL))->setEntry("BlinkyTile");
        device->onAttributesChanged({AttributeKeys::PROTOCOL});
        QCOMPARE(intAttribute(*device, AttributeKeys::BAUD_RATE), 57600);
        QVERIFY(device->isStarted());
        QVERIFY(device->lastOpenAttempt() > firstAttempt);
        QVERIFY(device->isThreadRunning());
        QVERIFY(sttyAll(linkPath()).contains("speed 57600 baud"));
        QCOMPARE(triggerUntil(*device, 6, 3000), bytes({0x01, 0xFE, 0x03, 0x00, 0x00, 0xFF}));
        device->stop();
    }

    // The controller is pulled: the sender ends with a log line, and the
    // trigger tries the port again only once 6 s have passed since the last
    // attempt; when it is back, the device sends it the whole picture. A
    // picture that stands still after the pull leaves nothing due, and the
    // line is found gone all the same.
    void lostLineIsReopenedEverySixSeconds_data()
    {
        QTest::addColumn<int>("afterPull");
        QTest::newRow("a value changes after the pull") << 6;
        QTest::newRow("the picture stands still") << 5;
    }
    void lostLineIsReopenedEverySixSeconds()
    {
        QFETCH(int, afterPull);
        ManualClock clock;
        auto device = makeDevice(1);
        setChannels(*device, bytes({5}));
        QCOMPARE(startAndTakeFirstFrame(*device, 5), korLedFrame(bytes({5})));

        LogCapture log;
        m_line->hangUp();
        device->channel(0, 0, false)->setInt(afterPull);
        QTRY_VERIFY_WITH_TIMEOUT((device->trigger(), !device->isThreadRunning()), 60000);
        QVERIFY2(log.contains("LOG: An exception occurred in serial port sender thread, port: teensy(ttyACM0)"),
            qPrintable(log.texts().join('\n')));

        clock.advanceMs(5999);
        device->trigger();
        QVERIFY(!log.contains("LOG: Serial device connection was lost. Trying to reopen it, port teensy(ttyACM0)"));
        QVERIFY(!device->hasThread());

        clock.advanceMs(1);
        device->trigger();
        QVERIFY(log.contains("LOG: Serial device connection was lost. Trying to reopen it, port teensy(ttyACM0)"));
        QVERIFY2(log.contains("LOG: Failed reconnecting"), qPrintable(log.texts().join('\n')));
        QVERIFY(device->isStarted());

        // Plugged back in under the same path: the next attempt, 6 s later.
        m_line.reset();
        m_line = std::make_unique<PtyLine>(linkPath());
        log.clear();
        clock.advanceMs(3000);
        device->trigger();
        QVERIFY(!log.contains("LOG: Got connection back !"));
        clock.advanceMs(3000);
        device->trigger();
        QVERIFY2(log.contains("LOG: Got connection back !"), qPrintable(log.texts().join('\n')));
        QCOMPARE(triggerUntil(*device, 5, 60000), korLedFrame(bytes({afterPull})));
        device->stop();
    }

    // A controller that stops taking bytes: the whole frame is written short
    // within the 1 s write timeout, the sender ends, and the port is reopened
    // no sooner than 6 s after the last attempt.
    void shortWriteEndsTheSender()
    {
        ManualClock clock;
        auto device = makeDevice(1);
        setChannels(*device, bytes({5}));
        QCOMPARE(startAndTakeFirstFrame(*device, 5), korLedFrame(bytes({5})));

        LogCapture log;
        m_line->suspendOutput();
        device->channel(0, 0, false)->setInt(7);
        device->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!device->isThreadRunning(), 60000);
        QVERIFY(!log.contains("LOG: An exception occurred in serial port sender thread, port: teensy(ttyACM0)"));

        device->channel(0, 0, false)->setInt(8);
        clock.advanceMs(5000);
        device->trigger();
        QVERIFY(!log.contains("LOG: Serial device connection was lost. Trying to reopen it, port teensy(ttyACM0)"));
        m_line->resumeOutput();
        m_line->drain();
        clock.advanceMs(1000);
        device->trigger();
        QVERIFY(log.contains("LOG: Serial device connection was lost. Trying to reopen it, port teensy(ttyACM0)"));
        QVERIFY(log.contains("LOG: Got connection back !"));
        // The reopened device's first frame carries every channel.
        QCOMPARE(triggerUntil(*device, 5, 3000), korLedFrame(bytes({8})));
        device->stop();
    }

    // Offline (the port left the machine's list): the trigger only asks the
    // sender to end; online again, the sender sends once and ends, and the
    // next trigger reopens.
    void offlineStopsTheSender()
    {
        ManualClock clock;
        auto device = makeDevice(1);
        setChannels(*device, bytes({5}));
        QCOMPARE(startAndTakeFirstFrame(*device, 5), korLedFrame(bytes({5})));
        // The sender settles in its wait.
        QCOMPARE(m_line->readBurst(150, 20), QByteArray());
        device->setOnlineStatus(0);
        device->channel(0, 0, false)->setInt(9);
        device->trigger();
        QCOMPARE(m_line->readBurst(200, 20), QByteArray());
        QVERIFY(device->isThreadRunning());

        device->setOnlineStatus(1);
        QCOMPARE(triggerUntil(*device, 5, 1000), korLedFrame(bytes({9})));
        QTRY_VERIFY(!device->isThreadRunning());
        clock.advanceMs(6000);
        LogCapture log;
        device->trigger();
        QVERIFY(log.contains("LOG: Got connection back !"));
        device->stop();
    }

    // After each DMX frame the routing table starts the controller and copies
    // a universe range onto it; the controller sends it as a KorLed frame.
    void routedUniverseReachesTheController()
    {
        auto device = makeDevice(1);
        QVERIFY(device->open());
        ArtNetInterface interface("Test", "test", "127.0.0.5", "255.255.255.0");
        std::uint8_t universe[512];
        for (int i = 0; i < 512; ++i)
            universe[i] = std::uint8_t(250 + i);
        interface.setUniverseData(0, 1, universe, 512);
        LedRoutingTable table;
        table.addItem(new LedRoutingItem(0, 1, 1, "teensy(ttyACM0)", 0, 0, 8));

        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < 12 && timer.elapsed() < 3000) {
            LedRoutingTable::route(table, interface);
            got += m_line->read(12 - got.size(), 5);
        }
        QVERIFY(device->isStarted());
        QCOMPARE(got, korLedFrame(bytes({250, 251, 252, 253, 254, 255, 0, 1})));
        QCOMPARE(got.mid(4, 8), bytes({250, 251, 252, 253, 254, 0xFE, 0, 1}));
        device->close();
    }

    // Destroying a started device ends its sender first.
    void destroyingAStartedDeviceEndsItsSender()
    {
        auto device = makeDevice(2);
        QVERIFY(device->start());
        device->trigger();
        QElapsedTimer timer;
        timer.start();
        device.reset();
        QVERIFY(timer.elapsed() < 1000);
        QVERIFY(!ControlDeviceRegistry::instance()->findDeviceByUrl("/led/blinkytile(ttyACM0)"));
        m_line->drain();
        QCOMPARE(m_line->readBurst(1200, 50), QByteArray());
    }
};

KORVALITE_TEST_MAIN(TestLedSerialDevice)
#include "tst_serialdevice.moc"
