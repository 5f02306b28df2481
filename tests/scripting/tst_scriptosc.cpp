// The example script against a real OSC peer: its time generator, connected
// to the frame loop, drives the OSC output "KorRouterOscOut", and oscdump
// (liblo-tools) on a loopback port hears the three addresses.
#include "scripting/scriptdialog.h"

#include "control/devices/controldeviceregistry.h"
#include "control/devices/oscpackdevice.h"
#include "tests/support/testmain.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QUdpSocket>
#include <QtWidgets/QTextEdit>

namespace {

quint16 freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

} // namespace

class TestScriptOsc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exampleDrivesTheOscOutput()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("oscdump")).isEmpty())
            QSKIP("liblo-tools is missing (scripts/packages.txt installs it)");
        const quint16 port = freeUdpPort();
        QProcess dump;
        dump.start(QStringLiteral("oscdump"), {QStringLiteral("-L"), QString::number(port)});
        QVERIFY(dump.waitForStarted());

        OscPackDevice device("KorRouterOscOut");
        device.setTarget("127.0.0.1", port);
        QVERIFY(device.open());
        QVERIFY(device.start());

        QSettings().remove(QStringLiteral("script"));
        ScriptDialog dialog;
        auto *editor = dialog.findChild<QTextEdit *>(QStringLiteral("scriptTextEdit"));
        const QString script = editor->toPlainText();
        const QString line = QStringLiteral("#kor.connect(\"onLoop()\", generateOscEventsFromTime)");
        QVERIFY(script.contains(line));
        editor->setPlainText(QString(script).replace(line, line.mid(1)));
        QVERIFY(dialog.scriptableObject());

        // oscdump may not listen yet at the first frames: frames go on until
        // it has heard every address.
        QByteArray heard;
        const auto allHeard = [&heard] {
            return heard.contains("/linearValue f ") && heard.contains("/sinus f ")
                && heard.contains("/linearValue_0_360 f ");
        };
        QElapsedTimer timer;
        timer.start();
        while (!allHeard() && timer.elapsed() < 5000) {
            dialog.emitLoop();
            ControlDeviceRegistry::instance()->triggerAllDevices();
            dump.waitForReadyRead(20);
            heard += dump.readAllStandardOutput();
        }
        if (!allHeard())
            qWarning("heard: %s", heard.constData());
        QVERIFY(allHeard());
        device.close();
        dump.kill();
        dump.waitForFinished();
    }
};

KORVALITE_TEST_MAIN(TestScriptOsc)
#include "tst_scriptosc.moc"
