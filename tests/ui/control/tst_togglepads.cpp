// A MIDI pad mapped with Toggle to the test pattern, in the program: the
// test pattern is switched from elsewhere (the master panel's box, the
// Output menu) and the pad's next press switches it back;
// the pad's light shows the test pattern's state all along. Bytes in and
// out go through the MIDI ports.
#include "control/devices/channel.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/midi/rtmidiservice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingeditionmode.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"
#include "platform/rtmidi/fakemidiports.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/masterwidget.h"

#include <QtCore/QSettings>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStackedWidget>

#include <memory>

namespace {

const std::string PadUrl = "/midiin/all/1/C3";
const std::vector<unsigned char> PadDown{0x90, 0x3C, 0x7F};
const std::vector<unsigned char> PadUp{0x80, 0x3C, 0x00};

QString hex(const std::vector<unsigned char> &message)
{
    QByteArray raw;
    for (unsigned char byte : message)
        raw.append(char(byte));
    return QString::fromLatin1(raw.toHex(' ')).toUpper();
}

} // namespace

class TestTogglePads : public QObject
{
    Q_OBJECT

private:
    // One frame of the program's control step.
    void frame()
    {
        ControlDeviceRegistry::instance()->triggerAllDevices();
        m_window->document()->mappingTable()->applyPendingValues();
    }

    // The last message sent to the pad's port, after the frames its way
    // through the merged output takes.
    QString lastSent()
    {
        for (int i = 0; i < 3; ++i)
            frame();
        const auto sent = m_system->sentTo("Pad");
        return sent.empty() ? QString() : hex(sent.back());
    }

    void pressPad()
    {
        QVERIFY(m_system->send("Pad", PadDown));
        QTRY_VERIFY_WITH_TIMEOUT((frame(), m_padChannel->value().boolValue), 60000);
        QVERIFY(m_system->send("Pad", PadUp));
        QTRY_VERIFY_WITH_TIMEOUT((frame(), !m_padChannel->value().boolValue), 60000);
        frame();
    }

    MappableControlNode *testPattern() const
    {
        return m_window->document()->controlNodeRegistry()->findMappableNode("/master/testPattern");
    }

    QCheckBox *showMasterPanel()
    {
        auto *master = m_window->findChild<MasterWidget *>();
        auto *tabs = m_window->findChild<TabWidget *>();
        auto *stack = qobject_cast<QStackedWidget *>(master ? master->parentWidget() : nullptr);
        if (!tabs || !stack)
            return nullptr;
        tabs->setCurrentIndex(stack->indexOf(master));
        return master->testPatternCheckBox;
    }

    // Switches the test pattern on or off the row's way.
    void switchElsewhere(const QString &how, bool on)
    {
        if (how == QLatin1String("box")) {
            QCheckBox *box = showMasterPanel();
            QVERIFY(box);
            QTRY_VERIFY_WITH_TIMEOUT(box->isVisible(), 60000);
            if (box->isChecked() != on)
                QTest::mouseClick(box, Qt::LeftButton);
        } else if (how == QLatin1String("menu")) {
            if (testPattern()->currentValue().boolValue != on)
                clickMenuEntry(m_window->menuBar(), QStringLiteral("&Output"), QStringLiteral("Show Testcard"));
        }
        QCOMPARE(testPattern()->currentValue().boolValue, on);
    }

    MappingSettings padSettings(double targetMin, double targetMax)
    {
        MappingSettings settings;
        settings.channelInfos = ChannelInfos(*m_padChannel);
        settings.toggle = true;
        settings.targetMin = targetMin;
        settings.targetMax = targetMax;
        return settings;
    }

private Q_SLOTS:
    void initTestCase() { useProgramStyle(); }

    void init()
    {
        QSettings().clear();
        m_system = std::make_unique<FakeMidiSystem>();
        m_system->plugSource("Pad");
        m_system->plugDestination("Pad");
        m_service = std::make_unique<RtMidiService>(true);
        CFInstallable<MidiService>::install(m_service.get());
        m_service->start();
        QVERIFY(m_service->isStarted());
        // The service's next listing, then the check that makes its devices.
        const int listings = m_service->listingCount();
        m_service->wakePolling();
        QTRY_VERIFY_WITH_TIMEOUT(m_service->listingCount() > listings, 60000);
        ControlDeviceRegistry::instance()->checkForNewDevices(false);
        QTRY_VERIFY_WITH_TIMEOUT(ControlDeviceRegistry::instance()->findDevice(ControlDeviceMidiIn, "Pad")
                && ControlDeviceRegistry::instance()->findDevice(ControlDeviceMidiOut, "Pad"),
            60000);
        for (int kind : {int(ControlDeviceMidiIn), int(ControlDeviceMidiOut)})
            QVERIFY(ControlDeviceRegistry::instance()->findDevice(kind, "Pad")->start());

        m_window = std::make_unique<MainWindow>();
        m_padChannel = ControlDeviceRegistry::instance()->findChannel(PadUrl, true);
        QVERIFY(m_padChannel);
        m_window->setGeometry(0, 0, 1280, 800);
        showAndActivate(m_window.get());
    }

    void cleanup()
    {
        MappingEditionModeVariable::instance()->mode = 0;
        m_window.reset();
        m_service.reset();
        const std::vector<ControlDevice *> left = ControlDeviceRegistry::instance()->devices();
        for (ControlDevice *device : left)
            delete device;
        m_system.reset();
    }

    void aPressFlipsWhateverSwitchedLast_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("reversed");
        QTest::newRow("the master panel's box") << "box" << false;
        QTest::newRow("the Output menu") << "menu" << false;
        QTest::newRow("the master panel's box, reversed range") << "box" << true;
    }

    void aPressFlipsWhateverSwitchedLast()
    {
        QFETCH(QString, how);
        QFETCH(bool, reversed);
        MappingTable *table = m_window->document()->mappingTable();
        MappableControlNode *node = testPattern();
        QVERIFY(node);
        QVERIFY(table->setMapping(node, padSettings(reversed ? 1.0 : 0.0, reversed ? 0.0 : 1.0)));
        // The pad switches it on; something else switches it off; the pad's
        // next press switches it on again, and so on the other way. A press
        // flips the pattern whichever way round the range is.
        pressPad();
        QCOMPARE(node->currentValue().boolValue, true);
        switchElsewhere(how, false);
        pressPad();
        QCOMPARE(node->currentValue().boolValue, true);
        switchElsewhere(how, false);
        switchElsewhere(how, true);
        pressPad();
        QCOMPARE(node->currentValue().boolValue, false);

        // The pad's light follows the pattern, whoever switched it; with a
        // reversed range it is on while the pattern is off.
        const auto shows = [reversed](bool pattern) { return pattern != reversed ? hex(PadDown) : hex(PadUp); };
        QCOMPARE(lastSent(), shows(false));
        switchElsewhere(how, true);
        QCOMPARE(lastSent(), shows(true));
        pressPad();
        QCOMPARE(node->currentValue().boolValue, false);
        QCOMPARE(lastSent(), shows(false));
        pressPad();
        QCOMPARE(node->currentValue().boolValue, true);
        QCOMPARE(lastSent(), shows(true));
        TestArtifacts::saveScreen(QStringLiteral("togglepad-%1%2").arg(how, reversed ? "-reversed" : ""));
    }

    // As in a show opened with the test pattern on: the mapping finds it on.
    void theFirstPressOfAShowOpenedOnSwitchesOff()
    {
        switchElsewhere("box", true);
        MappableControlNode *node = testPattern();
        QVERIFY(m_window->document()->mappingTable()->setMapping(node, padSettings(0.0, 1.0)));
        pressPad();
        QCOMPARE(node->currentValue().boolValue, false);
        QVERIFY(!m_window->findChild<MasterWidget *>()->testPatternCheckBox->isChecked());
        QCOMPARE(lastSent(), hex(PadUp));
        // The mapping shows the state it found when it was made.
        ControlNodeMapping *made = m_window->document()->mappingTable()->findMapping(node, ControlDeviceMidiIn);
        QVERIFY(made);
        m_window->document()->mappingTable()->removeMapping(*made);
        switchElsewhere("box", true);
        m_system->clearSent();
        QVERIFY(m_window->document()->mappingTable()->setMapping(node, padSettings(0.0, 1.0)));
        QCOMPARE(lastSent(), hex(PadDown));
        TestArtifacts::saveScreen(QStringLiteral("togglepad-opened-on"));
    }

private:
    std::unique_ptr<FakeMidiSystem> m_system;
    std::unique_ptr<RtMidiService> m_service;
    std::unique_ptr<MainWindow> m_window;
    Channel *m_padChannel = nullptr;
};

KORVALITE_TEST_MAIN(TestTogglePads)
#include "tst_togglepads.moc"
