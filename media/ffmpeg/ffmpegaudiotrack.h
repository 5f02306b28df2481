#pragma once

#include "audio/audiotrack.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
class MediaWithTimeline;

// One block of decoded audio: interleaved 32-bit floats at the stream's rate
// covering the stream times [start, end) in microseconds.
struct FFAudioBuffer
{
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::vector<float> data;

    std::uint32_t sizeInBytes() const { return static_cast<std::uint32_t>(data.size() * sizeof(float)); }
};

// What an audio track needs of the movie player that owns it. The FFmpeg player
// implements it; the track keeps a reference for its whole life.
class FFAudioTrackOwner
{
public:
    virtual ~FFAudioTrackOwner();

    // The timeline the pull follows (speed, playing, loop range, duration,
    // looping mode). Read on the audio output thread, which also marks a
    // play-once run finished through it.
    virtual MediaWithTimeline &audioTimeline() = 0;
    // Stream time (microseconds) of media time 0: the player's video start
    // offset, -1 while none is known. Read on the audio output thread.
    virtual std::int64_t audioTimeOrigin() const = 0;
    // Audio output thread, with no track mutex held: decode the track's stream
    // up to media time t (the player takes its own mutex). False when nothing
    // could be decoded there.
    virtual bool decodeAudioAt(int streamIndex, double t) = 0;
    // Audio output thread: playback will soon need the video frames up to media
    // time ahead; the player hands it to its seek worker.
    virtual void requestSeekFromAudio(double position, double ahead) = 0;
    // Frames per second of the movie, for the look-ahead above.
    virtual double audioLookAheadFps() const = 0;
};

// The sound of a movie played through FFmpeg: the first decodable audio stream,
// decoded into float blocks at the stream's own rate and pulled by the audio
// output at 44100 frames per second. The track keeps its own play position in
// media seconds, steps it by the timeline's speed for every output frame,
// applies the loop and play-once rules, asks the owner to decode missing
// blocks, fades in after activation and cross-fades after a seek. While it is
// active its position is the movie's clock.
//
// The AudioTrack operations map onto the track's roles: setActive is the
// enabling of the track (a fade in from silence), readSamples the pull.
//
// Threads and locks: readSamples runs on the audio output thread holding the
// track mutex, released around decodeAudioAt so that the player mutex is always
// taken first. decodePacket, addBuffer, trimBuffer and clearBuffers run on the
// decoding thread (main or seek worker) under the player mutex and take the
// track mutex inside it. seekTo and setActive come from the main thread and
// take the track mutex. position, isActive and bytesBuffered are atomics and
// may be read from any thread.
class FFAudioTrack : public AudioTrack
{
public:
    // The rate at which the track produces frames, whatever the stream's rate.
    static constexpr int OutputSampleRate = 44100;
    // Output frames of a fade in or a cross-fade.
    static constexpr int FadeFrames = 50;
    // Memory budget of the decoded blocks until the owner sets its own.
    static constexpr std::int64_t DefaultBudgetMiB = 50;

    // Opens the decoder of audio stream streamIndex of an opened format
    // context and prepares the conversion to float samples. Null, with a LOG
    // line naming the failing step, when the stream cannot be decoded.
    static std::unique_ptr<FFAudioTrack> create(FFAudioTrackOwner &owner, AVFormatContext *format, int streamIndex);

    // Frees the decoder and the resampler.
    ~FFAudioTrack() override;

    // AudioTrack ------------------------------------------------------------
    // The media time the track plays next; -1 before the first pull.
    double position() override;
    // Enabling fades the next samples in from silence.
    void setActive(bool active) override;
    bool isActive() const override;
    // Stored only.
    void setOutputParameters(int first, int second, int third) override;
    // The pull: byteCount / (channels x 4) frames of interleaved floats at
    // 44100 Hz (audio output thread).
    void readSamples(float *buffer, int byteCount) override;

    // Stream -----------------------------------------------------------------
    int streamIndex() const { return m_streamIndex; }
    // Rate of the decoded samples.
    int streamRate() const { return m_streamRate; }
    std::int64_t budgetMiB() const { return m_budgetMiB.load(); }
    void setBudgetMiB(std::int64_t megabytes) { m_budgetMiB.store(megabytes); }
    // Sum of the buffered blocks' sizes; any thread (the player's memory size).
    std::int64_t bytesBuffered() const { return m_bytesBuffered.load(); }
    // Bits per coded sample of the stream, for the creation trace.
    int bitsPerCodedSample() const;

    // Conversions with the owner's time origin: (int64)(seconds x 1e6) + origin,
    // and back.
    std::int64_t toStreamTime(double seconds) const;
    double toMediaTime(std::int64_t streamTime) const;

    // Decoding (decoding thread, player mutex held) ---------------------------
    // Decodes one packet of the track's stream whose stream time is t
    // (microseconds) into blocks. decodedUpTo and startOffset are the player's
    // per-stream times of this stream: the previous block is trimmed to end
    // before t, decodedUpTo becomes t and startOffset the smallest time seen.
    // Further frames of the same packet start where the one before ended.
    // Failures drop the rest of the packet with a LOG line.
    void decodePacket(const AVPacket &packet, std::int64_t t, std::int64_t &decodedUpTo, std::int64_t &startOffset);
    // Forgets the decoder's state after the player sought in the file.
    void flushDecoder();
    // Whether a buffered block covers stream time t (an end equal to t counts).
    bool hasBufferAt(std::int64_t t);

    // The player's decoding reset, player mutex held: drops every block and
    // the decoder's state.
    void clearBuffers();

    // Main thread ------------------------------------------------------------
    // The player was sought to media time t: cross-fades from the old position
    // (from the first position on; before the first one there is nothing to
    // fade from).
    void seekTo(double t);

    // Block store (decoding thread; public for the player and tests) ---------
    // Adds a copy of size bytes of interleaved floats starting at stream time
    // start; nothing when a block already starts there. Evicts the blocks
    // farthest from the position while over budget.
    void addBuffer(std::int64_t start, const float *data, std::uint32_t size);
    // The block containing a ends at b when a < b; when b <= a it is removed.
    void trimBuffer(std::int64_t a, std::int64_t b);
    int bufferCount();

private:
    FFAudioTrack(FFAudioTrackOwner &owner, int streamIndex, int channelCount, int streamRate);

    struct Pull;
    // The timeline values a pull reads once at its start.
    struct LoopValues
    {
        double start = 0.0;
        double end = 0.0;
        double length = 0.0;
        double duration = 0.0;
        double step = 0.0;
        int mode = 0;
    };

    // Track mutex held.
    void evictFarthest();
    void removeBuffer(std::size_t index);
    FFAudioBuffer *bufferAt(std::int64_t t);
    // Also names, for a t in a gap, the block a pull may jump to.
    FFAudioBuffer *bufferAt(std::int64_t t, double speed, std::int64_t &nearTime, FFAudioBuffer *&nearBuffer);
    // The sample frame for media time time, or null; may jump time to a block
    // nearby and may release the track mutex to have the owner decode.
    const float *samplesAt(double &time, bool &jumpAllowed, Pull &pull);
    // One output frame's step of the position with the loop and play-once rules.
    static double advance(MediaWithTimeline &timeline, const LoopValues &loop, double position);
    void writeFrame(float *out, const float *samples) const;

    // Decoding thread.
    bool convertFrame(std::int64_t start, const AVFrame *frame);

    FFAudioTrackOwner &m_owner;
    const int m_streamIndex;
    const int m_streamRate;
    const double m_microsecondsPerSample;

    // FFmpeg state, decoding thread only.
    AVCodecContext *m_codecContext = nullptr;
    SwrContext *m_resampler = nullptr;
    std::vector<float> m_converted;
    AVFrame *m_frame = nullptr;

    std::atomic<std::int64_t> m_budgetMiB{DefaultBudgetMiB};
    std::atomic<std::int64_t> m_bytesBuffered{0};
    std::atomic<bool> m_active{false};
    // Written under the track mutex, read anywhere.
    std::atomic<double> m_position{-1.0};

    // Guarded by the track mutex.
    std::vector<std::unique_ptr<FFAudioBuffer>> m_buffers;
    int m_fadeCount = 0;
    // Bumped by every change that replaces the pull's state (seek, enabling,
    // reset), so that a pull that released the mutex to decode notices it.
    int m_stateGeneration = 0;
    double m_fadeFromPosition = -1.0;
    FFAudioBuffer *m_cachedBuffer = nullptr;
    int m_outputParameters[3] = {0, 0, 0};
};
