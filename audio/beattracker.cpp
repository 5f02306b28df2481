/*
 * Turns each spectrum passed to step() into band energies, times the rises of energy in each band
 * and derives a beat period from the bands whose rhythm holds. A step first updates the ranges
 * against the mean quality and beat period left by the step before, then lets the strong ranges
 * vote, and last advances the contest that paces the ticks. All of this state carries over between
 * calls, so times have to rise; one that falls back goes through reset().
 */
#include "audio/beattracker.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float DetectionFactor = 0.925f;
constexpr float QualityReward = 7.f;
constexpr float QualityDecay = 0.95f;
constexpr float DetectionRate = 12.f;
constexpr float FinishLine = 60.f;
constexpr int MinimumContributions = 6;

struct Tolerance
{
    float tolerance;
    float multiplier;
};
constexpr Tolerance Tolerances[] = {{0.001f, 20.f}, {0.005f, 10.f}, {0.01f, 8.f},   {0.02f, 1.f},
                                    {0.04f, 0.5f},  {0.08f, 0.25f}, {0.1f, 0.125f}};

bool isNumber(float value)
{
    return std::isfinite(value);
}

} // namespace

BeatTracker::BeatTracker(float minimumBpm, float maximumBpm)
    : m_minimumBpm(minimumBpm),
      m_maximumBpm(maximumBpm),
      m_longest(60.f / minimumBpm),
      m_shortest(60.f / maximumBpm)
{
    reset();
}

void BeatTracker::reset()
{
    // Starting periods are spread evenly from 5 bpm above the minimum to 5 bpm below the maximum:
    // for 100 to 200 bpm, from 0.571 s in range 0 towards 0.308 s in the last.
    const double first = 60.0 / (double(m_minimumBpm) + 5.0);
    const double last = 60.0 / (double(m_maximumBpm) - 5.0);
    for (int r = 0; r < Ranges; ++r) {
        Range &range = m_ranges[std::size_t(r)];
        range = Range();
        range.period = float(first + (double(r) / Ranges) * (last - first));
        range.smoothedPeriod = range.period;
    }
    m_beatPeriod = 0.f;
    m_contestPeriod = 0.f;
    m_tickTimer = 0.f;
    m_tempoOffset = 0.f;
    // 0 means that no time is known, so the next step() only notes its time. The tick and beat
    // counters are left alone and count on across a reset.
    m_lastTime = 0.f;
    m_lastUpdate = 0.f;
    m_contest.clear();
}

int BeatTracker::voteKey(float period)
{
    // A period of 0.47 s gives 127660, then 1276 after both integer divisions: 127.6 bpm.
    const long rounded = std::lround(60000.0 / double(period));
    return int(rounded / 10 / 10);
}

int BeatTracker::voteWinner(const std::map<int, float> &votes)
{
    int best = 0;
    int winner = 0;
    for (const auto &vote : votes) {
        // With 2.9 under key 1200 and 2.5 under 1210, best is cut to 2 and 1210 wins. An empty map
        // gives 0, which step() takes as no result.
        if (vote.second > float(best)) {
            winner = vote.first;
            best = int(vote.second);
        }
    }
    return winner;
}

bool BeatTracker::rewardGap(Range &range, float gap) const
{
    bool hit = false;
    const float d = std::fabs(range.period - gap);
    // Matching rows add up, so closer gaps earn far more. With a period of 0.5 s, a gap 0.015 s
    // off matches the last three rows and earns 7 × 0.875 = 6.125; an exact one matches all seven
    // and earns 279.125.
    for (const Tolerance &row : Tolerances) {
        if (d < range.period * row.tolerance) {
            range.quality += QualityReward * row.multiplier;
            hit = true;
        }
    }
    return hit;
}

void BeatTracker::decay(Range &range, float u) const
{
    // Scaled by the elapsed time u: about 9.5% of the quality is lost per second, whatever the
    // step rate.
    range.quality -= range.quality * 0.1f * QualityDecay * u;
}

void BeatTracker::step(const std::vector<float> &spectrum, float t)
{
    if (!isNumber(t))
        return;
    if (m_lastTime == 0.f) {
        m_lastTime = t;
        return;
    }
    if (t < m_lastTime) {
        reset();
        return;
    }
    const float u = t - m_lastTime;
    m_lastUpdate = u;
    m_lastTime = t;
    if (!isNumber(m_beatPeriod))
        m_beatPeriod = 0.f;

    const int values = int(spectrum.size());
    // Values left over by the division are ignored: 300 values give w = 2 and the last 44 go
    // unused. With fewer than 128 values w is 0 and no range is updated.
    const int w = values / Ranges;
    for (int r = 0; r < Ranges && w >= 1 && r * w < values; ++r) {
        Range &range = m_ranges[std::size_t(r)];
        float sum = 0.f;
        for (int k = r * w; k < (r + 1) * w; ++k) {
            const float value = spectrum[std::size_t(k)];
            // A value that is no number carries no energy.
            sum += isNumber(value) ? std::fabs(value) : 0.f;
        }
        range.energy = sum / float(w);
        // Two low-pass filters in a row. The second lags behind the first, so an onset is a moment
        // when the first stands at least about 8% above the second.
        range.smoothed -= (range.smoothed - range.energy) * u * DetectionRate;
        range.smoothedTwice -= (range.smoothedTwice - range.smoothed) * u * DetectionRate;
        range.period = std::clamp(range.period, m_shortest, m_longest);
        range.smoothedPeriod = std::clamp(range.smoothedPeriod, m_shortest, m_longest);
        const bool onset = range.smoothed * DetectionFactor >= range.smoothedTwice;

        bool checkHit = false;
        // Only the step where the onset begins is timed; inOnset keeps a long rise from counting
        // again.
        if (onset && !range.inOnset) {
            float gap = t - range.lastOnset;
            bool hit = false;
            if (gap > m_shortest && gap < m_longest) {
                // Inside the allowed interval only a hit moves lastOnset, so a stray onset between
                // two beats does not restart the measurement.
                hit = rewardGap(range, gap);
                if (hit)
                    range.lastOnset = t;
            } else if (gap >= m_longest) {
                // One beat may have been missed: a gap of 1.0 s is tried as two of 0.5 s.
                // lastOnset moves even without a hit, or the gap would grow for good.
                const float half = gap / 2.f;
                if (half > m_shortest && half < m_longest) {
                    hit = rewardGap(range, half);
                    if (hit)
                        gap = half;
                }
                range.lastOnset = t;
            }
            if (hit) {
                // The better the range stands against the mean, the further it follows the gap: at
                // mean quality by a tenth, from ten times the mean all the way. The mean is still
                // that of the previous step.
                const float k = std::min(range.quality / m_qualityMean * 0.1f, 1.f);
                range.period -= (range.period - gap) * k;
                range.smoothedPeriod -= (range.smoothedPeriod - range.period) * k;
                checkHit = true;
            } else if (gap >= m_shortest && gap <= m_longest) {
                // Only ranges below the mean are pulled, and only once there is an estimate;
                // strong ranges keep their period after a miss.
                if (range.quality < m_qualityMean * 0.96f && m_beatPeriod != 0.f) {
                    range.period -= (range.period - gap) * 0.1f;
                    range.smoothedPeriod -= (range.smoothedPeriod - range.period) * 0.1f;
                }
                range.quality -= 0.1f;
            } else if (gap > m_longest) {
                if (range.quality < m_qualityMean * 0.96f && m_beatPeriod != 0.f) {
                    range.period -= (range.period - m_beatPeriod) * 0.5f;
                    range.smoothedPeriod -= (range.smoothedPeriod - range.period) * 0.5f;
                }
                range.quality -= QualityReward * 0.1f;
            }
        }
        if (checkHit) {
            if (onset && std::fabs(range.period - m_beatPeriod) > m_tempoOffset)
                decay(range, u);
        } else if (t - range.lastOnset > m_longest) {
            decay(range, u);
        } else if (onset && std::fabs(range.period - m_beatPeriod) > m_tempoOffset) {
            decay(range, u);
        }
        // The floor keeps the sum of qualities positive, as the mean is used as a divisor.
        if (range.quality <= 0.f)
            range.quality = 0.001f;
        range.inOnset = onset;
    }

    float qualitySum = 0.f;
    for (const Range &range : m_ranges)
        qualitySum += range.quality;
    m_qualityMean = qualitySum / float(Ranges);
    m_smoothedQualityMean += (m_qualityMean - m_smoothedQualityMean) * u * DetectionRate * 0.5f;
    // This constant pull downwards makes the value settle at roughly two thirds of a steady mean
    // (6 / 8.94), which lets ranges somewhat below the mean vote too.
    m_smoothedQualityMean += u * m_smoothedQualityMean * -0.98f * 3.f;
    if (m_smoothedQualityMean <= 0.f || !isNumber(m_smoothedQualityMean))
        m_smoothedQualityMean = 1.f;

    std::map<int, float> votes;
    int count = 0;
    float p0 = m_beatPeriod;
    float spread = 0.f;
    for (const Range &range : m_ranges) {
        // The strict limits keep out ranges whose period was clamped to the shortest or longest
        // value. Without an estimate, the first voter's period becomes the reference for the
        // spread.
        if (range.quality * 0.96f >= m_smoothedQualityMean && range.smoothedPeriod > m_shortest &&
            range.smoothedPeriod < m_longest) {
            votes[voteKey(range.smoothedPeriod)] += range.quality / m_qualityMean;
            ++count;
            if (p0 != 0.f)
                spread += std::fabs(p0 - range.smoothedPeriod);
            else
                p0 = range.smoothedPeriod;
        }
    }
    // Too few voters: the estimate stays as it is, and the contest and tick timer below stand
    // still as well.
    if (count < MinimumContributions)
        return;

    const int winner = voteWinner(votes);
    m_qualityPeriod = winner != 0 ? 60.f / (float(winner) / 10.f) : 0.f;
    m_tempoOffset = spread / float(count);
    if (m_beatPeriod == 0.f)
        m_beatPeriod = m_qualityPeriod;
    // Closes the fraction u of the distance, so the estimate needs seconds to follow a new tempo.
    if (m_beatPeriod != 0.f && m_qualityPeriod != 0.f)
        m_beatPeriod -= (m_beatPeriod - m_qualityPeriod) * u;
    if (m_beatPeriod < 0.f || !isNumber(m_beatPeriod))
        m_beatPeriod = 0.f;

    float highest = 0.f;
    for (const auto &entry : m_contest)
        highest = std::max(highest, entry.second);
    // Scaling every score alike keeps their ratios: 70 and 35 become 60 and 30.
    if (highest > FinishLine)
        for (auto &entry : m_contest)
            entry.second = entry.second / highest * FinishLine;
    for (auto &entry : m_contest)
        entry.second -= entry.second * u / 12.f;

    m_tickTimer += u;
    // The contest period starts at 0, so the first tick comes as soon as there is an estimate and
    // time has passed. At 0.5 s per beat a tick is due every 0.125 s, but one step counts at most
    // one.
    if (m_tickTimer > m_contestPeriod / 4.f && m_beatPeriod != 0.f) {
        if (m_contestPeriod != 0.f) {
            // Subtracting a quarter period at a time until at most one is
            // left; after a long gap the remainder is taken at once, which
            // also ends where repeated subtraction would make no progress.
            const float quarter = m_contestPeriod / 4.f;
            m_tickTimer -= quarter;
            if (m_tickTimer > quarter) {
                m_tickTimer = std::fmod(m_tickTimer, quarter);
                if (m_tickTimer == 0.f)
                    m_tickTimer = quarter;
            }
            if (!isNumber(m_tickTimer))
                m_tickTimer = 0.f;
        }
        ++m_tickCount;
        m_beatCount = m_tickCount / 4;
        // Rounded to the nearest tenth of a bpm, unlike voteKey(), which cuts: 0.47 s scores under
        // 1277 here.
        m_contest[int(std::lround(60.0 / double(m_beatPeriod) * 10.0))] += QualityReward;
        int contestWinner = 0;
        float best = -1.f;
        for (const auto &entry : m_contest) {
            if (entry.second > best) {
                best = entry.second;
                contestWinner = entry.first;
            }
        }
        if (contestWinner != 0)
            m_contestPeriod = 60.f / (float(contestWinner) / 10.f);
    }
}
