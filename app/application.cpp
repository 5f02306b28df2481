#include "app/application.h"

#include "app/crashlog.h"
#include "app/splashscreen.h"
#include "app/startup.h"
#include "app/version.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/midi/rtmidiservice.h"
#include "core/installable.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "dmx/dmxtransmitter.h"
#include "fixtures/fixturedefinitionslibrary.h"
#include "fixtures/fixturerenderer.h"
#include "inputs/avfoundationcamerasourceservice.h"
#include "inputs/blackmagiccamerasource.h"
#include "led/ledroutingtable.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/mediasuffixes.h"
#include "ui/fixtures/fixturedefinitionrenamedialog.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QResource>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtGui/QFont>
#include <QtGui/QScreen>

#include <cstring>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// QtGui's switch for mnemonics underlined without a modifier held; exported by
// QtGui but declared in none of its headers.
Q_GUI_EXPORT void qt_set_sequence_auto_mnemonic(bool on);

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    construct();
}

Application::Application(int &argc, char **argv, int flags)
    : QApplication(argc, argv, flags)
{
    construct();
}

void Application::construct()
{
    {
        QSettings settings;
        m_debugOctree = readSetting(settings, SettingsKeys::DebugOctree);
    }
    loadAdditionalResources();
    loadStyleSheet();

    QFont font = QApplication::font();
    font.setPointSize(10);
    QApplication::setFont(font);
    qt_set_sequence_auto_mnemonic(true);

    createFixtureDefinitionsLibrary();
    fillMediaExtensions();
    loadServices();
    installCameraServices();
    qLogMsg().noquote() << QStringLiteral("Started: ") + startedServicesSummary();
    setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    CFInstallable<ApplicationServices>::install(this);
    // The window's About and log commands reach the shell through it.
    CFInstallable<ApplicationShell>::install(this);
}

Application::~Application()
{
    if (CFInstallable<ApplicationServices>::installed() == this)
        CFInstallable<ApplicationServices>::install(nullptr);
    if (CFInstallable<ApplicationShell>::installed() == this)
        CFInstallable<ApplicationShell>::install(nullptr);
    if (CFInstallable<FixtureDefinitionsLibrary>::installed() == m_fixtureDefinitionsLibrary)
        CFInstallable<FixtureDefinitionsLibrary>::install(nullptr);
    FixtureDefinitionsLibrary::setRenamePrompt(nullptr);
    if (m_dmxTransmitter) {
        if (CFInstallable<FixtureRenderer>::installed() == m_dmxTransmitter)
            CFInstallable<FixtureRenderer>::install(nullptr);
        // The transmitter leaves its output running: the interface's sender
        // thread stops with the last release.
        m_dmxTransmitter->stopOutput();
        delete m_dmxTransmitter;
        m_dmxTransmitter = nullptr;
    }
    delete m_ledRoutingTable;
    m_ledRoutingTable = nullptr;
    delete m_fixtureDefinitionsLibrary;
    m_fixtureDefinitionsLibrary = nullptr;
    // No control tick may run against devices that are going.
    for (QTimer *timer : {m_deviceTriggerTimer, m_deviceRescanTimer})
        if (timer)
            timer->stop();

    // Deleting the registry closes every device: each family stops its own
    // threads as it closes (the OSC network threads among them).
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    registry->removeObserver(this);
    delete registry;
    m_closedHidDevices.clear();
    // The services live on, installed, but keep no thread of their own.
    if (auto *midi = dynamic_cast<RtMidiService *>(MidiService::installed()))
        midi->stopPolling();

    saveTextureFilteringSettings();
}

Application *Application::instance()
{
    return dynamic_cast<Application *>(QCoreApplication::instance());
}

std::string Application::name() const
{
    return objectName().toUtf8().toStdString();
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    if (receiver == this && event->type() == QEvent::Close)
        m_quitting = true;
    return QApplication::notify(receiver, event);
}

QString Application::resourcesFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/korvalite");
}

void Application::loadAdditionalResources()
{
    const QString path = resourcesFolder() + QStringLiteral("/app.rcc");
    if (!QFileInfo::exists(path))
        return;
    if (!QResource::registerResource(path)) {
        qWarning() << "Problem loading additional resource:" << path;
        return;
    }
    // The file takes the place of the built-in set as a whole, since a name
    // found in both would otherwise resolve to the built-in one.
    Q_CLEANUP_RESOURCE(korvalite_app);
}

void Application::loadStyleSheet()
{
    // A style sheet given on the command line wins.
    if (!styleSheet().isEmpty())
        return;
    QFile file(QFileInfo(resourcesFolder() + QStringLiteral("/app.css")).absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    setStyleSheet(QString::fromUtf8(file.readAll()));
}

void Application::createFixtureDefinitionsLibrary()
{
    // Reading the library files can already meet a definition whose name is
    // taken: the prompt is in place before the library is made.
    FixtureDefinitionsLibrary::setRenamePrompt(&FixtureDefinitionRenameDialog::renameDefinition);
    m_fixtureDefinitionsLibrary = new FixtureDefinitionsLibrary(this);
    CFInstallable<FixtureDefinitionsLibrary>::install(m_fixtureDefinitionsLibrary);
}

void Application::fillMediaExtensions()
{
    m_imageExtensions = MediaSuffixes::images();
    m_movieExtensions = MediaSuffixes::movies();
    m_quartzExtensions = MediaSuffixes::quartzCompositions();
}

void Application::installCameraServices()
{
    // The convertors that turn decoded and captured frames into textures.
    installMediaServices();
    // The capture devices. The kernel version gate is for another platform's
    // release numbers: every Linux kernel this runs on has the capture layer.
    CameraSourceServiceRegistry *registry = CameraSourceServiceRegistry::instance();
    installAVFoundationCameraService(*registry, nullptr);
    // Capture cards, unless the setting "disableBlackMagicNativeDriver" says no.
    installBlackmagicCameraService(*registry);
    registry->refreshSources();
}

QString Application::mediaSuffix(const QString &fileName)
{
    return MediaSuffixes::of(fileName);
}

QSet<QString> Application::mediaExtensions() const
{
    return m_imageExtensions + m_movieExtensions + m_quartzExtensions;
}

void Application::onPresetRequest(QObject *context, std::function<void()> request)
{
    connect(this, &Application::changePresetIfNeeded, context, std::move(request));
}

QString Application::highResolutionImagePath(const QString &path)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QString candidate = path + QStringLiteral("@2x");
    if (screen && screen->devicePixelRatio() >= 2.0 && QFileInfo::exists(candidate))
        return candidate;
    return path;
}

void Application::loadTextureFilteringSettings()
{
    QSettings settings;
    m_anisotropic = readSetting(settings, SettingsKeys::Anisotropic);
    m_mipmap = readSetting(settings, SettingsKeys::Mipmap);
    m_linear = readSetting(settings, SettingsKeys::LinearFiltering);
}

void Application::recordBuildAtExit() const
{
    if (m_settingsErased)
        return;
    QSettings settings;
    settings.setValue(QLatin1String(SettingsKeys::KorvaliteBuild.name),
        Startup::buildNumber(QLatin1String(Korvalite::Build)));
}

void Application::saveTextureFilteringSettings() const
{
    if (m_settingsErased)
        return;
    QSettings settings;
    settings.setValue(QLatin1String(SettingsKeys::Anisotropic.name), m_anisotropic);
    settings.setValue(QLatin1String(SettingsKeys::Mipmap.name), m_mipmap);
    settings.setValue(QLatin1String(SettingsKeys::LinearFiltering.name), m_linear);
}

void Application::checkCrashLogAtStartup()
{
    CrashLog::checkAtStartup(QDateTime::currentDateTime());
}

QString Application::latestLogFilePath(const QDateTime &from, const QDateTime &to) const
{
    return CrashLog::latestLogFilePath(CrashLog::applicationLogFolder(), from, to);
}

CrashLog::MailHandOver *Application::sendCrashLogMail(const QString &subject, const QString &content, const QStringList &attachments)
{
    return CrashLog::sendMail(subject, content, attachments);
}

void Application::sendLogMail(const QString &subject, const QString &content, const QStringList &attachments)
{
    sendCrashLogMail(subject, content, attachments);
}

Splash *Application::splash() const
{
    return m_splash.data();
}

void Application::showSplashScreen()
{
    if (!m_splash)
        m_splash = new Splash(nullptr);
    m_splash->show();
}

void Application::closeSplashScreen()
{
    delete m_splash.data();
}

namespace {

// Starts a helper tool without copying this process first. A fork would copy
// the page tables of several hundred megabytes, and every page the decoders
// and renderers then write is copied again until the child runs the tool:
// the output and the DMX sender stood still for half a second each time. The
// child shares the memory until it runs the tool and sits in a session of its
// own, with none of the program's files open and its output discarded (the
// caller judges it by its exit status). Returns its process id, for the
// caller to collect; 0 when it could not be started.
qint64 spawnWithoutCopy(const QString &program, const QStringList &arguments)
{
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> words{path};
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        qLogMsg() << "Could not start" << program << ":" << std::strerror(error);
        return 0;
    }
    return pid;
}

} // namespace

void Application::onPreventScreenSaverOrSleepTime()
{
    // The last reset's tool is collected once it has ended; while it still
    // runs, a second one would only queue up behind it. A reset takes a
    // moment: a tool still running a whole period later hangs (a screen
    // saver that does not answer), and would hold off every later reset. Its
    // session, with whatever it started, is ended then; it is collected, and
    // its failure said, at the next period.
    if (m_keepAwakeTool > 0) {
        int status = 0;
        const pid_t ended = ::waitpid(pid_t(m_keepAwakeTool), &status, WNOHANG);
        if (ended == 0) {
            if (!m_keepAwakeToolStopped)
                ::kill(-pid_t(m_keepAwakeTool), SIGKILL);
            m_keepAwakeToolStopped = true;
            return;
        }
        m_keepAwakeTool = 0;
        m_keepAwakeToolStopped = false;
        // A failure is said once, and again after the tool has worked.
        if (ended > 0) {
            const bool worked = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (!worked && !m_keepAwakeFailureReported) {
                const QString how = WIFEXITED(status) ? QStringLiteral("exit status %1").arg(WEXITSTATUS(status))
                                                      : QStringLiteral("signal %1").arg(WTERMSIG(status));
                qLogMsg().noquote() << QStringLiteral("xdg-screensaver reset failed (%1): the screen saver and "
                                                      "idle sleep may not be held off").arg(how);
            }
            m_keepAwakeFailureReported = !worked;
        }
    }
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-screensaver"));
    if (tool.isEmpty()) {
        if (!m_keepAwakeToolMissingReported)
            qLogMsg() << "xdg-screensaver not found: the screen saver and idle sleep are not held off";
        m_keepAwakeToolMissingReported = true;
        return;
    }
    m_keepAwakeTool = spawnWithoutCopy(tool, {QStringLiteral("reset")});
}
