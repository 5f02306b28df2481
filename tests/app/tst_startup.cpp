#include "app/startup.h"
#include "tests/support/testmain.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <limits>

#include <signal.h>
#include <sys/resource.h>

namespace {

// How long a run of the program may take before it counts as hung: a busy
// machine may slow it many times over.
constexpr int ProgramLimitMs = 240000;

// One run of the built program in a home of its own, ended by its test hook
// through the normal exit path.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QStringList lines;
    // False when the run was given up on and the program killed.
    bool ended = false;
    QStringList logLines() const { return lines.filter(QRegularExpression(QStringLiteral("^LOG: "))); }
};

class ProgramHome
{
public:
    ProgramHome()
    {
        for (const char *folder : {"config", "state", "data", "cache"})
            QDir().mkpath(m_root.filePath(QLatin1String(folder)));
        QDir().mkpath(m_root.filePath(QStringLiteral("config/Tessarwind")));
    }

    QString filePath(const QString &name) const { return m_root.filePath(name); }
    QString settingsFile() const { return m_root.filePath(QStringLiteral("config/Tessarwind/Korvalite.conf")); }
    QString stateFolder() const { return m_root.filePath(QStringLiteral("state")); }

    void writeSettings(const QByteArray &text) const
    {
        QFile file(settingsFile());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("[General]\n" + text);
    }

    QVariant setting(const QString &key) const { return QSettings(settingsFile(), QSettings::IniFormat).value(key); }

    // The program's environment: this home, and unless `attended`, dialogs
    // logged and cancelled instead of shown.
    QProcessEnvironment environment(bool attended = false) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), stateFolder());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath(QStringLiteral("cache")));
        environment.remove(QStringLiteral("KORVALITE_QUIT_AFTER_MS"));
        if (attended)
            environment.remove(QStringLiteral("KORVALITE_TESTING"));
        else
            environment.insert(QStringLiteral("KORVALITE_TESTING"), QStringLiteral("1"));
        return environment;
    }

    // A run watched as it goes: ended early, and marked so, once it has taken
    // longer than limitMs or held more than limitKb of memory.
    struct Watched {
        Run run;
        qint64 elapsedMs = 0;
        // The largest resident size the process reached, as last read.
        qint64 peakKb = 0;
        bool overLimit = false;
    };

    Watched watchedRun(qint64 limitMs, qint64 limitKb) const
    {
        QProcessEnvironment environment = this->environment();
        environment.insert(QStringLiteral("KORVALITE_QUIT_AFTER_MS"), QStringLiteral("200"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer timer;
        timer.start();
        process.start(QStringLiteral(KORVALITE_PROGRAM), QStringList());
        Watched watched;
        QByteArray output;
        process.waitForStarted(ProgramLimitMs);
        const QString status = QStringLiteral("/proc/%1/status").arg(process.processId());
        while (process.state() != QProcess::NotRunning) {
            QFile file(status);
            if (file.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : file.readAll().split('\n')) {
                    if (line.startsWith("VmHWM:"))
                        watched.peakKb = std::max(watched.peakKb, line.mid(6).trimmed().split(' ').value(0).toLongLong());
                }
            }
            if (timer.elapsed() > limitMs || watched.peakKb > limitKb) {
                watched.overLimit = true;
                process.kill();
                process.waitForFinished();
                break;
            }
            process.waitForFinished(50);
            output += process.readAll();
        }
        watched.elapsedMs = timer.elapsed();
        output += process.readAll();
        watched.run.ended = !watched.overLimit;
        watched.run.exitCode = process.exitCode();
        watched.run.exitStatus = process.exitStatus();
        watched.run.lines = QString::fromLocal8Bit(output).split(QLatin1Char('\n'));
        return watched;
    }

    Run run(int quitAfterMs = 200) const
    {
        QProcessEnvironment environment = this->environment();
        environment.insert(QStringLiteral("KORVALITE_QUIT_AFTER_MS"), QString::number(quitAfterMs));

        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KORVALITE_PROGRAM), QStringList());
        Run result;
        result.ended = process.waitForFinished(ProgramLimitMs);
        if (!result.ended) {
            process.kill();
            process.waitForFinished();
        }
        result.exitCode = process.exitCode();
        result.exitStatus = process.exitStatus();
        result.lines = QString::fromLocal8Bit(process.readAll()).split(QLatin1Char('\n'));
        return result;
    }

private:
    QTemporaryDir m_root;
};

// The program running until something ends it, its output read as it comes.
class RunningProgram
{
public:
    RunningProgram(const ProgramHome &home, bool attended) : RunningProgram(home.environment(attended)) {}
    explicit RunningProgram(const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(KORVALITE_PROGRAM), QStringList());
        if (m_process.waitForStarted(ProgramLimitMs))
            m_processId = m_process.processId();
    }
    ~RunningProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Kept after the end, for the names the process left.
    qint64 processId() const { return m_processId; }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    int exitCode() const { return m_process.exitCode(); }
    const QString &output() const { return m_output; }
    int count(const QString &text) const { return m_output.count(text); }

    // Until the output holds the text `times` times; false when the program
    // ended or the run was given up on first.
    bool waitForOutput(const QString &text, int times = 1)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            m_output += QString::fromLocal8Bit(m_process.readAll());
            if (count(text) >= times)
                return true;
            if (m_process.state() == QProcess::NotRunning || timer.elapsed() > ProgramLimitMs)
                return false;
            m_process.waitForReadyRead(200);
        }
    }

    bool waitForEnd()
    {
        const bool ended = m_process.waitForFinished(ProgramLimitMs);
        m_output += QString::fromLocal8Bit(m_process.readAll());
        return ended;
    }

private:
    QProcess m_process;
    QString m_output;
    qint64 m_processId = 0;
};

// AddressSanitizer installs handlers of its own for SIGSEGV, SIGBUS and
// SIGFPE, which take the signal before the program's crash report does: a
// program built with the sanitizer that is to crash as a user's would leaves
// them (and SIGABRT) to the program. A build without the sanitizer reads
// nothing of this.
void leaveFatalSignalsToTheProgram(QProcessEnvironment &environment)
{
    QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!options.isEmpty())
        options += QLatin1Char(':');
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        options + QStringLiteral("handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0"));
}

QString createReport(const QString &stateFolder, const QString &name)
{
    const QString folder = stateFolder + QStringLiteral("/DiagnosticReports");
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    file.open(QIODevice::WriteOnly);
    file.write("crashed\n");
    return file.fileName();
}

const QString NestedHeader = QStringLiteral(
    "LOG:       Ave (time in ms) |       Min (time in ms) |       Max (time in ms) |     # |  Profile Name");
const QString FlatHeader = QStringLiteral("LOG:     Ave in ms |     Min in ms |     Max in ms |     # |  Profile Name");
const QString Rule = QStringLiteral("LOG: ") + QString(98, QLatin1Char('-'));

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The crashes these tests cause leave no core file behind.
        struct rlimit limit;
        QCOMPARE(::getrlimit(RLIMIT_CORE, &limit), 0);
        limit.rlim_cur = 0;
        QCOMPARE(::setrlimit(RLIMIT_CORE, &limit), 0);
    }

    void buildNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("plain") << QStringLiteral("5321") << 5321;
        QTest::newRow("range") << QStringLiteral("5321:5400") << 5321;
        QTest::newRow("locally changed") << QStringLiteral("5321M") << 5321;
        QTest::newRow("changed range") << QStringLiteral("5321:5400M") << 5321;
        QTest::newRow("not a number") << QStringLiteral("exported") << 0;
    }

    void buildNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(Startup::buildNumber(text), number);
    }

    void argumentsWithoutAPluginFolderStayAsReceived()
    {
        char program[] = "/opt/korvalite/bin/korvalite";
        char option[] = "-platform";
        char value[] = "offscreen";
        char *argv[] = {program, option, value, nullptr};
        Startup::ExtendedArguments arguments(3, argv, QString());
        QCOMPARE(arguments.count(), 3);
        QCOMPARE(QByteArray(arguments.vector()[0]), QByteArray(program));
        QCOMPARE(QByteArray(arguments.vector()[2]), QByteArray(value));
        QVERIFY(arguments.vector()[3] == nullptr);
    }

    void aPluginFolderOfAnyLengthArrivesWhole_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("short") << 20;
        QTest::newRow("just within the old 2048-byte buffer") << 2047;
        QTest::newRow("longer than that buffer") << 6000;
    }

    void aPluginFolderOfAnyLengthArrivesWhole()
    {
        QFETCH(int, length);
        const QString folder = QLatin1Char('/') + QString(length - 1, QLatin1Char('p'));
        char program[] = "korvalite";
        char *argv[] = {program, nullptr};
        Startup::ExtendedArguments arguments(1, argv, folder);
        QCOMPARE(arguments.count(), 3);
        QCOMPARE(QByteArray(arguments.vector()[0]), QByteArray("korvalite"));
        QCOMPARE(QByteArray(arguments.vector()[1]), QByteArray("-platformpluginpath"));
        QCOMPARE(QByteArray(arguments.vector()[2]), folder.toLocal8Bit());
        QVERIFY(arguments.vector()[3] == nullptr);
    }

    void onlyABundleWithPlatformPluginsNamesItsFolder()
    {
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("bin"));
        const QString program = root.filePath(QStringLiteral("bin/korvalite"));
        QCOMPARE(Startup::bundlePluginFolder(program), QString());
        QDir(root.path()).mkpath(QStringLiteral("PlugIns"));
        QCOMPARE(Startup::bundlePluginFolder(program), QString());
        QDir(root.path()).mkpath(QStringLiteral("PlugIns/platforms"));
        QCOMPARE(Startup::bundlePluginFolder(program), QDir(root.filePath(QStringLiteral("PlugIns"))).absolutePath());
    }

    // ---- The program itself

    void aNormalRunLogsItsStartAndRecordsTheBuildAtExit()
    {
        ProgramHome home;
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const Run run = home.run();
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);

        const QStringList starts = run.logLines().filter(QStringLiteral("started on"));
        QCOMPARE(starts.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^LOG: Korvalite 2\\.0\\.1 5321 started on \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                     .match(starts.first())
                     .hasMatch(),
            qPrintable(starts.first()));

        QCOMPARE(home.setting(QStringLiteral("KorvaliteBuild")).toInt(), 5321);
        const QDateTime started = home.setting(QStringLiteral("lastExecutionTime")).toDateTime();
        QVERIFY2(before <= started && started <= after, qPrintable(started.toString(Qt::ISODateWithMs)));
        // The application object writes the filtering switches when it goes.
        QCOMPARE(home.setting(QStringLiteral("anisotropic")).toBool(), true);
        QCOMPARE(home.setting(QStringLiteral("mipmap")).toBool(), true);
        QCOMPARE(home.setting(QStringLiteral("linear_filtering")).toBool(), true);
        // Profiling is off unless asked for.
        QVERIFY(!run.lines.contains(FlatHeader));
        QVERIFY(!run.lines.contains(NestedHeader));
    }

    // A first start in an empty home: nothing that reads as a failure where
    // nothing failed, and what the machine lacks said once, however long it
    // runs (the sound inputs are looked for every second).
    void aFirstStartTellsTheTruth()
    {
        ProgramHome home;
        const Run run = home.run(3500);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.logLines().filter(QStringLiteral("started on")).size(), 1);
        // The built-in test cards are pictures of the program's own.
        QVERIFY2(run.lines.filter(QStringLiteral("FFMPEG: Failed opening file")).isEmpty(),
            qPrintable(run.lines.filter(QStringLiteral("FFMPEG")).join(QLatin1Char('\n'))));
        QVERIFY(run.lines.filter(QStringLiteral(":4x4.png\" could not be loaded")).isEmpty());
        // No routing table stored: nothing to reload.
        QVERIFY(run.lines.filter(QStringLiteral("Failed to reload ArtNet routing")).isEmpty());
        // The sound library's complaints reach the terminal through the log
        // only, each once.
        QVERIFY2(run.lines.filter(QRegularExpression(QStringLiteral("^ALSA lib "))).isEmpty(),
            qPrintable(QString::number(run.lines.filter(QRegularExpression(QStringLiteral("^ALSA lib "))).size())));
        QStringList repeated;
        QSet<QString> seen;
        for (const QString &line : run.lines) {
            if (line.contains(QLatin1String("RtAudio error")) || line.contains(QLatin1String("ALSA: "))
                || line.startsWith(QLatin1String("LOG: No sound card")) || line.startsWith(QLatin1String("LOG: No MIDI"))) {
                if (seen.contains(line))
                    repeated << line;
                seen.insert(line);
            }
        }
        QVERIFY2(repeated.isEmpty(), qPrintable(repeated.join(QLatin1Char('\n'))));
        // What started, said once, as scripts/run repeats it: nothing set up
        // sends DMX on a first start.
        const QStringList started = run.lines.filter(QRegularExpression(QStringLiteral("LOG: Started: ")));
        QCOMPARE(started.size(), 1);
        for (const char *part : {"keyboard, MIDI (", "OSC (", "DMX input (", "DMX output (off)", "sound input ("})
            QVERIFY2(started.first().contains(QLatin1String(part)), qPrintable(started.first()));
    }

    void withProfilingOnTheReportsEndTheLog()
    {
        ProgramHome home;
        home.writeSettings("enableProfiling=true\n");
        const Run run = home.run();
        QCOMPARE(run.exitCode, 0);
        const QStringList log = run.logLines();
        // The two reports close the log: each a header, a rule and its rows
        // (the frames the window drew are timed, so rows may follow).
        const int nested = log.lastIndexOf(NestedHeader);
        QVERIFY(nested >= 0);
        QCOMPARE(log.value(nested + 1), Rule);
        const int flat = log.indexOf(FlatHeader, nested);
        QVERIFY(flat > nested);
        QCOMPARE(log.value(flat + 1), Rule);
        for (int i = nested + 2; i < log.size(); ++i) {
            if (i != flat && i != flat + 1)
                QVERIFY2(log.at(i).contains(QLatin1String(" | ")), qPrintable(log.at(i)));
        }
    }

    void aFirstRunOffersNoCrashReport()
    {
        ProgramHome home;
        createReport(home.stateFolder(), QStringLiteral("Korvalite_2024-03-01_host.crash"));
        const Run run = home.run();
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.lines.filter(QStringLiteral("Unanswered dialog")).isEmpty());
        QVERIFY(home.setting(QStringLiteral("lastExecutionTime")).toDateTime().isValid());
    }

    void aReportOfThePreviousRunIsOfferedAtStart()
    {
        ProgramHome home;
        createReport(home.stateFolder(), QStringLiteral("Korvalite_2024-03-01_host.crash"));
        QSettings(home.settingsFile(), QSettings::IniFormat)
            .setValue(QStringLiteral("lastExecutionTime"), QDateTime::currentDateTime().addSecs(-3600));
        const Run run = home.run();
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.lines.filter(QStringLiteral("Unanswered dialog \"Korvalite CrashLog Found\"")).size(), 1);
        // The start time is written after the check, for the next run's check.
        QVERIFY(home.setting(QStringLiteral("lastExecutionTime")).toDateTime() > QDateTime::currentDateTime().addSecs(-60));
    }

    void damagedSettingsFallBackToTheirDefaults()
    {
        ProgramHome home;
        createReport(home.stateFolder(), QStringLiteral("Korvalite_2024-03-01_host.crash"));
        home.writeSettings("lastExecutionTime=last tuesday\n"
                           "KorvaliteBuild=abc\n"
                           "enableProfiling=@Variant(\\0\\0\\0\\x7f\\0)\n"
                           "mainwindow/alwaysminimized=@Size(1 2)\n"
                           "anisotropic=@Rect(1 2\n"
                           "send_log_at_startup=@Variant(\\0\\0\\0\n");
        const Run run = home.run();
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.logLines().filter(QStringLiteral("started on")).size(), 1);
        QCOMPARE(run.logLines().filter(QStringLiteral("Setting \"lastExecutionTime\" holds an unreadable value")).size(), 1);
        // A start time that cannot be read is not a reason to offer old reports.
        QVERIFY(run.lines.filter(QStringLiteral("Unanswered dialog")).isEmpty());
        QVERIFY(!run.lines.contains(FlatHeader));
        QCOMPARE(home.setting(QStringLiteral("KorvaliteBuild")).toInt(), 5321);
        QVERIFY(home.setting(QStringLiteral("lastExecutionTime")).toDateTime().isValid());
    }

    void aDamagedCountLeavesTheStartAsItIs_data()
    {
        // Settings-file lines, and the keys the log must name.
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("quartzParameterNodeCount at the int maximum")
            << QByteArray("quartzParameterNodeCount=2147483647\n") << QStringList{"quartzParameterNodeCount"};
        // Every count, size and rate read at start, each past its range.
        QTest::newRow("every count and size read at start")
            << QByteArray("quartzParameterNodeCount=2147483647\n"
                          "oscAutoChannelLimit=2147483647\n"
                          "enttecProDmxRate=2147483647\n"
                          "enttecProBreakTime=2147483647\n"
                          "enttecProAfterBreakTime=2147483647\n"
                          "collapse_width=2147483647\n"
                          "dmxStartChannel=2147483647\n"
                          "dmxLastLayer=2147483647\n"
                          "[scene]\n"
                          "sqrtSnappingDistance=2147483647\n"
                          "edgeConstraintTolerance=2147483647\n")
            << QStringList{"quartzParameterNodeCount", "oscAutoChannelLimit", "enttecProDmxRate", "enttecProBreakTime",
                   "enttecProAfterBreakTime", "collapse_width", "dmxStartChannel", "dmxLastLayer",
                   "scene/sqrtSnappingDistance", "scene/edgeConstraintTolerance"};
    }

    // One damaged number in the settings file: the window still shows, in
    // about the time a clean start takes and with about its memory, and the
    // log names the key that fell back to its default. The clean start is
    // measured first, in the same test, on the same machine.
    void aDamagedCountLeavesTheStartAsItIs()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QStringList, named);
        ProgramHome clean;
        const ProgramHome::Watched reference = clean.watchedRun(ProgramLimitMs, std::numeric_limits<qint64>::max());
        QVERIFY(reference.run.ended);
        QCOMPARE(reference.run.exitCode, 0);
        QVERIFY(reference.peakKb > 0);

        ProgramHome home;
        home.writeSettings(lines);
        // Generous ratios, for a machine whose load changes between the runs:
        // the damage, unmended, grows by a hundred megabytes a second and
        // never ends.
        const ProgramHome::Watched damaged = home.watchedRun(10 * reference.elapsedMs, 3 * reference.peakKb);
        QVERIFY2(!damaged.overLimit,
            qPrintable(QStringLiteral("%1 ms and %2 kB against a clean start's %3 ms and %4 kB")
                           .arg(damaged.elapsedMs)
                           .arg(damaged.peakKb)
                           .arg(reference.elapsedMs)
                           .arg(reference.peakKb)));
        QCOMPARE(damaged.run.exitStatus, QProcess::NormalExit);
        QCOMPARE(damaged.run.exitCode, 0);
        QCOMPARE(damaged.run.logLines().filter(QStringLiteral("started on")).size(), 1);
        for (const QString &key : named)
            QVERIFY2(!damaged.run.lines.filter(QStringLiteral("LOG: Setting \"%1\" holds 2147483647").arg(key)).isEmpty(),
                qPrintable(key + QLatin1Char('\n') + damaged.run.lines.join(QLatin1Char('\n'))));
    }

    // A binary value whose list declares more entries than Qt's reader of the
    // file can allocate: it threw at the first read of any key and ended
    // every start. The line is left out, the rest of the file kept, and the
    // file as it was stays beside it.
    void aSettingsLineTheStoreCannotReadIsLeftOut()
    {
        ProgramHome home;
        home.writeSettings("enableProfiling=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
                           "mainwindow_nosystembackground=true\n");
        const QByteArray damaged = [&] {
            QFile file(home.settingsFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        const Run run = home.run();
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.logLines().filter(QStringLiteral("started on")).size(), 1);
        const QString file = home.settingsFile();
        QVERIFY2(!run.lines.filter(QStringLiteral("LOG: The setting enableProfiling in %1 cannot be read: it is left out").arg(file))
                      .isEmpty(),
            qPrintable(run.lines.join(QLatin1Char('\n'))));
        // The line that reads stays: the program never writes this key.
        QCOMPARE(home.setting(QStringLiteral("mainwindow_nosystembackground")).toBool(), true);
        QVERIFY(!QFileInfo(file).dir().entryList({QStringLiteral("Korvalite.conf")}).isEmpty());
        const QStringList kept = QFileInfo(file).dir().entryList({QStringLiteral("Korvalite.conf.damaged-*")});
        QCOMPARE(kept.size(), 1);
        QFile keptFile(QFileInfo(file).dir().filePath(kept.first()));
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), damaged);
    }

    // A kill, a closed terminal or Ctrl+C take the way closing the window
    // takes: the program ends normally with its settings written. With a
    // change unsaved it asks first, as the close does; asked again while
    // the question is open it ends without an answer, settings written.
    void quitSignalsCloseTheWindow_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("modified");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGTERM with a change") << int(SIGTERM) << true;
        QTest::newRow("SIGHUP with a change") << int(SIGHUP) << true;
        QTest::newRow("SIGINT with a change") << int(SIGINT) << true;
    }

    void quitSignalsCloseTheWindow()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, modified);
        ProgramHome home;
        // The change: a quad added by the start-up script at the first frame
        // drawn, through the command the surface panel's button runs.
        if (modified)
            home.writeSettings("enableScripting=true\n"
                               "script=\"done = []\\n"
                               "def once():\\n"
                               "    if not done:\\n"
                               "        done.append(1)\\n"
                               "        kor.triggerControlNode('/application/surfaces/addQuad')\\n"
                               "kor.connect('onLoop()', once)\\n\"\n");
        // Where the question must really be asked, nothing answers for the user.
        RunningProgram program(home, modified);
        QVERIFY2(program.waitForOutput(QStringLiteral("started on")), qPrintable(program.output()));
        if (modified)
            QVERIFY2(program.waitForOutput(QStringLiteral("AddSurfaceCommand::redo()")), qPrintable(program.output()));
        QVERIFY(home.setting(QStringLiteral("mainwindow/geometry")).isNull());

        QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
        const QString closing = QStringLiteral("bool MainWindow::okToContinue()");
        QVERIFY2(program.waitForOutput(closing), qPrintable(program.output()));
        if (modified) {
            // The question waits for an answer, and the program with it.
            QVERIFY(program.isRunning());
            QVERIFY(home.setting(QStringLiteral("mainwindow/geometry")).isNull());
            QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
        }
        QVERIFY(program.waitForEnd());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(program.output()));
        QCOMPARE(program.exitCode(), 0);

        const QString name = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(' '), 0, 0);
        QVERIFY2(program.count(QStringLiteral("LOG: %1 received: quitting").arg(name)) == (modified ? 2 : 1),
            qPrintable(program.output()));
        QCOMPARE(program.count(QStringLiteral("ending without saving the project")), modified ? 1 : 0);
        QCOMPARE(program.count(closing), 1);
        // What the window writes when it closes, and the build at exit.
        QVERIFY(!home.setting(QStringLiteral("mainwindow/geometry")).toByteArray().isEmpty());
        QCOMPARE(home.setting(QStringLiteral("KorvaliteBuild")).toInt(), 5321);
    }

    // A fatal signal leaves a report where the start-up check looks, and the
    // next start offers it.
    void aCrashIsOfferedAtTheNextStart_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("cause");
        QTest::newRow("kill -SEGV") << int(SIGSEGV) << QByteArray()
                                    << QStringLiteral("Sent by process: %1").arg(QCoreApplication::applicationPid());
        QTest::newRow("kill -ABRT") << int(SIGABRT) << QByteArray()
                                    << QStringLiteral("Sent by process: %1").arg(QCoreApplication::applicationPid());
        // A real fault, on the interpreter's thread, while the window is built.
        QTest::newRow("a script reading address 0")
            << int(SIGSEGV) << QByteArray("import ctypes\\nctypes.string_at(0)\\n")
            << QStringLiteral("Address: 0x0000000000000000");
    }

    void aCrashIsOfferedAtTheNextStart()
    {
        QFETCH(int, signalNumber);
        QFETCH(QByteArray, script);
        QFETCH(QString, cause);
        ProgramHome home;
        if (!script.isEmpty())
            home.writeSettings("enableScripting=true\nscript=\"" + script + "\"\n");
        {
            QProcessEnvironment environment = home.environment();
            leaveFatalSignalsToTheProgram(environment);
            RunningProgram program(environment);
            QVERIFY2(program.waitForOutput(QStringLiteral("started on")), qPrintable(program.output()));
            if (script.isEmpty())
                QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
            QVERIFY(program.waitForEnd());
            QVERIFY2(program.exitStatus() == QProcess::CrashExit, qPrintable(program.output()));

            const QDir folder(home.stateFolder() + QStringLiteral("/DiagnosticReports"));
            const QStringList reports = folder.entryList(QDir::Files);
            QCOMPARE(reports.size(), 1);
            QVERIFY2(QRegularExpression(QStringLiteral("^Korvalite_\\d{4}-\\d\\d-\\d\\d-\\d{6}_%1\\.crash$")
                                            .arg(program.processId()))
                         .match(reports.first())
                         .hasMatch(),
                qPrintable(reports.first()));
            QVERIFY2(program.output().contains(QStringLiteral("crash report written to ") + folder.filePath(reports.first())),
                qPrintable(program.output()));

            QFile file(folder.filePath(reports.first()));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString report = QString::fromLocal8Bit(file.readAll());
            const QString name = QString::fromLatin1(signalNumber == SIGSEGV ? "SIGSEGV" : "SIGABRT");
            for (const QString &line : {QStringLiteral("Korvalite crash report"), QStringLiteral("Version: 2.0.1 (5321)"),
                     QStringLiteral("Process: %1").arg(program.processId()),
                     QStringLiteral("Signal: %1 (%2)").arg(signalNumber).arg(name), cause})
                QVERIFY2(report.split(QLatin1Char('\n')).contains(line), qPrintable(line + QLatin1Char('\n') + report));
            QVERIFY2(QRegularExpression(QStringLiteral("\nTime: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC\n"))
                         .match(report)
                         .hasMatch(),
                qPrintable(report));
            // The frames of the thread that received the signal follow.
            const QStringList frames = report.section(QStringLiteral("\nBacktrace:\n"), 1).split(
                QLatin1Char('\n'), Qt::SkipEmptyParts);
            QVERIFY2(frames.size() >= 3, qPrintable(report));
            // The whole report reached the file.
            QVERIFY2(report.endsWith(QLatin1String("\nEnd of report\n")), qPrintable(report));
        }

        // The script is not run again.
        QSettings(home.settingsFile(), QSettings::IniFormat).setValue(QStringLiteral("enableScripting"), false);
        const Run next = home.run();
        QCOMPARE(next.exitCode, 0);
        QCOMPARE(next.lines.filter(QStringLiteral("Unanswered dialog \"Korvalite CrashLog Found\"")).size(), 1);
    }

    // A crash on a full disk, where the report's file can be made while none
    // of its text fits: the terminal hears that no report could be written,
    // no file is left, and the next start offers nothing. The full disk is a
    // small file system of the test's own, in a mount namespace of its own,
    // over the state folder; both runs start there.
    void aCrashOnAFullDiskLeavesNoEmptyReport()
    {
        ProgramHome home;
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--map-root-user"),
                                                   QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                   QStringLiteral("-o"), QStringLiteral("size=64k"), QStringLiteral("tmpfs"),
                                                   home.stateFolder()});
        if (!probe.waitForFinished(ProgramLimitMs) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            QSKIP("This machine lets no test mount a file system of its own (unshare --mount --map-root-user, "
                  "then a tmpfs): the crash on a full disk is not tried here");

        const QByteArray script =
            "mount -t tmpfs -o size=64k tmpfs \"$STATE\" || exit 90\n"
            "mkdir \"$STATE/DiagnosticReports\" || exit 91\n"
            "cat /dev/zero > \"$STATE/filler\" 2>/dev/null\n"
            "if printf x > \"$STATE/probe\" 2>/dev/null; then echo 'disk not full'; exit 92; fi\n"
            "rm -f \"$STATE/probe\"\n"
            "\"$PROGRAM\" & program=$!\n"
            "echo \"program $program\"\n"
            "wait $program\n"
            "echo \"crashed run ended $?\"\n"
            "for f in \"$STATE\"/DiagnosticReports/*; do\n"
            "    [ -e \"$f\" ] && echo \"left behind: $f ($(wc -c < \"$f\") bytes)\"\n"
            "done\n"
            "KORVALITE_QUIT_AFTER_MS=200 \"$PROGRAM\"\n"
            "echo \"next run ended $?\"\n";
        QProcessEnvironment environment = home.environment();
        leaveFatalSignalsToTheProgram(environment);
        environment.insert(QStringLiteral("STATE"), home.stateFolder());
        environment.insert(QStringLiteral("PROGRAM"), QStringLiteral(KORVALITE_PROGRAM));
        QProcess runs;
        runs.setProcessEnvironment(environment);
        runs.setProcessChannelMode(QProcess::MergedChannels);
        runs.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--map-root-user"),
                                                  QStringLiteral("sh"), QStringLiteral("-c"), QString::fromUtf8(script)});
        QString output;
        QElapsedTimer timer;
        timer.start();
        const QRegularExpression programLine(QStringLiteral("program (\\d+)\n"));
        qint64 program = 0;
        // The first run: up, then a fault sent to it.
        while (runs.state() != QProcess::NotRunning && timer.elapsed() < ProgramLimitMs) {
            runs.waitForReadyRead(200);
            output += QString::fromLocal8Bit(runs.readAll());
            const QRegularExpressionMatch match = programLine.match(output);
            if (match.hasMatch() && output.contains(QLatin1String("started on"))) {
                program = match.captured(1).toLongLong();
                break;
            }
        }
        QVERIFY2(program > 0, qPrintable(output));
        QCOMPARE(::kill(pid_t(program), SIGSEGV), 0);
        QVERIFY(runs.waitForFinished(ProgramLimitMs));
        output += QString::fromLocal8Bit(runs.readAll());
        QVERIFY2(runs.exitStatus() == QProcess::NormalExit && runs.exitCode() == 0, qPrintable(output));

        const QString folder = home.stateFolder() + QStringLiteral("/DiagnosticReports/");
        QVERIFY2(output.contains(QStringLiteral("crashed run ended %1").arg(128 + SIGSEGV)), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("Korvalite crashed (SIGSEGV); no crash report could be written to ") + folder
                     + QStringLiteral("Korvalite_")),
            qPrintable(output));
        QVERIFY2(!output.contains(QLatin1String("crash report written to")), qPrintable(output));
        QVERIFY2(!output.contains(QLatin1String("left behind:")), qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("next run ended 0")), qPrintable(output));
        QCOMPARE(output.count(QStringLiteral("started on")), 2);
        QVERIFY2(!output.contains(QLatin1String("Unanswered dialog \"Korvalite CrashLog Found\"")), qPrintable(output));
    }

    void threadsAScriptStartedDoNotHoldTheExit_data()
    {
        // Settings-file text: a line break is written \n.
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("sleeping thread")
            << QByteArray("import threading, time\nthreading.Thread(target=time.sleep, args=(600,)).start()\n");
        QTest::newRow("busy thread")
            << QByteArray("import threading\ndef spin():\n    while True:\n        pass\n"
                          "threading.Thread(target=spin).start()\n");
        QTest::newRow("thread waiting for an event")
            << QByteArray("import threading\nthreading.Thread(target=threading.Event().wait).start()\n");
    }

    void threadsAScriptStartedDoNotHoldTheExit()
    {
        QFETCH(QByteArray, script);
        ProgramHome home;
        const QString mark = home.filePath(QStringLiteral("started"));
        home.writeSettings("enableScripting=true\nscript=\"open('" + mark.toUtf8() + "', 'w').close()\\n" + script
            + "\"\n");
        const Run run = home.run();
        // The script ran, its thread outlived the window, and the program ended
        // all the same: normally, not killed when the run was given up on.
        QVERIFY(QFile::exists(mark));
        QVERIFY(run.ended);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.logLines().filter(QStringLiteral("started on")).size(), 1);
    }
};

KORVALITE_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
