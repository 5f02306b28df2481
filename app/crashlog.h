#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class QDateTime;
class QFileInfo;

// Finding a crash report of the previous run and mailing it, with that run's
// log, to the maker. Main thread only: the questions are modal.
namespace CrashLog {

// Where crash reports of this user are looked for, in order:
// $XDG_STATE_HOME/DiagnosticReports, then $XDG_STATE_HOME/CrashReporter.
QStringList crashReportFolders();

// The folder the log writes its files into:
// $XDG_STATE_HOME/<organisation>/<application>/.
QString applicationLogFolder();

// The time a file counts as created at: its birth time where the file system
// records one, else its last status change.
QDateTime creationTime(const QFileInfo &file);

// The absolute path of the crash report of the previous run, or empty: the first
// entry, folder by folder in the listing's order (by name, ignoring case), whose
// name contains "Korvalite" (case-sensitive) and differs from lastFile, created
// strictly after last and strictly before now.
QString findCrashReport(const QStringList &folders, const QDateTime &last, const QDateTime &now, const QString &lastFile);

// The absolute path of the first log file in the folder (by name, ignoring case,
// so the oldest) whose name contains "Korvalite" and whose creation time lies
// in [from, to], both ends included; empty when none does.
QString latestLogFilePath(const QString &folder, const QDateTime &from, const QDateTime &to);

// The start-up check: unless "send_log_at_startup" is off, offers the crash
// report of the previous run (started at "lastExecutionTime", now by default)
// and, when the user agrees and the mail was handed over, stores its name
// under "lastCrashLogFile".
void checkAtStartup(const QDateTime &now);

// Hands a message to the maker's mailbox to the user's mail program: xdg-email
// with the attachments, or, when xdg-email is not there, a mailto link that
// lists the files in its body. Returns whether the mail program took it; a
// failure is logged and shown.
bool sendMail(const QString &subject, const QString &content, const QStringList &attachments);

} // namespace CrashLog
