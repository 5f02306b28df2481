#pragma once

// The built program run as a child of a test, in a home of its own, showing
// a project: a crash or a hang of the program fails the test rather than
// ending it. Its output frames are counted with the program's own frame hook
// (KORVALITE_FRAME_TIMES).
#include <QtCore/QByteArray>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

class ProgramRun
{
public:
    // settings: the lines of the [General] group of the program's settings
    // file, written before it starts ("fullscreen_fileopen_at_startup=true").
    ProgramRun(const QString &program, const QString &project, const QString &outputName,
        const QByteArray &settings = QByteArray(), int startTimeoutMs = 180000)
        : m_outputName(outputName)
    {
        for (const char *folder : {"config/Tessarwind", "state", "data", "cache"})
            QDir().mkpath(m_home.filePath(QLatin1String(folder)));
        if (!settings.isEmpty()) {
            QFile file(m_home.filePath(QStringLiteral("config/Tessarwind/Korvalite.conf")));
            if (file.open(QIODevice::WriteOnly))
                file.write("[General]\n" + settings + "\n");
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), m_home.filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("KORVALITE_TESTING"), QStringLiteral("1"));
        environment.insert(QStringLiteral("KORVALITE_FRAME_TIMES"), frameFile());
        // Leaves by itself should the test not end it.
        environment.insert(QStringLiteral("KORVALITE_QUIT_AFTER_MS"), QStringLiteral("900000"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, QStringList{project});
        m_process.waitForStarted(startTimeoutMs);
    }

    ~ProgramRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(30000)) {
                m_process.kill();
                m_process.waitForFinished(30000);
            }
        }
    }

    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    bool running() const { return m_process.state() == QProcess::Running; }

    // Asks the program to quit as a session's end does (SIGTERM) and waits
    // for it; true when it ended by itself, with code 0.
    bool quit(int timeoutMs)
    {
        m_process.terminate();
        return m_process.waitForFinished(timeoutMs) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }

    // Frames the output view has drawn so far.
    int frames() const
    {
        QFile file(frameFile());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        int count = 0;
        const QByteArray prefix = m_outputName.toUtf8() + ' ';
        while (!file.atEnd())
            if (file.readLine().startsWith(prefix))
                ++count;
        return count;
    }

    // Waits for the program to have drawn `count` output frames; false when
    // it ends meanwhile or the time runs out.
    bool waitForFrames(int count, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (running() && frames() < count && !deadline.hasExpired())
            QTest::qWait(50);
        return running() && frames() >= count;
    }

    // Everything the program wrote so far.
    QString output()
    {
        m_text += QString::fromLocal8Bit(m_process.readAll());
        return m_text;
    }

    QString describe()
    {
        // Qt Test keeps about a thousand characters of a message: the end of
        // the output, where a crash is said, must fit in it.
        const QString text = output();
        return QStringLiteral("exit status %1, code %2, %3 frames; last output:\n%4")
            .arg(m_process.exitStatus() == QProcess::NormalExit ? QStringLiteral("normal") : QStringLiteral("crash"))
            .arg(m_process.exitCode())
            .arg(frames())
            .arg(text.right(600));
    }

private:
    QString frameFile() const { return m_home.filePath(QStringLiteral("frames.txt")); }

    QString m_outputName;
    QTemporaryDir m_home;
    QProcess m_process;
    QString m_text;
};
