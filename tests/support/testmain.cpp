#include "tests/support/testmain.h"

#include "core/log.h"
#include "core/residentdrivers.h"
#include "document/streamtypes.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/logcapture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVector>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::unique_ptr<QTemporaryDir> g_home;
std::unique_ptr<QTemporaryDir> g_runtime;

void setFolder(const char *variable, const QString &path)
{
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv(variable, QFile::encodeName(path));
}

bool writeFile(const char *path, const char *text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const ssize_t length = ssize_t(std::strlen(text));
    const bool written = ::write(fd, text, size_t(length)) == length;
    ::close(fd);
    return written;
}

bool bringLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return up;
}

pid_t g_displayServer = 0;

void stopDisplayServer()
{
    if (g_displayServer <= 0)
        return;
    ::kill(g_displayServer, SIGTERM);
    int status = 0;
    while (::waitpid(g_displayServer, &status, 0) < 0 && errno == EINTR) {
    }
    g_displayServer = 0;
}

// The X server a test asks for with KORVALITE_TEST_OWN_DISPLAY: "1" (or
// any other text) one Xvfb screen; "xorg" Debian's Xorg with the dummy
// driver, whose outputs xrandr switches as a desktop's display settings do
// (one monitor on at start); "screens:N" Xvfb with N separate X screens
// (:D.0 to :D.N-1), as a machine with one X screen per graphics card.
QVector<QByteArray> displayServerCommand(const QByteArray &kind, int fd, const QString &logPath)
{
    const QByteArray fdText = QByteArray::number(fd);
    if (kind == "xorg") {
        return {"Xorg", "-displayfd", fdText, "-config", QByteArray(KORVALITE_TEST_XORG_CONFIG), "-configdir",
            "/nonexistent", "-logfile", QFile::encodeName(logPath + QStringLiteral(".xorg")), "-nolisten", "tcp",
            "-noreset", "-novtswitch", "-sharevts"};
    }
    QVector<QByteArray> command{"Xvfb", "-displayfd", fdText};
    int screens = 1;
    if (kind.startsWith("screens:"))
        screens = qBound(1, kind.mid(8).toInt(), 8);
    for (int i = 0; i < screens; ++i) {
        // The first is the control screen; the others are projectors.
        command << "-screen" << QByteArray::number(i) << (i == 0 ? "1280x800x24" : "1024x768x24");
    }
    if (screens == 1)
        command[command.size() - 1] = "1920x1080x24";
    command << "-nolisten" << "tcp" << "-noreset";
    return command;
}

// Starts an X server for this process alone and points DISPLAY at it. Tests
// whose windows take the keyboard focus, the pointer or the clipboard would
// take them from each other on a shared server; each on its own server, they
// run side by side. The server picks a free display number itself and writes
// it to a pipe, so two tests starting at once cannot pick the same one. It
// ends with the test: at exit, or with the test's death (a crash, a kill).
bool startOwnDisplay(const QByteArray &kind, const QString &logPath)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const QVector<QByteArray> command = displayServerCommand(kind, fds[1], logPath);
    std::vector<char *> arguments;
    for (const QByteArray &argument : command)
        arguments.push_back(const_cast<char *>(argument.constData()));
    arguments.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        const int log = ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        ::execvp(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    g_displayServer = pid;
    std::atexit(stopDisplayServer);

    // The server writes its number once it accepts clients; a loaded machine
    // may take a while to get there.
    QByteArray number;
    for (;;) {
        pollfd readable{fds[0], POLLIN, 0};
        if (::poll(&readable, 1, 60000) <= 0)
            break;
        char c = 0;
        const ssize_t got = ::read(fds[0], &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            break;
        number.append(c);
    }
    ::close(fds[0]);
    bool ok = false;
    number.toInt(&ok);
    if (!ok) {
        stopDisplayServer();
        return false;
    }
    qputenv("DISPLAY", ":" + number);
    return true;
}

} // namespace

bool TestSupport::enterPrivateNetwork()
{
    // The same switch as the scripts': stay in the machine's network.
    if (!qEnvironmentVariableIsEmpty("KORVALITE_SHARED_NETWORK"))
        return false;
    // Root makes the network alone; anyone else makes a user namespace with
    // it, in which the process keeps its own user and group ids.
    if (::unshare(CLONE_NEWNET) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            std::fprintf(stderr, "No network of its own for this test: it shares the machine's\n");
            return false;
        }
        char map[64];
        std::snprintf(map, sizeof map, "%u %u 1", unsigned(uid), unsigned(uid));
        writeFile("/proc/self/uid_map", map);
        writeFile("/proc/self/setgroups", "deny");
        std::snprintf(map, sizeof map, "%u %u 1", unsigned(gid), unsigned(gid));
        writeFile("/proc/self/gid_map", map);
    }
    if (!bringLoopbackUp()) {
        std::fprintf(stderr, "The test's own network has no loopback\n");
        return false;
    }
    return true;
}

void TestSupport::prepareEnvironment(int argc, char **argv)
{
    // Settings, log files and data of this test process only: singletons that are
    // never deleted and settings that are read once cannot leak between tests.
    g_home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/korvalite-test-XXXXXX"));
    const QString root = g_home->path();
    setFolder("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
    setFolder("XDG_STATE_HOME", root + QStringLiteral("/state"));
    setFolder("XDG_DATA_HOME", root + QStringLiteral("/data"));
    setFolder("XDG_CACHE_HOME", root + QStringLiteral("/cache"));
    // The runtime folder is in memory, as a session's is: on a disk, shared
    // frames would get a folder of their own under /dev/shm that outlives the
    // test.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        g_runtime = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/korvalite-test-XXXXXX"));
    if (g_runtime && g_runtime->isValid())
        setFolder("XDG_RUNTIME_DIR", g_runtime->path());
    else
        setFolder("XDG_RUNTIME_DIR", root + QStringLiteral("/runtime"));
    qputenv("KORVALITE_TESTING", "1");
    qputenv("KORVALITE_LOOPBACK_ONLY", "1");
    if (!qEnvironmentVariableIsEmpty("KORVALITE_TEST_OWN_DISPLAY")) {
        const QByteArray kind = qgetenv("KORVALITE_TEST_OWN_DISPLAY");
        const QString log = root + QStringLiteral("/xserver.log");
        if (!startOwnDisplay(kind, log)) {
            QFile said(log);
            said.open(QIODevice::ReadOnly);
            const QByteArray words = said.read(4096);
            // A test of several displays means nothing on the shared one.
            if (kind == "xorg" || kind.startsWith("screens:")) {
                std::fprintf(stderr, "FAIL: the X server \"%s\" this test needs did not start\n%s\n",
                             kind.constData(), words.constData());
                std::exit(1);
            }
            std::fprintf(stderr, "No X server of its own for this test: it shares DISPLAY=%s\n%s\n",
                         qgetenv("DISPLAY").constData(), words.constData());
        }
    }

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalite"));
    const QString name = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("test");
    QCoreApplication::setApplicationName(name);
}

int TestSupport::run(QObject *testObject, int argc, char **argv)
{
    registerStreamTypes();
    // The application object has made its first GL context by now.
    keepGraphicsDriversLoaded();

    // The test framework installs its own message handler when it starts logging;
    // the capture and the log go in front of it, as the program's log goes in
    // front of the console.
    QTest::qInit(testObject, argc, argv);
    LogCapture::install();
    QLog::recreate();

    DialogResponder responder;
    int result = QTest::qRun();

    if (responder.unexpected > 0) {
        std::fprintf(stderr, "FAIL: %d dialog(s) opened that the test did not answer\n", responder.unexpected);
        result = result ? result : 1;
    }
    if (LogCapture::connectFailures() > 0) {
        std::fprintf(stderr, "FAIL: %d signal/slot connection(s) failed\n", LogCapture::connectFailures());
        result = result ? result : 1;
    }
    QTest::qCleanup();
    return result;
}
