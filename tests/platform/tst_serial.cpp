// The serial port list: the machine's through libserialport, and a list a
// test puts in its place.
#include "platform/serial/serial.h"

#include "tests/support/testmain.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

class TestSerial : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { serial::setPortLister({}); }

    // Whatever this machine has: every entry names a device that exists, and
    // its hardware id is the USB form or "n/a".
    void systemListIsWellFormed()
    {
        std::vector<serial::PortInfo> ports;
        QVERIFY(serial::listSerialPorts(ports));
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
        QTest::newRow("lower-case hexadecimal, four digits")
            << 0xABC << 0x1F << "EN123456" << "USB VID:PID=0abc:001f SNR=EN123456";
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
        std::vector<serial::PortInfo> ports{{"stale", "", ""}};
        QVERIFY(serial::listSerialPorts(ports));
        QCOMPARE(int(ports.size()), 1);
        QCOMPARE(QString::fromStdString(ports[0].hardware_id), QString("USB VID:PID=0403:6001 SNR=T"));

        // A list that cannot be read gives nothing, whatever it filled in.
        serial::setPortLister([](std::vector<serial::PortInfo> &ports) {
            ports.push_back({"/dev/pts/8", "half", "n/a"});
            return false;
        });
        QVERIFY(!serial::listSerialPorts(ports));
        QVERIFY(ports.empty());

        serial::setPortLister({});
        QVERIFY(serial::listSerialPorts(ports));
        for (const serial::PortInfo &port : ports)
            QVERIFY(port.port != "/dev/pts/8");
    }
};

KORVALITE_TEST_MAIN(TestSerial)
#include "tst_serial.moc"
