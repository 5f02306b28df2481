// Learning while nothing can arrive: the OSC port is held by another program
// and there is no MIDI system. Controls › Edit OSC Controls and Edit MIDI
// Controls say so in the main window's status bar, and the control list's
// learn box says so as it waits.
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/midi/rtmidiservice.h"
#include "control/devices/oscpackdevice.h"
#include "control/mapping/mappingeditionmode.h"
#include "platform/rtmidi/fakemidiports.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/control/mappingsdialog.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QSettings>
#include <QtNetwork/QUdpSocket>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>

#include <memory>

namespace {

const char *const NoMidiSystem = "Offline: no MIDI system (MidiInAlsa::initialize: error creating ALSA sequencer "
                                 "client object.)";

MappingsDialog *controlList()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<MappingsDialog *>(widget))
            return dialog;
    return nullptr;
}

} // namespace

class TestLearnNotice : public QObject
{
    Q_OBJECT

private:
    // What the user is told, for the kind of the row, after the prefix.
    QString expectedProblem(const QString &kind) const
    {
        if (kind == QLatin1String("OSC"))
            return QStringLiteral("No OSC message can arrive. OSC:Korvalite: Offline: OSC port %1 is already in use")
                .arg(m_heldPort);
        return QStringLiteral("No Midi In message can arrive. Midi Input: %1").arg(QLatin1String(NoMidiSystem));
    }

    void rows()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("menuEntry");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("learnButton");
        QTest::addColumn<QString>("filterButton");
        QTest::newRow("OSC port held by another program")
            << "OSC" << "Edit &OSC Controls" << 4 << "oscLearnButton" << "oscFilterButton";
        QTest::newRow("no MIDI system") << "MIDI" << "Edit &MIDI Controls" << 1 << "midiLearnButton" << "midiFilterButton";
    }

    // The devices of the row's kind, as the devices dialog shows them, once
    // the MIDI service has found that there is no MIDI system.
    void expectOffline(const QString &kind)
    {
        if (kind == QLatin1String("OSC")) {
            QCOMPARE(QString::fromStdString(m_osc->statusText()),
                QStringLiteral("Offline: OSC port %1 is already in use").arg(m_heldPort));
            return;
        }
        const ControlDevice *merged = m_service->virtualInputDevice();
        QVERIFY(merged && merged->isStarted());
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(merged->statusText()), QLatin1String(NoMidiSystem), 30000);
    }

    void showWindow(MainWindow &window)
    {
        window.setGeometry(40, 40, 1280, 800);
        showAndActivate(&window);
    }

private Q_SLOTS:
    void initTestCase() { useProgramStyle(); }

    void init()
    {
        QSettings().clear();
        // As on a machine without a sequencer: the ports cannot be listed.
        m_system = std::make_unique<FakeMidiSystem>();
        m_system->failClientCreation = true;
        m_service = std::make_unique<RtMidiService>(true);
        CFInstallable<MidiService>::install(m_service.get());
        m_service->start();

        // Another program listens on the port the OSC device is set to.
        m_holder = std::make_unique<QUdpSocket>();
        QVERIFY(m_holder->bind(QHostAddress(QHostAddress::AnyIPv4), 0, QUdpSocket::DontShareAddress));
        m_heldPort = m_holder->localPort();
        m_osc = std::make_unique<OscPackDevice>("Korvalite");
        m_osc->setAutoCreateChannels(true);
        QVERIFY(m_osc->open());
        m_osc->setSettings(m_heldPort, "", 0);
        QVERIFY(!m_osc->start());
    }

    void cleanup()
    {
        MappingEditionModeVariable::instance()->mode = 0;
        m_osc.reset();
        m_holder.reset();
        m_service.reset();
        const std::vector<ControlDevice *> left = ControlDeviceRegistry::instance()->devices();
        for (ControlDevice *device : left)
            delete device;
        m_system.reset();
    }

    void learnModeSaysNothingCanArrive_data() { rows(); }

    void learnModeSaysNothingCanArrive()
    {
        QFETCH(QString, kind);
        QFETCH(QString, menuEntry);
        QFETCH(int, mode);
        expectOffline(kind);
        MainWindow window;
        showWindow(window);
        auto *notice = window.statusBar()->findChild<QLabel *>(QStringLiteral("learnModeNotice"));
        QVERIFY(notice);
        QVERIFY(!notice->isVisible());

        clickMenuEntry(window.menuBar(), QStringLiteral("&Controls"), menuEntry);
        QCOMPARE(MappingEditionModeVariable::instance()->mode, mode);
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 10000);
        QCOMPARE(notice->text(), QStringLiteral("Learning: ") + expectedProblem(kind));
        // Where the user looks, in the bar, and not squeezed away.
        QVERIFY(notice->width() > 200);
        QVERIFY(window.statusBar()->rect().contains(notice->geometry()));
        TestArtifacts::saveScreen(QStringLiteral("learnmode-%1-offline").arg(kind.toLower()));

        if (kind == QLatin1String("OSC")) {
            // The other program lets the port go and the device starts: the
            // warning goes while learning goes on.
            m_holder.reset();
            QVERIFY(m_osc->start());
            QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 10000);
            QCOMPARE(MappingEditionModeVariable::instance()->mode, mode);
        }

        // The same entry switches learning off, and the warning with it.
        clickMenuEntry(window.menuBar(), QStringLiteral("&Controls"), menuEntry);
        QCOMPARE(MappingEditionModeVariable::instance()->mode, 0);
        QVERIFY(!notice->isVisible());
    }

    void learnBoxSaysNothingCanArrive_data() { rows(); }

    void learnBoxSaysNothingCanArrive()
    {
        QFETCH(QString, kind);
        QFETCH(QString, learnButton);
        QFETCH(QString, filterButton);
        expectOffline(kind);
        MainWindow window;
        showWindow(window);
        clickMenuEntry(window.menuBar(), QStringLiteral("&Controls"), QStringLiteral("&Controls List"));
        MappingsDialog *dialog = controlList();
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible() && dialog->isActiveWindow(), 15000);
        QTest::mouseClick(dialog->findChild<QPushButton *>(filterButton), Qt::LeftButton);

        QString text;
        QString informative;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        ModalWatch watch([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box || box != dialog->learnBox())
                return;
            text = box->text();
            informative = box->informativeText();
            icon = box->icon();
            TestArtifacts::saveScreen(QStringLiteral("learnbox-%1-offline").arg(kind.toLower()));
            QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
        });
        // Returns once the box has been answered.
        QTest::mouseClick(dialog->findChild<QPushButton *>(learnButton), Qt::LeftButton);
        QCOMPARE(watch.seen, 1);
        QVERIFY(!dialog->learnBox());
        QCOMPARE(text, expectedProblem(kind));
        QCOMPARE(informative,
            kind == QLatin1String("OSC") ? QStringLiteral("Waiting for event...") : QStringLiteral("Waiting for MIDI event..."));
        QCOMPARE(icon, QMessageBox::Warning);
        dialog->hide();
    }

private:
    std::unique_ptr<FakeMidiSystem> m_system;
    std::unique_ptr<RtMidiService> m_service;
    std::unique_ptr<QUdpSocket> m_holder;
    std::unique_ptr<OscPackDevice> m_osc;
    int m_heldPort = 0;
};

KORVALITE_TEST_MAIN(TestLearnNotice)

#include "tst_learnnotice.moc"
