// The start-up report of the built program, started as a child in the test's
// own network, with the DMX output on Art-Net: while another program holds
// UDP port 6454 for itself the report says the output failed, and why; with
// the port free it says the output started.
#include "tests/support/loopbackartnet.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

// UDP port 6454 on every address, bound plainly (no address or port reuse),
// as a program that does not share it binds it.
class HeldPort
{
public:
    HeldPort()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(6454);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~HeldPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;

    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The "Started:" lines of one run of the program in a home of its own, with
// the settings given, ended by its test hook through the normal exit.
QStringList startedLines(const QByteArray &settings)
{
    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("config"));
    QDir().mkpath(config + QStringLiteral("/Tessarwind"));
    QFile file(config + QStringLiteral("/Tessarwind/Korvalite.conf"));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("[General]\n" + settings);
    file.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    for (const char *folder : {"STATE", "DATA", "CACHE"}) {
        const QString path = home.filePath(QString::fromLatin1(folder).toLower());
        QDir().mkpath(path);
        environment.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(folder)), path);
    }
    environment.insert(QStringLiteral("KORVALITE_QUIT_AFTER_MS"), QStringLiteral("1500"));
    environment.insert(QStringLiteral("KORVALITE_TESTING"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(KORVALITE_PROGRAM), QStringList());
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    return QString::fromLocal8Bit(process.readAll())
        .split(QLatin1Char('\n'))
        .filter(QStringLiteral("LOG: Started: "));
}

} // namespace

class TestStartupArtNet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!seesOnlyLoopback())
            QSKIP("No network of its own here: port 6454 of the machine is not taken from its other programs");
    }

    void theReportSaysWhetherTheArtNetOutputStarted_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("said");
        QTest::newRow("port held by another program")
            << true
            << QStringLiteral("DMX output (Art-Net failed: UDP port 6454 could not be opened (Address already in "
                              "use): another program holds it. Quit that program; the port is tried again every "
                              "6 s.)");
        QTest::newRow("port free") << false << QStringLiteral("DMX output (Art-Net), ");
    }

    void theReportSaysWhetherTheArtNetOutputStarted()
    {
        QFETCH(bool, held);
        QFETCH(QString, said);
        std::unique_ptr<HeldPort> port;
        if (held) {
            port = std::make_unique<HeldPort>();
            QVERIFY(port->isHeld());
        }
        const QStringList started = startedLines("dmxOutDevice=ArtNet\n");
        QCOMPARE(started.size(), 1);
        QVERIFY2(started.first().contains(said), qPrintable(started.first()));
        if (held)
            QVERIFY2(!started.first().contains(QLatin1String("DMX output (Art-Net),")), qPrintable(started.first()));
    }
};

KORVALITE_TEST_MAIN_PRIVATE_NETWORK(TestStartupArtNet)
#include "tst_startupartnet.moc"
