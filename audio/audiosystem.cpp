/*
 * Holds the parts of the sound code that do not depend on a backend: the clock stamps, the base of
 * audio sources, the band levels of live inputs and the list of inputs. Subclasses supply the
 * spectrum and the device listing. LiveAudioSource::bands sums that spectrum over ranges placed by
 * barkFrequency, and AudioSystem::inputs calls refreshInputs when its listing is too old, which
 * can add inputs through addInputSource.
 */
#include "audio/audiosystem.h"

#include "audio/audiotrack.h"
#include "core/attributekeys.h"
#include "core/clock.h"
#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const char InputLevelKey[] = "INPUT_LEVEL";
constexpr double InputRefreshIntervalMs = 1000.0;

std::string audioTypeName(int sourceType)
{
    switch (sourceType) {
    case AudioSource::AudioFile:
        return "Audio File";
    case AudioSource::Live:
        return "Live";
    default:
        return std::string();
    }
}

// "INPUT_LEVEL": its value is the input's atomic level, so that the stream
// thread reads what the main thread wrote without a lock.
class InputLevelAttribute : public AttributeT<double, NA_DOUBLE>
{
public:
    explicit InputLevelAttribute(std::atomic<double> &level) : AttributeT<double, NA_DOUBLE>(1.0), m_level(level) {}

    double value() const override { return m_level.load(std::memory_order_relaxed); }
    void setValue(const double &value) override
    {
        AttributeT<double, NA_DOUBLE>::setValue(value);
        m_level.store(value, std::memory_order_relaxed);
    }

private:
    // Refers to a member of the input, so the attribute must not be used after the input is gone.
    std::atomic<double> &m_level;
};

const float BarkEdges[25] = {0,    100,  200,  300,  400,  510,  630,  770,   920,   1080,  1270,  1480, 1720,
                             2000, 2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 15500};

} // namespace

namespace AudioTime {

qint64 now()
{
    return Clock::current().microseconds();
}

double elapsedMs(qint64 a, qint64 b)
{
    // Callers test for Unset first: it is the smallest qint64, and a difference with it can
    // overflow.
    return double(std::llabs(a - b)) / 1000.0;
}

} // namespace AudioTime

AudioSource::AudioSource(const std::string &name, const std::string &url, int sourceType,
                         const std::string &playerName)
    : MediaSource(name, url, AudioMedia, playerName), m_sourceType(sourceType)
{
    addStringAttribute(AttributeKeys::AUDIO_TYPE, audioTypeName(sourceType), "Audio Source Type", 0);
    m_sampleRateAttribute = addIntAttribute(AttributeKeys::SAMPLE_RATE, 0, "Sample rate", 0);
}

AudioSource::~AudioSource() = default;

bool AudioSource::open()
{
    return true;
}

bool AudioSource::activate()
{
    return true;
}

void AudioSource::deactivate() {}

void AudioSource::close() {}

float barkFrequency(float w)
{
    // The factor just below 24 keeps a at 23 for w = 1, so a + 1 stays inside the table. For w =
    // 0.1, a is 2 and f is 0.4, which gives 200 * 0.6 + 300 * 0.4 = 240 Hz.
    const int a = std::clamp(int(std::floor(double(w) * 23.999999)), 0, 23);
    const float f = std::fabs(float(a) - 24.f * w);
    return BarkEdges[a] * (1.f - f) + BarkEdges[a + 1] * f;
}

LiveAudioSource::LiveAudioSource(const std::string &name, const std::string &url, const std::string &playerName)
    : AudioSource(name, url, Live, playerName)
{
    m_levelAttribute = addAttribute(InputLevelKey, std::make_shared<InputLevelAttribute>(m_level), "Audio level", 0);
}

LiveAudioSource::~LiveAudioSource() = default;

KorBitmap *LiveAudioSource::thumbnail()
{
    return nullptr;
}

void LiveAudioSource::setLevel(double level)
{
    // std::max would keep a NaN, which would then silence every sample.
    m_levelAttribute->setValue(level > 0.0 ? level : 0.0);
}

// For n = 3 the edges are about 0, 920, 3150 and 15500 Hz. At 44100 Hz with 512 bins the first
// band takes bins 0 to 20 and the second starts at 21, so neighbours share no bin there.
std::vector<AudioBand> LiveAudioSource::bands(qint64 now, int n)
{
    std::vector<AudioBand> result;
    if (n <= 0)
        return result;
    const int rate = sampleRateAttribute()->value();
    const std::vector<float> &spectrum = this->spectrum(now);
    const int binCount = int(spectrum.size());
    const int nyquist = rate / 2;
    result.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        AudioBand &band = result[std::size_t(i)];
        band.low = barkFrequency(float(i) / float(n));
        band.high = barkFrequency(float(i + 1) / float(n));
        // Before the input has run its rate is unknown: no bin can be placed.
        if (nyquist <= 0 || binCount == 0)
            continue;
        const int first = int(band.low * float(binCount) / float(nyquist));
        // A band narrower than one bin still gets the bin it starts in, so low bands do not drop
        // to 0 when n is large.
        int end = int(band.high * float(binCount) / float(nyquist));
        if (end == first)
            end = first + 1;
        // Below about 31 kHz the top band reaches past the last bin: the sum
        // stops there and is taken over the bins actually summed.
        end = std::min(end, binCount);
        if (end <= first)
            continue;
        float sum = 0.f;
        for (int k = first; k < end; ++k)
            sum += spectrum[std::size_t(k)];
        // The added 1 keeps the divisor above 0: a single bin is divided by ln 2, not by ln 1.
        band.level = float(double(sum) / std::log(double(end - first + 1)));
    }
    return result;
}

// A null track is accepted and leaves nothing to switch on or off.
AudioTrackPlayer::AudioTrackPlayer(AudioTrack *track) : m_track(track)
{
    if (m_track)
        m_track->setActive(true);
}

AudioTrackPlayer::~AudioTrackPlayer()
{
    if (m_track)
        m_track->setActive(false);
}

AudioSystem::AudioSystem() = default;

AudioSystem::~AudioSystem() = default;

std::vector<LiveAudioSource *> AudioSystem::inputs()
{
    const qint64 now = AudioTime::now();
    if (m_lastRefresh == AudioTime::Unset || AudioTime::elapsedMs(now, m_lastRefresh) > InputRefreshIntervalMs) {
        // Stamped before the listing, so a failed one is also not repeated for a second. The
        // inputs known so far are returned either way.
        m_lastRefresh = now;
        if (!refreshInputs())
            qLogMsg() << "Error listing audio inputs";
    }
    std::vector<LiveAudioSource *> result;
    result.reserve(m_inputs.size());
    for (const auto &entry : m_inputs)
        result.push_back(entry.second);
    return result;
}

void AudioSystem::addInputSource(const std::string &key, LiveAudioSource *input)
{
    // Stored before the observers are told, so one that asks for the inputs finds the new one. A
    // key already present would have its input replaced; hasInput tells beforehand.
    m_inputs[key] = input;
    notifyItemAdded(input);
}
