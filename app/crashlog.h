#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QDateTime;
class QFileInfo;
class QProcess;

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
// strictly after last and strictly before now, that is a file holding text.
QString findCrashReport(const QStringList &folders, const QDateTime &last, const QDateTime &now, const QString &lastFile);

// The absolute path of the first log file in the folder (by name, ignoring case,
// so the oldest) whose name contains "Korvalite" and whose creation time lies
// in [from, to], both ends included; empty when none does.
QString latestLogFilePath(const QString &folder, const QDateTime &from, const QDateTime &to);

// A mail on its way to the user's mail program. finished() comes once, from
// the event loop (never from within sendMail), true only when the mail
// program took the whole message; the object then deletes itself. Owned by
// the application meanwhile: destroying it while xdg-email still runs ends
// xdg-email and counts as not handed over.
class MailHandOver : public QObject
{
    Q_OBJECT

public:
    enum class State { Running, HandedOver, Failed };

    ~MailHandOver() override;
    State state() const { return m_state; }

Q_SIGNALS:
    void finished(bool handedOver);

private:
    friend MailHandOver *sendMail(const QString &, const QString &, const QStringList &);

    MailHandOver(const QString &subject, const QString &content, const QStringList &files);
    void startXdgEmail(const QString &program);
    void xdgEmailFinished();
    void openMailtoLink();
    void finish(bool handedOver);

    QString m_subject;
    QString m_content;
    QStringList m_files;
    QProcess *m_process = nullptr;
    State m_state = State::Running;
};

// The start-up check: unless "send_log_at_startup" is off, offers the crash
// report of the previous run (started at "lastExecutionTime", now by default)
// or, when there is none, a report whose mail did not reach the mail program
// in an earlier start. When the user agrees, the report is remembered as
// pending until its mail has been handed over, then its name is stored under
// "lastCrashLogFile"; a No forgets it. Returns the hand-over under way, or
// null when nothing is sent. Never waits for the mail program.
MailHandOver *checkAtStartup(const QDateTime &now);

// Starts handing a message to the maker's mailbox to the user's mail program:
// xdg-email with the attachments (empty paths skipped), or, when xdg-email is
// not there, a mailto link that lists the files in its body. A mailto link
// cannot carry the files: with attachments it opens the mail program but does
// not count as handed over. A failure of xdg-email, or no mail program at
// all, is logged and shown. Returns at once.
MailHandOver *sendMail(const QString &subject, const QString &content, const QStringList &attachments);

} // namespace CrashLog
