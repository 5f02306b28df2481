// The main window's Help and log commands in the running program: "Send
// Current Log" hands this run's newest log to the mail program (a stand-in
// xdg-email on PATH) once and hides itself; "About" shows the splash again.
#include "app/application.h"
#include "app/crashlog.h"
#include "app/splashscreen.h"
#include "core/settingskeys.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAction>

#include <memory>

namespace {

// Compares the whole text, including the ampersand that marks a shortcut key: "&About" is found,
// "About" is not. Returns null if no action matches, so the callers check the result.
QAction *actionWithText(const MainWindow &window, const QString &text)
{
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// A folder standing in for PATH with an xdg-email that writes its
// arguments, one a line, into "arguments.txt" beside itself.
class FakeMailProgram
{
public:
    // The old PATH is read in the initializer, before the body replaces it. The temporary folder
    // comes first in the new one, so this xdg-email is found ahead of an installed one.
    FakeMailProgram() : m_oldPath(qgetenv("PATH"))
    {
        QFile script(m_folder.filePath(QStringLiteral("xdg-email")));
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"${0%/*}/arguments.tmp\"\n"
                     "mv \"${0%/*}/arguments.tmp\" \"${0%/*}/arguments.txt\"\n"
                     "exit 0\n");
        script.close();
        // Without the execute permission the script could not be started as a program.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // mv is the one outside program the stand-in needs.
        qputenv("PATH", QFile::encodeName(m_folder.path()) + ":/bin:/usr/bin");
    }
    // PATH belongs to the whole process, so it is put back for the tests that follow.
    ~FakeMailProgram() { qputenv("PATH", m_oldPath); }

    // True once the script has done its rename, which also means that all the arguments are there
    // to read.
    bool ran() const { return QFile::exists(argumentsFile()); }
    QStringList arguments() const
    {
        QFile file(argumentsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Each argument ends with a newline, so the split leaves an empty last entry: "a\nb\n"
        // gives "a", "b" and "". That entry is removed.
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        lines.removeLast();
        return lines;
    }

private:
    QString argumentsFile() const { return m_folder.filePath(QStringLiteral("arguments.txt")); }

    QTemporaryDir m_folder;
    QByteArray m_oldPath;
};

// A log file of the run, created now.
QString writeLog(const QString &name)
{
    // Asks CrashLog for the folder instead of naming it here, so the file lies where the
    // application keeps its logs. mkpath also succeeds if the folder is already there.
    const QString folder = CrashLog::applicationLogFolder();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("log line\n");
    // Returned as an absolute path because the test compares it with the path handed to the mail
    // program. An empty string means the file could not be opened.
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

class TestLogCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sendLogMailsThisRunsLogOnce()
    {
        QSettings().setValue(QLatin1String(SettingsKeys::LogEnabled.name), true);
        // The last execution is put 60 seconds back, so the log written next is newer than it and
        // counts as belonging to this run. Both settings are saved before the window is made.
        QSettings().setValue(QLatin1String(SettingsKeys::LastExecutionTime.name),
            QDateTime::currentDateTime().addSecs(-60));
        const QString log = writeLog(QStringLiteral("Korvalite_2026-01-01-000000000.log"));
        QVERIFY(!log.isEmpty());

        FakeMailProgram mail;
        DialogResponder responder;
        MainWindow window;
        window.refreshTimer()->stop();
        QAction *send = actionWithText(window, QStringLiteral("Send Current Log"));
        QVERIFY(send && send->isEnabled() && send->isVisible());
        send->trigger();
        // The action hides as soon as it is triggered, without waiting for the mail program to
        // finish.
        QVERIFY(!send->isVisible());
        // The mail program runs as a separate process, so its result is polled for up to 10
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(mail.ran(), 10000);
        const QStringList arguments = mail.arguments();
        // Index 2 is the subject, 4 the body, and 5 and 6 the attachment option with its file.
        // value() gives an empty string beyond the end, so a list that is too short fails the
        // comparison instead of reading out of range.
        QCOMPARE(arguments.value(2), QStringLiteral("LOG: Korvalite v.") + QCoreApplication::applicationVersion());
        QCOMPARE(arguments.value(4),
            QStringLiteral("Find attached the log for that execution of Korvalite. I hope it helps"));
        QCOMPARE(arguments.mid(5, 2), (QStringList{QStringLiteral("--attach"), log}));
        // No message box may appear on the way.
        QCOMPARE(responder.unexpected, 0);
    }

    void aboutShowsTheSplash()
    {
        MainWindow window;
        window.refreshTimer()->stop();
        QAction *about = actionWithText(window, QStringLiteral("&About"));
        QVERIFY(about && about->isEnabled());
        about->trigger();
        // The splash is taken from the application, not from the window, and only after the action
        // has run.
        Splash *splash = Application::instance()->splash();
        QVERIFY(splash);
        QVERIFY(QTest::qWaitForWindowExposed(splash));
        TestArtifacts::saveScreen(QStringLiteral("program-about-splash"));
        // Closes what the action opened, so the splash does not stay on screen after the test.
        Application::instance()->closeSplashScreen();
    }
};

// The application is made before the test object and released only after the run, so it is there
// for every window the tests create.
int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    auto app = std::make_unique<Application>(argc, argv);
    TestLogCommands tc;
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = TestSupport::run(&tc, argc, argv);
    app.reset();
    return result;
}

#include "tst_logcommands.moc"
