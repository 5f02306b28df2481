#pragma once

#include <QtCore/QFile>

#include <algorithm>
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

} // namespace benchstats
