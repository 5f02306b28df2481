#include "control/mapping/valuefilter.h"

#include "core/clock.h"

#include <algorithm>
#include <cmath>

ValueFilter::ValueFilter(const FilterSettings &settings) : m_settings(settings)
{
    reset();
}

void ValueFilter::reset()
{
    m_samples.clear();
    m_sampleTimes.clear();
    m_output = -1.0;
    m_lastStepTime.reset();
    m_riseTime.reset();
}

double ValueFilter::parameter(std::size_t index) const
{
    return index < m_settings.parameters.size() ? m_settings.parameters[index] : 0.0;
}

double ValueFilter::filter(double x)
{
    const qint64 now = Clock::current().microseconds();
    switch (m_settings.filterType) {
    case 0:
    case 1:
        stepAverage(x, now);
        break;
    case 2:
        stepFollower(x, now);
        break;
    default:
        break;
    }
    if (m_output < 0.0 || m_output > 1.0)
        m_output = x;
    return m_output;
}

void ValueFilter::stepAverage(double x, qint64 now)
{
    const qint64 window = qint64(parameter(0) * 1000.0);
    // The oldest sample always survives, so from the second step on the
    // average covers at least the previous input and this one.
    while (m_samples.size() > 1) {
        const qint64 age = (now - m_sampleTimes.front()) / 1000;
        if (age <= window)
            break;
        m_samples.pop_front();
        m_sampleTimes.pop_front();
    }
    m_samples.push_back(x);
    m_sampleTimes.push_back(now);

    const std::size_t n = m_samples.size();
    const double s = (0.25 * double(n)) * (0.25 * double(n));
    double weightedSum = 0.0;
    double weights = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double weight = 1.0;
        if (m_settings.filterType == 1) {
            // Peaks in the middle of the window: the newest and the oldest
            // samples count least.
            const double k = std::trunc(double(i) - 0.5 * double(n));
            weight = s * std::exp(-(k * k) / s);
        }
        weightedSum += weight * m_samples[i];
        weights += weight;
    }
    m_output = weightedSum / weights;
}

void ValueFilter::stepFollower(double x, qint64 now)
{
    if (!m_lastStepTime) {
        m_output = x;
        m_lastStepTime = now;
        return;
    }
    const double attack = parameter(0);
    const double hold = parameter(1);
    const double release = parameter(2);
    const double dt = double(std::llabs(now - *m_lastStepTime)) / 1000000.0;
    // Positions per second: 10 (1 - (0.99 p + 0.01))^3; 0.6 moves 0.621/s, 1 not at all.
    const auto speed = [](double p) { return 10.0 * std::pow(1.0 - (0.99 * p + 0.01), 3.0); };
    const double attackStep = std::max(0.0, speed(attack) * dt);
    const double releaseStep = std::max(0.0, speed(release) * dt);

    if (x > m_output) {
        m_riseTime = now;
        m_output = attack == 0.0 ? x : m_output + std::min(attackStep, x - m_output);
    } else {
        // Before the first rise there is no hold to wait for: it counts as
        // elapsed, and the release may start at once.
        const bool holdElapsed = !m_riseTime
            || double(std::llabs(now - *m_riseTime)) / 1000.0 > std::trunc(hold * 1000.0);
        if (holdElapsed)
            m_output = release == 0.0 ? x : m_output - std::min(releaseStep, m_output - x);
    }
    m_lastStepTime = now;
}
