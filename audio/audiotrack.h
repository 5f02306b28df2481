#pragma once

#include <mutex>

// The sound of a media as the audio output pulls it: interleaved samples at the
// track's own rate and channel count. Implemented by the movie players'
// decoded tracks; a track player attaches to it for as long as it plays.
//
// readSamples runs on the audio output thread while the media fills the track
// from its own threads: implementations hold the track mutex while they fill
// their sample store and while they answer readSamples.
class AudioTrack
{
public:
    // Sample format codes.
    static constexpr int Float32Interleaved = 3;

    AudioTrack(int sampleFormat, int sampleRate, int channelCount);
    virtual ~AudioTrack();

    AudioTrack(const AudioTrack &) = delete;
    AudioTrack &operator=(const AudioTrack &) = delete;

    // The media time, in seconds, that the track plays next.
    virtual double position() = 0;
    // A player attaches (true) or detaches (false).
    virtual void setActive(bool active) = 0;
    virtual bool isActive() const = 0;
    // Output parameters offered by the audio output; nothing relies on them and
    // an implementation may ignore them.
    virtual void setOutputParameters(int first, int second, int third) = 0;
    // Writes byteCount bytes of interleaved samples in the track's format,
    // continuing from its position. The caller uses every byte.
    virtual void readSamples(float *buffer, int byteCount) = 0;

    int sampleFormat() const { return m_sampleFormat; }
    int sampleRate() const { return m_sampleRate; }
    int channelCount() const { return m_channelCount; }

    // Recursive, so that an operation of the track may take it again while its
    // caller already holds it.
    std::recursive_mutex &mutex() { return m_mutex; }

private:
    const int m_sampleFormat;
    const int m_sampleRate;
    const int m_channelCount;
    std::recursive_mutex m_mutex;
};
