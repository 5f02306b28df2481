// The main window's "DMX Monitor" in the running program: the monitor opens
// on the application's transmitter while the DMX output is on, closes when
// the output is switched off, and with the default settings (no output) the
// action says so and unchecks itself.
#include "app/application.h"
#include "tests/support/dialogresponder.h"
#include "tests/ui/dmx/dmxtesthelpers.h"
#include "tests/support/loopbackartnet.h"
#include "tests/support/testmain.h"
#include "ui/dmx/dmxtabledialog.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtGui/QScreen>
#include <QtWidgets/QAction>

#include <memory>

class TestDmxMonitorInProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void monitorFollowsTheDmxOutput()
    {
        Application *app = Application::instance();
        QVERIFY(app->dmxTransmitterIfActive());
        MainWindow window;
        window.refreshTimer()->stop();
        window.setGeometry(40, 40, 1100, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAction *action = DmxTest::actionWithText(window, QStringLiteral("DMX Monitor"));
        QVERIFY(action);

        action->trigger();
        QPointer<DMXTableDialog> monitor = DmxTest::openMonitor();
        QVERIFY(monitor);
        QVERIFY(QTest::qWaitForWindowExposed(monitor.data()));
        QCOMPARE(monitor->size(), QSize(986, 532));
        QVERIFY(action->isChecked());
        DmxTest::saveScreen(QStringLiteral("program-dmx-monitor"));

        // The output switched off in the preferences: the monitor goes.
        QSettings().remove(QStringLiteral("dmxOutDevice"));
        app->configureLedRouting();
        QVERIFY(!app->dmxTransmitterIfActive());
        QVERIFY(monitor.isNull());
        QVERIFY(!action->isChecked());

        // With the default settings the action only says why.
        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        action->trigger();
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.first().title, QStringLiteral("DMX Output not activated"));
        QCOMPARE(responder.messages.first().text,
            QStringLiteral("DMX Output must be activated in Preferences to view the DMX Table"));
        QVERIFY(!action->isChecked());
        QVERIFY(!DmxTest::openMonitor());
        QCOMPARE(responder.unexpected, 0);
    }
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    listOnlyLoopbackArtNet();
    {
        QSettings settings;
        settings.setValue("dmxOutDevice", "ArtNet");
        settings.setValue("artNetOutputInterfaceIdentifier", LoopbackArtNetName);
    }
    auto app = std::make_unique<Application>(argc, argv);
    TestDmxMonitorInProgram tc;
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = TestSupport::run(&tc, argc, argv);
    app.reset();
    return result;
}

#include "tst_dmxmonitor.moc"
