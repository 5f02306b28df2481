// The LED serial port service on a port list the test hands it: pseudo-
// terminals linked straight under /tmp play the USB adapters (the name of a
// device is its port path without the first five characters, "/tmp/" here as
// "/dev/" on a machine).
#include "led/ledserialportcontrolservice.h"

#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/attributekeys.h"
#include "led/ledserialportcontroldevice.h"
#include "platform/serial/serial.h"
#include "tests/support/logcapture.h"
#include "tests/support/ptyline.h"
#include "tests/support/testmain.h"

#include <QtCore/QCoreApplication>

#include <memory>
#include <vector>

namespace {

// A path of its own for every line this process makes.
QString uniqueLinkPath(const char *stem)
{
    static int count = 0;
    return QString("/tmp/%1%2x%3").arg(stem).arg(QCoreApplication::applicationPid()).arg(++count);
}

std::string nameFor(const char *type, const QString &path)
{
    return std::string(type) + "(" + path.mid(5).toStdString() + ")";
}

ControlDevice *deviceAt(const std::string &name)
{
    return ControlDeviceRegistry::instance()->findDeviceByUrl("/led/" + name);
}

std::string enumAttribute(ControlDevice *device, const char *key)
{
    return std::dynamic_pointer_cast<EnumAttribute>(device->attributeAt(key))->entry();
}

int intAttribute(ControlDevice *device, const char *key)
{
    return std::dynamic_pointer_cast<AttributeT<int, NA_INT>>(device->attributeAt(key))->value();
}

} // namespace

class TestLedSerialService : public QObject
{
    Q_OBJECT

    std::vector<serial::PortInfo> m_ports;
    std::vector<std::unique_ptr<PtyLine>> m_lines;

    // A pseudo-terminal listed as a USB adapter with the id text.
    QString plug(const char *stem, const std::string &hardwareId)
    {
        m_lines.push_back(std::make_unique<PtyLine>(uniqueLinkPath(stem)));
        const QString path = m_lines.back()->linkPath();
        m_ports.push_back({path.toStdString(), "LED controller", hardwareId});
        return path;
    }

private Q_SLOTS:
    void init()
    {
        m_ports.clear();
        serial::setPortLister([this](std::vector<serial::PortInfo> &ports) {
            ports = m_ports;
            return true;
        });
    }

    void cleanup()
    {
        serial::setPortLister({});
        m_lines.clear();
    }

    void isTheLedService()
    {
        LEDSerialPortControlService service;
        QCOMPARE(service.identifier(), std::string("/serial"));
        QCOMPARE(service.kind(), int(ControlDeviceLed));
        QCOMPARE(service.name(), std::string("LED Service"));
        QCOMPARE(ControlServiceRegistry::instance()->findService("/serial"), &service);
        service.start();
        QVERIFY(service.isStarted());
    }

    void recognisedByUsbIds_data()
    {
        QTest::addColumn<QString>("hardwareId");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<int>("baudRate");
        QTest::newRow("BlinkyTile") << "USB VID:PID=1d50:60aa SNR=123" << "blinkytile" << "BlinkyTile" << 57600;
        QTest::newRow("BlinkyTape") << "USB VID:PID=1d50:605e SNR=" << "blinkytape" << "BlinkyTile" << 57600;
        QTest::newRow("Arduino 093a") << "USB VID:PID=093a:0001 SNR=9" << "arduino" << "KorLed" << 230400;
        QTest::newRow("Arduino 2341") << "USB VID:PID=2341:0043 SNR=75330" << "arduino" << "KorLed" << 230400;
        QTest::newRow("Teensy") << "USB VID:PID=16c0:0483 SNR=12345" << "teensy" << "KorLed" << 230400;
        QTest::newRow("upper-case digits") << "USB VID:PID=16C0:0483 SNR=1" << "teensy" << "KorLed" << 230400;
        QTest::newRow("1d50 with another product") << "USB VID:PID=1d50:6000 SNR=1" << "" << "" << 0;
        QTest::newRow("not a USB port") << "n/a" << "" << "" << 0;
        QTest::newRow("another USB adapter") << "USB VID:PID=0403:6001 SNR=A6008iQq" << "" << "" << 0;
        QTest::newRow("id not at the start") << " USB VID:PID=16c0:0483 SNR=1" << "" << "" << 0;
        QTest::newRow("ids cut short") << "USB VID:PID=16c0:048" << "" << "" << 0;
        QTest::newRow("a line break in the ids") << "USB VID:PID=16c0:04\n3 SNR=1" << "" << "" << 0;
        QTest::newRow("a second line") << "USB VID:PID=16c0:0483 SNR=1\rmore" << "" << "" << 0;
        // A driver may report any length: a megabyte long id is read as
        // a short one.
        QTest::newRow("a megabyte long serial number")
            << QStringLiteral("USB VID:PID=16c0:0483 SNR=") + QString(1 << 20, QLatin1Char('7')) << "teensy"
            << "KorLed" << 230400;
    }

    void recognisedByUsbIds()
    {
        QFETCH(QString, hardwareId);
        QFETCH(QString, type);
        QFETCH(QString, protocol);
        QFETCH(int, baudRate);
        const QString path = plug("ttyACM", hardwareId.toStdString());
        const int before = ControlDeviceRegistry::instance()->deviceCount();
        LEDSerialPortControlService service;
        service.start();
        if (type.isEmpty()) {
            QCOMPARE(ControlDeviceRegistry::instance()->deviceCount(), before);
            QVERIFY(service.devices().empty());
            return;
        }
        const std::string name = nameFor(qPrintable(type), path);
        ControlDevice *device = deviceAt(name);
        QVERIFY2(device, name.c_str());
        QCOMPARE(device->deviceName(), name);
        QCOMPARE(device->kind(), int(ControlDeviceLed));
        QVERIFY(device->isOpened());
        QVERIFY(!device->isStarted());
        QCOMPARE(device->onlineStatus(), 1);
        QCOMPARE(enumAttribute(device, AttributeKeys::DEVICE_TYPE), type.toStdString());
        QCOMPARE(enumAttribute(device, AttributeKeys::PROTOCOL), protocol.toStdString());
        QCOMPARE(intAttribute(device, AttributeKeys::BAUD_RATE), baudRate);
        QCOMPARE(int(service.devices().size()), 1);
    }

    void twoTeensiesAreTwoDevices()
    {
        const QString first = plug("ttyACM", "USB VID:PID=16c0:0483 SNR=1");
        const QString second = plug("ttyACM", "USB VID:PID=16c0:0483 SNR=2");
        LEDSerialPortControlService service;
        service.start();
        QVERIFY(deviceAt(nameFor("teensy", first)));
        QVERIFY(deviceAt(nameFor("teensy", second)));
        QVERIFY(deviceAt(nameFor("teensy", first)) != deviceAt(nameFor("teensy", second)));
        // A second scan makes nothing new.
        service.update(false);
        QCOMPARE(int(service.devices().size()), 2);
    }

    // A pulled controller goes offline at the next scan and stays registered;
    // back on the same path it comes back online.
    void aVanishedPortGoesOfflineThenBackOnline()
    {
        const QString path = plug("ttyACM", "USB VID:PID=1d50:60aa SNR=123");
        LEDSerialPortControlService service;
        service.start();
        ControlDevice *device = deviceAt(nameFor("blinkytile", path));
        QVERIFY(device);
        QCOMPARE(device->onlineStatus(), 1);

        const std::vector<serial::PortInfo> listed = m_ports;
        m_ports.clear();
        service.update(false);
        QCOMPARE(deviceAt(nameFor("blinkytile", path)), device);
        QCOMPARE(device->onlineStatus(), 0);
        QCOMPARE(device->statusText(), std::string("Offline"));

        m_ports = listed;
        service.update(false);
        QCOMPARE(device->onlineStatus(), 1);
        QCOMPARE(int(service.devices().size()), 1);
    }

    // A controller that does not open is left alone by the periodic scans
    // until the service starts again.
    void aFailedDeviceWaitsForTheNextStart()
    {
        const QString missing = uniqueLinkPath("ttyACM");
        m_ports.push_back({missing.toStdString(), "gone", "USB VID:PID=16c0:0483 SNR=1"});
        const std::string url = "/led/" + nameFor("teensy", missing);
        const QString openFailure = "LOG: Exception catched opening serial port " + missing;
        LEDSerialPortControlService service;
        {
            LogCapture log;
            service.start();
            QVERIFY2(log.contains(openFailure), qPrintable(log.texts().join('\n')));
        }
        QVERIFY(!ControlDeviceRegistry::instance()->findDeviceByUrl(url));
        QCOMPARE(service.failedUrls(), std::vector<std::string>{url});
        QVERIFY(service.devices().empty());
        {
            LogCapture log;
            service.update(false);
            QVERIFY(!log.contains(openFailure));
        }
        {
            LogCapture log;
            service.start();
            QVERIFY(log.contains(openFailure));
        }
        QCOMPARE(service.failedUrls(), std::vector<std::string>{url});
    }

    // A listing the scan cannot read stops the scan there: no later port is
    // handled and no online status changes.
    void aDamagedListingStopsTheScan_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("hardwareId");
        QTest::newRow("ids that are not hexadecimal") << "/dev/ttyACM9" << "USB VID:PID=zz12:0483 SNR=";
        QTest::newRow("half hexadecimal") << "/dev/ttyACM9" << "USB VID:PID=16c0:04g3 SNR=";
        QTest::newRow("path shorter than the prefix") << "/dev" << "USB VID:PID=16c0:0483 SNR=";
    }

    void aDamagedListingStopsTheScan()
    {
        QFETCH(QString, path);
        QFETCH(QString, hardwareId);
        const QString known = plug("ttyACM", "USB VID:PID=2341:0043 SNR=1");
        LEDSerialPortControlService service;
        service.start();
        ControlDevice *device = deviceAt(nameFor("arduino", known));
        QVERIFY(device);

        // The known port is gone, a damaged entry comes first, a new Teensy after it.
        m_ports.clear();
        m_ports.push_back({path.toStdString(), "damaged", hardwareId.toStdString()});
        const QString later = plug("ttyACM", "USB VID:PID=16c0:0483 SNR=2");
        LogCapture log;
        service.update(false);
        QVERIFY2(log.contains("LOG: Exception catched checking for LED Serial port devices"),
            qPrintable(log.texts().join('\n')));
        QVERIFY(!deviceAt(nameFor("teensy", later)));
        QCOMPARE(device->onlineStatus(), 1);
        QCOMPARE(int(service.devices().size()), 1);
    }
};

KORVALITE_TEST_MAIN(TestLedSerialService)
#include "tst_serialservice.moc"
