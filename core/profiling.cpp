/*
 * Times scopes and prints the results, as a table of running figures or as a tree of records. A
 * ProfilingScope reads the clock when built and, when destroyed, adds the elapsed milliseconds to
 * the process-wide table under a hash of its name. Adding, reading and printing entries all take
 * the table's mutex. The shared table and records are created on first access, and their accessors
 * return null once process exit has begun destroying them.
 */
#include "core/profiling.h"

#include "core/clock.h"
#include "core/log.h"

#include <QtCore/QHash>

#include <atomic>

namespace {

// The weight of a new sample: 1 - 0.99 as double arithmetic gives it.
const double SampleWeight = 1.0 - 0.99;
const double DecayFactor = 0.99;

double nowMs()
{
    return double(Clock::current().microseconds()) * 0.001;
}

// Set when the process-wide instances are destroyed at exit, so that a late
// accessor returns null instead of a dead object.
std::atomic<bool> g_tableGone{false};
std::atomic<bool> g_recordsGone{false};

// The destructor body runs before the member is destroyed, so the flag is already up while the
// table goes away.
struct TableHolder {
    ProfilingTable table;
    ~TableHolder() { g_tableGone.store(true); }
};

struct RecordsHolder {
    ProfilingRecords records;
    ~RecordsHolder() { g_recordsGone.store(true); }
};

void logLine(const QString &line)
{
    qLogMsg().noquote() << line;
}

const int RuleWidth = 98;

void printRecord(const ProfilingRecord &record, int depth, double elapsedMs)
{
    // An invalid record prints no line of its own, but its children still appear, one level
    // deeper.
    if (record.valid) {
        // A record holds one total, so its average, minimum and maximum agree.
        const double share = (double(record.totalMs) - double(record.secondMs)) / elapsedMs * 100.0;
        // The share leaves out secondMs while this figure is the whole total: 50 ms, 10 of them in
        // secondMs, over 400 ms elapsed prints 10 and 50.
        const double total = record.totalMs;
        // The name goes in last, so a percent sign in it is not taken for a placeholder. Its width
        // adds two leading spaces per level.
        logLine(QStringLiteral("%1 (%2 ms) | %3 (%4 ms) | %5 (%6 ms) | %7 | %8")
                    .arg(share, 8, 'g', 3)
                    .arg(total, 8, 'g', 3)
                    .arg(share, 8, 'g', 3)
                    .arg(total, 8, 'g', 3)
                    .arg(share, 8, 'g', 3)
                    .arg(total, 8, 'g', 3)
                    .arg(record.count, 5)
                    .arg(record.name, record.name.size() + 2 * depth));
    }
    for (const ProfilingRecord &child : record.children)
        printRecord(child, depth + 1, elapsedMs);
}

} // namespace

void ProfilingTable::addTiming(unsigned key, const QString &name, float milliseconds)
{
    QMutexLocker locker(&m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        ProfilingEntry entry;
        entry.name = name;
        entry.count = 1;
        entry.minimum = milliseconds;
        entry.maximum = milliseconds;
        entry.average = milliseconds;
        m_entries.insert(key, entry);
        return;
    }
    // A key shared by two names (a hash collision) adds into the first name's entry.
    ProfilingEntry &entry = it.value();
    const double ms = milliseconds;
    const double c = ms * SampleWeight;
    ++entry.count;
    // A sample moves the average by a hundredth of the difference: 10 followed by 20 gives 10 *
    // 0.99 + 20 * 0.01 = 10.1.
    entry.average = float(double(entry.average) * DecayFactor + c);
    // The extremes drift towards new samples too, so old ones fade: a minimum of 10 becomes 10.1
    // after a 20, but drops straight to 5 after a 5.
    const double minimum = double(entry.minimum) * DecayFactor + c;
    entry.minimum = float(ms < minimum ? ms : minimum);
    const double maximum = double(entry.maximum) * DecayFactor + c;
    entry.maximum = float(ms > maximum ? ms : maximum);
}

ProfilingEntry ProfilingTable::entry(unsigned key) const
{
    QMutexLocker locker(&m_mutex);
    return m_entries.value(key);
}

QMap<unsigned, ProfilingEntry> ProfilingTable::entries() const
{
    QMutexLocker locker(&m_mutex);
    return m_entries;
}

// The fixed hash seed gives equal names equal keys, so repeated scopes add into one entry.
ProfilingScope::ProfilingScope(const QString &name)
    : m_key(qHash(name, 0))
    , m_name(name)
    , m_startMs(nowMs())
{
}

ProfilingScope::~ProfilingScope()
{
    // Subtracted in double and narrowed afterwards, so only the short difference has to fit a
    // float's precision.
    const float elapsed = float(nowMs() - m_startMs);
    if (ProfilingTable *table = profilingTable())
        table->addTiming(m_key, m_name, elapsed);
}

ProfilingRecords::ProfilingRecords()
    : startMs(nowMs())
{
}

ProfilingTable *profilingTable()
{
    if (g_tableGone.load())
        return nullptr;
    // Thread-safe on first use, destroyed at process exit.
    static TableHolder holder;
    return &holder.table;
}

ProfilingRecords *profilingRecords()
{
    if (g_recordsGone.load())
        return nullptr;
    static RecordsHolder holder;
    return &holder.records;
}

void printProfilingTree(ProfilingRecords *records)
{
    if (!records)
        return;
    const double elapsedMs = nowMs() - records->startMs;
    logLine(QStringLiteral("      Ave (time in ms) |       Min (time in ms) |       Max (time in ms) |     # |  Profile Name"));
    logLine(QString(RuleWidth, QLatin1Char('-')));
    for (const ProfilingRecord &record : records->records)
        printRecord(record, 0, elapsedMs);
}

void printProfilingTable(ProfilingTable *table, float minimumInterval)
{
    if (!table)
        return;
    QMutexLocker locker(&table->m_mutex);

    // Kept in double: a float of the milliseconds since boot is too coarse to
    // compare against short intervals.
    static bool s_printedBefore = false;
    static double s_lastPrintMs = 0;
    // With no print to count from yet, the interval starts at the first call: given 1000, lines
    // appear at the first call more than 1000 ms later.
    if (!s_printedBefore) {
        s_lastPrintMs = nowMs();
        s_printedBefore = true;
    }
    const double now = nowMs();
    if (now - s_lastPrintMs <= double(minimumInterval))
        return;

    logLine(QStringLiteral("    Ave in ms |     Min in ms |     Max in ms |     # |  Profile Name"));
    logLine(QString(RuleWidth, QLatin1Char('-')));
    for (const ProfilingEntry &entry : qAsConst(table->m_entries)) {
        logLine(QStringLiteral("%1 ms | %2 ms | %3 ms | %4 | %5")
                    .arg(double(entry.average), 6, 'g', 3)
                    .arg(double(entry.minimum), 6, 'g', 3)
                    .arg(double(entry.maximum), 6, 'g', 3)
                    .arg(entry.count, 5)
                    .arg(entry.name));
    }
    s_lastPrintMs = now;
}
