/*
 * Counts ticks per name and, once ten seconds have passed, stores the total as the last completed
 * period, from which the rate is read. Both functions reach a counter through one lookup that
 * creates it on demand.
 */
#include "editor/fpscounters.h"

#include "core/clock.h"

#include <QtCore/QHash>

#include <mutex>

namespace {

const qint64 kPeriodMs = 10000;

struct FpsCounter {
    int lastCount = 0;
    int count = 0;
    qint64 startMs = 0;
};

using FpsCounters = QHash<QString, FpsCounter>;

// Created on first use under the lock, kept to the end of the process.
FpsCounters &fpsCounters()
{
    static std::once_flag once;
    static FpsCounters *counters = nullptr;
    std::call_once(once, [] { counters = new FpsCounters; });
    return *counters;
}

FpsCounter &counter(const QString &name)
{
    FpsCounters &counters = fpsCounters();
    auto it = counters.find(name);
    if (it == counters.end()) {
        FpsCounter fresh;
        // The period starts at the first use of the name, not at clock zero, so the first tick
        // cannot close a period at once.
        fresh.startMs = Clock::current().milliseconds();
        it = counters.insert(name, fresh);
    }
    return it.value();
}

} // namespace

bool tickFpsCounter(const QString &name)
{
    FpsCounter &c = counter(name);
    ++c.count;
    const qint64 now = Clock::current().milliseconds();
    if (now - c.startMs < kPeriodMs)
        return false;
    c.lastCount = c.count;
    c.count = 0;
    c.startMs = now;
    return true;
}

float currentFps(const QString &name)
{
    // For example, 600 ticks stored for the period give 600 * 1000 / 10000 = 60.
    return float(counter(name).lastCount) * 1000.0f / float(kPeriodMs);
}
