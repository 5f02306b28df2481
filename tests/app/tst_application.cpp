#include "app/application.h"
#include "app/korstyle.h"
#include "app/splashscreen.h"
#include "core/installable.h"
#include "core/log.h"
#include "core/probes.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"
#include "outputs/output.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "ui/fixtures/fixturedefinitionrenamedialog.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QResource>
#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtXml/QDomDocument>

#include <cstdio>
#include <memory>

#include <pthread.h>
#include <unistd.h>

namespace {

// Bounds for what a busy machine may slow many times over: a wait for a
// condition ends as soon as it holds, and a child that hangs still fails.
constexpr int WaitMs = 60000;
constexpr int ChildLimitMs = 240000;

// The built-in definitions, all of group "Generic", in the built-in file's order.
const QStringList kBuiltInProducts{"Pixel RGB", "Pixel RGBL", "Pixel RGBW", "Pixel RGBWL", "Pixel LRGB",
    "Pixel LRGBW", "Pixel L", "Pixel CMY", "Pixel BGR", "Pixel BRG", "Pixel RGB 16 bits", "Pixel RGBL 16 bits",
    "Pixel RGBW 16 bits", "Pixel RGBWL 16 bits", "Pixel LRGB 16 bits", "Pixel LRGBW 16 bits", "Pixel L 16 bits",
    "Pixel CMY 16 bits", "Pixel BGR 16 bits", "Pixel BRG 16 bits"};

// A stand-in for xdg-screensaver in folder: records its arguments and its
// process id in called.txt, complains on its error output, and exits with
// the status written in the folder's file "status" (0 without one).
bool writeStandInScreenSaverTool(const QString &folder)
{
    QFile file(folder + QStringLiteral("/xdg-screensaver"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n"
               "here=\"${0%/*}\"\n"
               "printf '%s\\n' \"$@\" > \"$here/called.tmp\"\n"
               "echo $$ >> \"$here/called.tmp\"\n"
               "echo 'xset: not found' >&2\n"
               "status=0\n"
               "[ -f \"$here/status\" ] && read status < \"$here/status\"\n"
               "/bin/mv \"$here/called.tmp\" \"$here/called.txt\"\n"
               // A screen saver that never answers: the tool waits on a child.
               "if [ -f \"$here/hang\" ]; then\n"
               "  /bin/sleep 1000 &\n"
               "  echo $! > \"$here/sleeper.tmp\"\n"
               "  /bin/mv \"$here/sleeper.tmp\" \"$here/sleeper\"\n"
               "  wait\n"
               "fi\n"
               "exit $status\n");
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The state letter of a process, 0 once it is gone.
char processState(const QByteArray &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    if (!stat.open(QIODevice::ReadOnly))
        return '\0';
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() ? line.at(end + 2) : '\0';
}

// The application's 30 s keep-awake timer, so that a test can keep it from
// firing between its own calls.
QTimer *keepAwakeTimer()
{
    for (QTimer *timer : Application::instance()->findChildren<QTimer *>())
        if (timer->interval() == 30000)
            return timer;
    return nullptr;
}

// The stand-in tool alone on the PATH, in a folder of its own, with the
// period's own timer kept out of the way of the test's calls; the PATH is
// put back when it goes. The timer stays stopped: a period of its own, come
// between the tests on a slow machine, would start the system's tool and
// leave that run for the next test to find in place of its own.
struct StandInScreenSaver {
    QTemporaryDir folder;
    const QByteArray oldPath = qgetenv("PATH");
    QTimer *period = keepAwakeTimer();
    const bool ready = period && writeStandInScreenSaverTool(folder.path());

    StandInScreenSaver()
    {
        qputenv("PATH", QFile::encodeName(folder.path()));
        if (period)
            period->stop();
    }
    ~StandInScreenSaver()
    {
        qputenv("PATH", oldPath);
    }
    QString path(const QString &name) const { return folder.filePath(name); }
    // The lines of a file the tool wrote, none while it is missing.
    QList<QByteArray> lines(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
    }
};

QStringList resetFailures(const LogCapture &capture)
{
    return capture.texts().filter(QStringLiteral("xdg-screensaver reset failed"));
}

} // namespace

// Runs with the real application object, constructed by main below as the
// program does, with an app.rcc and an app.css in its resources folder.
class TestApplication : public QObject
{
    Q_OBJECT

public:
    explicit TestApplication(bool instanceBeforeConstruction)
        : m_instanceBeforeConstruction(instanceBeforeConstruction)
    {
    }

private Q_SLOTS:
    // The keep-awake period is the tests' to call: its own timer would run
    // the system's tool every 30 s of a slow run.
    void initTestCase()
    {
        QTimer *period = keepAwakeTimer();
        QVERIFY(period);
        period->stop();
    }

    void instanceIsTheApplicationObject()
    {
        QVERIFY(!m_instanceBeforeConstruction);
        QVERIFY(Application::instance() != nullptr);
        QCOMPARE(static_cast<QCoreApplication *>(Application::instance()), QCoreApplication::instance());
        qApp->setObjectName(QStringLiteral("Korvalite\u00e9"));
        QCOMPARE(Application::instance()->name(), std::string("Korvalite\xc3\xa9"));
    }

    // The process started on a fresh data folder: the older XML library is
    // made from the built-in one and read; the newer library file waits for
    // the first save or import.
    void theFixtureLibraryStartsWithTheBuiltInDefinitions()
    {
        Application *app = Application::instance();
        FixtureDefinitionsLibrary *library = app->fixtureDefinitionsLibrary();
        QVERIFY(library);
        QCOMPARE(library->parent(), static_cast<QObject *>(app));
        QCOMPARE(CFInstallable<FixtureDefinitionsLibrary>::installed(), library);

        QCOMPARE(library->groups(), QStringList{QStringLiteral("Generic")});
        QCOMPARE(library->definitionCount(), 20);
        QStringList products;
        for (const FixtureDefinition *definition : library->definitionsOfGroup(QStringLiteral("Generic"))) {
            products << definition->productName();
            QCOMPARE(definition->width(), 1);
            QCOMPARE(definition->height(), 1);
        }
        QCOMPARE(products, kBuiltInProducts);

        const QDir data(dataLocation());
        QFile legacy(data.filePath(QStringLiteral("LEDFixtureLib.kfl")));
        QVERIFY(legacy.open(QIODevice::ReadOnly));
        QDomDocument document;
        QVERIFY(document.setContent(&legacy));
        const QDomNodeList fixtures = document.elementsByTagName(QStringLiteral("LEDFixture"));
        QStringList written;
        for (int i = 0; i < fixtures.size(); ++i) {
            const QDomElement fixture = fixtures.item(i).toElement();
            QCOMPARE(fixture.attribute(QStringLiteral("group")), QStringLiteral("Generic"));
            written << fixture.attribute(QStringLiteral("product"));
        }
        QCOMPARE(written, kBuiltInProducts);
        QVERIFY(!data.exists(QStringLiteral("LEDFixtureLib.kflb")));
    }

    // A definition arriving under a taken name, renamed: the prompt the
    // application installed opens the rename dialog over the active window.
    void aConflictIsRenamedInTheRenameDialog()
    {
        FixtureDefinitionsLibrary *library = Application::instance()->fixtureDefinitionsLibrary();
        QVERIFY(library);
        const int before = library->definitionCount();
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("wide.kvfl"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(R"(<LEDFixture group="Generic" product="Pixel RGB">)"
                      R"(<PixelMapping width="2" height="1" type="RGB">1 2 </PixelMapping></LEDFixture>)");
        }

        QWidget owner;
        owner.resize(640, 400);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner, WaitMs));
        owner.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(owner.isActiveWindow(), WaitMs);

        DialogResponder responder;
        responder.queueChoice(QStringLiteral("Rename"));
        QWidget *parent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        QStringList listedGroups;
        bool answered = false;
        QTimer watch;
        watch.setInterval(10);
        connect(&watch, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<FixtureDefinitionRenameDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || answered)
                return;
            answered = true;
            parent = dialog->parentWidget();
            modality = dialog->windowModality();
            auto *groups = dialog->findChild<QComboBox *>(QStringLiteral("groups"));
            auto *product = dialog->findChild<QLineEdit *>(QStringLiteral("productName"));
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            if (!groups || !product || !buttons) {
                dialog->reject();
                return;
            }
            for (int i = 0; i < groups->count(); ++i)
                listedGroups << groups->itemText(i);
            QTest::mouseClick(product, Qt::LeftButton);
            QTest::keyClick(product, Qt::Key_End);
            QTest::keyClicks(product, QStringLiteral(" wide"));
            const QString artifacts = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
            if (!artifacts.isEmpty()) {
                QDir().mkpath(artifacts);
                QTest::qWait(50);
                QGuiApplication::primaryScreen()->grabWindow(0).save(
                    QDir(artifacts).filePath(QStringLiteral("application-renamedialog.png")));
            }
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        watch.start();
        QVERIFY(library->importFile(file));
        watch.stop();

        QVERIFY(answered);
        QCOMPARE(parent, &owner);
        QCOMPARE(modality, Qt::WindowModal);
        QCOMPARE(listedGroups, QStringList{QStringLiteral("Generic")});
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.unexpected, 0);
        QCOMPARE(library->definitionCount(), before + 1);
        QVERIFY(library->findDefinition(QStringLiteral("Generic - Pixel RGB wide")));
        QVERIFY(library->findDefinition(QStringLiteral("Generic - Pixel RGB")));
    }

    void lookSetByTheConstructor()
    {
        QCOMPARE(QApplication::font().pointSize(), 10);
        QVERIFY(qApp->testAttribute(Qt::AA_UseHighDpiPixmaps));
        // The style sheet wraps the application style; the hints still come from it.
        QCOMPARE(qApp->style()->styleHint(QStyle::SH_Slider_AbsoluteSetButtons), int(Qt::LeftButton));
    }

    void theStyleSheetComesFromAppCss()
    {
        QCOMPARE(qApp->styleSheet(), QStringLiteral("QToolTip { color: #0bd7f3; }\n"));
    }

    void aStyleSheetGivenOnTheCommandLineWins()
    {
        QTemporaryDir folder;
        const QString sheet = folder.filePath(QStringLiteral("given.qss"));
        QFile file(sheet);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("QLabel { color: red; }\n");
        file.close();

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TST_APP_PRINT_STYLESHEET"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-stylesheet"), sheet});
        QVERIFY(child.waitForFinished(ChildLimitMs));
        QCOMPARE(child.exitCode(), 0);
        const QString printed = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        QVERIFY2(printed.endsWith(sheet), qPrintable(printed));
        QVERIFY(!printed.contains(QStringLiteral("QToolTip")));
    }

    // After Reset to Factory defaults and quitting, the next start reads
    // every default: nothing at all was written back at exit.
    void aResetLeavesNoSettingAfterExit()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TST_APP_RESET_AND_QUIT"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(ChildLimitMs));
        const QString printed = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines = printed.split(QLatin1Char('\n')).filter(QStringLiteral("keys:"));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().trimmed(), QStringLiteral("keys:"));
    }

    void appRccReplacesTheBuiltInResources()
    {
        // The file holds the critical icon under the splash's name, and nothing else.
        const QImage splash(QStringLiteral(":splash.png"));
        QCOMPARE(splash, QImage(QStringLiteral(TEST_CRITICAL_ICON)));
        QVERIFY(!QResource(QStringLiteral(":MessageBoxWarningIcon.png")).isValid());
    }

    void aGifIsAMovieWhateverItsLetterCase_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        QTest::newRow("X.GIF") << QStringLiteral("X.GIF") << QStringLiteral("movie");
        QTest::newRow("x.gif") << QStringLiteral("/media/x.gif") << QStringLiteral("movie");
        QTest::newRow("clip.MoV") << QStringLiteral("clip.MoV") << QStringLiteral("movie");
        QTest::newRow("still.JPEG") << QStringLiteral("still.JPEG") << QStringLiteral("image");
        QTest::newRow("scan.tiff") << QStringLiteral("scan.tiff") << QStringLiteral("image");
        QTest::newRow("patch.QTZ") << QStringLiteral("patch.QTZ") << QStringLiteral("composition");
        QTest::newRow("notes.txt") << QStringLiteral("notes.txt") << QString();
        QTest::newRow("no suffix") << QStringLiteral("gif") << QString();
    }

    void aGifIsAMovieWhateverItsLetterCase()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        const Application *app = Application::instance();
        const QString suffix = Application::mediaSuffix(file);
        QCOMPARE(app->imageExtensions().contains(suffix), kind == QLatin1String("image"));
        QCOMPARE(app->movieExtensions().contains(suffix), kind == QLatin1String("movie"));
        QCOMPARE(app->quartzExtensions().contains(suffix), kind == QLatin1String("composition"));
    }

    void extensionSetsHoldEachSuffixOnce()
    {
        const Application *app = Application::instance();
        QCOMPARE(app->imageExtensions().size(), 13);
        QCOMPARE(app->movieExtensions().size(), 16);
        QCOMPARE(app->quartzExtensions(), QSet<QString>{QStringLiteral("qtz")});
    }

    void textureFilteringSettings_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<bool>("anisotropic");
        QTest::addColumn<bool>("mipmap");
        QTest::addColumn<bool>("linear");
        QTest::newRow("no settings") << QByteArray() << true << true << true;
        QTest::newRow("stored") << QByteArray("anisotropic=false\nmipmap=0\nlinear_filtering=2\n") << false << false << true;
        QTest::newRow("damaged") << QByteArray("anisotropic=@Variant(\\0\\0\\0\\x7f)\nmipmap=@Invalid()\nlinear_filtering=@Size(1 2)\n")
                                 << true << true << true;
    }

    void textureFilteringSettings()
    {
        QFETCH(QByteArray, store);
        QFETCH(bool, anisotropic);
        QFETCH(bool, mipmap);
        QFETCH(bool, linear);
        QString path;
        {
            QSettings settings;
            settings.clear();
            path = settings.fileName();
        }
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[General]\n" + store);
        file.close();

        Application *app = Application::instance();
        app->setAnisotropic(!anisotropic);
        app->setLinear(!linear);
        app->loadTextureFilteringSettings();
        QCOMPARE(app->anisotropic(), anisotropic);
        QCOMPARE(app->mipmap(), mipmap);
        QCOMPARE(app->linear(), linear);
    }

    void textureFilteringIsWrittenBack()
    {
        Application *app = Application::instance();
        QVERIFY(app->setProperty("linear", false));
        QVERIFY(app->setProperty("anisotropic", true));
        QVERIFY(app->setProperty("debugOctree", true));
        QCOMPARE(app->debugOctree(), true);
        app->saveTextureFilteringSettings();
        const QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("linear_filtering")).toBool(), false);
        QCOMPARE(settings.value(QStringLiteral("anisotropic")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("mipmap")).toBool(), app->mipmap());
    }

    void theSplashIsKeptUntilClosed()
    {
        Application *app = Application::instance();
        QVERIFY(!app->splash());
        app->showSplashScreen();
        QPointer<Splash> first = app->splash();
        QVERIFY(first);
        QVERIFY(first->isVisible());

        // A click hides it; shown again (the About box) it is the same object.
        QVERIFY(QTest::qWaitForWindowExposed(first.data(), WaitMs));
        QTest::mouseClick(first.data(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QVERIFY(!first->isVisible());
        app->showSplashScreen();
        QCOMPARE(app->splash(), first.data());
        QVERIFY(first->isVisible());

        app->closeSplashScreen();
        QVERIFY(first.isNull());
        QVERIFY(!app->splash());
        app->closeSplashScreen();   // nothing left to close

        app->showSplashScreen();
        QVERIFY(app->splash() != nullptr);
        app->closeSplashScreen();
    }

    void highResolutionPicturesOnlyOnDenseScreens()
    {
        QTemporaryDir folder;
        const QString picture = folder.filePath(QStringLiteral("icon.png"));
        QFile(picture + QStringLiteral("@2x")).open(QIODevice::WriteOnly);
        QVERIFY(qApp->primaryScreen()->devicePixelRatio() < 2.0);
        QCOMPARE(Application::highResolutionImagePath(picture), picture);
    }

    // Every 30 s while a show runs: the tool must start without the program
    // being copied (a fork of a large process stalls its output), and each
    // run is collected, so that no ended tool is left behind.
    void keepingAwakeResetsTheScreenSaver()
    {
        static int forks = 0;
        static const bool counting = pthread_atfork([] { ++forks; }, nullptr, nullptr) == 0;
        QVERIFY(counting);
        StandInScreenSaver standIn;
        QVERIFY(standIn.ready);
        const QString tool = standIn.path(QStringLiteral("xdg-screensaver"));
        const QString called = standIn.path(QStringLiteral("called.txt"));
        const auto recorded = [&standIn] { return standIn.lines(QStringLiteral("called.txt")); };

        const int forksBefore = forks;
        Application::instance()->onPreventScreenSaverOrSleepTime();
        QTRY_COMPARE_WITH_TIMEOUT(recorded().value(0), QByteArray("reset"), WaitMs);
        QCOMPARE(forks, forksBefore);
        // Ended but not yet collected: the next period collects it and
        // resets again.
        const QByteArray first = recorded().value(1);
        QTRY_COMPARE_WITH_TIMEOUT(processState(first), 'Z', WaitMs);
        QFile::remove(called);
        Application::instance()->onPreventScreenSaverOrSleepTime();
        QCOMPARE(processState(first), '\0');
        QTRY_COMPARE_WITH_TIMEOUT(recorded().value(0), QByteArray("reset"), WaitMs);
        const QByteArray second = recorded().value(1);
        QVERIFY(second != first);
        QTRY_COMPARE_WITH_TIMEOUT(processState(second), 'Z', WaitMs);
        QCOMPARE(forks, forksBefore);

        // Without the tool: one log line, not one every 30 s; the last run
        // is collected all the same.
        QFile::remove(tool);
        LogCapture capture;
        Application::instance()->onPreventScreenSaverOrSleepTime();
        Application::instance()->onPreventScreenSaverOrSleepTime();
        QCOMPARE(processState(second), '\0');
        QCOMPARE(capture.texts().filter(QStringLiteral("xdg-screensaver not found")).size(), 1);
    }

    // The tool's failures (xset missing on a plain X server, say) reach the
    // log once, and again after it has worked; its own complaints stay off
    // the program's terminal.
    void keepingAwakeFailuresAreSaidOnce()
    {
        StandInScreenSaver standIn;
        QVERIFY(standIn.ready);
        const QTemporaryDir &folder = standIn.folder;
        QTemporaryFile terminal;
        QVERIFY(terminal.open());
        std::fflush(stderr);
        const int savedError = ::dup(2);
        QVERIFY(savedError >= 0);
        ::dup2(terminal.handle(), 2);
        const auto restore = qScopeGuard([savedError] {
            std::fflush(stderr);
            ::dup2(savedError, 2);
            ::close(savedError);
        });

        const QString called = folder.filePath(QStringLiteral("called.txt"));
        // One period: collects the last run, starts the next, which exits
        // with the given status, and waits until it has ended.
        const auto runPeriod = [&](int status) {
            QFile statusFile(folder.filePath(QStringLiteral("status")));
            if (!statusFile.open(QIODevice::WriteOnly))
                return false;
            statusFile.write(QByteArray::number(status) + '\n');
            statusFile.close();
            QFile::remove(called);
            Application::instance()->onPreventScreenSaverOrSleepTime();
            QFile record(called);
            if (!QTest::qWaitFor([&record] { return record.exists(); }, WaitMs))
                return false;
            if (!record.open(QIODevice::ReadOnly))
                return false;
            const QByteArray pid = record.readAll().split('\n').value(1);
            return QTest::qWaitFor([&pid] { return processState(pid) == 'Z'; }, WaitMs);
        };
        const auto &failures = resetFailures;

        LogCapture capture;
        QVERIFY(runPeriod(4));
        QCOMPARE(failures(capture).size(), 0);   // not collected yet
        QVERIFY(runPeriod(4));
        QCOMPARE(failures(capture).size(), 1);
        QVERIFY2(failures(capture).value(0).contains(QStringLiteral("exit status 4")), qPrintable(failures(capture).value(0)));
        QVERIFY(runPeriod(0));
        QCOMPARE(failures(capture).size(), 1);   // the same failure again
        QVERIFY(runPeriod(5));
        QCOMPARE(failures(capture).size(), 1);   // it worked
        QFile::remove(folder.filePath(QStringLiteral("xdg-screensaver")));
        Application::instance()->onPreventScreenSaverOrSleepTime();
        QCOMPARE(failures(capture).size(), 2);   // failed again after working
        QVERIFY2(failures(capture).value(1).contains(QStringLiteral("exit status 5")), qPrintable(failures(capture).value(1)));

        std::fflush(stderr);
        QFile output(terminal.fileName());
        QVERIFY(output.open(QIODevice::ReadOnly));
        QVERIFY2(!output.readAll().contains("xset: not found"), "the tool wrote on the program's terminal");
    }

    // A reset that hangs is stopped at the next period, with what it started,
    // instead of holding off every later reset; the period after collects it,
    // says so once and resets again.
    void keepingAwakeStopsAToolThatHangs()
    {
        StandInScreenSaver standIn;
        QVERIFY(standIn.ready);
        const QTemporaryDir &folder = standIn.folder;
        const auto readLine = [&standIn](const QString &name) { return standIn.lines(name); };
        const auto gone = [](const QByteArray &pid) {
            const char state = processState(pid);
            return state == '\0' || state == 'Z';
        };
        const auto &failures = resetFailures;

        LogCapture capture;
        // A reset that works first, so that the failure below is news.
        Application::instance()->onPreventScreenSaverOrSleepTime();
        QTRY_COMPARE_WITH_TIMEOUT(readLine(QStringLiteral("called.txt")).size(), 3, WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(processState(readLine(QStringLiteral("called.txt")).value(1)), 'Z', WaitMs);
        QVERIFY(QFile::remove(folder.filePath(QStringLiteral("called.txt"))));

        QFile hang(folder.filePath(QStringLiteral("hang")));
        QVERIFY(hang.open(QIODevice::WriteOnly));
        hang.close();
        Application::instance()->onPreventScreenSaverOrSleepTime();
        QTRY_COMPARE_WITH_TIMEOUT(readLine(QStringLiteral("sleeper")).size(), 2, WaitMs);
        const QByteArray tool = readLine(QStringLiteral("called.txt")).value(1);
        const QByteArray sleeper = readLine(QStringLiteral("sleeper")).value(0);
        QVERIFY(!gone(tool));
        QVERIFY(!gone(sleeper));

        // The next period: still running, so it hangs; it and its child end.
        QVERIFY(hang.remove());
        QVERIFY(QFile::remove(folder.filePath(QStringLiteral("called.txt"))));
        Application::instance()->onPreventScreenSaverOrSleepTime();
        QTRY_COMPARE_WITH_TIMEOUT(processState(tool), 'Z', WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(gone(sleeper), WaitMs);
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("called.txt"))));
        QCOMPARE(failures(capture).size(), 0);

        // The one after: collected and said, and a new reset runs.
        Application::instance()->onPreventScreenSaverOrSleepTime();
        QCOMPARE(processState(tool), '\0');
        QCOMPARE(failures(capture).size(), 1);
        QVERIFY2(failures(capture).value(0).contains(QStringLiteral("signal 9")), qPrintable(failures(capture).value(0)));
        QTRY_COMPARE_WITH_TIMEOUT(readLine(QStringLiteral("called.txt")).value(0), QByteArray("reset"), WaitMs);
        const QByteArray next = readLine(QStringLiteral("called.txt")).value(1);
        QVERIFY(next != tool);
        QTRY_COMPARE_WITH_TIMEOUT(processState(next), 'Z', WaitMs);
        // Collected without a failure; no tool is left running for the tests
        // after this one.
        QVERIFY(QFile::remove(folder.filePath(QStringLiteral("xdg-screensaver"))));
        Application::instance()->onPreventScreenSaverOrSleepTime();
        QCOMPARE(processState(next), '\0');
        QCOMPARE(failures(capture).size(), 1);
    }

    // Ctrl+Q ends the program from whichever of its windows has the keyboard:
    // the program runs in a process of its own and must end by itself.
    void ctrlQEndsTheProgramFromAnyWindow_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("the main window") << QStringLiteral("main window");
        QTest::newRow("the output's desktop window") << QStringLiteral("output window");
        QTest::newRow("the controls list") << QStringLiteral("controls list");
    }

    void ctrlQEndsTheProgramFromAnyWindow()
    {
        QFETCH(QString, where);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TST_APP_QUIT_FROM"), where);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(process.waitForStarted());
        const bool ended = process.waitForFinished(ChildLimitMs);
        const QByteArray output = process.readAll();
        if (!ended) {
            process.kill();
            process.waitForFinished();
        }
        QVERIFY2(ended, "the program was still running four minutes after Ctrl+Q");
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // What the program said of its windows, without its log.
        QByteArrayList said;
        for (const QByteArray &line : output.split('\n'))
            if (!line.startsWith("log:") && !line.startsWith("LOG:") && !line.startsWith("INFO:"))
                said << line;
        QVERIFY2(output.contains("Ctrl+Q pressed in the " + where.toUtf8()), said.join('\n').right(2000).constData());
        QCOMPARE(process.exitCode(), 0);
    }

    // Last: a close request to the application also closes its windows.
    void aCloseRequestToTheApplicationSetsQuitting()
    {
        Application *app = Application::instance();
        QWidget window;
        window.show();
        QCloseEvent toWindow;
        QCoreApplication::sendEvent(&window, &toWindow);
        QVERIFY(!app->isQuitting());

        QCloseEvent toApplication;
        QCoreApplication::sendEvent(app, &toApplication);
        QVERIFY(app->isQuitting());
    }

private:
    bool m_instanceBeforeConstruction = true;
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    const bool instanceBefore = Application::instance() != nullptr;
    QApplication::setStyle(new KorStyle);

    if (qEnvironmentVariableIsSet("TST_APP_PRINT_STYLESHEET")) {
        Application app(argc, argv);
        std::printf("%s\n", qPrintable(app.styleSheet()));
        return 0;
    }
    if (qEnvironmentVariableIsSet("TST_APP_RESET_AND_QUIT")) {
        // The user's path: File > Reset to Factory defaults, Yes, quit; then
        // what the settings file holds once the program is gone.
        QString settingsFile;
        {
            auto app = std::make_unique<Application>(argc, argv);
            settingsFile = QSettings().fileName();
            DialogResponder responder;
            responder.queue(QMessageBox::Yes);
            auto window = std::make_unique<MainWindow>();
            window->show();
            QMenu *file = nullptr;
            for (QAction *action : window->menuBar()->actions())
                if (action->text().remove(QLatin1Char('&')) == QLatin1String("File"))
                    file = action->menu();
            QAction *reset = nullptr;
            for (QAction *action : file ? file->actions() : QList<QAction *>())
                if (action->text() == QLatin1String("Reset to Factory defaults"))
                    reset = action;
            if (!reset || !reset->isEnabled() || !file) {
                std::printf("no enabled reset entry in the File menu\n");
                return 1;
            }
            reset->trigger();
            if (responder.messages.size() != 1) {
                std::printf("the reset asked %d times\n", int(responder.messages.size()));
                return 1;
            }
            window->close();
            app->recordBuildAtExit();
            window.reset();
        }
        QSettings left(settingsFile, QSettings::NativeFormat);
        std::printf("keys: %s\n", qPrintable(left.allKeys().join(QLatin1Char(' '))));
        return 0;
    }

    if (qEnvironmentVariableIsSet("TST_APP_QUIT_FROM")) {
        // The user's path: the program's windows up, Ctrl+Q pressed in one of
        // them, and the event loop the program runs in has to end.
        const QString where = qEnvironmentVariable("TST_APP_QUIT_FROM");
        auto app = std::make_unique<Application>(argc, argv);
        auto window = std::make_unique<MainWindow>();
        window->resize(1280, 800);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get(), WaitMs))
            return 2;
        // The windows come up in their own time on a loaded machine: wait for
        // the one asked for, then for it to have the keyboard.
        QWidget *target = nullptr;
        const auto findTarget = [&] {
            target = nullptr;
            if (where == QLatin1String("main window")) {
                target = window.get();
            } else if (where == QLatin1String("output window")) {
                for (Output *output : window->document()->outputModel()->outputs())
                    if (output->desktopWindow() && output->desktopWindow()->isVisible())
                        target = output->desktopWindow();
            } else if (where == QLatin1String("controls list")) {
                for (QWidget *widget : QApplication::topLevelWidgets())
                    if (widget != window.get() && widget->isVisible() && widget->windowTitle() == QLatin1String("Control List"))
                        target = widget;
            }
            return target != nullptr;
        };
        if (where == QLatin1String("controls list"))
            QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
        if (!QTest::qWaitFor(findTarget, WaitMs)) {
            std::printf("no %s to press Ctrl+Q in\n", qPrintable(where));
            return 3;
        }
        target->activateWindow();
        if (!QTest::qWaitFor([target] { return QApplication::activeWindow() == target; }, WaitMs)) {
            std::printf("the %s never had the keyboard\n", qPrintable(where));
            return 4;
        }
        QTimer::singleShot(0, target, [target, where] {
            std::printf("Ctrl+Q pressed in the %s\n", qPrintable(where));
            std::fflush(stdout);
            QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
        });
        const int result = app->exec();
        window.reset();
        return result;
    }

    // The application object logs while it starts its services: the capture
    // must be in the log's chain before the first line.
    LogCapture::install();
    QLog::recreate();
    Application app(argc, argv);
    TestApplication tc(instanceBefore);
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::run(&tc, argc, argv);
}

#include "tst_application.moc"
