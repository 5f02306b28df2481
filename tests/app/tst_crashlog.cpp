/*
 * Checks how a crash report from the previous run is found, offered and mailed at the next start.
 * Report and log files are made in the folders that CrashLog names, and the search window is
 * placed around the creation time CrashLog itself reads from them. The start-up tests store the
 * last start time in the settings, queue the answers for the dialogs and call checkAtStartup(),
 * which yields a hand-over object when a mail is begun. A shell script in place of xdg-email
 * records what it was given, and the hand-over's finished() signal, the stored settings and the
 * messages shown are then compared. Settings, folders and the log switch are shared by the whole
 * process, so init() resets them before each test.
 */
#include "app/crashlog.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>
#include <QtTest/QSignalSpy>
#include <QtGui/QDesktopServices>

namespace {

// Makes the folder if needed and returns the absolute path, the form in which the tests compare it
// with CrashLog's results. An empty string means the file could not be opened.
QString createFile(const QString &folder, const QString &name)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    // A new file, so that it has a creation time of its own.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // The content matters: a file of zero bytes is passed over as a report, as
    // anEmptyReportIsNoReport() checks.
    file.write("report\n");
    return QFileInfo(path).absoluteFilePath();
}

// Asks CrashLog for the time instead of reading the clock, so a window built from it with
// addMSecs() is exact to the millisecond against the value the search compares.
QDateTime created(const QString &path)
{
    return CrashLog::creationTime(QFileInfo(path));
}

// Lower end of a window that has to cover several files. The list must not be empty, since first()
// is read without a check.
QDateTime earliest(const QStringList &paths)
{
    QDateTime result = created(paths.first());
    for (const QString &path : paths)
        result = qMin(result, created(path));
    return result;
}

// Upper end of such a window, with the same need for at least one path.
QDateTime latest(const QStringList &paths)
{
    QDateTime result = created(paths.first());
    for (const QString &path : paths)
        result = qMax(result, created(path));
    return result;
}

// A folder that stands in for PATH, holding a fake xdg-email (or nothing), so
// that no real mail program is ever started. The fake records its arguments,
// one a line, in "arguments.txt" beside itself.
class FakeMailProgram
{
public:
    // Hangs: runs until release() (or until it is killed), then succeeds.
    enum Kind { Missing, Succeeds, Fails, Hangs };

    // The initialisers save the three variables before the body replaces them. With Missing the
    // folder stays empty, so a search through PATH finds no program at all.
    explicit FakeMailProgram(Kind kind)
        : m_oldPath(qgetenv("PATH"))
        , m_oldBrowser(qgetenv("BROWSER"))
        , m_oldDefaultBrowser(qgetenv("DEFAULT_BROWSER"))
    {
        if (kind != Missing) {
            // The name must be exactly that of the real tool, because it is found by name through
            // PATH.
            const QString script = m_folder.filePath(QStringLiteral("xdg-email"));
            QFile file(script);
            file.open(QIODevice::WriteOnly);
            file.write("#!/bin/sh\n"
                       "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"${0%/*}/arguments.txt\"\n");
            // Polls for the file that release() makes. PATH holds only this folder while the fake
            // runs, so sleep is called by its full path.
            if (kind == Hangs)
                file.write("while [ ! -e \"${0%/*}/release\" ]; do /bin/sleep 0.02; done\n");
            // The exit code 4 turns up again in aFailedMailIsReportedAsFailed(), which looks for
            // it in the log.
            file.write(kind == Fails ? "echo 'no mail program' >&2\nexit 4\n" : "exit 0\n");
            file.close();
            // A file made by QFile is not executable by itself; without ExeOwner the script could
            // not be started and every kind would act like a failure to launch.
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_folder.path()));
        // On Unix, Qt's desktop services can take a program to open links with from these two
        // variables, which would get past the bare PATH.
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
    }

    // Puts the environment back, so the replaced PATH lasts only as long as the object. A test
    // that needs two kinds one after the other gives each its own scope.
    ~FakeMailProgram()
    {
        qputenv("PATH", m_oldPath);
        // qgetenv() gives a null array for a variable that was not set. Such a variable stays
        // unset, where writing the null value back would define it as empty.
        if (!m_oldBrowser.isNull())
            qputenv("BROWSER", m_oldBrowser);
        if (!m_oldDefaultBrowser.isNull())
            qputenv("DEFAULT_BROWSER", m_oldDefaultBrowser);
    }

    // The script writes its arguments before it waits or exits, so the file also shows up while a
    // Hangs program is still running.
    bool ran() const { return QFile::exists(argumentsFile()); }
    // Gives the recorded arguments in the order they were passed, or an empty list when the
    // program never ran.
    QStringList arguments() const
    {
        QFile file(argumentsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // Every line ends in a line break, so "a\nb\n" splits into "a", "b" and an empty piece,
        // which is dropped here.
        lines.removeLast();
        return lines;
    }
    QString folder() const { return m_folder.path(); }
    // Opening for writing is enough to create the empty file, and the script's loop ends at its
    // next look, about 0.02 seconds later.
    void release() const
    {
        QFile file(m_folder.filePath(QStringLiteral("release")));
        file.open(QIODevice::WriteOnly);
    }

private:
    QString argumentsFile() const { return m_folder.filePath(QStringLiteral("arguments.txt")); }

    // Removed together with the object, so arguments() and ran() have to be asked while the fake
    // still exists.
    QTemporaryDir m_folder;
    QByteArray m_oldPath;
    QByteArray m_oldBrowser;
    QByteArray m_oldDefaultBrowser;
};

// Waits for the hand-over's outcome; false when none came.
bool outcome(CrashLog::MailHandOver *handOver, bool *handedOver)
{
    // checkAtStartup() returns null when nothing is mailed, so its result can be passed in
    // directly.
    if (!handOver)
        return false;
    // The spy is connected only now, so finished() has to come later, from the event loop that
    // wait() runs. On failure *handedOver is left alone; callers therefore start it with the value
    // they do not expect.
    QSignalSpy spy(handOver, &CrashLog::MailHandOver::finished);
    if (!spy.wait(10000))
        return false;
    *handedOver = spy.first().first().toBool();
    return true;
}

// A new QSettings on each call still sees what other instances in this process have just set, so
// no sync is needed before reading.
QStringList pending()
{
    return readSetting(QSettings(), SettingsKeys::PendingCrashLogFiles);
}

// Name of the last report that was sent, without its folder. It is empty after init() has cleared
// the settings.
QString lastCrashLogFile()
{
    return readSetting(QSettings(), SettingsKeys::LastCrashLogFile);
}

} // namespace

// Receives mailto links in place of the desktop's mail program.
class MailtoRecorder : public QObject
{
    Q_OBJECT

public:
    // Kept as received, so a test can check both that a link was opened once and that none was
    // opened while xdg-email was there.
    QList<QUrl> urls;

public Q_SLOTS:
    // setUrlHandler() gets this method by its name, "open", and calls it through the meta-object.
    // It has to stay a slot that takes one QUrl.
    void open(const QUrl &url) { urls.append(url); }
};

// The _data() methods supply rows for the test of the same name, and init() runs before each row,
// not just before each test.
class TestCrashLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The searches go by folder and creation time, so a file left by the test before, only
        // milliseconds old, could fall into the next window.
        for (const QString &folder : CrashLog::crashReportFolders())
            QDir(folder).removeRecursively();
        QDir(CrashLog::applicationLogFolder()).removeRecursively();
        // Also drops the last start time, the pending list and the name of the report last sent,
        // each of which changes what checkAtStartup() offers.
        QSettings().clear();
        // A failed QCOMPARE returns from the test at once and skips its own reset of this flag, so
        // it is switched off here as well.
        QLog::instance()->logEnabled = false;
    }

    // The order of the two report folders is part of the check, because the search prefers the
    // first one.
    void foldersFollowTheStateHome()
    {
        const QString state = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
        QCOMPARE(CrashLog::crashReportFolders(),
            (QStringList{state + QStringLiteral("/DiagnosticReports"), state + QStringLiteral("/CrashReporter")}));
        QCOMPARE(CrashLog::applicationLogFolder(),
            state + QLatin1Char('/') + QCoreApplication::organizationName() + QLatin1Char('/')
                + QCoreApplication::applicationName() + QLatin1Char('/'));
    }

    // Both ends of the report window are open. With the report created at t, the offsets -1 and 1
    // give t-1 < t < t+1 and it is offered; an offset of 0 at either end makes that comparison t <
    // t, and it is not.
    void theReportTimesAreStrictlyInsideTheRun_data()
    {
        QTest::addColumn<qint64>("lastOffsetMs");   // last run start minus the report's creation
        QTest::addColumn<qint64>("nowOffsetMs");    // now minus the report's creation
        QTest::addColumn<bool>("offered");
        QTest::newRow("created during the last run") << qint64(-1) << qint64(1) << true;
        QTest::newRow("created exactly at the last start") << qint64(0) << qint64(1000) << false;
        QTest::newRow("created exactly now") << qint64(-1000) << qint64(0) << false;
        QTest::newRow("created before the last start") << qint64(1) << qint64(1000) << false;
    }

    // Calls the search directly with an empty name for the report mailed before, so only the times
    // can decide.
    void theReportTimesAreStrictlyInsideTheRun()
    {
        QFETCH(qint64, lastOffsetMs);
        QFETCH(qint64, nowOffsetMs);
        QFETCH(bool, offered);
        const QString report = createFile(CrashLog::crashReportFolders().first(), QStringLiteral("Korvalite_2024-03-01-120000_host.crash"));
        const QDateTime t = created(report);
        QCOMPARE(CrashLog::findCrashReport(CrashLog::crashReportFolders(), t.addMSecs(lastOffsetMs), t.addMSecs(nowOffsetMs), QString()),
            offered ? report : QString());
    }

    // The application's name may stand anywhere in the file name and the ending may differ, but
    // the letter case has to match.
    void onlyOurReportsAreRecognised_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("recognised");
        QTest::newRow("our name") << QStringLiteral("Korvalite_2024-03-01_host.crash") << true;
        QTest::newRow("our name inside") << QStringLiteral("x-Korvalite-y.ips") << true;
        QTest::newRow("other letter case") << QStringLiteral("korvalite_2024-03-01_host.crash") << false;
        QTest::newRow("another program") << QStringLiteral("Finder_2024-03-01_host.crash") << false;
    }

    void onlyOurReportsAreRecognised()
    {
        QFETCH(QString, name);
        QFETCH(bool, recognised);
        // Uses the last folder, which also shows that the search goes beyond the first one. The
        // window of one millisecond to each side always holds the file, so only the name can rule
        // it out.
        const QString report = createFile(CrashLog::crashReportFolders().last(), name);
        const QDateTime t = created(report);
        QCOMPARE(CrashLog::findCrashReport(CrashLog::crashReportFolders(), t.addMSecs(-1), t.addMSecs(1), QString()),
            recognised ? report : QString());
    }

    // The files are created in an order unlike the expected one, so neither age nor order of
    // creation can give the right answer by chance. "Korvalite_a" would sort first but sits in the
    // second folder.
    void theFirstReportByNameInTheFirstFolderWins()
    {
        const QStringList folders = CrashLog::crashReportFolders();
        const QStringList reports{
            createFile(folders.at(1), QStringLiteral("Korvalite_a.crash")),
            createFile(folders.at(0), QStringLiteral("Korvalite_c.crash")),
            createFile(folders.at(0), QStringLiteral("korvalite_b.crash")),
            createFile(folders.at(0), QStringLiteral("Korvalite_B.crash")),
        };
        // One window around all four files takes the creation time out of the choice.
        const QDateTime last = earliest(reports).addMSecs(-1);
        const QDateTime now = latest(reports).addMSecs(1);
        // By name ignoring case, the folders in order; "korvalite_b" is not ours.
        QCOMPARE(CrashLog::findCrashReport(folders, last, now, QString()), reports.at(3));
        // The report mailed before is passed over for the next one.
        QCOMPARE(CrashLog::findCrashReport(folders, last, now, QStringLiteral("Korvalite_B.crash")), reports.at(1));
        // Leaving out a report that would not have been chosen anyway changes nothing: "B" still
        // comes before "c".
        QCOMPARE(CrashLog::findCrashReport(folders, last, now, QStringLiteral("Korvalite_c.crash")), reports.at(3));
    }

    // What a crash on a full disk can leave: the file, without its text.
    void anEmptyReportIsNoReport()
    {
        const QStringList folders = CrashLog::crashReportFolders();
        QDir().mkpath(folders.at(0));
        const QString empty = QDir(folders.at(0)).absoluteFilePath(QStringLiteral("Korvalite_a.crash"));
        // The temporary QFile is closed at the end of the statement and leaves a file of zero
        // bytes. createFile() cannot be used here, since it writes text.
        QVERIFY(QFile(empty).open(QIODevice::WriteOnly));
        const QDateTime last = created(empty).addMSecs(-1);
        QCOMPARE(CrashLog::findCrashReport(folders, last, created(empty).addMSecs(1), QString()), QString());
        // The empty file is the only one in the first folder, so finding this report shows that
        // the search moves on to the next folder instead of stopping there.
        const QString report = createFile(folders.at(1), QStringLiteral("Korvalite_b.crash"));
        // The lower end stays as it was, and the upper end moves up because this report is the
        // younger of the two.
        QCOMPARE(CrashLog::findCrashReport(folders, last, created(report).addMSecs(1), QString()), report);
    }

    // init() has removed the folders and nothing is created here. Both searches have to come back
    // with an empty string.
    void missingFoldersAreSkipped()
    {
        const QDateTime now = QDateTime::currentDateTime();
        QCOMPARE(CrashLog::findCrashReport(CrashLog::crashReportFolders(), now.addDays(-1), now, QString()), QString());
        QCOMPARE(CrashLog::latestLogFilePath(CrashLog::applicationLogFolder(), now.addDays(-1), now), QString());
    }

    // Unlike the report window, both ends count here. With the log created at t, offsets 0 and
    // 1000 give the interval t to t+1000 and it is found; -1000 and -1 end at t-1, just too early.
    void theLogIntervalIncludesBothEnds_data()
    {
        QTest::addColumn<qint64>("fromOffsetMs");
        QTest::addColumn<qint64>("toOffsetMs");
        QTest::addColumn<bool>("found");
        QTest::newRow("created at the start") << qint64(0) << qint64(1000) << true;
        QTest::newRow("created at the end") << qint64(-1000) << qint64(0) << true;
        QTest::newRow("created after the end") << qint64(-1000) << qint64(-1) << false;
        QTest::newRow("created before the start") << qint64(1) << qint64(1000) << false;
    }

    // The log's name is one the search accepts, so the interval alone decides each row.
    void theLogIntervalIncludesBothEnds()
    {
        QFETCH(qint64, fromOffsetMs);
        QFETCH(qint64, toOffsetMs);
        QFETCH(bool, found);
        const QString log = createFile(CrashLog::applicationLogFolder(), QStringLiteral("Korvalite_2024-03-01-120000000.log"));
        const QDateTime t = created(log);
        QCOMPARE(CrashLog::latestLogFilePath(CrashLog::applicationLogFolder(), t.addMSecs(fromOffsetMs), t.addMSecs(toOffsetMs)),
            found ? log : QString());
    }

    // The expected log is created second, but the time in its name, 120000000, sorts before
    // 120500000. The third file has an even earlier time in its name and is passed over because it
    // belongs to another program.
    void theOldestLogInTheIntervalIsTaken()
    {
        const QString folder = CrashLog::applicationLogFolder();
        const QStringList logs{
            createFile(folder, QStringLiteral("Korvalite_2024-03-01-120500000.log")),
            createFile(folder, QStringLiteral("Korvalite_2024-03-01-120000000.log")),
            createFile(folder, QStringLiteral("Other_2024-03-01-110000000.log")),
        };
        // The creation times themselves can serve as the ends, since the interval includes both.
        QCOMPARE(CrashLog::latestLogFilePath(folder, earliest(logs), latest(logs)), logs.at(1));
    }

    void nothingIsOfferedWhenSwitchedOff()
    {
        const QString report = createFile(CrashLog::crashReportFolders().first(), QStringLiteral("Korvalite_1.crash"));
        QSettings settings;
        // The report lies a minute after the last start and a minute before now, so it would be
        // offered if the switch below were on.
        settings.setValue(SettingsKeys::LastExecutionTime.name, created(report).addSecs(-60));
        settings.setValue(SettingsKeys::SendLogAtStartup.name, false);
        settings.sync();
        DialogResponder responder;
        // The current time is a parameter, which lets the tests place "now" relative to the file
        // without waiting.
        CrashLog::checkAtStartup(created(report).addSecs(60));
        QVERIFY(responder.messages.isEmpty());
    }

    void aFirstStartOffersNothing()
    {
        // No start time of a previous run: the window of time is empty.
        const QString report = createFile(CrashLog::crashReportFolders().first(), QStringLiteral("Korvalite_1.crash"));
        DialogResponder responder;
        CrashLog::checkAtStartup(created(report).addSecs(60));
        QVERIFY(responder.messages.isEmpty());
    }

    // An unreadable start time has to act like a missing one, with nothing offered, but it also
    // has to leave a warning in the log.
    void aDamagedStartTimeOffersNothing()
    {
        const QString report = createFile(CrashLog::crashReportFolders().first(), QStringLiteral("Korvalite_1.crash"));
        QSettings settings;
        settings.setValue(SettingsKeys::LastExecutionTime.name, QStringLiteral("not a time"));
        settings.sync();
        DialogResponder responder;
        // Set up just before the check, so the captured lines are those of this start.
        LogCapture capture;
        CrashLog::checkAtStartup(created(report).addSecs(60));
        QVERIFY(responder.messages.isEmpty());
        QVERIFY(capture.contains(QStringLiteral("Setting \"lastExecutionTime\" holds an unreadable value")));
    }

    // "mailed" means that the mail program was started, "stored" that the mail got through and the
    // report's name was recorded. The third row has the first without the second. Enum values
    // travel as int, a type the data table already knows.
    void theAnswerDecidesWhatIsSentAndStored_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("program");
        QTest::addColumn<bool>("mailed");
        QTest::addColumn<bool>("stored");
        QTest::newRow("no") << int(QMessageBox::No) << int(FakeMailProgram::Succeeds) << false << false;
        QTest::newRow("yes, mail handed over") << int(QMessageBox::Yes) << int(FakeMailProgram::Succeeds) << true << true;
        QTest::newRow("yes, mail failed") << int(QMessageBox::Yes) << int(FakeMailProgram::Fails) << true << false;
    }

    void theAnswerDecidesWhatIsSentAndStored()
    {
        QFETCH(int, answer);
        QFETCH(int, program);
        QFETCH(bool, mailed);
        QFETCH(bool, stored);
        const QString report = createFile(CrashLog::crashReportFolders().first(), QStringLiteral("Korvalite_7.crash"));
        {
            // The block ends the life of this QSettings before the check begins, so its values are
            // written out by then.
            QSettings settings;
            settings.setValue(SettingsKeys::LastExecutionTime.name, created(report).addSecs(-60));
            // An older report is recorded as sent, so a name left unchanged can be told from one
            // that was cleared. It also differs from the new report, which would otherwise be
            // passed over.
            settings.setValue(SettingsKeys::LastCrashLogFile.name, QStringLiteral("Korvalite_6.crash"));
        }
        FakeMailProgram mail{FakeMailProgram::Kind(program)};
        DialogResponder responder;
        // The answers are used in the order queued: first the one for the question, then Ok for
        // the message about the failed mail.
        responder.queue(QMessageBox::StandardButton(answer));
        if (program == FakeMailProgram::Fails)
            responder.queue(QMessageBox::Ok);

        CrashLog::MailHandOver *handOver = CrashLog::checkAtStartup(created(report).addSecs(60));
        // With "No" there must be no hand-over object at all, not one that ends in failure.
        QCOMPARE(handOver != nullptr, mailed);
        bool handedOver = false;
        if (mailed) {
            QVERIFY(outcome(handOver, &handedOver));
            QCOMPARE(handedOver, stored);
        }

        QVERIFY(!responder.messages.isEmpty());
        const Dialogs::MessageRequest question = responder.messages.first();
        QCOMPARE(question.kind, Dialogs::MessageKind::Warning);
        QCOMPARE(question.title, QStringLiteral("Korvalite CrashLog Found"));
        QVERIFY(question.text.startsWith(QStringLiteral("It seems like your last execution crashed. You can send this crash log")));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(question.defaultButton, QMessageBox::Yes);
        QCOMPARE(mail.ran(), mailed);
        // The name moves from 6 to 7 only when the mail was handed over. After "No" and after a
        // failure it stays at 6.
        QCOMPARE(lastCrashLogFile(), stored ? QStringLiteral("Korvalite_7.crash") : QStringLiteral("Korvalite_6.crash"));
        // Only a mail that did not get through is kept for the next start.
        QCOMPARE(pending(), mailed && !stored ? QStringList{report} : QStringList());
        if (program == FakeMailProgram::Fails) {
            // The failure is shown, not passed off as sent.
            QCOMPARE(responder.messages.size(), 2);
            QCOMPARE(responder.messages.at(1).title, QStringLiteral("No Crashlog :-("));
        } else {
            QCOMPARE(responder.messages.size(), 1);
        }
    }

    // Covers the time between the start of the mail program and its end: the start-up check has to
    // return at once and leave the report stored as pending until the outcome is known.
    void aMailProgramStillRunningDoesNotHoldUpTheStart()
    {
        const QString report = createFile(CrashLog::crashReportFolders().first(), QStringLiteral("Korvalite_7.crash"));
        QSettings().setValue(SettingsKeys::LastExecutionTime.name, created(report).addSecs(-60));
        FakeMailProgram mail(FakeMailProgram::Hangs);
        DialogResponder responder;
        responder.queue(QMessageBox::Yes);

        // The fake runs until released: a check that waited for it would
        // not return before it gave up.
        QElapsedTimer timer;
        timer.start();
        // The hand-over deletes itself after it has finished. The QPointer turns null when that
        // happens, where a plain pointer would dangle.
        QPointer<CrashLog::MailHandOver> handOver = CrashLog::checkAtStartup(created(report).addSecs(60));
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(handOver);
        QCOMPARE(handOver->state(), CrashLog::MailHandOver::State::Running);
        // Not sent yet, and kept should the run end now.
        QCOMPARE(lastCrashLogFile(), QString());
        QCOMPARE(pending(), QStringList{report});

        QTRY_VERIFY(mail.ran());
        // This only creates a file. The end of the process is noticed once outcome() runs the
        // event loop, so the spy connected there does not miss the signal.
        mail.release();
        bool handedOver = false;
        QVERIFY(outcome(handOver, &handedOver));
        QVERIFY(handedOver);
        QCOMPARE(lastCrashLogFile(), QStringLiteral("Korvalite_7.crash"));
        QCOMPARE(pending(), QStringList());
        // The deletion need not have happened when finished() arrives, so the event loop is given
        // time for it.
        QTRY_VERIFY(handOver.isNull());
    }

    // Three ways in which a report stays unsent: the program fails, the run ends too soon, or only
    // a link could be opened, which cannot carry the files. The last row adds the log, so a list
    // of two files has to survive as well.
    void aMailNotHandedOverIsOfferedAtTheNextStart_data()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<bool>("logEnabled");
        QTest::newRow("xdg-email failed") << int(FakeMailProgram::Fails) << false;
        QTest::newRow("the run ended while xdg-email ran") << int(FakeMailProgram::Hangs) << false;
        QTest::newRow("only a mailto link, with the log") << int(FakeMailProgram::Missing) << true;
    }

    void aMailNotHandedOverIsOfferedAtTheNextStart()
    {
        QFETCH(int, program);
        QFETCH(bool, logEnabled);
        // Decides whether the check looks for a log to go with the report; the row without a log
        // leaves it off.
        QLog::instance()->logEnabled = logEnabled;
        const QString report = createFile(CrashLog::crashReportFolders().first(), QStringLiteral("Korvalite_7.crash"));
        QString log;
        if (logEnabled) {
            // Writes the log again and again until its creation time is later than the report's,
            // because both files can otherwise get the same timestamp.
            QTRY_VERIFY_WITH_TIMEOUT((log = createFile(CrashLog::applicationLogFolder(), QStringLiteral("Korvalite_1.log")),
                                         created(log) > created(report)), 5000);
        }
        const QStringList files = logEnabled ? QStringList{report, log} : QStringList{report};
        const QDateTime crashedRunStart = created(report).addSecs(-60);
        // One millisecond after the youngest file puts the report strictly inside the window, from
        // a minute before its creation to this moment, and the log no later than its end.
        const QDateTime firstStart = created(files.last()).addMSecs(1);
        QSettings().setValue(SettingsKeys::LastExecutionTime.name, crashedRunStart);
        {
            FakeMailProgram mail{FakeMailProgram::Kind(program)};
            MailtoRecorder recorder;
            QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "open");
            DialogResponder responder;
            // The second answer serves the row in which xdg-email fails and a message is shown.
            // The other two rows ask only the question.
            responder.queue(QMessageBox::Yes);
            responder.queue(QMessageBox::Ok);
            QPointer<CrashLog::MailHandOver> handOver = CrashLog::checkAtStartup(firstStart);
            QVERIFY(handOver);
            // Starts as true, so the false checked below must have come from the signal.
            bool handedOver = true;
            if (program == FakeMailProgram::Hangs) {
                QTRY_VERIFY(mail.ran());
                // The program is still waiting for its release here. The files must already be
                // stored as pending, since no outcome is reported any more.
                delete handOver; // as when the application goes
            } else {
                QVERIFY(outcome(handOver, &handedOver));
                QVERIFY(!handedOver);
            }
            // The handler refers to the local recorder, so it is taken out before the block ends.
            QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
            QCOMPARE(recorder.urls.size(), program == FakeMailProgram::Missing ? 1 : 0);
        }
        QCOMPARE(lastCrashLogFile(), QString());
        // The stored list holds the report first and the log after it, the order in which they are
        // attached later.
        QCOMPARE(pending(), files);

        // The next start: the crashed run lies before the last start now.
        QSettings().setValue(SettingsKeys::LastExecutionTime.name, firstStart);
        {
            // The report was created before the last start now stored, so the search by time would
            // pass it over. It can only be offered because of the pending list.
            FakeMailProgram mail(FakeMailProgram::Succeeds);
            DialogResponder responder;
            responder.queue(QMessageBox::Yes);
            bool handedOver = false;
            QVERIFY(outcome(CrashLog::checkAtStartup(firstStart.addSecs(60)), &handedOver));
            QVERIFY(handedOver);
            QCOMPARE(responder.messages.size(), 1);
            QCOMPARE(responder.messages.first().title, QStringLiteral("Korvalite CrashLog Found"));
            QStringList attached;
            const QStringList arguments = mail.arguments();
            // Collects the value that follows each "--attach". The bound i + 1 keeps the last
            // argument from being read past the end.
            for (int i = 0; i + 1 < arguments.size(); ++i) {
                if (arguments.at(i) == QStringLiteral("--attach"))
                    attached.append(arguments.at(i + 1));
            }
            QCOMPARE(attached, files);
            // Index 2 is the subject, after "--utf8" and "--subject". It has to mention the log
            // just when one was attached.
            QCOMPARE(arguments.value(2).startsWith(QStringLiteral("CRASH & LOG:")), logEnabled);
        }
        QCOMPARE(lastCrashLogFile(), QStringLiteral("Korvalite_7.crash"));
        QCOMPARE(pending(), QStringList());

        // Sent: never offered again.
        DialogResponder responder;
        // With the pending list empty and the report older than the last start, neither way of
        // finding it applies.
        QVERIFY(!CrashLog::checkAtStartup(firstStart.addSecs(120)));
        QVERIFY(responder.messages.isEmpty());
        QLog::instance()->logEnabled = false;
    }

    // The last start is set a minute after the report, so only the pending list can bring it up.
    // "No" empties that list but does not record the report as sent.
    void aDeclinedPendingReportIsForgotten()
    {
        const QString report = createFile(CrashLog::crashReportFolders().first(), QStringLiteral("Korvalite_7.crash"));
        QSettings settings;
        settings.setValue(SettingsKeys::LastExecutionTime.name, created(report).addSecs(60));
        settings.setValue(SettingsKeys::PendingCrashLogFiles.name, QStringList{report});
        settings.sync();
        DialogResponder responder;
        responder.queue(QMessageBox::No);
        QVERIFY(!CrashLog::checkAtStartup(created(report).addSecs(120)));
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(pending(), QStringList());
        QCOMPARE(lastCrashLogFile(), QString());
    }

    // Compares the whole argument list, which fixes the order as well: options first, attachments
    // after the body, the recipient last.
    void theReportIsMailedWithTheCrashSubject()
    {
        const QString report = createFile(CrashLog::crashReportFolders().first(), QStringLiteral("Korvalite_7.crash"));
        // A log exists, but the log is not written to a file this run.
        createFile(CrashLog::applicationLogFolder(), QStringLiteral("Korvalite_2024.log"));
        QSettings().setValue(SettingsKeys::LastExecutionTime.name, created(report).addSecs(-60));
        FakeMailProgram mail(FakeMailProgram::Succeeds);
        DialogResponder responder;
        responder.queue(QMessageBox::Yes);

        bool handedOver = false;
        QVERIFY(outcome(CrashLog::checkAtStartup(created(report).addSecs(60)), &handedOver));
        QVERIFY(handedOver);

        const QString version = QCoreApplication::applicationVersion();
        QCOMPARE(mail.arguments(),
            (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"), QStringLiteral("CRASH: Korvalite v.") + version,
                QStringLiteral("--body"), QStringLiteral("Here it is the crash log for that execution. I Hope it helps !"),
                QStringLiteral("--attach"), report, QStringLiteral("crashlog@tessarwind.com")}));
    }

    // Same start-up as in the test before, but with the log switched on. The subject, the body and
    // the question then change their wording and a second file is attached.
    void theLogOfThatRunGoesWithTheReport()
    {
        QLog::instance()->logEnabled = true;
        const QString report = createFile(CrashLog::crashReportFolders().first(), QStringLiteral("Korvalite_7.crash"));
        // The log must be younger than the report, which must lie strictly before
        // now: written again until the file system's clock has moved on.
        const QString logName = QStringLiteral("Korvalite_2024-03-01-120000000.log");
        QString log;
        QTRY_VERIFY_WITH_TIMEOUT(
            (log = createFile(CrashLog::applicationLogFolder(), logName), created(log) > created(report)), 5000);
        QSettings().setValue(SettingsKeys::LastExecutionTime.name, created(report).addSecs(-60));
        FakeMailProgram mail(FakeMailProgram::Succeeds);
        DialogResponder responder;
        responder.queue(QMessageBox::Yes);

        // The log was created exactly now: the end of the interval counts.
        bool handedOver = false;
        QVERIFY(outcome(CrashLog::checkAtStartup(created(log)), &handedOver));
        QVERIFY(handedOver);
        QLog::instance()->logEnabled = false;

        QCOMPARE(responder.messages.size(), 1);
        QVERIFY(responder.messages.first().text.startsWith(
            QStringLiteral("It seems like your last execution crashed and you had the application log enabled.")));
        // Positions in the recorded list: 0 is "--utf8", 1 and 2 the subject, 3 and 4 the body,
        // and 5 to 8 the two attachments with the report first.
        const QStringList arguments = mail.arguments();
        QCOMPARE(arguments.value(2), QStringLiteral("CRASH & LOG: Korvalite v.") + QCoreApplication::applicationVersion());
        QCOMPARE(arguments.value(4), QStringLiteral("Here it is the crash log and application log for that execution. I Hope it helps !"));
        QCOMPARE(arguments.mid(5, 4), (QStringList{QStringLiteral("--attach"), report, QStringLiteral("--attach"), log}));
    }

    // The subject holds quotes, a command substitution, backticks and "&", which a shell would act
    // on. It has to arrive as a single argument, character for character.
    void argumentsReachTheMailProgramUntouched()
    {
        FakeMailProgram mail(FakeMailProgram::Succeeds);
        const QString marker = QDir(mail.folder()).filePath(QStringLiteral("marker"));
        const QString subject = QStringLiteral("a \"b\" $(touch %1); c`touch %1` & d").arg(marker);
        bool handedOver = false;
        // The body's line break makes it two lines in the record, at positions 4 and 5. The
        // attachments therefore start at 6 here, not at 5.
        QVERIFY(outcome(CrashLog::sendMail(subject, QStringLiteral("line 1\nline 2"), {QString(), QStringLiteral("/tmp/with space.log")}),
            &handedOver));
        QVERIFY(handedOver);
        // An empty path adds no attachment.
        QCOMPARE(mail.arguments().mid(1, 5), (QStringList{QStringLiteral("--subject"), subject, QStringLiteral("--body"),
            QStringLiteral("line 1"), QStringLiteral("line 2")}));
        QCOMPARE(mail.arguments().mid(6), (QStringList{QStringLiteral("--attach"), QStringLiteral("/tmp/with space.log"),
            QStringLiteral("crashlog@tessarwind.com")}));
        QVERIFY(!QFile::exists(marker));
    }

    // Calls sendMail() alone, without a report or a question, so the one message shown is the one
    // about the failure.
    void aFailedMailIsReportedAsFailed()
    {
        FakeMailProgram mail(FakeMailProgram::Fails);
        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        LogCapture capture;
        // Set to true at first, so that only the reported outcome can make it false.
        bool handedOver = true;
        QVERIFY(outcome(CrashLog::sendMail(QStringLiteral("s"), QStringLiteral("c"), {QStringLiteral("/tmp/x.crash")}), &handedOver));
        QVERIFY(!handedOver);
        QVERIFY(mail.ran());
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.first().title, QStringLiteral("No Crashlog :-("));
        QVERIFY(capture.contains(QStringLiteral("xdg-email exit code 4")));
    }

    // The paths are added to the body after a blank line, one on each line, and the empty path
    // adds none. Without files the link carries the whole mail, which counts as handed over.
    void withoutXdgEmailAMailtoLinkNamesTheFiles_data()
    {
        QTest::addColumn<QStringList>("attachments");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("handedOver");
        // A link cannot carry the files: the mail program opens, but the
        // files were not handed over.
        QTest::newRow("with files") << QStringList{QStringLiteral("/tmp/a.crash"), QString(), QStringLiteral("/tmp/b&c.log")}
                                    << QStringLiteral("Here it is\n\n/tmp/a.crash\n/tmp/b&c.log") << false;
        QTest::newRow("without files") << QStringList{QString()} << QStringLiteral("Here it is") << true;
    }

    void withoutXdgEmailAMailtoLinkNamesTheFiles()
    {
        QFETCH(QStringList, attachments);
        QFETCH(QString, body);
        QFETCH(bool, handedOver);
        FakeMailProgram mail(FakeMailProgram::Missing);
        MailtoRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "open");
        DialogResponder responder;
        // Starts as the opposite of the expected value, so a missing signal cannot pass as a right
        // answer.
        bool result = !handedOver;
        // The outcome is kept and checked later. A QVERIFY here would return on failure and leave
        // the handler pointing at the recorder after its end.
        const bool finished = outcome(
            CrashLog::sendMail(QStringLiteral("CRASH & LOG: Korvalite v.2"), QStringLiteral("Here it is"), attachments), &result);
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));

        QVERIFY(finished);
        QCOMPARE(result, handedOver);
        // An opened link shows no failure message, not even when the files could not go with it.
        QVERIFY(responder.messages.isEmpty());
        QCOMPARE(recorder.urls.size(), 1);
        const QUrl url = recorder.urls.first();
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(url.path(), QStringLiteral("crashlog@tessarwind.com"));
        // The subject contains "&", which separates the items of a query. It comes back whole only
        // if it was percent-encoded in the link; otherwise the item would end after "CRASH ".
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("CRASH & LOG: Korvalite v.2"));
        QCOMPARE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
    }

    // Neither xdg-email nor a handler for mailto links is set up, so both ways out are closed and
    // the user is told that nothing will be sent.
    void withNoMailProgramAtAllTheMailFails()
    {
        FakeMailProgram mail(FakeMailProgram::Missing);
        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        bool handedOver = true;
        QVERIFY(outcome(CrashLog::sendMail(QStringLiteral("s"), QStringLiteral("c"), {}), &handedOver));
        QVERIFY(!handedOver);
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.first().text, QStringLiteral("The crashlog will not be send to Tessarwind."));
    }
};

// The classes with Q_OBJECT are defined in this source file, so moc's output for them has to be
// included after their definitions.
KORVALITE_TEST_MAIN(TestCrashLog)
#include "tst_crashlog.moc"
