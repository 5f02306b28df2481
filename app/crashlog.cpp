#include "app/crashlog.h"

#include "app/settingskeys.h"
#include "app/version.h"
#include "core/dialogs.h"
#include "core/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtGui/QDesktopServices>

namespace {

// xdg-email returns once the mail program holds the message; one that keeps
// running past this (a mail program started in the foreground) holds it too.
const int MailProgramTimeoutMs = 30000;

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

// Runs xdg-email. Returns 1 when the mail program took the message, 0 when
// xdg-email ran and failed (reason set), -1 when it could not be started.
int runXdgEmail(const QString &program, const QStringList &arguments, QString *reason)
{
    // Parented to the application: one still running after the timeout is kept
    // until it ends, at the latest until the application goes (ending the
    // script then leaves the mail program it started running).
    QProcess *process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(program, arguments);
    if (!process->waitForStarted()) {
        *reason = process->errorString();
        delete process;
        return -1;
    }
    if (!process->waitForFinished(MailProgramTimeoutMs)) {
        qLogMsg() << "xdg-email is still running; the mail program holds the crash log mail";
        QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process, &QObject::deleteLater);
        return 1;
    }
    const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    if (!ok) {
        *reason = QStringLiteral("xdg-email exit code %1: %2")
                      .arg(process->exitCode())
                      .arg(QString::fromLocal8Bit(process->readAll()).trimmed());
    }
    delete process;
    return ok ? 1 : 0;
}

} // namespace

QStringList CrashLog::crashReportFolders()
{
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
    return birth.isValid() ? birth : file.metadataChangeTime();
}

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
            const QDateTime created = creationTime(entry);
            if (last < created && created < now)
                return entry.absoluteFilePath();
        }
    }
    return QString();
}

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

void CrashLog::checkAtStartup(const QDateTime &now)
{
    QSettings settings;
    if (!readSetting(settings, SettingsKeys::SendLogAtStartup))
        return;
    const QDateTime last = readSetting(settings, SettingsKeys::LastExecutionTime, now);
    const QString lastFile = readSetting(settings, SettingsKeys::LastCrashLogFile);

    const QString report = findCrashReport(crashReportFolders(), last, now, lastFile);
    if (report.isEmpty())
        return;

    const QString version = QCoreApplication::applicationVersion();
    QStringList attachments{report};
    QString subject = QCoreApplication::translate("Application", "CRASH: Korvalite v.%1").arg(version);
    QString question = QCoreApplication::translate("Application",
        "It seems like your last execution crashed. You can send this crash log and help us making our software "
        "even better. Do you want to send us the crashlog?");
    QString content = QCoreApplication::translate("Application",
        "Here it is the crash log for that execution. I Hope it helps !");

    if (QLog::instance()->logEnabled) {
        const QString log = latestLogFilePath(applicationLogFolder(), last, now);
        if (!log.isEmpty()) {
            attachments.append(log);
            subject = QCoreApplication::translate("Application", "CRASH & LOG: Korvalite v.%1").arg(version);
            question = QCoreApplication::translate("Application",
                "It seems like your last execution crashed and you had the application log enabled. You can send "
                "the crash log and application log and help us making our software even better. Do you want to "
                "send us those files?");
            content = QCoreApplication::translate("Application",
                "Here it is the crash log and application log for that execution. I Hope it helps !");
        }
    }

    const QMessageBox::StandardButton answer = Dialogs::warning(nullptr,
        QCoreApplication::translate("Application", "Korvalite CrashLog Found"), question,
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer == QMessageBox::Yes && sendMail(subject, content, attachments))
        settings.setValue(QLatin1String(SettingsKeys::LastCrashLogFile.name), QFileInfo(report).fileName());
}

bool CrashLog::sendMail(const QString &subject, const QString &content, const QStringList &attachments)
{
    QStringList files;
    for (const QString &path : attachments) {
        if (!path.isEmpty())
            files.append(path);
    }
    const QString mailbox = QLatin1String(Korvalite::CrashReportMailbox);

    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (!program.isEmpty()) {
        // An argument list, never a shell line: subjects and paths go through as they are.
        QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"), content};
        for (const QString &file : files)
            arguments << QStringLiteral("--attach") << file;
        arguments << mailbox;
        QString reason;
        const int result = runXdgEmail(program, arguments, &reason);
        if (result == 1) {
            qLogMsg() << "Crash log mail handed to the mail program with" << files.size() << "attachment(s)";
            return true;
        }
        if (result == 0) {
            reportMailFailure(reason);
            return false;
        }
        qLogMsg() << "xdg-email could not be started:" << reason << "- trying a mailto link";
    }

    // A mailto link cannot carry attachments: the body names the files instead.
    QString body = content;
    if (!files.isEmpty())
        body += QStringLiteral("\n\n") + files.join(QLatin1Char('\n'));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), subject);
    query.addQueryItem(QStringLiteral("body"), body);
    QUrl url(QStringLiteral("mailto:") + mailbox);
    url.setQuery(query);
    if (!QDesktopServices::openUrl(url)) {
        reportMailFailure(QStringLiteral("no program opens mailto links"));
        return false;
    }
    qLogMsg() << "Crash log mail handed over as a mailto link";
    return true;
}
