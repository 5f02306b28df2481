#pragma once

#include <QtCore/QFile>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

// The figures the benches report beside their ratios: the median of the
// alternating rounds, and how loaded the machine was while they ran.
namespace benchstats {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The one-minute load average, -1 where the system does not tell.
inline double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1.0;
    return file.readAll().split(' ').value(0).toDouble();
}

// Seconds on one of clock_gettime's clocks: CLOCK_THREAD_CPUTIME_ID for the
// calling thread's CPU time, CLOCK_PROCESS_CPUTIME_ID for all its threads'.
inline double clockSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

inline double threadCpuSeconds()
{
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// Wall seconds one piece of work takes, on the steady clock.
template <typename Work>
double secondsOf(Work &&work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace benchstats
