#pragma once

#include <map>
#include <vector>

// Estimates the tempo of a stream of magnitude spectra and counts its beats.
// The spectrum is split into 128 ranges; each detects onsets of energy, learns
// the interval between them and gains quality when its intervals repeat; the
// reliable ranges vote for a period, and a running contest of tempi paces a
// beat counter (four ticks a beat). Plain computation on the caller's thread.
class BeatTracker
{
public:
    static constexpr int Ranges = 128;

    BeatTracker(float minimumBpm = 100.f, float maximumBpm = 200.f);

    // spectrum: 128 × w magnitudes, w >= 1; t: seconds since the start. The
    // first step only notes t; a t before the last one resets the tracker.
    void step(const std::vector<float> &spectrum, float t);
    void reset();

    // Seconds per beat, 0 while there is no estimate.
    float beatPeriod() const { return m_beatPeriod; }
    int beatCount() const { return m_beatCount; }
    int tickCount() const { return m_tickCount; }
    float lastUpdate() const { return m_lastUpdate; }
    float lastTime() const { return m_lastTime; }
    float contestPeriod() const { return m_contestPeriod; }
    float qualityMean() const { return m_qualityMean; }
    const std::map<int, float> &contest() const { return m_contest; }

    // The state of one range, for tests and measurements.
    struct Range
    {
        float energy = 0.f;
        float smoothed = 0.f;
        float smoothedTwice = 0.f;
        float lastOnset = 0.f;
        float period = 0.f;
        float smoothedPeriod = 0.f;
        float quality = 0.f;
        bool inOnset = false;
    };
    Range &range(int r) { return m_ranges[std::size_t(r)]; }
    const Range &range(int r) const { return m_ranges[std::size_t(r)]; }
    void setBeatPeriod(float period) { m_beatPeriod = period; }
    void setContestPeriod(float period) { m_contestPeriod = period; }

    // The key a period votes under: its tempo in tenths of a bpm, cut after
    // the first decimal.
    static int voteKey(float period);
    // The winner of a vote map: walked in key order against a running best
    // that keeps only the whole part of each winning score.
    static int voteWinner(const std::map<int, float> &votes);

private:
    // Quality gained by an onset gap g against the range's period; whether
    // any tolerance matched.
    bool rewardGap(Range &range, float gap) const;
    void decay(Range &range, float u) const;

    float m_minimumBpm = 100.f;
    float m_maximumBpm = 200.f;
    float m_longest = 0.6f;
    float m_shortest = 0.3f;

    float m_lastTime = 0.f;
    float m_lastUpdate = 0.f;
    float m_beatPeriod = 0.f;
    float m_qualityPeriod = 0.f;
    float m_contestPeriod = 0.f;
    float m_tempoOffset = 0.f;
    float m_tickTimer = 0.f;
    int m_tickCount = 0;
    int m_beatCount = 0;
    float m_qualityMean = 1.f;
    float m_smoothedQualityMean = 0.001f;
    std::vector<Range> m_ranges = std::vector<Range>(Ranges);
    std::map<int, float> m_contest;
};
