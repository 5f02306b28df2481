// The preferences dialog over the running application object: OK moves the
// OSC device to the new port at once, sets the texture filter, and the
// application finds the dialog's settings of present and absent LED devices.
#include "app/application.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/oscpackdevice.h"
#include "core/installable.h"
#include "core/log.h"
#include "tests/support/fakeleddevice.h"
#include "tests/support/logcapture.h"
#include "tests/support/loopbackartnet.h"
#include "tests/support/testmain.h"
#include "ui/preferences/preferencesdialog.h"
#include "ui/preferences/preferencesservices.h"

#include <QtCore/QSettings>
#include <QtNetwork/QUdpSocket>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <memory>

namespace {

// Binding to port 0 makes the system pick an unused port, which localPort() then reports. The
// socket closes on return, so the number is free for another socket to bind but not reserved. If
// the bind fails the result is 0.
int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

// Gives null both when the registry holds no OSC device or several, and when the single one is of
// another class, so callers check the pointer before using it.
OscPackDevice *oscDevice()
{
    const std::vector<ControlDevice *> devices = ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceOsc);
    return devices.size() == 1 ? dynamic_cast<OscPackDevice *>(devices.front()) : nullptr;
}

void pressOk(PreferencesDialog &dialog)
{
    QTest::mouseClick(dialog.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

} // namespace

class TestPreferencesInTheApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theApplicationIsInstalled()
    {
        PreferencesServices *services = CFInstallable<PreferencesServices>::installed();
        QVERIFY(services);
        // Compares pointers: the dialog's services must hand out the application's own table, not
        // an equal one.
        QCOMPARE(services->ledRoutingTable(), Application::instance()->ledRoutingTable());
    }

    void okMovesTheOscDevice()
    {
        const int port = freeUdpPort();
        // Also stops the test here when freeUdpPort() returned 0.
        QVERIFY(port >= 1000);
        PreferencesDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSpinBox *box = dialog.oscPortSpinBox;
        // The box's page has to be the current tab before setFocus(), since a widget on a hidden
        // page cannot take the keyboard focus.
        dialog.tabWidget->setCurrentWidget(dialog.osc_tab);
        box->setFocus();
        // With the old number selected, the typed digits replace it instead of being added to it.
        box->selectAll();
        QTest::keyClicks(box, QString::number(port));
        // Leaving the box ends the edit, so the typed text is taken as its value before OK is
        // pressed.
        QTest::keyClick(box, Qt::Key_Tab);
        pressOk(dialog);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        OscPackDevice *osc = oscDevice();
        QVERIFY(osc);
        QVERIFY(osc->isStarted());
        QCOMPARE(osc->inputPort(), port);
    }

    void okSetsTheTextureFilter_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }

    void okSetsTheTextureFilter()
    {
        QFETCH(bool, on);
        // Starts from the opposite state, so that only OK can produce the expected one. In the row
        // "off" the filter starts true, the box shows checked, is cleared, and linear() must end
        // false.
        Application::instance()->setLinear(!on);
        PreferencesDialog dialog;
        QCOMPARE(dialog.linearFilteringCheckBox->isChecked(), !on);
        dialog.linearFilteringCheckBox->setChecked(on);
        pressOk(dialog);
        QCOMPARE(Application::instance()->linear(), on);
    }

    // The device here gets what OK stored for it; the one unplugged keeps
    // its entry and gets it back when it returns.
    void ledDeviceSettingsSurviveTheirAbsence()
    {
        // Seeds an entry for a device that is not open. Its 40 differs from the 25 both fake
        // devices declare, so each later check shows which source a value came from.
        QSettings().setValue(QStringLiteral("ledDevicesSettings"),
            QVariantMap{{QStringLiteral("/led/fake/gone"), QVariantMap{{QStringLiteral("MAX_FPS"), 40}}}});
        FakeLedDevice here("here");
        here.addIntAttribute("MAX_FPS", 25, "Max FPS", 0);
        QVERIFY(here.open());
        {
            PreferencesDialog dialog;
            pressOk(dialog);
        }
        const QVariantMap stored = QSettings().value(QStringLiteral("ledDevicesSettings")).toMap();
        QCOMPARE(stored.value(QStringLiteral("/led/fake/here")).toMap().value(QStringLiteral("MAX_FPS")).toInt(), 25);
        QCOMPARE(stored.value(QStringLiteral("/led/fake/gone")).toMap().value(QStringLiteral("MAX_FPS")).toInt(), 40);

        here.close();
        FakeLedDevice back("gone");
        back.addIntAttribute("MAX_FPS", 25, "Max FPS", 0);
        QVERIFY(back.open());
        // The new device declares 25 itself; after this call it must show the 40 stored under
        // /led/fake/gone.
        Application::instance()->configureLedRouting();
        QCOMPARE(PreferencesDialog::ledDeviceSettingsMap(&back).value(QStringLiteral("MAX_FPS")).toInt(), 40);
    }
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    listOnlyLoopbackArtNet();
    // Stored before the application is constructed, so the port is already in the settings when it
    // starts.
    QSettings().setValue(QStringLiteral("oscPort"), freeUdpPort());
    LogCapture::install();
    QLog::recreate();
    auto app = std::make_unique<Application>(argc, argv);
    TestPreferencesInTheApplication tc;
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = TestSupport::run(&tc, argc, argv);
    // Destroys the application before main returns, with the test result already taken.
    app.reset();
    return result;
}

#include "tst_preferences.moc"
