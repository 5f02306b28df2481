#pragma once

#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QString>

#include <vector>

// A lightweight profiler for named sections of code. A ProfilingScope on the stack
// times its section; when it ends, the elapsed time is folded into the
// process-wide ProfilingTable under the hash of the section's name. Timing always
// takes place; the setting "enableProfiling" only decides whether main prints the
// reports when the program ends.
//
//     { ProfilingScope scope(QStringLiteral("Load Document")); ... }

// The statistics of one section name. Times are in milliseconds.
struct ProfilingEntry {
    QString name;       // the name first recorded under the key
    int count = 0;
    float minimum = 0;  // decaying minimum
    float maximum = 0;  // decaying maximum
    float average = 0;  // exponential moving average, factor 0.99 per sample
};

class ProfilingTable
{
public:
    // Folds one measurement into the entry of the key. Thread-safe: scopes may
    // end on any thread.
    void addTiming(unsigned key, const QString &name, float milliseconds);

    // A copy of the entry of the key; count 0 when there is none.
    ProfilingEntry entry(unsigned key) const;
    // A copy of all entries, ordered by key.
    QMap<unsigned, ProfilingEntry> entries() const;

private:
    friend void printProfilingTable(ProfilingTable *table, float minimumInterval);

    mutable QMutex m_mutex;
    QMap<unsigned, ProfilingEntry> m_entries;
};

// Times the section it lives for and adds the elapsed milliseconds to
// profilingTable() under qHash(name, 0).
class ProfilingScope
{
public:
    explicit ProfilingScope(const QString &name);
    ~ProfilingScope();
    ProfilingScope(const ProfilingScope &) = delete;
    ProfilingScope &operator=(const ProfilingScope &) = delete;

private:
    unsigned m_key;
    QString m_name;    // shared with the caller's string, not copied
    double m_startMs;
};

// One node of the nested report. Nothing in the program records nested sections
// yet, so the tree stays empty and its report is the header alone.
struct ProfilingRecord {
    QString name;
    bool valid = false;
    int count = 0;
    float totalMs = 0;
    float secondMs = 0;  // the part of the total not counted as the record's own share
    std::vector<ProfilingRecord> children;
};

// The registry of nested records, and whether the reports are printed at exit.
struct ProfilingRecords {
    ProfilingRecords();

    bool enabled = false;   // set by main from "enableProfiling"
    double startMs = 0;     // the clock when the registry was created
    std::vector<ProfilingRecord> records;
};

// The process-wide instances, created on first use and destroyed at process
// exit; null when asked for after that.
ProfilingTable *profilingTable();
ProfilingRecords *profilingRecords();

// Writes the nested report to the log, one LOG line per line: a header, a rule
// and a row per valid record, depth first, each level indenting its name by two.
void printProfilingTree(ProfilingRecords *records);

// Writes the flat report of the table to the log when more than minimumInterval
// milliseconds have passed since its previous report (the first call counts from
// itself; -1 always prints): a header, a rule and a row per entry in key order.
void printProfilingTable(ProfilingTable *table, float minimumInterval);
