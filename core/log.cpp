#include "core/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QLocale>
#include <QtCore/QSettings>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// The log every thread writes to. Any thread may log while the main thread
// replaces the log (QLog::recreate) or the process ends, so the pointer is
// read, and the log used, only under the mutex; a message that finds no log
// goes to stderr. Recursive: a handler further down the chain may log
// through qLogMsg, which asks for the instance again on the same thread. The
// mutex and the pointer are set before main and never torn down, so that a
// thread still logging while the process ends finds them.
std::recursive_mutex g_logMutex;
QLog *g_log = nullptr;
// Set once the process has deleted its log: no new one is made then.
bool g_logEnded = false;

// Deletes the log at process exit, after main has returned; a thread that
// logs later writes to stderr.
struct LogOwner
{
    LogOwner() = default;
    LogOwner(const LogOwner &) = delete;
    LogOwner &operator=(const LogOwner &) = delete;
    ~LogOwner()
    {
        QLog *gone = nullptr;
        {
            const std::lock_guard<std::recursive_mutex> lock(g_logMutex);
            gone = g_log;
            g_log = nullptr;
            g_logEnded = true;
        }
        delete gone;
    }
} g_logOwner;

// Set while this thread runs the handler: a message raised from inside it (a
// file device warning, say) must not take the non-recursive lock again.
thread_local bool t_inHandler = false;

QString logFolder()
{
    QString state = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QLatin1Char('/') + QCoreApplication::organizationName() + QLatin1Char('/')
        + QCoreApplication::applicationName() + QLatin1Char('/');
}

QString vformat(const char *format, va_list args)
{
    // Formats into 4096 bytes first; a longer text gets a buffer of its size.
    char buffer[4096];
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(buffer, sizeof(buffer), format, args);
    QString text;
    if (needed < 0) {
        text = QString();
    } else if (size_t(needed) < sizeof(buffer)) {
        text = QString::fromUtf8(buffer, needed);
    } else {
        std::vector<char> big(size_t(needed) + 1);
        std::vsnprintf(big.data(), big.size(), format, copy);
        text = QString::fromUtf8(big.data(), needed);
    }
    va_end(copy);
    return text;
}

void emitLogLine(const QString &text)
{
    QMessageLogContext context(nullptr, 0, "qLog", "log");
    qt_message_output(QtMsgType(QLog::LogMsg), context, text);
}

} // namespace

thread_local int QLog::forcedLevel = QLog::NoForcedLevel;

QLog *QLog::instance()
{
    const std::lock_guard<std::recursive_mutex> lock(g_logMutex);
    if (!g_log && !g_logEnded)
        g_log = new QLog;
    return g_log;
}

QLog *QLog::recreate()
{
    // The old log goes first: it puts back the handler that was installed
    // before it, which the new one then chains to. No other thread is inside
    // the old log once the lock is taken, and none reaches it afterwards.
    const std::lock_guard<std::recursive_mutex> lock(g_logMutex);
    delete g_log;
    g_log = nullptr;
    g_log = new QLog;
    return g_log;
}

QLog::QLog()
{
    QSettings settings;
    logEnabled = settings.value(QStringLiteral("logenabled"), false).toBool();
    m_debugEnabled = settings.value(QStringLiteral("debugMsgEnabled"), true).toBool();
    m_warningEnabled = settings.value(QStringLiteral("warningMsgEnabled"), true).toBool();
    m_criticalEnabled = settings.value(QStringLiteral("criticalMsgEnabled"), true).toBool();
    m_fatalEnabled = settings.value(QStringLiteral("fatalMsgEnabled"), true).toBool();
    m_logEnabledSwitch = settings.value(QStringLiteral("logMsgEnabled"), true).toBool();
    m_infoEnabled = settings.value(QStringLiteral("infoMsgEnabled"), true).toBool();
    consoleLogEnabled = settings.value(QStringLiteral("consolelogenabled"), false).toBool();

    if (logEnabled) {
        const QString folder = logFolder();
        QDir().mkpath(folder);
        // C locale: the digits of the name are ASCII whatever the user's locale.
        const QString suffix = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("_yyyy-MM-dd-HHmmsszzz"));
        m_file.setFileName(folder + QCoreApplication::applicationName() + suffix + QStringLiteral(".log"));
        if (m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_file.write("======== Log started\n");
            m_file.flush();
        }
    }

    m_previousHandler = qInstallMessageHandler(&QLog::messageHandler);
    forcedLevel = NoForcedLevel;
}

QLog::~QLog()
{
    qInstallMessageHandler(m_previousHandler);
    if (logEnabled && m_file.isOpen()) {
        m_file.write("======== Log ended\n");
        m_file.flush();
        m_file.close();
    }
}

const char *QLog::prefix(int level)
{
    switch (level) {
    case QtDebugMsg: return "DEBUG: ";
    case QtWarningMsg: return "WARNING: ";
    case QtCriticalMsg: return "CRITICAL: ";
    case QtFatalMsg: return "FATAL: ";
    case LogMsg: return "LOG: ";
    case InfoMsg: return "INFO: ";
    default: return "";
    }
}

void QLog::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const int level = forcedLevel != NoForcedLevel ? forcedLevel : int(type);
    forcedLevel = NoForcedLevel;
    if (t_inHandler) {
        // Raised while this thread already holds the lock: straight to stderr.
        std::fprintf(stderr, "%s%s\n", prefix(level), message.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    const std::lock_guard<std::recursive_mutex> lock(g_logMutex);
    if (!g_log) {
        // Before the first log or after the last one (the process ending).
        std::fprintf(stderr, "%s%s\n", prefix(level), message.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    t_inHandler = true;
    g_log->handle(level, context, message);
    t_inHandler = false;
}

void QLog::handle(int level, const QMessageLogContext &context, const QString &message)
{
    QMutexLocker locker(&m_mutex);

    bool enabled = true;
    switch (level) {
    case QtDebugMsg: enabled = m_debugEnabled; break;
    case QtWarningMsg: enabled = m_warningEnabled; break;
    case QtCriticalMsg: enabled = m_criticalEnabled; break;
    case QtFatalMsg: enabled = m_fatalEnabled; break;
    case LogMsg: enabled = m_logEnabledSwitch; break;
    case InfoMsg: enabled = m_infoEnabled; break;
    default: break;
    }
    if (!enabled)
        return;

    const char *levelPrefix = prefix(level);
    if (logEnabled && m_file.isOpen()) {
        m_file.write(levelPrefix);
        m_file.write(message.toUtf8());
        m_file.write("\n");
        m_file.flush();
    }

    if (m_previousHandler) {
        m_previousHandler(QtMsgType(level), context, QString::fromLatin1(levelPrefix) + message);
    } else {
        if (level < LogMsg || (logEnabled && consoleLogEnabled))
            std::fprintf(stderr, "%s%s\n", levelPrefix, message.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

QLogStream::QLogStream(int level)
    : m_level(level)
    , m_debug(&m_text)
{
    // The level is forced only right before the line is emitted: a message raised
    // while the streamed items are evaluated keeps its own level.
    QLog::instance();
}

QLogStream::QLogStream(QLogStream &&other) noexcept
    : m_level(other.m_level)
    , m_text(other.m_text)
    , m_debug(&m_text)
{
    other.m_active = false;
}

QLogStream::~QLogStream()
{
    if (!m_active)
        return;
    // QDebug separates items with a blank and leaves one after the last, which it
    // drops itself when it emits; a trailing blank written in nospace mode stays.
    QString text = m_text;
    if (m_debug.autoInsertSpaces() && text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    QLog::forcedLevel = m_level;
    QMessageLogContext context(nullptr, 0, nullptr, "log");
    qt_message_output(QtMsgType(m_level), context, text);
    // Qt bypasses the handler for a message raised inside another handler; the
    // forced level must not stay behind for this thread's next message then.
    QLog::forcedLevel = QLog::NoForcedLevel;
}

QLogStream qLogMsg()
{
    return QLogStream(QLog::LogMsg);
}

QLogStream qInfoMsg()
{
    return QLogStream(QLog::InfoMsg);
}

void qLogPrintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const QString text = vformat(format, args);
    va_end(args);
    // One item, no quotes: exactly what qLogMsg() << text would write unquoted.
    qLogMsg().noquote() << text;
}

void qLog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const QString text = vformat(format, args);
    va_end(args);
    QLog::instance();
    emitLogLine(text);
}

void qDebugPrintf(const char *, ...)
{
}
