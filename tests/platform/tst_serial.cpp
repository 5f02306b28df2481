// The serial port list: the machine's through libserialport, and a list a
// test puts in its place. The line opened by its path, against a
// pseudo-terminal reached through a symbolic link.
#include "platform/serial/serial.h"
#include "platform/serial/serialport.h"

#include "tests/support/ptyline.h"
#include "tests/support/testmain.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <system_error>

namespace {

// Sets the fixed part of the read and write timeouts to the same value and leaves the other
// members at their defaults.
serial::Timeout timeoutMs(std::uint32_t ms)
{
    serial::Timeout timeout;
    timeout.readConstant = ms;
    timeout.writeConstant = ms;
    return timeout;
}

// What stty reports for the line, every setting.
QString sttyAll(const QString &path)
{
    // A separate process opens the path by itself, so it reports the settings held by the terminal
    // and not what the port object believes it has set.
    QProcess stty;
    stty.start("stty", {"-a", "-F", path});
    // After five seconds without an end it gives an empty string, which the caller's search for
    // the speed then rejects.
    if (!stty.waitForFinished(5000))
        return QString();
    return QString::fromLocal8Bit(stty.readAllStandardOutput());
}

} // namespace

// The tests that open a line create a temporary folder, then a PtyLine whose link lies in it, then
// the port on that link. Locals are destroyed in reverse, so the port closes before its line goes
// and the link goes before its folder.
class TestSerial : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty function stands for the machine's own list. Resetting it here, after each test,
    // keeps a replaced list from reaching the next one even when a check failed halfway.
    void cleanup() { serial::setPortLister({}); }

    // Whatever this machine has: every entry names a device that exists, and
    // its hardware id is the USB form or "n/a".
    void systemListIsWellFormed()
    {
        std::vector<serial::PortInfo> ports;
        // A machine without ports passes too: the call succeeds and the loop has nothing to check.
        QVERIFY(serial::listSerialPorts(ports));
        // Anchored at both ends, with exactly four lower-case digits for each number. The part
        // after SNR= may be empty, as an adapter may have no serial number.
        const QRegularExpression usb("^USB VID:PID=[0-9a-f]{4}:[0-9a-f]{4} SNR=.*$");
        for (const serial::PortInfo &port : ports) {
            QVERIFY2(QFileInfo::exists(QString::fromStdString(port.port)), port.port.c_str());
            QVERIFY(!port.description.empty());
            const QString id = QString::fromStdString(port.hardware_id);
            QVERIFY2(id == "n/a" || usb.match(id).hasMatch(), qPrintable(id));
        }
    }

    void hardwareId_data()
    {
        QTest::addColumn<int>("vendor");
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("serialNumber");
        QTest::addColumn<QString>("expected");
        QTest::newRow("FTDI adapter") << 0x0403 << 0x6001 << "T" << "USB VID:PID=0403:6001 SNR=T";
        // Both numbers are padded to four digits, so 0xABC becomes 0abc and 0x1F becomes 001f.
        QTest::newRow("lower-case hexadecimal, four digits")
            << 0xABC << 0x1F << "EN123456" << "USB VID:PID=0abc:001f SNR=EN123456";
        // The SNR= label stays even with nothing behind it.
        QTest::newRow("no serial number") << 0x2341 << 0x43 << "" << "USB VID:PID=2341:0043 SNR=";
    }

    void hardwareId()
    {
        QFETCH(int, vendor);
        QFETCH(int, product);
        QFETCH(QString, serialNumber);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(serial::usbHardwareId(vendor, product, serialNumber.toStdString())), expected);
    }

    void aTestListTakesThePlaceOfTheSystems()
    {
        serial::setPortLister([](std::vector<serial::PortInfo> &ports) {
            ports.push_back({"/dev/pts/7", "widget", serial::usbHardwareId(0x0403, 0x6001, "T")});
            return true;
        });
        // Starts with a stale entry to show that the list is replaced and not added to: one entry
        // must remain, not two.
        std::vector<serial::PortInfo> ports{{"stale", "", ""}};
        QVERIFY(serial::listSerialPorts(ports));
        QCOMPARE(int(ports.size()), 1);
        QCOMPARE(QString::fromStdString(ports[0].hardware_id), QString("USB VID:PID=0403:6001 SNR=T"));

        // A list that cannot be read gives nothing, whatever it filled in.
        serial::setPortLister([](std::vector<serial::PortInfo> &ports) {
            ports.push_back({"/dev/pts/8", "half", "n/a"});
            return false;
        });
        // The lister filled in an entry before it returned false. The caller must get false and an
        // empty list, not the half-read one.
        QVERIFY(!serial::listSerialPorts(ports));
        QVERIFY(ports.empty());

        serial::setPortLister({});
        QVERIFY(serial::listSerialPorts(ports));
        for (const serial::PortInfo &port : ports)
            QVERIFY(port.port != "/dev/pts/8");
    }

    // The line is raw 8N1 at the rate asked for, as stty sees it from outside.
    void opensRaw8N1AtTheRate_data()
    {
        QTest::addColumn<int>("rate");
        QTest::newRow("230400") << 230400;
        QTest::newRow("57600") << 57600;
    }

    void opensRaw8N1AtTheRate()
    {
        QFETCH(int, rate);
        QTemporaryDir dir;
        PtyLine line(dir.filePath("ttyACM0"));
        QVERIFY(line.isValid());
        serial::Serial port(line.linkPath().toStdString(), std::uint32_t(rate), timeoutMs(100));
        QVERIFY(port.isOpen());
        // Read while the port is still open, with the settings it applied in force.
        const QString settings = sttyAll(line.linkPath());
        QVERIFY2(settings.contains(QString("speed %1 baud").arg(rate)), qPrintable(settings));
        // Splitting at spaces and semicolons gives whole words, so "-echo" is matched by itself
        // and not as the beginning of "-echoe".
        const QStringList words = settings.split(QRegularExpression("[\\s;]+"), Qt::SkipEmptyParts);
        // In stty's output a leading minus means the setting is off: no parity, one stop bit, no
        // flow control, no line editing, no echo and no output processing.
        for (const char *word : {"cs8", "-parenb", "-cstopb", "-crtscts", "-icanon", "-echo", "-opost", "-ixon"})
            QVERIFY2(words.contains(word), qPrintable(QString(word) + " missing in: " + settings));
    }

    // Every byte value passes unchanged both ways (no newline or flow-control
    // translation), and what waits to be read is counted.
    void bytesPassUnchanged()
    {
        QTemporaryDir dir;
        PtyLine line(dir.filePath("ttyACM0"));
        serial::Serial port(line.linkPath().toStdString(), 230400, timeoutMs(500));
        QByteArray all;
        // Covers newline, carriage return and the two flow-control characters, which a terminal
        // that is not raw would translate or swallow.
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        QCOMPARE(port.write(reinterpret_cast<const std::uint8_t *>(all.constData()), std::size_t(all.size())),
            std::size_t(256));
        QCOMPARE(line.read(256, 2000), all);

        QVERIFY(line.write(all));
        // The bytes take a moment to cross the pseudo-terminal, so the count is polled until all
        // 256 wait. The read after it then does not depend on timing.
        QTRY_COMPARE(port.available(), std::size_t(256));
        QByteArray back(256, '\0');
        QCOMPARE(port.read(reinterpret_cast<std::uint8_t *>(back.data()), 256), std::size_t(256));
        QCOMPARE(back, all);
        // Nothing may be left over, neither unread in this direction nor unsent in the other.
        QCOMPARE(port.available(), std::size_t(0));
        QCOMPARE(port.outputQueueLength(), std::size_t(0));
    }

    // A read with nothing coming gives nothing once its timeout has passed.
    void readTimesOut()
    {
        QTemporaryDir dir;
        PtyLine line(dir.filePath("ttyACM0"));
        serial::Serial port(line.linkPath().toStdString(), 57600, timeoutMs(150));
        std::uint8_t byte = 0;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(port.read(&byte, 1), std::size_t(0));
        // Ten milliseconds under the timeout of 150 allow for clock rounding. The upper bound is
        // wide for a busy machine, yet still catches a read that blocks.
        QVERIFY(timer.elapsed() >= 140);
        QVERIFY(timer.elapsed() < 2000);
    }

    // A line whose other end is gone (an unplugged adapter) throws rather than
    // reporting bytes it never wrote.
    void hungUpLineThrows()
    {
        QTemporaryDir dir;
        PtyLine line(dir.filePath("ttyACM0"));
        serial::Serial port(line.linkPath().toStdString(), 230400, timeoutMs(100));
        // Hung up after the port was opened, so the failure meets calls on a line that had been
        // good.
        line.hangUp();
        const std::uint8_t bytes[4] = {1, 2, 3, 4};
        QVERIFY_EXCEPTION_THROWN(port.write(bytes, 4), std::system_error);
        std::uint8_t back[4];
        QVERIFY_EXCEPTION_THROWN(port.read(back, 4), std::system_error);
    }

    // "pty" is not a path but a mark: refusals() replaces it with a real line, so that only the
    // rate can be at fault in that row.
    void refusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("badRate");
        QTest::newRow("missing path") << "/nonexistent/ttyACM9" << 230400 << false;
        QTest::newRow("not a terminal") << "/dev/null" << 230400 << false;
        QTest::newRow("rate without a termios speed") << "pty" << 12345 << true;
    }

    void refusals()
    {
        QFETCH(QString, path);
        QFETCH(int, rate);
        QFETCH(bool, badRate);
        QTemporaryDir dir;
        std::unique_ptr<PtyLine> line;
        if (path == "pty") {
            line = std::make_unique<PtyLine>(dir.filePath("ttyACM0"));
            path = line->linkPath();
        }
        std::unique_ptr<serial::Serial> port;
        // The exception type separates the causes: an unsupported rate is a bad argument, while a
        // path that cannot be opened as a terminal is a system error.
        if (badRate)
            QVERIFY_EXCEPTION_THROWN(port = std::make_unique<serial::Serial>(path.toStdString(), std::uint32_t(rate),
                                         timeoutMs(100)),
                std::invalid_argument);
        else
            QVERIFY_EXCEPTION_THROWN(port = std::make_unique<serial::Serial>(path.toStdString(), std::uint32_t(rate),
                                         timeoutMs(100)),
                std::system_error);
        // The constructor threw before the assignment, so the pointer is still empty.
        QVERIFY(!port);
    }
};

KORVALITE_TEST_MAIN(TestSerial)
#include "tst_serial.moc"
