#include "tests/support/logcapture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>
#include <QtCore/QThread>

#include <cstdio>
#include <vector>

namespace {

QMutex g_mutex;
std::vector<QList<LogCapture::Line> *> g_captures;
QtMessageHandler g_next = nullptr;
int g_connectFailures = 0;

void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_mutex);
        LogCapture::Line line;
        line.type = int(type);
        line.text = message;
        line.category = QString::fromUtf8(context.category ? context.category : "");
        line.function = QString::fromUtf8(context.function ? context.function : "");
        for (QList<LogCapture::Line> *capture : g_captures)
            capture->append(line);
        if (message.contains(QLatin1String("QObject::connect:")))
            ++g_connectFailures;
    }
    // The test framework knows Qt's four types only: our own levels are printed here.
    if (int(type) > QtInfoMsg || !g_next) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        return;
    }
    // The test framework's logger is not thread-safe: it names the running
    // test and row, which the main thread changes as it goes. A line from
    // another thread (a device's monitor, a decoder) is handed to it on the
    // main thread, in the order it came; a fatal one cannot wait.
    QCoreApplication *application = QCoreApplication::instance();
    if (type == QtFatalMsg || !application || QThread::currentThread() == application->thread()) {
        g_next(type, context, message);
        return;
    }
    const QByteArray file(context.file ? context.file : "");
    const QByteArray function(context.function ? context.function : "");
    const QByteArray category(context.category ? context.category : "");
    const int line = context.line;
    QMetaObject::invokeMethod(application,
        [type, file, function, category, line, message] {
            const QMessageLogContext queued(file.isEmpty() ? nullptr : file.constData(), line,
                function.isEmpty() ? nullptr : function.constData(),
                category.isEmpty() ? nullptr : category.constData());
            if (g_next)
                g_next(type, queued, message);
        },
        Qt::QueuedConnection);
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_mutex);
    g_captures.push_back(new QList<Line>);
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&g_mutex);
    // Captures live on the stack and nest, so the last one is ours.
    delete g_captures.back();
    g_captures.pop_back();
}

QList<LogCapture::Line> LogCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return *g_captures.back();
}

QStringList LogCapture::texts() const
{
    QStringList result;
    for (const Line &line : lines())
        result.append(line.text);
    return result;
}

QStringList LogCapture::texts(int type) const
{
    QStringList result;
    for (const Line &line : lines()) {
        if (line.type == type)
            result.append(line.text);
    }
    return result;
}

bool LogCapture::contains(const QString &text) const
{
    for (const Line &line : lines())
        if (line.text.contains(text))
            return true;
    return false;
}

void LogCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_captures.back()->clear();
}

void LogCapture::install()
{
    g_next = qInstallMessageHandler(&record);
}

int LogCapture::connectFailures()
{
    QMutexLocker lock(&g_mutex);
    return g_connectFailures;
}
