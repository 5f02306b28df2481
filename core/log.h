#pragma once

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QString>

#include <memory>

// The program-wide log. It takes over Qt's message handler: every message is
// labelled with its level, dropped when that level is switched off, appended to
// the run's log file when file logging is on, and handed on, labelled, to the
// handler that was installed before it (normally the console output).
//
// Besides Qt's four levels there are two of our own, LOG and INFO, for the
// ordinary trace lines of the whole program. Write them with
//     qLogMsg() << "Found" << count << "displays.";
//     qInfoMsg() << Q_FUNC_INFO << name;
class QLog
{
public:
    enum Level {
        LogMsg = 128,
        InfoMsg = 129,
        NoForcedLevel = 200
    };

    // The log, made on first use; any thread. Null once the process has
    // ended its log (after main returned): a thread that logs then writes to
    // stderr.
    static QLog *instance();

    // Destroys the current log (restoring the previous handler and closing the
    // file) and creates a new one that reads its settings again. The settings are
    // otherwise read once per process; tests use this to try other switches.
    static QLog *recreate();

    ~QLog();

    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    // The prefix written before a message of that level ("LOG: "), empty for an
    // unknown level.
    static const char *prefix(int level);

    // The level the next message of this thread takes, NoForcedLevel when none is
    // forced. Held per thread, so that a level forced on one thread can never
    // label another thread's message.
    static thread_local int forcedLevel;

    bool logEnabled = false;
    bool consoleLogEnabled = false;

    // The file of this run, empty when file logging is off.
    QString fileName() const { return m_file.fileName(); }

private:
    QLog();
    void handle(int level, const QMessageLogContext &context, const QString &message);

    QFile m_file;
    QtMessageHandler m_previousHandler = nullptr;
    bool m_debugEnabled = true;
    bool m_warningEnabled = true;
    bool m_criticalEnabled = true;
    bool m_fatalEnabled = true;
    bool m_logEnabledSwitch = true;
    bool m_infoEnabled = true;
    QMutex m_mutex;
};

// A QDebug-like stream that emits its text at one of the log's own levels when it
// goes out of scope. Qt drops message types it does not know when they come
// through its default category, so the text is sent through a category of its own.
class QLogStream
{
public:
    explicit QLogStream(int level);
    QLogStream(const QLogStream &) = delete;
    QLogStream &operator=(const QLogStream &) = delete;
    QLogStream(QLogStream &&other) noexcept;
    ~QLogStream();

    template <typename T>
    QLogStream &operator<<(const T &value)
    {
        m_debug << value;
        return *this;
    }
    QLogStream &operator<<(const std::string &value)
    {
        m_debug << QString::fromStdString(value);
        return *this;
    }

    QLogStream &nospace() { m_debug.nospace(); return *this; }
    QLogStream &space() { m_debug.space(); return *this; }
    QLogStream &noquote() { m_debug.noquote(); return *this; }
    QLogStream &quote() { m_debug.quote(); return *this; }

private:
    int m_level;
    bool m_active = true;
    QString m_text;
    QDebug m_debug;
};

QLogStream qLogMsg();
QLogStream qInfoMsg();

// printf-style LOG line for device threads and players. Pass outside text as an
// argument ("%s"), never as the format.
void qLogPrintf(const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);

// printf-style LOG line sent straight through Qt's message output with the
// function "qLog" and the category "log"; it does not touch the forced level.
void qLog(const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);

// The players' printf-style debug trace: switched off, it emits nothing.
void qDebugPrintf(const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
