/*
 * Looks at startup for a crash report from the previous run and, if the user agrees, passes it to
 * a mail program. checkAtStartup picks the files, asks the question and stores the file list as
 * pending; sendMail then creates a MailHandOver that works from the event loop. That object tries
 * xdg-email, or a mailto link if the script is missing or cannot start, and reports one outcome
 * through finished. Success records the report's name and clears the pending list; failure leaves
 * the list for the next start.
 */
#include "app/crashlog.h"

#include "app/version.h"
#include "core/dialogs.h"
#include "core/log.h"
#include "core/settingskeys.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtGui/QDesktopServices>

namespace {

// An unset and an empty XDG_STATE_HOME are treated alike: both give ~/.local/state.
QString stateHome()
{
    QString state = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state;
}

bool belongsToUs(const QString &fileName)
{
    return fileName.contains(QLatin1String(Korvalite::ApplicationName), Qt::CaseSensitive);
}

void reportMailFailure(const QString &reason)
{
    qWarning() << "The crash log mail was not handed to a mail program:" << reason;
    Dialogs::warning(nullptr, QStringLiteral("No Crashlog :-("), QStringLiteral("The crashlog will not be send to Tessarwind."),
        QMessageBox::Ok, QMessageBox::NoButton);
}

// The reports and log files offered when their mail did not reach the mail
// program; the report first. Only those that still exist count.
QStringList pendingFiles(QSettings &settings, const QString &lastFile)
{
    const QStringList stored = readSetting(settings, SettingsKeys::PendingCrashLogFiles);
    // The report is stored first and decides for the whole list: if it is gone, or is the one
    // already handed over, a remaining log file alone is not offered.
    if (stored.isEmpty() || !QFileInfo(stored.first()).isFile() || QFileInfo(stored.first()).fileName() == lastFile)
        return {};
    QStringList files;
    // With a report and a log stored and the log since deleted, only the report is returned, and
    // the user gets the wording for a single file.
    for (const QString &path : stored) {
        if (QFileInfo(path).isFile())
            files.append(path);
    }
    return files;
}

void forgetPending(QSettings &settings)
{
    settings.remove(QLatin1String(SettingsKeys::PendingCrashLogFiles.name));
}

} // namespace

QStringList CrashLog::crashReportFolders()
{
    // The order matters: findCrashReport returns the first match, so a report in the first folder
    // hides any in the second.
    const QString state = stateHome();
    return {state + QStringLiteral("/DiagnosticReports"), state + QStringLiteral("/CrashReporter")};
}

QString CrashLog::applicationLogFolder()
{
    return stateHome() + QLatin1Char('/') + QCoreApplication::organizationName() + QLatin1Char('/')
        + QCoreApplication::applicationName() + QLatin1Char('/');
}

QDateTime CrashLog::creationTime(const QFileInfo &file)
{
    const QDateTime birth = file.birthTime();
    // Not every file system records a birth time; the metadata change time stands in, and it moves
    // when the file is renamed or its permissions change.
    return birth.isValid() ? birth : file.metadataChangeTime();
}

// Returns the first match in folder order, then name order, without comparing ages; an empty
// string means none was found.
QString CrashLog::findCrashReport(const QStringList &folders, const QDateTime &last, const QDateTime &now, const QString &lastFile)
{
    for (const QString &folder : folders) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        // QDir's defaults: every entry but hidden ones, by name ignoring case.
        for (const QFileInfo &entry : dir.entryInfoList()) {
            const QString name = entry.fileName();
            if (!belongsToUs(name) || name == lastFile)
                continue;
            // An empty file is what a crash on a full disk leaves: no report
            // to offer.
            if (!entry.isFile() || entry.size() == 0)
                continue;
            const QDateTime created = creationTime(entry);
            // Both ends are excluded. With last at 10:00 and now at 12:00, a report from 11:00
            // matches, but one from exactly 10:00 or 12:00 does not.
            if (last < created && created < now)
                return entry.absoluteFilePath();
        }
    }
    return QString();
}

// Returns the first matching entry in name order, not the newest of several. Unlike the report
// search, it includes both ends of the time window and accepts empty files.
QString CrashLog::latestLogFilePath(const QString &folder, const QDateTime &from, const QDateTime &to)
{
    const QDir dir(folder);
    if (!dir.exists())
        return QString();
    for (const QFileInfo &entry : dir.entryInfoList()) {
        if (!belongsToUs(entry.fileName()))
            continue;
        const QDateTime created = creationTime(entry);
        if (from <= created && created <= to)
            return entry.absoluteFilePath();
    }
    return QString();
}

// Returns null when nothing is being sent: the check is switched off, no file was found, or the
// user declined. Otherwise the returned object deletes itself after emitting finished, so a caller
// must not keep the plain pointer beyond that.
CrashLog::MailHandOver *CrashLog::checkAtStartup(const QDateTime &now)
{
    QSettings settings;
    if (!readSetting(settings, SettingsKeys::SendLogAtStartup))
        return nullptr;
    // Without a stored time, last equals now. The strict comparison in findCrashReport then
    // matches nothing, so a first run can only offer pending files.
    const QDateTime last = readSetting(settings, SettingsKeys::LastExecutionTime, now);
    const QString lastFile = readSetting(settings, SettingsKeys::LastCrashLogFile);

    QStringList attachments;
    const QString report = findCrashReport(crashReportFolders(), last, now, lastFile);
    if (!report.isEmpty()) {
        attachments.append(report);
        if (QLog::instance()->logEnabled) {
            const QString log = latestLogFilePath(applicationLogFolder(), last, now);
            if (!log.isEmpty())
                attachments.append(log);
        }
    } else {
        // The window of time has moved on since: a report whose mail never
        // reached the mail program is found only through what was kept.
        attachments = pendingFiles(settings, lastFile);
        if (attachments.isEmpty()) {
            forgetPending(settings);
            return nullptr;
        }
    }
    // Both branches above leave at least one entry with the report in front, so first() is valid
    // here and names the report rather than the log.
    const QString reportName = QFileInfo(attachments.first()).fileName();

    const QString version = QCoreApplication::applicationVersion();
    QString subject = QCoreApplication::translate("Application", "CRASH: Korvalite v.%1").arg(version);
    QString question = QCoreApplication::translate("Application",
        "It seems like your last execution crashed. You can send this crash log and help us making our software "
        "even better. Do you want to send us the crashlog?");
    QString content = QCoreApplication::translate("Application",
        "Here it is the crash log for that execution. I Hope it helps !");
    // More than one file means a log accompanies the report, so all three texts change together.
    if (attachments.size() > 1) {
        subject = QCoreApplication::translate("Application", "CRASH & LOG: Korvalite v.%1").arg(version);
        question = QCoreApplication::translate("Application",
            "It seems like your last execution crashed and you had the application log enabled. You can send "
            "the crash log and application log and help us making our software even better. Do you want to "
            "send us those files?");
        content = QCoreApplication::translate("Application",
            "Here it is the crash log and application log for that execution. I Hope it helps !");
    }

    const QMessageBox::StandardButton answer = Dialogs::warning(nullptr,
        QCoreApplication::translate("Application", "Korvalite CrashLog Found"), question,
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes) {
        // Declining drops the pending list, so these files are not offered again from it.
        forgetPending(settings);
        return nullptr;
    }

    // Kept until the mail program has the mail: a failure, or a run that ends
    // first, offers it again at the next start.
    settings.setValue(QLatin1String(SettingsKeys::PendingCrashLogFiles.name), attachments);
    MailHandOver *handOver = sendMail(subject, content, attachments);
    // The lambda runs after this function has returned, so it holds a copy of the name and opens
    // its own QSettings.
    QObject::connect(handOver, &MailHandOver::finished, handOver, [reportName](bool handedOver) {
        if (!handedOver) {
            qLogMsg() << "The crash report" << reportName << "is offered again at the next start";
            return;
        }
        QSettings settings;
        // From now on both findCrashReport and pendingFiles skip a report of this name.
        settings.setValue(QLatin1String(SettingsKeys::LastCrashLogFile.name), reportName);
        forgetPending(settings);
    });
    return handOver;
}

CrashLog::MailHandOver *CrashLog::sendMail(const QString &subject, const QString &content, const QStringList &attachments)
{
    QStringList files;
    for (const QString &path : attachments) {
        if (!path.isEmpty())
            files.append(path);
    }
    MailHandOver *handOver = new MailHandOver(subject, content, files);
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (!program.isEmpty()) {
        handOver->startXdgEmail(program);
    } else {
        // Decided from the event loop, like every other outcome.
        QTimer::singleShot(0, handOver, [handOver] { handOver->openMailtoLink(); });
    }
    return handOver;
}

// Owned by the application object, so a hand-over still running at exit is destroyed with it and
// the destructor below ends the script.
CrashLog::MailHandOver::MailHandOver(const QString &subject, const QString &content, const QStringList &files)
    : QObject(QCoreApplication::instance())
    , m_subject(subject)
    , m_content(content)
    , m_files(files)
{
}

CrashLog::MailHandOver::~MailHandOver()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Ending the script may leave a mail program it started running; the
        // mail counts as not handed over and is offered again.
        m_process->disconnect(this);
        m_process->kill();
        // Waits at most five seconds, which bounds the delay at exit.
        m_process->waitForFinished(5000);
        qLogMsg() << "xdg-email was still running and has been ended; the mail was not handed over";
    }
}

void CrashLog::MailHandOver::startXdgEmail(const QString &program)
{
    // An argument list, never a shell line: subjects and paths go through as they are.
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), m_subject, QStringLiteral("--body"), m_content};
    // Each file needs its own --attach option: two files add four arguments. The recipient comes
    // last.
    for (const QString &file : qAsConst(m_files))
        arguments << QStringLiteral("--attach") << file;
    arguments << QLatin1String(Korvalite::CrashReportMailbox);

    m_process = new QProcess(this);
    // Error output joins standard output, so the readAll in xdgEmailFinished can log what the
    // script complained about.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        &MailHandOver::xdgEmailFinished);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Other errors end in finished() as well.
        if (error != QProcess::FailedToStart)
            return;
        qLogMsg() << "xdg-email could not be started:" << m_process->errorString() << "- trying a mailto link";
        // A process that failed to start emits no finished signal, so without this fallback the
        // hand-over would never end.
        openMailtoLink();
    });
    m_process->start(program, arguments);
}

void CrashLog::MailHandOver::xdgEmailFinished()
{
    // xdg-email returns once the mail program holds the message, with exit
    // code 0; a mail program it starts in the foreground holds it until then.
    if (m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0) {
        qLogMsg() << "Crash log mail handed to the mail program with" << m_files.size() << "attachment(s)";
        finish(true);
        return;
    }
    reportMailFailure(m_process->exitStatus() == QProcess::NormalExit
            ? QStringLiteral("xdg-email exit code %1: %2")
                  .arg(m_process->exitCode())
                  .arg(QString::fromLocal8Bit(m_process->readAll()).trimmed())
            : QStringLiteral("xdg-email crashed"));
    finish(false);
}

void CrashLog::MailHandOver::openMailtoLink()
{
    // A mailto link cannot carry attachments: the body names the files instead.
    QString body = m_content;
    // A blank line separates the text from the paths, which follow one per line.
    if (!m_files.isEmpty())
        body += QStringLiteral("\n\n") + m_files.join(QLatin1Char('\n'));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), m_subject);
    query.addQueryItem(QStringLiteral("body"), body);
    QUrl url(QStringLiteral("mailto:") + QLatin1String(Korvalite::CrashReportMailbox));
    url.setQuery(query);
    // True means only that a program was asked to open the link, not that a mail was sent.
    if (!QDesktopServices::openUrl(url)) {
        reportMailFailure(QStringLiteral("no program opens mailto links"));
        finish(false);
        return;
    }
    if (!m_files.isEmpty()) {
        qLogMsg() << "Mail opened as a mailto link without its" << m_files.size()
                  << "attachment(s) (xdg-email is missing): not counted as sent";
        // Reported as failed although a mail window may be open, so the pending list survives and
        // the files are offered again at the next start.
        finish(false);
        return;
    }
    qLogMsg() << "Mail handed over as a mailto link";
    finish(true);
}

// The first outcome wins; later calls return without a second signal. The state is set before the
// signal, so a slot that leads back here changes nothing. deleteLater is needed because this can
// run inside a signal of the child process, which an immediate delete would destroy while it is
// still emitting.
void CrashLog::MailHandOver::finish(bool handedOver)
{
    if (m_state != State::Running)
        return;
    m_state = handedOver ? State::HandedOver : State::Failed;
    Q_EMIT finished(handedOver);
    deleteLater();
}
