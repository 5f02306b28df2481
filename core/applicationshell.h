#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class QDateTime;

// What the window's Help and log commands ask of the program's shell, which
// stands above them: the splash screen, the log files and the mail program.
// The application installs itself with CFInstallable<ApplicationShell> for
// its lifetime; without one (a window tested alone) the commands do nothing
// beyond their own window. Main thread only.
class ApplicationShell
{
public:
    virtual ~ApplicationShell() = default;

    // The splash screen again (Help > About).
    virtual void showSplashScreen() = 0;
    // The newest log file written between the two times; empty when none.
    virtual QString latestLogFilePath(const QDateTime &from, const QDateTime &to) const = 0;
    // Hands the message with its attachments to the user's mail program;
    // the shell tells the user itself when there is none.
    virtual void sendLogMail(const QString &subject, const QString &content, const QStringList &attachments) = 0;
};
