#include "tests/support/testmain.h"

#include "core/log.h"
#include "document/streamtypes.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/logcapture.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_home;

void setFolder(const char *variable, const QString &path)
{
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv(variable, QFile::encodeName(path));
}

} // namespace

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
    setFolder("XDG_RUNTIME_DIR", root + QStringLiteral("/runtime"));
    qputenv("KORVALITE_TESTING", "1");
    qputenv("KORVALITE_LOOPBACK_ONLY", "1");

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalite"));
    const QString name = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("test");
    QCoreApplication::setApplicationName(name);
}

int TestSupport::run(QObject *testObject, int argc, char **argv)
{
    registerStreamTypes();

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
