// The LED controllers in the start report that the application object logs
// ("Started: ...", repeated to the user by scripts/run): pseudo-terminals
// listed as USB adapters play the controllers on the serial ports, each
// start runs in a child process of this program with settings of its own.
#include "app/application.h"
#include "core/log.h"
#include "platform/serial/serial.h"
#include "tests/support/logcapture.h"
#include "tests/support/ptyline.h"
#include "tests/support/testmain.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QUdpSocket>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

const char ChildPortsVariable[] = "TST_LED_START_REPORT_PORTS";

// A path of its own for every line this process makes.
QString uniqueLinkPath()
{
    static int count = 0;
    return QStringLiteral("/tmp/ttyACM%1r%2").arg(QCoreApplication::applicationPid()).arg(++count);
}

int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

// One serial port as the machine lists it: the path, and the adapter's
// hardware id.
struct ListedPort {
    QString path;
    QString hardwareId;
};

// "path|id;path|id": what the child lists as the machine's serial ports.
QString encodePorts(const QList<ListedPort> &ports)
{
    QStringList entries;
    for (const ListedPort &port : ports)
        entries << port.path + QLatin1Char('|') + port.hardwareId;
    return entries.join(QLatin1Char(';'));
}

std::vector<serial::PortInfo> decodePorts(const QString &text)
{
    std::vector<serial::PortInfo> ports;
    for (const QString &entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int bar = entry.indexOf(QLatin1Char('|'));
        ports.push_back({entry.left(bar).toStdString(), "LED controller", entry.mid(bar + 1).toStdString()});
    }
    return ports;
}

// The child: the program's start with those ports, printing the report.
int runChild(const QString &ports, int argc, char **argv)
{
    const std::vector<serial::PortInfo> listed = decodePorts(ports);
    serial::setPortLister([listed](std::vector<serial::PortInfo> &out) {
        out = listed;
        return true;
    });
    LogCapture::install();
    QLog::recreate();
    LogCapture capture;
    {
        QSettings settings;
        settings.setValue(QStringLiteral("oscPort"), freeUdpPort());
        settings.setValue(QStringLiteral("disableLeapMotion"), true);
    }
    int result = 0;
    {
        Application application(argc, argv);
        const QStringList started = capture.texts().filter(QStringLiteral("Started: "));
        for (const QString &line : started)
            std::printf("child.started=%s\n", qPrintable(line));
        std::fflush(stdout);
        result = started.size() == 1 ? 0 : 2;
    }
    serial::setPortLister({});
    return result;
}

} // namespace

class TestLedStartReport : public QObject
{
    Q_OBJECT

    // The program's start in a child with these ports listed; its report
    // lines.
    static QStringList startReports(const QList<ListedPort> &ports, int *exitCode)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set even when empty: the child is told apart by its presence.
        environment.insert(QLatin1String(ChildPortsVariable), encodePorts(ports).isEmpty()
                ? QStringLiteral(";") : encodePorts(ports));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        // Generous for a busy machine; a child that hangs still fails.
        if (!child.waitForFinished(240000)) {
            child.kill();
            child.waitForFinished();
            return {};
        }
        *exitCode = child.exitCode();
        QStringList reports;
        for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("child.started=")))
                reports << line.mid(int(qstrlen("child.started=")));
        return reports;
    }

private Q_SLOTS:
    void theReportNamesTheControllersFound_data()
    {
        QTest::addColumn<QStringList>("hardwareIds");
        QTest::addColumn<QList<bool>>("plugged");
        QTest::addColumn<QStringList>("types");
        QTest::newRow("no serial port") << QStringList() << QList<bool>() << QStringList();
        QTest::newRow("a Teensy") << QStringList{"USB VID:PID=16c0:0483 SNR=1"} << QList<bool>{true}
                                  << QStringList{"teensy"};
        QTest::newRow("a Teensy and a BlinkyTile")
            << QStringList{"USB VID:PID=16c0:0483 SNR=1", "USB VID:PID=1d50:60aa SNR=7"} << QList<bool>{true, true}
            << QStringList{"teensy", "blinkytile"};
        QTest::newRow("an adapter that is no LED controller")
            << QStringList{"USB VID:PID=0403:6001 SNR=A6008iQq"} << QList<bool>{true} << QStringList{QString()};
        QTest::newRow("a controller listed whose port does not open")
            << QStringList{"USB VID:PID=16c0:0483 SNR=1"} << QList<bool>{false} << QStringList{QString()};
        QTest::newRow("an Arduino beside a port that does not open")
            << QStringList{"USB VID:PID=2341:0043 SNR=2", "USB VID:PID=16c0:0483 SNR=1"}
            << QList<bool>{true, false} << QStringList{"arduino", QString()};
    }

    // The controllers on the serial ports at the start are named in the
    // report, though none is started before the first frame routed to it;
    // "none found" only when there is none.
    void theReportNamesTheControllersFound()
    {
        QFETCH(QStringList, hardwareIds);
        QFETCH(QList<bool>, plugged);
        QFETCH(QStringList, types);
        std::vector<std::unique_ptr<PtyLine>> lines;
        QList<ListedPort> ports;
        QStringList found;
        for (int i = 0; i < hardwareIds.size(); ++i) {
            QString path = uniqueLinkPath();
            if (plugged[i]) {
                lines.push_back(std::make_unique<PtyLine>(path));
                QVERIFY(lines.back()->isValid());
            }
            ports.append({path, hardwareIds[i]});
            // The name of a device is its type and its port path without
            // the first five characters ("/tmp/" here as "/dev/").
            if (!types[i].isEmpty())
                found << types[i] + QLatin1Char('(') + path.mid(5) + QLatin1Char(')');
        }
        int exitCode = -1;
        const QStringList reports = startReports(ports, &exitCode);
        QCOMPARE(exitCode, 0);
        QCOMPARE(reports.size(), 1);
        const QString expected = found.isEmpty()
            ? QStringLiteral("LED controllers (none found)")
            : QStringLiteral("LED controllers (%1)").arg(found.join(QStringLiteral(", ")));
        QVERIFY2(reports.first().contains(expected), qPrintable(reports.first() + QStringLiteral("\nwanted: ") + expected));
        // Said once.
        QCOMPARE(reports.first().count(QStringLiteral("LED controllers")), 1);
    }
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    const QString ports = qEnvironmentVariable(ChildPortsVariable);
    if (!ports.isEmpty())
        return runChild(ports, argc, argv);
    QApplication app(argc, argv);
    TestLedStartReport tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::run(&tc, argc, argv);
}

#include "tst_startreport.moc"
