#pragma once

#include "core/installable.h"
#include "core/observers.h"
#include "media/mediasource.h"
#include "media/movieplayer.h"

#include <QtCore/QtGlobal>

#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AudioTrack;

// Times of the sound code: microseconds of the program clock (Clock::current).
// A freshly built object holds the unset stamp, which is no time.
namespace AudioTime {
inline constexpr qint64 Unset = std::numeric_limits<qint64>::min();
// The clock's now.
qint64 now();
// Milliseconds between two set stamps, whichever is first.
double elapsedMs(qint64 a, qint64 b);
} // namespace AudioTime

// A sound source of the media library: a file's sound or a live input. It
// opens and activates without work of its own; its kind is told by
// "AUDIO_TYPE" and its rate by "SAMPLE_RATE".
class AudioSource : public MediaSource, public AudioTrackProvider
{
public:
    enum SourceType { AudioFile = 0, Live = 1 };
    using IntAttribute = AttributeT<int, NA_INT>;

    AudioSource(const std::string &name, const std::string &url, int sourceType, const std::string &playerName);
    ~AudioSource() override;

    int sourceType() const { return m_sourceType; }
    const std::shared_ptr<IntAttribute> &sampleRateAttribute() const { return m_sampleRateAttribute; }

protected:
    bool open() override;
    bool activate() override;
    void deactivate() override;
    void close() override;

private:
    int m_sourceType = AudioFile;
    std::shared_ptr<IntAttribute> m_sampleRateAttribute;
};

// One band of LiveAudioSource::bands: its edges in hertz and its level.
struct AudioBand
{
    float low = 0.f;
    float high = 0.f;
    float level = 0.f;
};

// The frequency in hertz at a position w in [0, 1] of the Bark scale, read
// between the 25 band edges from 0 to 15500 Hz.
float barkFrequency(float w);

// A microphone or line input. The input level scales every incoming sample;
// it is written on the main thread and read on the stream thread, so its value
// lives in an atomic that the "INPUT_LEVEL" attribute reads and writes.
class LiveAudioSource : public AudioSource
{
public:
    static constexpr int WaveformLength = 2048;
    static constexpr int SpectrumLength = 512;

    LiveAudioSource(const std::string &name, const std::string &url, const std::string &playerName);
    ~LiveAudioSource() override;

    KorBitmap *thumbnail() override;

    // Stores max(level, 0) into "INPUT_LEVEL"; a level that is no number
    // stores 0.
    virtual void setLevel(double level);
    // The newest 2048 samples, oldest first.
    virtual const std::vector<float> &waveform(qint64 now) = 0;
    // 512 magnitudes in [0, 1].
    virtual const std::vector<float> &spectrum(qint64 now) = 0;
    // n bands of equal width on the Bark scale, each the sum of its spectrum
    // bins over ln(bins + 1). None for n <= 0; all levels 0 while the rate is
    // unknown.
    virtual std::vector<AudioBand> bands(qint64 now, int n);
    virtual std::string driverName() const = 0;

    double level() const { return m_level.load(std::memory_order_relaxed); }
    const std::shared_ptr<AttributeT<double, NA_DOUBLE>> &levelAttribute() const { return m_levelAttribute; }

protected:
    std::vector<float> m_waveform = std::vector<float>(WaveformLength, 0.f);
    qint64 m_waveformStamp = AudioTime::Unset;
    std::vector<float> m_spectrum = std::vector<float>(SpectrumLength, 0.f);
    qint64 m_spectrumStamp = AudioTime::Unset;

private:
    std::atomic<double> m_level{1.0};
    std::shared_ptr<AttributeT<double, NA_DOUBLE>> m_levelAttribute;
};

// Plays one audio track on an output for as long as it lives: the track is
// active from its construction to its destruction. The owner writes volume.
class AudioTrackPlayer
{
public:
    explicit AudioTrackPlayer(AudioTrack *track);
    virtual ~AudioTrackPlayer();

    AudioTrackPlayer(const AudioTrackPlayer &) = delete;
    AudioTrackPlayer &operator=(const AudioTrackPlayer &) = delete;

    AudioTrack *track() const { return m_track; }
    // Read on the output thread at every buffer.
    std::atomic<float> volume{1.0f};

private:
    AudioTrack *m_track = nullptr;
};

// The program's way to sound hardware, installed once at start-up: the live
// inputs (which only ever grow) and the players of movie tracks. Observers of
// the container are told of each input added.
class AudioSystem : public CFInstallable<AudioSystem>,
                    public CFObservableContainer<AudioSystem, LiveAudioSource *>
{
public:
    AudioSystem();
    ~AudioSystem() override;

    AudioSystem(const AudioSystem &) = delete;
    AudioSystem &operator=(const AudioSystem &) = delete;

    // A player of the track for the caller to own, or null.
    virtual AudioTrackPlayer *createTrackPlayer(AudioTrack *track) = 0;
    // Adds the inputs that appeared; false when listing failed.
    virtual bool refreshInputs() = 0;

    // The inputs in key order, listed again first when the last listing is
    // more than a second old.
    std::vector<LiveAudioSource *> inputs();

protected:
    // Keys the input and tells the observers; the system keeps it for good.
    void addInputSource(const std::string &key, LiveAudioSource *input);
    bool hasInput(const std::string &key) const { return m_inputs.count(key) != 0; }

private:
    std::map<std::string, LiveAudioSource *> m_inputs;
    qint64 m_lastRefresh = AudioTime::Unset;
};
