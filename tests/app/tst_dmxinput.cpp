// The DMX input as the application object starts it: the DMX service, "ArtNet
// In" and the virtual "Dmx Input", which follows the device the settings name
// ("dmxInDevice") also when that device comes later; devices of kind dmxin and
// dmxout set up as they arrive; the Art-Net output's unicast switch as the
// set-up window leaves it. The interfaces are the test's loopback list.
#include "app/application.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/attributecontainer.h"
#include "core/attributekeys.h"
#include "core/installable.h"
#include "core/log.h"
#include "dmx/artnetdevice.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpackets.h"
#include "dmx/dmxdevice.h"
#include "dmx/dmxservice.h"
#include "dmx/enttecprounit.h"
#include "tests/dmx/artnetpeer.h"
#include "tests/support/logcapture.h"
#include "tests/support/loopbackartnet.h"
#include "tests/support/plaindmxinput.h"
#include "tests/support/testmain.h"
#include "ui/dmx/artnetsetupdialog.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>

#include <memory>

namespace {

// The sending desk and the receiving interface have loopback addresses of their own, so both can
// use the Art-Net port on one machine.
constexpr std::uint32_t ControllerAddress = 0x7f000002; // 127.0.0.2
constexpr std::uint32_t InterfaceAddress = 0x7f000005; // 127.0.0.5
// main() stores this name in the settings before the application starts, when no such device
// exists. A later test then creates the device under the same name.
const char *const AbsentInput = "Desk 7";

// An input whose start fails, as a widget that went away would.
class StubbornInput : public PlainDmxInput
{
public:
    // Only the start fails. The device still opens and enters the registry, so it can be chosen as
    // the source.
    explicit StubbornInput(const std::string &name) : PlainDmxInput(name) {}
    bool doStart() override { return false; }
};

ControlDeviceRegistry *registry()
{
    return ControlDeviceRegistry::instance();
}

// Looked up by name on each call, so main() can also use it after the application object is gone.
ArtNetInterface *loopback()
{
    return ArtNetInterfaceRegistry::instance()->interfaceByName(LoopbackArtNetName);
}

// Gives null when the device is missing or has another type. The tests about a running input use
// the result unchecked, as they rely on the application having made it.
VirtualDmxInputDevice *dmxInput()
{
    return dynamic_cast<VirtualDmxInputDevice *>(registry()->findDevice(ControlDeviceDmxIn, "Dmx Input"));
}

ArtNetInDevice *artNetIn()
{
    return dynamic_cast<ArtNetInDevice *>(registry()->findDevice(ControlDeviceDmxIn, "ArtNet In"));
}

// Only stores the value. It takes effect when configureDmxInput() runs or when the arrival of a
// device sets the input up again.
void setSetting(const char *key, const QVariant &value)
{
    QSettings().setValue(QLatin1String(key), value);
}

// Picks the captured lines that are warnings and contain the text. A null string is contained in
// every line, so passing one returns all warnings.
QStringList warnings(const LogCapture &log, const QString &text)
{
    QStringList found;
    for (const LogCapture::Line &line : log.lines()) {
        if (line.type == QtWarningMsg && line.text.contains(text))
            found << line.text;
    }
    return found;
}

// Builds a packet with all 512 channels at zero but one. "subUni" holds the subnet in its upper
// four bits and the universe in the lower four: 0x12 is subnet 1, universe 2.
QByteArray artDmx(int subUni, int channel, std::uint8_t value)
{
    std::vector<std::uint8_t> data(512, 0);
    // Channels count from 1 and the array from 0, so channel 5 lands in data[4], the element the
    // tests read from universeData().
    data[std::size_t(channel - 1)] = value;
    std::vector<std::uint8_t> packet(ArtNet::DmxPacketSize);
    const int size = writeArtDmx(packet.data(), 1, subUni, data.data(), int(data.size()));
    return QByteArray(reinterpret_cast<const char *>(packet.data()), size);
}

} // namespace

// All tests share the one application object that main() creates, with its registry and its
// devices. What a test changes there stays until it or cleanup() puts it back.
class TestDmxInput : public QObject
{
    Q_OBJECT

    QList<LogCapture::Line> m_startLog;

public:
    // The start happens once, before any test runs, so its log lines are handed in from main().
    explicit TestDmxInput(const QList<LogCapture::Line> &startLog) : m_startLog(startLog) {}

private Q_SLOTS:
    // Runs after every test, also after a failed one, and only resets the input. A test that
    // changes an output setting has to restore it itself.
    void cleanup()
    {
        // Every test starts from no source.
        setSetting("dmxInDevice", "None");
        Application::instance()->configureDmxInput();
    }

    void startUpBringsTheDmxServiceAndTheInputsUp()
    {
        QStringList texts;
        for (const LogCapture::Line &line : m_startLog)
            texts << line.text;
        // indexOf() matches the expression against the whole string, so the leading ".*" is needed
        // to allow for any text in front of the message.
        const int installing = texts.indexOf(QRegularExpression(QStringLiteral(".*Installing DMX service$")));
        const int checking = texts.indexOf(QRegularExpression(QStringLiteral(".*Checking DMX preferences$")));
        // An index of -1 means that the line was not found. The preferences must be checked after
        // the service is installed.
        QVERIFY2(installing >= 0 && checking > installing, qPrintable(texts.join('\n')));

        DmxService *service = CFInstallable<DmxService>::installed();
        QVERIFY(service && service->isStarted());
        QVERIFY(DmxDevice::virtualDevicesOnly());
        EnttecProService *enttec = CFInstallable<EnttecProService>::installed();
        QVERIFY(enttec);
        // These four values are the ones main() stored before the start, which shows that the
        // service took them from the settings.
        QCOMPARE(enttec->keepCurrentSettings, true);
        QCOMPARE(enttec->dmxRate, 30);
        QCOMPARE(enttec->breakTime, 12);
        QCOMPARE(enttec->afterBreakTime, 3);

        ArtNetInDevice *in = artNetIn();
        QVERIFY(in);
        const std::shared_ptr<Attribute> appName = in->findAttribute(AttributeKeys::APPLICATION_NAME);
        QVERIFY(appName);
        QCOMPARE(attributeToVariant(appName).toString(), QCoreApplication::applicationName());
        // Made with no stored interface (""), then set to the preferences'
        // default, which names no interface.
        QCOMPARE(QString::fromStdString(in->networkInterfaceName()), QStringLiteral("0"));
        // Without an interface there is nothing to listen on, so the device exists but is neither
        // started nor available, unlike the virtual input below.
        QVERIFY(!in->boundInterface());
        QVERIFY(!in->isStarted());

        VirtualDmxInputDevice *input = dmxInput();
        QVERIFY(input && input->isStarted());
        QVERIFY(input->isAvailable());
        QVERIFY(!in->isAvailable());
        QCOMPARE(listVirtualDmxInputDevices().size(), std::size_t(1));
    }

    // "dmxInDevice" named a device that was not there at start-up.
    void anAbsentInputWarnsAndIsFollowedOnceItAppears()
    {
        QStringList startWarnings;
        for (const LogCapture::Line &line : m_startLog) {
            if (line.type == QtWarningMsg && line.text.contains(QLatin1String("Dmx input device")))
                startWarnings << line.text;
        }
        QCOMPARE(startWarnings, QStringList{"WARNING: The selected Dmx input device is not present: \"Desk 7\""});
        QVERIFY(!dmxInput()->aliasedDevice());

        // cleanup() has set the name to "None" after the test before, so it is stored again before
        // the device arrives.
        setSetting("dmxInDevice", AbsentInput);
        LogCapture log;
        auto desk = std::make_unique<PlainDmxInput>(AbsentInput);
        // Its arrival in the registry sets the input up again.
        QVERIFY(desk->open());
        // The cast gives both sides the same pointer type, which QCOMPARE needs.
        QCOMPARE(dmxInput()->aliasedDevice(), static_cast<DmxDevice *>(desk.get()));
        QVERIFY(desk->isStarted());
        QVERIFY(warnings(log, QStringLiteral("not present")).isEmpty());
        desk->receive(5, 200);
        QCOMPARE(int(dmxInput()->universeData()[4]), 200);

        // Back to "None": no warning, no source, the old source stopped.
        setSetting("dmxInDevice", "None");
        log.clear();
        Application::instance()->configureDmxInput();
        QVERIFY(warnings(log, QString()).isEmpty());
        QVERIFY(!dmxInput()->aliasedDevice());
        QVERIFY(!desk->isStarted());
        QVERIFY(desk->sniffers().empty());
        // The value stays at 200: the input keeps what it received last, and a source that was let
        // go no longer reaches it.
        desk->receive(5, 100);
        QCOMPARE(int(dmxInput()->universeData()[4]), 200);
    }

    void aSourceThatDoesNotStartWarns()
    {
        auto broken = std::make_unique<StubbornInput>("Broken");
        // Opened while the setting still says "None", so the failed start comes from the explicit
        // call below, with the log already being captured.
        QVERIFY(broken->open());
        setSetting("dmxInDevice", "Broken");
        LogCapture log;
        Application::instance()->configureDmxInput();
        QCOMPARE(warnings(log, QStringLiteral("Failed to start")),
            QStringList{"WARNING: Failed to start dmx device  \"Broken\""});
        // The broken device stays chosen as the source although it does not run.
        QCOMPARE(dmxInput()->aliasedDevice(), static_cast<DmxDevice *>(broken.get()));
        QVERIFY(!broken->isStarted());
    }

    // "ArtNet In" takes the Art-Net input settings; chosen as the input, an
    // ArtDmx from a desk on loopback reaches "Dmx Input".
    void artNetInFollowsItsSettingsAndFeedsTheInput()
    {
        // Stands for a lighting desk on the network. Without its port bound it could not send, so
        // that is checked first.
        ArtNetPeer desk(ControllerAddress, ArtNet::Port);
        QVERIFY(desk.isBound());
        // The settings are written one by one and read together by configureDmxInput(), so the
        // device never sees a half-changed set.
        setSetting("artNetInputInterfaceIdentifier", QString::fromLatin1(LoopbackArtNetName));
        setSetting("artNetInputSubnet", 1);
        setSetting("artNetInputUniverse", 2);
        setSetting("dmxInDevice", "ArtNet In");
        Application::instance()->configureDmxInput();
        ArtNetInDevice *in = artNetIn();
        QCOMPARE(QString::fromStdString(in->networkInterfaceName()), QString::fromLatin1(LoopbackArtNetName));
        QCOMPARE(in->boundInterface(), loopback());
        QCOMPARE(in->subnet(), 1);
        QCOMPARE(in->universeNumber(), 2);
        QVERIFY(in->isStarted());
        QCOMPARE(dmxInput()->aliasedDevice(), static_cast<DmxDevice *>(in));

        // Another universe first: the input ignores it.
        QVERIFY(desk.sendTo(InterfaceAddress, ArtNet::Port, artDmx(0x13, 5, 99)));
        // 0x13 is subnet 1, universe 3, while the settings above chose universe 2. The second
        // packet, 0x12, is the matching one and carries the value 77.
        QVERIFY(desk.sendTo(InterfaceAddress, ArtNet::Port, artDmx(0x12, 5, 77)));
        QElapsedTimer timer;
        timer.start();
        // Received data moves on when the devices are triggered, which the test does itself about
        // every 5 milliseconds. It gives up after 3 seconds, and the comparison below then fails.
        while (dmxInput()->universeData()[4] != 77 && timer.elapsed() < 3000) {
            registry()->triggerAllDevices();
            QThread::msleep(5);
        }
        QCOMPARE(int(dmxInput()->universeData()[4]), 77);

        setSetting("dmxInDevice", "None");
        Application::instance()->configureDmxInput();
        QVERIFY(!in->isStarted());
        // Stopping the device has to give the interface back, or main() would find it still in use
        // at the end.
        QCOMPARE(loopback()->userCount(), 0);
        // The name "0" matches no interface, so the device lets go of the one it had.
        setSetting("artNetInputInterfaceIdentifier", "0");
        Application::instance()->configureDmxInput();
        QVERIFY(!in->boundInterface());
    }

    void anAddedDmxOutputSetsTheDmxOutputUp()
    {
        // The signal marks a set-up of the output. It must come once for the new output device and
        // not again for the input device made after it.
        QSignalSpy changed(Application::instance(), &Application::artNetTransmitterChanged);
        std::unique_ptr<ArtNetOutDevice> out(createArtNetOutDevice(
            QCoreApplication::applicationName().toStdString(), "ArtNetOut-0", LoopbackArtNetName, 0, 0));
        QVERIFY(out);
        QCOMPARE(changed.count(), 1);
        // An input re-runs the input set-up only.
        std::unique_ptr<ArtNetInDevice> in(createArtNetInDevice(
            QCoreApplication::applicationName().toStdString(), 0, "ArtNetIn-0", LoopbackArtNetName, 0, 0));
        QVERIFY(in);
        QCOMPARE(changed.count(), 1);
    }

    // The Art-Net output's unicast as the set-up window of an output device on
    // the chosen interface leaves it.
    void unicastFollowsTheChosenInterfacesSwitch()
    {
        QSettings settings;
        settings.setValue(QStringLiteral("dmxOutDevice"), QStringLiteral("ArtNet"));
        settings.setValue(QStringLiteral("artNetOutputInterfaceIdentifier"), QString::fromLatin1(LoopbackArtNetName));
        std::unique_ptr<ArtNetOutDevice> out(createArtNetOutDevice(
            QCoreApplication::applicationName().toStdString(), "Truss", LoopbackArtNetName, 0, 0));
        QVERIFY(out);
        // The chosen interface is found through the name in the settings, and its unicast switch
        // is still off here.
        QCOMPARE(Application::selectedArtNetOutputInterface(), loopback());
        QVERIFY(!Application::isArtNetOutputUnicast());
        // The first round switches unicast on and the second one off again. Each starts with a new
        // dialog, whose box must show the state the round before left behind.
        for (const bool unicast : {true, false}) {
            ArtNetSetupDialog dialog;
            dialog.setDevice(out.get());
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("artNetUnicastCheckBox"));
            auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            QVERIFY(box && buttons);
            QCOMPARE(box->isChecked(), !unicast);
            // Clicks near the left edge at half height, where the box itself is drawn. The middle
            // of a wide widget may lie beyond its label, where a click does nothing.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
            QCOMPARE(box->isChecked(), unicast);
            // The switch is compared only after Ok has closed the dialog as accepted.
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(Application::isArtNetOutputUnicast(), unicast);
        }
        // cleanup() resets the input only, so the output choice is put back here.
        settings.setValue(QStringLiteral("dmxOutDevice"), QStringLiteral("None"));
    }
};

// Written out because the settings and the list of interfaces must be in place before the
// application object is built, and its log must be captured while it starts. The environment comes
// first, as it comes before any use of QSettings.
int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    listOnlyLoopbackArtNet();
    {
        QSettings settings;
        settings.setValue("dmxInDevice", AbsentInput);
        settings.setValue("enttecProKeepCurrentSettings", true);
        settings.setValue("enttecProDmxRate", 30);
        settings.setValue("enttecProBreakTime", 12);
        settings.setValue("enttecProAfterBreakTime", 3);
    }
    LogCapture::install();
    QLog::recreate();
    QList<LogCapture::Line> startLog;
    std::unique_ptr<Application> app;
    {
        // Lives only around the constructor, so startLog holds the lines of the start and nothing
        // from the tests.
        LogCapture capture;
        app = std::make_unique<Application>(argc, argv);
        startLog = capture.lines();
    }
    TestDmxInput tc(startLog);
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = TestSupport::run(&tc, argc, argv);
    // The application goes first, so that its devices have had the chance to give up the interface
    // before the count is read.
    app.reset();
    // Looked at only when the tests passed, so their own exit code is never replaced by this one.
    if (result == 0 && loopback()->userCount() != 0) {
        qWarning("The Art-Net interface is still held after the application went");
        return 1;
    }
    return result;
}

#include "tst_dmxinput.moc"
