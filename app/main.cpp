#include "app/application.h"
#include "app/crashlog.h"
#include "app/crashreport.h"
#include "app/korstyle.h"
#include "app/quitsignals.h"
#include "app/splashscreen.h"
#include "app/startup.h"
#include "app/version.h"
#include "core/log.h"
#include "core/profiling.h"
#include "core/residentdrivers.h"
#include "core/settingskeys.h"
#include "core/settingsrepair.h"
#include "document/streamtypes.h"
#include "engine3d/core/kernel.h"
#include "export/minikorhost.h"
#include "engine3d/core/log.h"
#include "engine3d/renderer/bitmapfont.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtCore/QTranslator>

#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char **argv)
{
#if defined(__GLIBC__)
    // Blocks from 128 KiB up (decoder and picture buffers) get mappings of
    // their own, given back whole when freed. Left to itself the allocator
    // raises this threshold each time such a block is freed, and from then on
    // serves them from the main heap, which they fragment: a show's heap
    // grew by about 1 MiB every few minutes, for hours, with the bytes in use
    // flat. A fixed threshold also keeps the heap's trim threshold fixed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif

    // Every value type that travels inside a QVariant into a file, before any
    // document can be read.
    registerStreamTypes();

    QCoreApplication::setOrganizationName(QLatin1String(Korvalite::OrganisationName));
    QCoreApplication::setOrganizationDomain(QLatin1String(Korvalite::OrganisationDomain));
    QCoreApplication::setApplicationName(QLatin1String(Korvalite::ApplicationName));
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1 (%2)").arg(QLatin1String(Korvalite::Version), QLatin1String(Korvalite::Build)));

    // Before anything reads the settings: a damaged line there would end
    // every start at the first read.
    SettingsRepair::repairStore();

    // A crash from here on leaves a report where the next start looks.
    CrashReport::install(CrashLog::crashReportFolders().first());

    // Installed before the application object exists, which takes it over.
    QApplication::setStyle(new KorStyle);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);

    // Only a relocated bundle with platform plug-ins of its own adds
    // "-platformpluginpath"; otherwise Qt finds its plug-ins itself.
    Startup::ExtendedArguments arguments(argc, argv,
        Startup::bundlePluginFolder(argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString()));
    auto application = std::make_unique<Application>(arguments.count(), arguments.vector());
    // From now on SIGTERM, SIGHUP and SIGINT wait for the window, which
    // closes as the user closes it.
    auto quitSignals = std::make_unique<QuitSignals>();
    // GLUT's bitmap characters need glutInit first (GLUT exits otherwise).
    gxl3d::init_bitmap_fonts();
    // Log lines carry their own level prefix; the console shows them as they are.
    qSetMessagePattern(QStringLiteral("%{message}"));

    auto settings = std::make_unique<QSettings>();

    // The check reads the start time of the previous run, so it comes first.
    application->checkCrashLogAtStartup();
    settings->setValue(QLatin1String(SettingsKeys::LastExecutionTime.name), QDateTime::currentDateTime());
    // On disk at once: a crash before the event loop has run would otherwise
    // leave the previous start there, and its report would never be offered.
    settings->sync();

    application->showSplashScreen();
    QTimer::singleShot(2000, application.get(), &Application::closeSplashScreen);

    qLogMsg().noquote() << Korvalite::ApplicationName << Korvalite::Version << Korvalite::Build << "started on"
                        << QDateTime::currentDateTime().toString(Qt::ISODate);

    application->loadTextureFilteringSettings();

    // Code that still draws its random numbers from qrand() gets a new series
    // every run.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(uint(QDateTime::currentSecsSinceEpoch()));
    QT_WARNING_POP

    auto translator = std::make_unique<QTranslator>();
    const QString translations = QDir(Application::resourcesFolder()).canonicalPath();
    if (!translations.isEmpty() && translator->load(QStringLiteral("kv_en"), translations, QString(), QString()))
        QCoreApplication::installTranslator(translator.get());

    const bool profiling = readSetting(*settings, SettingsKeys::EnableProfiling);
    if (profiling) {
        if (ProfilingRecords *records = profilingRecords())
            records->enabled = true;
    }

    // The 3D engine starts once, before any view can load a model; its log
    // goes off at once, so that no engine log file is written while the
    // program runs.
    gxl3d::Kernel *kernel = gxl3d::Kernel::get_instance();
    kernel->start_up();
    if (gxl3d::Log *engineLog = kernel->get_log())
        engineLog->disable();

    // Shader program prototypes by slot, before any view can draw; the registry
    // outlives the window and is withdrawn before it goes away. The fixture
    // programs sample 2D textures in slot 0 and rectangle textures in slot 1.
    ShaderProgramRegistry shaderPrograms;
    ShaderProgramRegistry::setInstance(&shaderPrograms);
    ShaderProgramRegistry::registerStandardPrograms();

    // The player software an out-dated MiniKor card is updated from.
    setMiniKorUpdateArchive(Application::resourcesFolder() + QStringLiteral("/MiniKor_update.zip"));

    auto window = std::make_unique<MainWindow>();
    // A first run gets a usable size; later runs keep the one the window restored.
    if (readSetting(*settings, SettingsKeys::MainWindowGeometry).isEmpty())
        window->resize(1280, 800);

    application->setStyleSheet(application->styleSheet());

    if (readSetting(*settings, SettingsKeys::MainWindowAlwaysMinimized))
        window->showMinimized();
    else
        window->show();
    // The splash asks to stay on top; without a window manager that honours
    // the request (a bare X server) it is raised over the window explicitly.
    if (Splash *splash = application->splash())
        splash->raise();
    // The window's views have made their GL contexts.
    keepGraphicsDriversLoaded();

    // Queued: the quit runs from the event loop, never inside the reading of
    // the pipe, so that a second signal is heard while the window asks.
    QObject::connect(quitSignals.get(), &QuitSignals::quitRequested, window.get(), &MainWindow::requestQuit,
        Qt::QueuedConnection);
    quitSignals->start();

    // A project named on the command line opens as one the desktop hands over
    // would, once the window is up: the first argument Qt left that is no option.
    QString projectArgument;
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        if (!argument.startsWith(QLatin1Char('-'))) {
            projectArgument = argument;
            break;
        }
    }
    if (!projectArgument.isEmpty()) {
        MainWindow *mainWindow = window.get();
        QTimer::singleShot(0, mainWindow, [mainWindow, projectArgument] {
            mainWindow->openFileFromSystem(QFileInfo(projectArgument).absoluteFilePath());
        });
    }

    // Test hook: the start-up tests set KORVALITE_QUIT_AFTER_MS to leave the
    // event loop after that many milliseconds, taking the normal exit path
    // without anyone to close the window.
    bool quitAfterOk = false;
    const int quitAfterMs = qEnvironmentVariableIntValue("KORVALITE_QUIT_AFTER_MS", &quitAfterOk);
    if (quitAfterOk && quitAfterMs >= 0)
        QTimer::singleShot(quitAfterMs, application.get(), &QCoreApplication::quit);

    const int result = application->exec();

    application->recordBuildAtExit();
    // The tear-down below can be ended by a signal again, should it hang.
    quitSignals.reset();
    window.reset();
    translator.reset();   // uninstalls itself
    settings.reset();
    application.reset();
    ShaderProgramRegistry::setInstance(nullptr);

    if (profiling) {
        printProfilingTree(profilingRecords());
        printProfilingTable(profilingTable(), -1);
    }
    return result;
}
