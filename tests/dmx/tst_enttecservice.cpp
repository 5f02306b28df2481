// The DMX service's Enttec finder and the Enttec devices, with a pseudo
// terminal as the widget behind a USB serial adapter: the port list is
// replaced by one that offers the terminal with an injected hardware id.
#include "dmx/dmxservice.h"

#include "control/devices/channel.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/installable.h"
#include "dmx/dmxdevice.h"
#include "dmx/enttecprodevice.h"
#include "dmx/enttecprounit.h"
#include "platform/serial/serial.h"
#include "tests/dmx/fakeenttecwidget.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"

#include <boost/bind/bind.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

const char *const FtdiId = "USB VID:PID=0403:6001 SNR=T";

// How long a frame may take through the unit's threads and the pty: the
// waits end as soon as it arrives, so the bound only has to outlast a
// machine busy with other tests (three seconds did not, once, on two cores;
// ten did not, once, beside several X servers and a JACK server).
const int FrameWaitMs = 60000;

// What the scan is offered: the ports in order, or a list that cannot be read.
struct OfferedPorts {
    std::vector<serial::PortInfo> ports;
    bool readable = true;
};

OfferedPorts &offered()
{
    static OfferedPorts ports;
    return ports;
}

void offer(std::vector<serial::PortInfo> ports)
{
    offered().ports = std::move(ports);
    offered().readable = true;
}

serial::PortInfo port(const std::string &path, const std::string &hardwareId = FtdiId)
{
    return serial::PortInfo{path, "FT232R USB UART", hardwareId};
}

QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

class RecordingSniffer : public DmxSniffer<DmxDevice>
{
public:
    void onDmxChannel(DmxDevice &, int channel, std::uint8_t value) override
    {
        heard.push_back({channel, value});
    }
    std::vector<std::pair<int, int>> heard;
};

class UrlRecorder : public CFUrlEventObserver<ControlDevice>
{
public:
    void onUrl(ControlDevice &, const std::string &url) { urls.push_back(url); }
    std::vector<std::string> urls;
};

std::vector<std::string> names(const std::vector<OSXEnttecProDevice *> &devices)
{
    std::vector<std::string> result;
    for (const OSXEnttecProDevice *device : devices)
        result.push_back(device->deviceName());
    return result;
}

} // namespace

class TestEnttecService : public QObject
{
    Q_OBJECT

    std::unique_ptr<OsxDmxService> m_service;
    std::unique_ptr<FakeEnttecWidget> m_widget;

    // The widget of a test: it goes after the service, so that no unit sees
    // it vanish under a running worker.
    FakeEnttecWidget &makeWidget(bool mk2 = false)
    {
        m_widget = std::make_unique<FakeEnttecWidget>(mk2);
        return *m_widget;
    }

    OSXEnttecProService &enttec()
    {
        return *static_cast<OSXEnttecProService *>(CFInstallable<EnttecProService>::installed());
    }

    // A started service over the offered ports.
    void startService()
    {
        m_service = std::make_unique<OsxDmxService>();
        m_service->start();
        QVERIFY(m_service->isStarted());
    }

    OSXEnttecProDevice *device(int kind, const std::string &name)
    {
        return dynamic_cast<OSXEnttecProDevice *>(ControlDeviceRegistry::instance()->findDevice(kind, name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        serial::setPortLister([](std::vector<serial::PortInfo> &ports) {
            if (!offered().readable)
                return false;
            ports = offered().ports;
            return true;
        });
    }

    void cleanupTestCase() { serial::setPortLister(serial::PortLister()); }

    void cleanup()
    {
        // The installed finder outlives the service by design; the next test
        // starts from an empty slot.
        m_service.reset();
        delete CFInstallable<EnttecProService>::installed();
        CFInstallable<EnttecProService>::install(nullptr);
        m_widget.reset();
        offer({});
    }

    void theServiceIsTheDmxKind()
    {
        startService();
        QCOMPARE(m_service->name(), std::string("DMX Service"));
        QCOMPARE(m_service->identifier(), std::string("DMX"));
        QCOMPARE(m_service->kind(), int(ControlDeviceDmxIn));
        QVERIFY(!m_service->virtualDevicesOnly());
        QVERIFY(CFInstallable<EnttecProService>::installed());
        const EnttecProService &settings = enttec();
        QCOMPARE(settings.keepCurrentSettings, false);
        QCOMPARE(settings.dmxRate, 40);
        QCOMPARE(settings.breakTime, 9);
        QCOMPARE(settings.afterBreakTime, 1);
    }

    void deviceNamesCarryTheAdapter_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("hardwareId");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("callout path") << "/dev/cu.usbserial-EN123456" << FtdiId << "EN123456";
        QTest::newRow("ttyUSB with a serial number") << "/dev/ttyUSB0" << "USB VID:PID=0403:6001 SNR=EN0815"
                                                     << "EN0815";
        QTest::newRow("ttyUSB without a serial number") << "/dev/ttyUSB3" << "USB VID:PID=0403:6001 SNR="
                                                        << "ttyUSB3";
        QTest::newRow("ttyUSB, no SNR field") << "/dev/ttyUSB1" << "USB VID:PID=0403:6001" << "ttyUSB1";
        QTest::newRow("by-id path") << "/dev/serial/by-id/usb-ENTTEC_DMX_USB_PRO_EN0815-if00" << FtdiId
                                    << "usb-ENTTEC_DMX_USB_PRO_EN0815-if00";
        QTest::newRow("18 characters exactly") << "/dev/abcdefghijklm" << "USB VID:PID=0403:6001 SNR=Q7"
                                               << "Q7";
    }
    void deviceNamesCarryTheAdapter()
    {
        QFETCH(QString, path);
        QFETCH(QString, hardwareId);
        QFETCH(QString, suffix);
        QCOMPARE(QString::fromStdString(
                     OSXEnttecProService::deviceNameSuffix(path.toStdString(), hardwareId.toStdString())),
            suffix);
    }

    // The probe's requests, byte for byte, and the two devices of a Pro.
    void aProOnAnFtdiPortMakesTwoDevices()
    {
        FakeEnttecWidget &widget = makeWidget();
        QVERIFY(widget.isValid());
        offer({port(widget.path())});
        LogCapture log;
        startService();

        QCOMPARE(widget.received().toHex(' '),
            bytes("7E03020000 00E7 7E0A0000E7 7E0405000000090128E7 7E0E0000E7").toHex(' '));
        const QString path = QString::fromStdString(widget.path());
        QVERIFY(log.contains("Try to init EnttecPro IN device on port " + path));
        QVERIFY(log.contains(" -> Succeed initializing EnttecPro UNIT device on port " + path));
        QCOMPARE(enttec().units().size(), std::size_t(1));
        QVERIFY(!enttec().units().front()->isMk2());
        QCOMPARE(names(enttec().devices()), (std::vector<std::string>{"EnttecPro In (T)", "EnttecPro Out (T)"}));

        OSXEnttecProDevice *in = device(ControlDeviceDmxIn, "EnttecPro In (T)");
        OSXEnttecProDevice *out = device(ControlDeviceDmxOut, "EnttecPro Out (T)");
        QVERIFY(in && out);
        QCOMPARE(in->url(), std::string("/dmxin/EnttecPro In (T)"));
        QCOMPARE(out->url(), std::string("/dmxout/EnttecPro Out (T)"));
        QCOMPARE(in->dmxType(), int(DmxTypeEnttecPro));
        QCOMPARE(in->port(), 0);
        QCOMPARE(out->port(), 0);
        QVERIFY(!in->isOutput());
        QVERIFY(out->isOutput());
        QVERIFY(!in->isStarted());
        // The service's switch: with it, only the virtual DMX input counts.
        QVERIFY(in->isAvailable() && out->isAvailable());
        m_service->setVirtualDevicesOnly(true);
        QVERIFY(m_service->virtualDevicesOnly());
        QVERIFY(!in->isAvailable() && !out->isAvailable());
        m_service->setVirtualDevicesOnly(false);
        // The unit identified the widget: serial 12345678, firmware 1.68.
        QCOMPARE(in->serialNumberText(), std::string("12345678"));
        QCOMPARE(int(out->firmwareVersion()[0]), 1);
        QCOMPARE(int(out->firmwareVersion()[1]), 0x44);
    }

    void aProMk2MakesFourDevices()
    {
        FakeEnttecWidget &widget = makeWidget(true);
        QVERIFY(widget.isValid());
        offer({port(widget.path(), "USB VID:PID=0403:6001 SNR=M2")});
        startService();
        QVERIFY(enttec().units().front()->isMk2());
        const std::vector<OSXEnttecProDevice *> devices = enttec().devices();
        QCOMPARE(names(devices), (std::vector<std::string>{"EnttecPro Mk2 In1 (M2)", "EnttecPro Mk2 In2 (M2)",
                                     "EnttecPro Mk2 Out1 (M2)", "EnttecPro Mk2 Out2 (M2)"}));
        const int ports[] = {0, 1, 0, 1};
        const int kinds[] = {ControlDeviceDmxIn, ControlDeviceDmxIn, ControlDeviceDmxOut, ControlDeviceDmxOut};
        for (std::size_t i = 0; i < devices.size(); ++i) {
            QCOMPARE(devices[i]->port(), ports[i]);
            QCOMPARE(devices[i]->kind(), kinds[i]);
            QVERIFY(devices[i]->isOpened());
            QCOMPARE(devices[i]->unit(), enttec().units().front());
        }
        // Two output devices of a Mk2 share the unit: the second only counts.
        QVERIFY(devices[2]->start());
        QVERIFY(devices[3]->start());
        QCOMPARE(devices[2]->unit()->userCount(), 2);
    }

    // Only the ports of the widgets' USB chip are opened.
    void otherPortsAreNeverOpened_data()
    {
        QTest::addColumn<QString>("hardwareId");
        QTest::newRow("another vendor") << "USB VID:PID=067b:2303 SNR=X";
        QTest::newRow("not a USB port") << "n/a";
        QTest::newRow("bluetooth") << "BTHENUM\\{00001101}";
        QTest::newRow("empty") << "";
        QTest::newRow("vendor not read whole") << "USB VID:PID=0403";
        QTest::newRow("text before the id") << "x USB VID:PID=0403:6001 SNR=T";
    }
    void otherPortsAreNeverOpened()
    {
        QFETCH(QString, hardwareId);
        FakeEnttecWidget &widget = makeWidget();
        offer({port(widget.path(), hardwareId.toStdString())});
        LogCapture log;
        startService();
        QVERIFY(m_service->updateFinders(true));
        QVERIFY(enttec().units().empty());
        QVERIFY(enttec().failedPorts().empty());
        QVERIFY(!log.contains("Try to init EnttecPro"));
        // Nothing reached the terminal: it was never opened.
        QTest::qWait(50);
        QVERIFY(widget.received().isEmpty());
    }

    void aFailedProbeWaitsForAForcedScan()
    {
        FakeEnttecWidget &widget = makeWidget();
        widget.setAnswering(false);
        offer({port(widget.path())});
        LogCapture log;
        startService();
        const QString path = QString::fromStdString(widget.path());
        QVERIFY(log.contains(" -> Failed to init EnttecPro UNIT on port " + path));
        QCOMPARE(enttec().failedPorts(), std::vector<std::string>{widget.path()});
        QVERIFY(enttec().units().empty());
        QVERIFY(ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceDmxOut).empty());

        // The periodic rescan passes the port over, even with a widget now.
        widget.setAnswering(true);
        widget.clear();
        QVERIFY(m_service->updateFinders(false));
        QVERIFY(enttec().units().empty());
        QTest::qWait(50);
        QVERIFY(widget.received().isEmpty());

        // A forced one (the preferences, the mapping dialog) tries it again.
        QVERIFY(m_service->updateFinders(true));
        QCOMPARE(enttec().units().size(), std::size_t(1));
        QVERIFY(enttec().failedPorts().empty());
        QCOMPARE(enttec().devices().size(), std::size_t(2));
    }

    void aWidgetThatGoesAwayIsFoundAgain()
    {
        FakeEnttecWidget &widget = makeWidget();
        offer({port(widget.path())});
        startService();
        OSXEnttecProDevice *out = device(ControlDeviceDmxOut, "EnttecPro Out (T)");
        QVERIFY(out);
        QVERIFY(out->start());
        QCOMPARE(out->onlineStatus(), 1);

        offer({});
        QVERIFY(m_service->updateFinders(false));
        QCOMPARE(out->onlineStatus(), 0);
        QCOMPARE(enttec().devices().size(), std::size_t(2));
        QCOMPARE(ControlDeviceRegistry::instance()->findDevice(ControlDeviceDmxOut, "EnttecPro Out (T)"),
            static_cast<ControlDevice *>(out));

        // Back on the same path: the same unit and devices, no new probe.
        widget.clear();
        offer({port(widget.path())});
        QVERIFY(m_service->updateFinders(false));
        QCOMPARE(enttec().units().size(), std::size_t(1));
        QCOMPARE(enttec().devices().size(), std::size_t(2));
        QVERIFY(widget.frames(3).empty());
    }

    void aListThatCannotBeReadChangesNothing()
    {
        FakeEnttecWidget &widget = makeWidget();
        offer({port(widget.path())});
        startService();
        OSXEnttecProDevice *out = device(ControlDeviceDmxOut, "EnttecPro Out (T)");
        QVERIFY(out && out->start());

        offered().readable = false;
        LogCapture log;
        QVERIFY(!m_service->updateFinders(false));
        QVERIFY(log.contains("Exception catched listing EnttecPro devices"));
        QCOMPARE(enttec().units().size(), std::size_t(1));
        QCOMPARE(out->onlineStatus(), 1);
    }

    // Values set on an output device's channels (a mapping's feedback) reach
    // the universe, and the tick hands it to the widget as a label 6 frame.
    void outputChannelsWriteTheUniverse_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("8 bits") << "5" << 0x7F << 5 << bytes("7F");
        QTest::newRow("8 bits, low byte of the integer") << "5" << 300 << 5 << bytes("2C");
        QTest::newRow("16 bits") << "10[16]" << 0x1234 << 10 << bytes("1234");
        QTest::newRow("16 bits at the end") << "511[16]" << 0xABCD << 511 << bytes("ABCD");
        QTest::newRow("last slot") << "512" << 0xFF << 512 << bytes("FF");
    }
    void outputChannelsWriteTheUniverse()
    {
        QFETCH(QString, path);
        QFETCH(int, value);
        QFETCH(int, slot);
        QFETCH(QByteArray, expected);
        FakeEnttecWidget &widget = makeWidget();
        offer({port(widget.path())});
        startService();
        OSXEnttecProDevice *out = device(ControlDeviceDmxOut, "EnttecPro Out (T)");
        QVERIFY(out && out->start());

        Channel *channel = out->getChannel(path.toStdString(), true);
        QVERIFY(channel);
        channel->setInt(value);
        // The value event goes out in this trigger, the universe in the next.
        ControlDeviceRegistry::instance()->triggerAllDevices();
        ControlDeviceRegistry::instance()->triggerAllDevices();
        const QByteArray universe(reinterpret_cast<const char *>(out->universeData()), 512);
        QCOMPARE(universe.mid(slot - 1, expected.size()).toHex(), expected.toHex());
        QCOMPARE(universe.count(char(0)), 512 - expected.size());

        const QByteArray frame = QByteArray(1, 0) + universe;
        QVERIFY(widget.waitForFrame(6, frame, FrameWaitMs));
        for (const FakeEnttecWidget::Frame &sent : widget.frames(6))
            QCOMPARE(sent.payload.size(), 513);
    }

    // A value set in the very clock tick of the sender's last pass still goes
    // out. The program clock is held still, so every pass and every change
    // fall in one tick; each trigger's pass must send, the untouched
    // universe because a port never written goes at every pass, the changed
    // one because it changed.
    void aChangeInTheTickOfTheLastSendGoesOut()
    {
        FakeEnttecWidget &widget = makeWidget();
        offer({port(widget.path())});
        startService();
        OSXEnttecProDevice *out = device(ControlDeviceDmxOut, "EnttecPro Out (T)");
        QVERIFY(out && out->start());
        const ManualClock clock(Clock::current().microseconds());

        Channel *channel = out->getChannel("7", true);
        QVERIFY(channel);
        ControlDeviceRegistry::instance()->triggerAllDevices();
        QVERIFY(widget.waitForFrames(6, 1, FrameWaitMs));
        channel->setInt(0x42);
        for (int round = 0; round < 2; ++round) {
            const int before = int(widget.frames(6).size());
            ControlDeviceRegistry::instance()->triggerAllDevices();
            QVERIFY2(widget.waitForFrames(6, before + 1, FrameWaitMs), qPrintable(QString::number(round)));
        }
        QByteArray frame(513, 0);
        frame[7] = char(0x42);
        QCOMPARE(widget.frames(6).back().payload.toHex(), frame.toHex());
    }

    // What the widget receives reaches the input device's channels, its
    // sniffers and the learn mode, slot by slot.
    void inputReachesChannelsSniffersAndLearn()
    {
        FakeEnttecWidget &widget = makeWidget();
        offer({port(widget.path())});
        startService();
        OSXEnttecProDevice *in = device(ControlDeviceDmxIn, "EnttecPro In (T)");
        QVERIFY(in);
        Channel *one = in->getChannel("1", true);
        Channel *ten = in->getChannel("10", true);
        Channel *pairNine = in->getChannel("9[16]", true);
        Channel *pairTen = in->getChannel("10[16]", true);
        Channel *pairEleven = in->getChannel("11[16]", true);
        QVERIFY(one && ten && pairNine && pairTen && pairEleven);
        RecordingSniffer sniffer;
        in->addSniffer(&sniffer);
        UrlRecorder learn;
        in->CFUrlEventProducer<ControlDevice>::addObserver(&learn, boost::bind(&UrlRecorder::onUrl, &learn, boost::placeholders::_1,
                                    boost::placeholders::_2));

        QVERIFY(in->start());
        // The receiver asks for changes only.
        QVERIFY(widget.waitForFrame(8, bytes("01"), FrameWaitMs));

        QByteArray dmx(514, 0);
        dmx[2 + 0] = char(7);
        dmx[2 + 9] = char(0x12);
        dmx[2 + 10] = char(0x34);
        dmx[2 + 11] = char(0x56);
        widget.send(5, dmx);
        QTRY_VERIFY_WITH_TIMEOUT((ControlDeviceRegistry::instance()->triggerAllDevices(), !sniffer.heard.empty()),
            FrameWaitMs);

        QCOMPARE(one->value().intValue, 7);
        QCOMPARE(ten->value().intValue, 0x12);
        QCOMPARE(pairNine->value().intValue, 0x0012);
        // Both slots of the pair changed in one pass: it holds both new bytes.
        QCOMPARE(pairTen->value().intValue, 0x1234);
        QCOMPARE(pairEleven->value().intValue, 0x3456);
        QCOMPARE(sniffer.heard, (std::vector<std::pair<int, int>>{{1, 7}, {10, 0x12}, {11, 0x34}, {12, 0x56}}));
        QCOMPARE(learn.urls, (std::vector<std::string>{"/dmxin/EnttecPro In (T)/1", "/dmxin/EnttecPro In (T)/10",
                                 "/dmxin/EnttecPro In (T)/11", "/dmxin/EnttecPro In (T)/12"}));

        // A tick without new data changes nothing.
        sniffer.heard.clear();
        for (int i = 0; i < 3; ++i)
            ControlDeviceRegistry::instance()->triggerAllDevices();
        QVERIFY(sniffer.heard.empty());

        in->CFUrlEventProducer<ControlDevice>::removeObserver(&learn);
        in->stop();
        // The receiver says goodbye with a parameters request.
        QVERIFY(widget.waitForFrames(3, 2, FrameWaitMs));
    }

    void oneUnitRunsOneDirection()
    {
        FakeEnttecWidget &widget = makeWidget();
        offer({port(widget.path())});
        startService();
        OSXEnttecProDevice *in = device(ControlDeviceDmxIn, "EnttecPro In (T)");
        OSXEnttecProDevice *out = device(ControlDeviceDmxOut, "EnttecPro Out (T)");
        QVERIFY(out->start());
        LogCapture log;
        QVERIFY(!in->start());
        QVERIFY(log.contains("Cannot start Enttec Pro unit for input and output simultaneously"));
        QVERIFY(!in->isStarted());
        QCOMPARE(out->unit()->userCount(), 1);
        QCOMPARE(out->unit()->mode(), int(OSXEnttecProUnit::OutputMode));
    }
};

KORVALITE_TEST_MAIN(TestEnttecService)
#include "tst_enttecservice.moc"
