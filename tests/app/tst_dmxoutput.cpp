// The DMX output as the application object sets it up from the settings: at
// start-up with "dmxOutDevice" = "ArtNet" on the test's own loopback
// interface, then switched off and on again as the preferences would.
#include "app/application.h"
#include "core/installable.h"
#include "core/log.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/dmxtransmitter.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"
#include "fixtures/fixturerenderer.h"
#include "tests/support/glfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QSettings>
#include <QtTest/QSignalSpy>

#include <memory>

namespace {

// The tests look the interface up by this name and main saves the same text as the output's
// identifier, so it has to match the name the registry gives the interface that main lists with
// the system name "lo".
const char *const LoopbackName = "Ethernet (lo)";

// Looks the interface up afresh at each call. The tests use the result without a null check, so
// the enumeration set in main must be in place first.
ArtNetInterface *loopback()
{
    return ArtNetInterfaceRegistry::instance()->interfaceByName(LoopbackName);
}

// Only stores the choice. The tests call configureLedRouting afterwards to bring the running
// output in line with it.
void setOutput(const char *device)
{
    QSettings().setValue(QStringLiteral("dmxOutDevice"), QString::fromLatin1(device));
}

} // namespace

// All tests share the one Application made in main, and Qt Test runs the slots in the order of
// their declaration. A test that changes the output or its settings therefore ends with Art-Net
// selected again, because the later ones start from there.
class TestDmxOutput : public QObject
{
    Q_OBJECT

    QStringList m_startLog;

public:
    // The start-up messages are handed in because the Application already exists when the test
    // object is made; no slot could capture them itself.
    explicit TestDmxOutput(const QStringList &startLog) : m_startLog(startLog) {}

private Q_SLOTS:
    void startUpMakesTheArtNetTransmitterTheFixtureRenderer()
    {
        Application *app = Application::instance();
        DMXTransmitter *transmitter = app->dmxTransmitterIfActive();
        QVERIFY(transmitter);
        // The cast gives both sides the same pointer type, which QCOMPARE needs, and compares the
        // transmitter's FixtureRenderer part with the installed one.
        QCOMPARE(CFInstallable<FixtureRenderer>::installed(), static_cast<FixtureRenderer *>(transmitter));
        QCOMPARE(transmitter->artnetInterface(), loopback());
        // The single user is the transmitter's own hold on the interface; the later tests expect
        // it to drop to 0 when the output goes off.
        QCOMPARE(loopback()->userCount(), 1);
        QVERIFY(loopback()->hasSockets());
        // The message may appear more than once, so only its presence is required. On a failure
        // the whole start log is printed.
        QVERIFY2(m_startLog.filter(QStringLiteral("Starting ArtNet interface: \"Ethernet (lo) - 127.0.0.5\"")).size()
                >= 1,
            qPrintable(m_startLog.join('\n')));
    }

    // Follows one transmitter through off and on. The pointer taken here is compared again at the
    // end, so switching off must keep the object and only stop reporting it as active.
    void switchingOffUninstallsAndSwitchingOnReusesTheTransmitter()
    {
        Application *app = Application::instance();
        DMXTransmitter *transmitter = app->dmxTransmitterIfActive();
        QVERIFY(transmitter);
        QSignalSpy changed(app, &Application::artNetTransmitterChanged);

        setOutput("None");
        {
            // The capture lives in its own block, so it covers just this one call.
            LogCapture log;
            app->configureLedRouting();
            QVERIFY(log.contains(QStringLiteral("DMX Output no config")));
        }
        // One signal is expected for each call: 1 after switching off, 2 after switching on again.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!app->dmxTransmitterIfActive());
        QVERIFY(!CFInstallable<FixtureRenderer>::installed());
        QCOMPARE(loopback()->userCount(), 0);
        QVERIFY(!loopback()->hasSockets());

        setOutput("ArtNet");
        app->configureLedRouting();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(app->dmxTransmitterIfActive(), transmitter);
        QCOMPARE(CFInstallable<FixtureRenderer>::installed(), static_cast<FixtureRenderer *>(transmitter));
        QCOMPARE(loopback()->userCount(), 1);
    }

    void aDeviceThatIsNotThereLeavesTheOutputOff()
    {
        Application *app = Application::instance();
        // The lower-case spelling matters: "None" means no output, while "none" is taken as the
        // name of a device, which is then not found and logged as such.
        setOutput("none");
        LogCapture log;
        app->configureLedRouting();
        QVERIFY(log.contains(QStringLiteral("The selected Dmx output device is not present: \"none\"")));
        QVERIFY(!app->dmxTransmitterIfActive());
        QVERIFY(!CFInstallable<FixtureRenderer>::installed());
        setOutput("ArtNet");
        app->configureLedRouting();
        QVERIFY(app->dmxTransmitterIfActive());
    }

    // The unicast flag is true in three rows where it must not count. For "a DMX device" the
    // interface exists and is set to unicast, yet nothing is selected, so isArtNetOutputUnicast
    // has to return false.
    void theSelectedOutputInterface_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("unicast");
        QTest::addColumn<bool>("selected");
        QTest::newRow("Art-Net") << "ArtNet" << LoopbackName << false << true;
        QTest::newRow("Art-Net unicast") << "ArtNet" << LoopbackName << true << true;
        QTest::newRow("an interface that is not there") << "ArtNet" << "Ethernet (en9)" << true << false;
        QTest::newRow("a DMX device") << "Enttec Pro" << LoopbackName << true << false;
        QTest::newRow("off") << "None" << LoopbackName << true << false;
    }

    // What the settings choose, without touching the running output.
    void theSelectedOutputInterface()
    {
        QFETCH(QString, device);
        QFETCH(QString, identifier);
        QFETCH(bool, unicast);
        QFETCH(bool, selected);
        QSettings settings;
        // Keeps the device setting so that it can be put back below. configureLedRouting is not
        // called in between, so the running output stays as it is.
        const QVariant device0 = settings.value(QStringLiteral("dmxOutDevice"));
        settings.setValue(QStringLiteral("dmxOutDevice"), device);
        settings.setValue(QStringLiteral("artNetOutputInterfaceIdentifier"), identifier);
        // Unicast is set on the shared interface object, not through the settings, so it needs its
        // own reset to false after the checks.
        loopback()->setUnicast(unicast);
        QCOMPARE(Application::selectedArtNetOutputInterface(), selected ? loopback() : nullptr);
        QCOMPARE(Application::isArtNetOutputUnicast(), selected && unicast);
        loopback()->setUnicast(false);
        settings.setValue(QStringLiteral("dmxOutDevice"), device0);
        settings.setValue(QStringLiteral("artNetOutputInterfaceIdentifier"), QString::fromLatin1(LoopbackName));
    }

    // Set up three times by now, the transmitter still checks each change once.
    void aComponentChangeIsCheckedOnce()
    {
        GlFixture gl(QSize(8, 8));
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        FixtureDefinition definition;
        definition.setComponentType(1, FixtureDefinition::Expresion);
        // The parenthesis is left open on purpose, so that the check has to find the component
        // invalid.
        definition.setComponentExpression(1, QStringLiteral("R * ("));
        // The spy starts after the expression is set, so it counts just what follows from the
        // library's signal below. A second check reporting its result would make the count 2.
        QSignalSpy validity(&definition, &FixtureDefinition::componentValidityChanged);
        Q_EMIT Application::instance()->fixtureDefinitionsLibrary()->componentChanged(&definition, 1);
        QCOMPARE(validity.count(), 1);
        // The second argument of the signal carries the validity of the component.
        QCOMPARE(validity.at(0).at(1).toBool(), false);
        QVERIFY(!definition.isValid());
    }
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    ArtNetInterfaceRegistry::setEnumeration([](std::vector<NetworkInterfaceAddress> &addresses) {
        NetworkInterfaceAddress entry;
        entry.systemName = "lo";
        entry.addressText = "127.0.0.5";
        entry.hasNetmask = true;
        entry.netmaskText = "255.255.255.0";
        addresses = {entry};
        return true;
    });
    {
        QSettings settings;
        settings.setValue("dmxOutDevice", "ArtNet");
        settings.setValue("artNetOutputInterfaceIdentifier", LoopbackName);
    }
    // Capturing is set up before the Application is made, since its constructor writes the
    // messages the first test looks for.
    LogCapture::install();
    QLog::recreate();
    QStringList startLog;
    // Declared outside the block below so that the application outlives the capture; the texts are
    // copied out before the capture ends.
    std::unique_ptr<Application> app;
    {
        LogCapture capture;
        app = std::make_unique<Application>(argc, argv);
        startLog = capture.texts();
    }
    TestDmxOutput tc(startLog);
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = TestSupport::run(&tc, argc, argv);
    // The application has to go before the check below, which expects its hold on the interface to
    // be released. The registry is still there to be asked afterwards.
    app.reset();
    // The application stops its output as it goes: the interface is released.
    if (result == 0 && loopback()->userCount() != 0) {
        // Reached only when the tests passed; otherwise their own result is returned unchanged.
        qWarning("The Art-Net interface is still held after the application went");
        return 1;
    }
    return result;
}

#include "tst_dmxoutput.moc"
