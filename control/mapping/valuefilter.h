#pragma once

#include "control/mapping/mappingsettings.h"

#include <QtCore/QtGlobal>

#include <deque>
#include <optional>

// Smooths the node positions (0..1) a mapping applies: a moving average over
// a time window (type 0), the same with bell-shaped weights (type 1), or an
// attack-hold-release follower (type 2); type 3 holds its first value.
// Time comes from the program's Clock. Main thread only, as its mapping.
class ValueFilter
{
public:
    explicit ValueFilter(const FilterSettings &settings);

    // Forgets the samples and times; output -1.
    void reset();
    // One step with the input position x; the result is also left in output().
    double filter(double x);

    double output() const { return m_output; }
    const FilterSettings &settings() const { return m_settings; }

private:
    double parameter(std::size_t index) const;
    void stepAverage(double x, qint64 now);
    void stepFollower(double x, qint64 now);

    FilterSettings m_settings;
    double m_output = -1.0;
    // Microseconds of the Clock; unset after a reset.
    std::optional<qint64> m_lastStepTime;
    std::deque<double> m_samples;
    std::deque<qint64> m_sampleTimes;
    // The last step in which the input rose above the output.
    std::optional<qint64> m_riseTime;
};
