#include "app/application.h"
#include "app/korstyle.h"
#include "app/splashscreen.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QResource>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QCloseEvent>
#include <QtGui/QImage>
#include <QtGui/QScreen>

#include <cstdio>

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
    void instanceIsTheApplicationObject()
    {
        QVERIFY(!m_instanceBeforeConstruction);
        QVERIFY(Application::instance() != nullptr);
        QCOMPARE(static_cast<QCoreApplication *>(Application::instance()), QCoreApplication::instance());
        qApp->setObjectName(QStringLiteral("Korvalite\u00e9"));
        QCOMPARE(Application::instance()->name(), std::string("Korvalite\xc3\xa9"));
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
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        const QString printed = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        QVERIFY2(printed.endsWith(sheet), qPrintable(printed));
        QVERIFY(!printed.contains(QStringLiteral("QToolTip")));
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
        QCOMPARE(app->imageExtensions().size(), 11);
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
        QVERIFY(QTest::qWaitForWindowExposed(first.data()));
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

    void keepingAwakeResetsTheScreenSaver()
    {
        QTemporaryDir folder;
        const QByteArray oldPath = qgetenv("PATH");
        const QString tool = folder.filePath(QStringLiteral("xdg-screensaver"));
        QFile file(tool);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"${0%/*}/called.txt\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(folder.path()));

        Application::instance()->onPreventScreenSaverOrSleepTime();
        const QString called = folder.filePath(QStringLiteral("called.txt"));
        const auto recorded = [&called] {
            QFile record(called);
            return record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
        };
        QTRY_COMPARE(recorded(), QByteArray("reset\n"));

        // Without the tool: one log line, not one every 30 s.
        QFile::remove(tool);
        LogCapture capture;
        Application::instance()->onPreventScreenSaverOrSleepTime();
        Application::instance()->onPreventScreenSaverOrSleepTime();
        qputenv("PATH", oldPath);
        QCOMPARE(capture.texts().filter(QStringLiteral("xdg-screensaver not found")).size(), 1);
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
