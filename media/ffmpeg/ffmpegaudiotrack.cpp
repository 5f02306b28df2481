/*
 * Turns packets of one audio stream into a sorted store of float blocks and plays them back at the
 * output rate by picking a stored sample for each output frame's media time. On the filling side,
 * decodePacket receives frames, convertFrame makes them interleaved floats and addBuffer stores a
 * copy, evicting distant blocks when over budget. On the playing side, readSamples steps the
 * position, samplesAt finds the sample or asks the owner to decode it, and advance applies the
 * loop rules. Both sides share the block list, the position and the fade state under the recursive
 * track mutex. Because that mutex is released while the owner decodes, block pointers and state
 * must be looked at again afterwards, which the generation counter makes possible.
 */
#include "media/ffmpeg/ffmpegaudiotrack.h"

#include "core/log.h"
#include "media/mediatimeline.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace {

// A block within this distance of a missing time is played instead, once per
// pull, so that small holes between decoded packets do not become silence.
constexpr std::int64_t MaxJumpMicroseconds = 99999;

// How far ahead of the audio clock, in video frames, the seek worker decodes.
constexpr double LookAheadFrames = 10.0;

} // namespace

FFAudioTrackOwner::~FFAudioTrackOwner() = default;

// What one pull may still do: it jumps over a gap and asks for decoding at most
// as long as nothing failed before within the same pull. The lock is the track
// mutex, released around decoding.
struct FFAudioTrack::Pull
{
    // samplesAt unlocks and relocks through this reference, so it has to be the very lock
    // readSamples holds. The mutex is recursive and one unlock gives back one level, so the pull
    // must hold it exactly once for the decoding side to get in.
    std::unique_lock<std::recursive_mutex> &lock;
    double speed = 0.0;
    // Cleared by the first lookup that still finds no block after asking the owner. The remaining
    // frames of the pull then use only what is buffered, so a missing stretch costs one fruitless
    // decode per pull and not one per output frame.
    bool decodeAllowed = true;
};

// Creation ----------------------------------------------------------------------

FFAudioTrack::FFAudioTrack(FFAudioTrackOwner &owner, int streamIndex, int channelCount, int streamRate)
    : AudioTrack(Float32Interleaved, OutputSampleRate, channelCount),
      m_owner(owner),
      m_streamIndex(streamIndex),
      m_streamRate(streamRate),
      m_microsecondsPerSample(1000000.0 / streamRate)
{
}

// Builds the decoder first, then the converter, and hands both to the track at the end. Up to that
// point a failing step has to free what exists by hand; afterwards the track's destructor does it.
// Failures are reported by a null result.
std::unique_ptr<FFAudioTrack> FFAudioTrack::create(FFAudioTrackOwner &owner, AVFormatContext *format, int streamIndex)
{
    const AVCodec *decoder = nullptr;
    // Passing streamIndex as the wanted stream makes the search a check: it fails when that stream
    // is not audio or has no decoder, and otherwise it fills in the decoder.
    if (!format || streamIndex < 0 || streamIndex >= static_cast<int>(format->nb_streams)
        || av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, streamIndex, -1, &decoder, 0) < 0 || !decoder) {
        qLogPrintf("FFMPEG: Cannot get audio codec for stream %d", streamIndex);
        return nullptr;
    }
    const AVStream *stream = format->streams[streamIndex];

    AVCodecContext *context = avcodec_alloc_context3(decoder);
    if (!context || avcodec_parameters_to_context(context, stream->codecpar) < 0) {
        avcodec_free_context(&context);
        qLogPrintf("FFMPEG Error: Cannot open audio decoder");
        return nullptr;
    }
    // Gives the decoder the unit of the packets' timestamps; it has to be set before the codec is
    // opened.
    context->pkt_timebase = stream->time_base;
    // A stream without a rate or channels cannot be timed or laid out.
    if (avcodec_open2(context, decoder, nullptr) < 0 || context->sample_rate <= 0
        || context->ch_layout.nb_channels <= 0) {
        avcodec_free_context(&context);
        qLogPrintf("FFMPEG Error: Cannot open audio decoder");
        return nullptr;
    }

    const int rate = context->sample_rate;
    const int channels = context->ch_layout.nb_channels;
    AVChannelLayout layout{};
    // A stream may tell only its channel count. The converter needs a real layout, so the default
    // one for that count is taken, for example stereo for 2.
    if (context->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, channels);
    else
        av_channel_layout_copy(&layout, &context->ch_layout);

    // Only the sample format changes, never the rate or the layout: the pull
    // picks the stream sample for each output time itself.
    SwrContext *resampler = nullptr;
    const int allocated = swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLT, rate, &layout,
                                              context->sample_fmt, rate, 0, nullptr);
    // The converter keeps its own copy of the layout, so the local one can be released whether or
    // not the allocation worked.
    av_channel_layout_uninit(&layout);
    if (allocated < 0 || !resampler) {
        avcodec_free_context(&context);
        qLogPrintf("FFMPEG error: could not allocate audio resampler context");
        return nullptr;
    }
    if (swr_init(resampler) < 0) {
        avcodec_free_context(&context);
        swr_free(&resampler);
        qLogPrintf("FFMPEG Error: Failed to initialize the resampling context.");
        return nullptr;
    }

    // From here the track owns both FFmpeg objects once they are assigned, so the early return
    // below needs no explicit freeing.
    std::unique_ptr<FFAudioTrack> track(new FFAudioTrack(owner, streamIndex, channels, rate));
    track->m_codecContext = context;
    track->m_resampler = resampler;
    try {
        // One second of converted samples; grown when a frame is longer.
        track->m_converted.resize(static_cast<std::size_t>(rate) * channels);
    } catch (const std::bad_alloc &) {
        qLogPrintf("FFMPEG Error: Could not allocate destination audio samples");
        return nullptr;
    }
    qDebugPrintf("Created %d audio track(s), sample rate=%d, bits per sample=%d", channels, rate,
                 context->bits_per_coded_sample);
    return track;
}

// The FFmpeg free functions accept pointers to null, so this also works for a track that never
// decoded a packet and has no frame.
FFAudioTrack::~FFAudioTrack()
{
    av_frame_free(&m_frame);
    swr_free(&m_resampler);
    avcodec_free_context(&m_codecContext);
}

int FFAudioTrack::bitsPerCodedSample() const
{
    return m_codecContext ? m_codecContext->bits_per_coded_sample : 0;
}

// Times ---------------------------------------------------------------------------

std::int64_t FFAudioTrack::toStreamTime(double seconds) const
{
    // An origin of -1 means none is known yet: media time then equals stream time.
    const std::int64_t origin = std::max<std::int64_t>(m_owner.audioTimeOrigin(), 0);
    // The cast cuts off fractions of a microsecond. With an origin of 200000, 1.5 s becomes
    // 1500000 + 200000 = 1700000, and toMediaTime turns that back into 1.5.
    return static_cast<std::int64_t>(seconds * 1e6) + origin;
}

double FFAudioTrack::toMediaTime(std::int64_t streamTime) const
{
    const std::int64_t origin = std::max<std::int64_t>(m_owner.audioTimeOrigin(), 0);
    return static_cast<double>(streamTime - origin) / 1e6;
}

// AudioTrack ----------------------------------------------------------------------

double FFAudioTrack::position()
{
    return m_position.load();
}

// A negative fade origin selects the fade from silence in readSamples instead of a cross-fade, and
// it also cancels a cross-fade still running from a seek. The same state is set for enabling and
// disabling.
void FFAudioTrack::setActive(bool active)
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    m_active.store(active);
    m_fadeCount = FadeFrames;
    m_fadeFromPosition = -1.0;
    ++m_stateGeneration;
}

bool FFAudioTrack::isActive() const
{
    return m_active.load();
}

void FFAudioTrack::setOutputParameters(int first, int second, int third)
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    m_outputParameters[0] = first;
    m_outputParameters[1] = second;
    m_outputParameters[2] = third;
}

// Decoding ----------------------------------------------------------------------

void FFAudioTrack::decodePacket(const AVPacket &packet, std::int64_t t, std::int64_t &decodedUpTo,
                                std::int64_t &startOffset)
{
    if (!m_frame) {
        m_frame = av_frame_alloc();
        if (!m_frame) {
            qLogPrintf("FFMPEG: Error allocating audio frame");
            return;
        }
    }
    // The packet goes in once and is then drained frame by frame below. A packet that is refused
    // adds no block and leaves decodedUpTo and startOffset as they were.
    if (avcodec_send_packet(m_codecContext, &packet) < 0) {
        qLogPrintf("FFMPEG: Error decoding audio stream");
        return;
    }

    // A packet may hold several frames: each starts where the previous one of
    // the packet ended, so none overwrites another's place.
    std::int64_t start = t;
    for (;;) {
        const int received = avcodec_receive_frame(m_codecContext, m_frame);
        // EAGAIN is the normal end of a packet: the decoder has handed out what it can and wants
        // more input.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        if (received < 0) {
            qLogPrintf("FFMPEG: Error decoding audio stream");
            return;
        }

        // decodedUpTo still holds the start of the block stored last, which is how trimBuffer
        // finds it, so this must run before the assignment below. With a block starting at 0 and a
        // new frame at 21333, the old block now ends at 21332. When decoding went back to the same
        // or an earlier time, the old block is removed instead.
        trimBuffer(decodedUpTo, start - 1);
        decodedUpTo = start;
        if (startOffset == -1 || startOffset > start)
            startOffset = start;

        const bool converted = convertFrame(start, m_frame);
        // Advances by the frame's duration in whole microseconds: 1024 samples at 48000 Hz move
        // the start by 21333. It must be read before the unref, which resets the frame.
        start += static_cast<std::int64_t>(m_frame->nb_samples) * 1000000 / m_streamRate;
        av_frame_unref(m_frame);
        if (!converted)
            return;
    }
}

// Returns false only when the rest of the packet should be dropped. An empty frame counts as
// success, so decodePacket goes on to the next one.
bool FFAudioTrack::convertFrame(std::int64_t start, const AVFrame *frame)
{
    const int channels = channelCount();
    const int samples = frame->nb_samples;
    if (samples <= 0)
        return true;
    // The resampler was made for the stream's first format, rate and layout;
    // a frame that changed them would be read past its planes.
    if (frame->format != m_codecContext->sample_fmt || frame->sample_rate != m_streamRate
        || frame->ch_layout.nb_channels != channels) {
        qLogPrintf("FFMPEG: Error while converting audio");
        return false;
    }

    // Packed floats are already in the block format and skip the converter; addBuffer copies them,
    // so the frame can be reused right after.
    if (frame->format == AV_SAMPLE_FMT_FLT) {
        addBuffer(start, reinterpret_cast<const float *>(frame->data[0]),
                  static_cast<std::uint32_t>(samples) * channels * sizeof(float));
        return true;
    }

    const std::size_t needed = static_cast<std::size_t>(samples) * channels;
    // The scratch vector grows and is not shrunk, so frames of usual length cause no allocation
    // here.
    if (m_converted.size() < needed) {
        try {
            m_converted.resize(needed);
        } catch (const std::bad_alloc &) {
            qLogPrintf("FFMPEG Error: could not allocate converted audio buffer");
            return false;
        }
    }
    std::uint8_t *output = reinterpret_cast<std::uint8_t *>(m_converted.data());
    // Counts are samples per channel, not floats. Input and output rates are equal, so a full
    // frame fits in an output of the same count. extended_data is used because planar audio can
    // have more planes than the fixed data array holds.
    const int count = swr_convert(m_resampler, &output, samples,
                                  const_cast<const std::uint8_t **>(frame->extended_data), samples);
    if (count < 0) {
        qLogPrintf("FFMPEG: Error while converting audio");
        return false;
    }
    // A short conversion is logged, but the samples obtained are still stored.
    if (count != samples)
        qLogPrintf("FFMPEG: Error while converting audio");
    if (count > 0)
        addBuffer(start, m_converted.data(), static_cast<std::uint32_t>(count) * channels * sizeof(float));
    return true;
}

void FFAudioTrack::flushDecoder()
{
    if (m_codecContext)
        avcodec_flush_buffers(m_codecContext);
}

// Block store ---------------------------------------------------------------------

void FFAudioTrack::addBuffer(std::int64_t start, const float *data, std::uint32_t size)
{
    const std::uint32_t frameBytes = static_cast<std::uint32_t>(channelCount()) * sizeof(float);
    // Whole frames only: a trailing partial frame is dropped by the division, and a size below one
    // frame stores nothing.
    const std::int64_t frames = size / frameBytes;
    if (frames <= 0 || !data)
        return;

    std::lock_guard<std::recursive_mutex> lock(mutex());
    const auto byStart = [](const std::unique_ptr<FFAudioBuffer> &buffer, std::int64_t t) {
        return buffer->start < t;
    };
    auto place = std::lower_bound(m_buffers.begin(), m_buffers.end(), start, byStart);
    if (place != m_buffers.end() && (*place)->start == start)
        return;

    // The budget is in MiB, so 50 gives 52428800 bytes. It is compared before the new block is
    // counted, so the store may exceed it by that block until the next insertion.
    const std::int64_t budget = m_budgetMiB.load() * 1048576;
    while (m_bytesBuffered.load() > budget && !m_buffers.empty())
        evictFarthest();

    std::unique_ptr<FFAudioBuffer> buffer(new FFAudioBuffer);
    buffer->start = start;
    // At least one microsecond long, so that a sample index can be computed.
    buffer->end = std::max(start + frames * 1000000 / m_streamRate, start + 1);
    buffer->data.assign(data, data + frames * channelCount());
    m_bytesBuffered += buffer->sizeInBytes();
    // Searched again because evictions above may have erased elements and invalidated the earlier
    // iterator.
    place = std::lower_bound(m_buffers.begin(), m_buffers.end(), start, byStart);
    m_buffers.insert(place, std::move(buffer));
}

void FFAudioTrack::evictFarthest()
{
    if (m_buffers.empty())
        return;
    const double position = m_position.load();
    const auto distance = [this, position](const FFAudioBuffer &buffer) {
        const auto seconds = [](double d) { return static_cast<std::int64_t>(std::fabs(d)); };
        return std::min(seconds(toMediaTime(buffer.start) - position), seconds(toMediaTime(buffer.end) - position));
    };
    std::size_t farthest = 0;
    std::int64_t farthestDistance = distance(*m_buffers[0]);
    for (std::size_t i = 1; i < m_buffers.size(); ++i) {
        const std::int64_t d = distance(*m_buffers[i]);
        if (d > farthestDistance) {
            farthest = i;
            farthestDistance = d;
        }
    }
    removeBuffer(farthest);
}

// The index must be valid and the track mutex held. The size is subtracted before the erase,
// because erasing destroys the block.
void FFAudioTrack::removeBuffer(std::size_t index)
{
    FFAudioBuffer *buffer = m_buffers[index].get();
    // The pull keeps the block it read last; it must never outlive the block.
    if (m_cachedBuffer == buffer)
        m_cachedBuffer = nullptr;
    m_bytesBuffered -= buffer->sizeInBytes();
    m_buffers.erase(m_buffers.begin() + static_cast<std::ptrdiff_t>(index));
}

void FFAudioTrack::trimBuffer(std::int64_t a, std::int64_t b)
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    FFAudioBuffer *buffer = bufferAt(a);
    if (!buffer)
        return;
    if (a < b) {
        // The end is assigned, not merely lowered, so it may also move later. As a is at or after
        // the block's start and b is after a, the length stays positive, which the division in
        // samplesAt relies on.
        buffer->end = b;
        return;
    }
    // The new packet is not later than the block: it replaces it.
    for (std::size_t i = 0; i < m_buffers.size(); ++i) {
        if (m_buffers[i].get() == buffer) {
            removeBuffer(i);
            return;
        }
    }
}

// Leaves the play position alone and drops any running fade. The generation is raised because a
// pull may be waiting for its owner's decoding at this moment and must not carry on with its old
// state.
void FFAudioTrack::clearBuffers()
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    m_cachedBuffer = nullptr;
    m_fadeCount = 0;
    m_bytesBuffered.store(0);
    m_buffers.clear();
    ++m_stateGeneration;
    flushDecoder();
}

int FFAudioTrack::bufferCount()
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    return static_cast<int>(m_buffers.size());
}

bool FFAudioTrack::hasBufferAt(std::int64_t t)
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    return bufferAt(t) != nullptr;
}

// Since an end counts as inside, a time shared by one block's end and the next block's start
// belongs to the later block.
FFAudioBuffer *FFAudioTrack::bufferAt(std::int64_t t)
{
    // The last block starting at or before t; its end counts as inside.
    const auto after = std::upper_bound(m_buffers.begin(), m_buffers.end(), t,
                                        [](std::int64_t time, const std::unique_ptr<FFAudioBuffer> &buffer) {
                                            return time < buffer->start;
                                        });
    if (after == m_buffers.begin())
        return nullptr;
    FFAudioBuffer *candidate = std::prev(after)->get();
    return t <= candidate->end ? candidate : nullptr;
}

// Returns the block containing t, or null with a candidate for a jump in nearBuffer and nearTime.
// nearTime has meaning only when nearBuffer is set, and the distance is not limited here:
// samplesAt checks it.
FFAudioBuffer *FFAudioTrack::bufferAt(std::int64_t t, double speed, std::int64_t &nearTime,
                                      FFAudioBuffer *&nearBuffer)
{
    nearBuffer = nullptr;
    const auto after = std::upper_bound(m_buffers.begin(), m_buffers.end(), t,
                                        [](std::int64_t time, const std::unique_ptr<FFAudioBuffer> &buffer) {
                                            return time < buffer->start;
                                        });
    FFAudioBuffer *earlier = after == m_buffers.begin() ? nullptr : std::prev(after)->get();
    if (earlier && t <= earlier->end)
        return earlier;
    FFAudioBuffer *later = after == m_buffers.end() ? nullptr : after->get();

    // t lies in a gap (or before the first or after the last block).
    const double halfSample = m_microsecondsPerSample / 2;
    // Within half a sample of a block the gap is mere rounding, about 10.4 microseconds at 48000
    // Hz, so either neighbour will do.
    if (earlier && static_cast<double>(t - earlier->end) <= halfSample) {
        nearBuffer = earlier;
        nearTime = earlier->end - 1;
    } else if (later && static_cast<double>(later->start - t) <= halfSample) {
        nearBuffer = later;
        nearTime = later->start;
    }
    // The play direction overrides the choice above: forward play goes to the later block, reverse
    // play to the end of the earlier one. Without a neighbour on that side, the half-sample
    // candidate remains.
    if (speed < 0 && earlier) {
        nearBuffer = earlier;
        nearTime = earlier->end - 1;
    } else if (speed > 0 && later) {
        nearBuffer = later;
        nearTime = later->start;
    }
    return nullptr;
}

// The returned pointer leads into a stored block and holds one float per channel. It is valid only
// while the mutex stays held and the block is kept, so callers copy the frame before another call.
// A jump changes time as well, and readSamples stores that as the new position.
const float *FFAudioTrack::samplesAt(double &time, bool &jumpAllowed, Pull &pull)
{
    std::int64_t ts = toStreamTime(time);
    FFAudioBuffer *buffer = nullptr;
    if (m_cachedBuffer && m_cachedBuffer->start <= ts && ts <= m_cachedBuffer->end) {
        buffer = m_cachedBuffer;
    } else {
        buffer = bufferAt(ts);
        m_cachedBuffer = buffer;
    }

    std::int64_t nearTime = 0;
    FFAudioBuffer *nearBuffer = nullptr;
    if (!buffer && pull.decodeAllowed) {
        // The player takes its own mutex to decode: never while holding ours.
        pull.lock.unlock();
        bool decoded = false;
        try {
            decoded = m_owner.decodeAudioAt(m_streamIndex, time);
        } catch (...) {
            // Retaken before the exception travels on, because readSamples reads state and unlocks
            // after catching it.
            pull.lock.lock();
            throw;
        }
        pull.lock.lock();
        if (decoded) {
            // The store may have changed while the mutex was free, so the block is looked up
            // afresh. This is also the only place that names a block to jump to: without a
            // successful decode in this call there is no jump.
            buffer = bufferAt(ts, pull.speed, nearTime, nearBuffer);
            m_cachedBuffer = buffer;
        }
        if (!buffer)
            pull.decodeAllowed = false;
    }

    // For example, with ts at 1000000 and the next block at 1050000, the hole of 50000 is under
    // the limit and playback continues at the block's start.
    if (!buffer && jumpAllowed && nearBuffer && std::llabs(nearTime - ts) <= MaxJumpMicroseconds) {
        jumpAllowed = false;
        time = toMediaTime(nearTime);
        ts = nearTime;
        buffer = nearBuffer;
        m_cachedBuffer = buffer;
    }
    if (!buffer)
        return nullptr;

    const std::int64_t frames = static_cast<std::int64_t>(buffer->data.size()) / channelCount();
    // Spreads the samples evenly over the block's time span. With 1024 frames from 0 to 21332, ts
    // 10666 gives index 512. At the inclusive end the result would be 1024, one past the last
    // frame, hence the step back and the clamp.
    std::int64_t index = frames * (ts - buffer->start) / (buffer->end - buffer->start);
    if (ts == buffer->end)
        --index;
    index = std::max<std::int64_t>(0, std::min(index, frames - 1));
    return buffer->data.data() + channelCount() * index;
}

// The pull ----------------------------------------------------------------------

void FFAudioTrack::seekTo(double t)
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    const double old = m_position.load();
    if (old >= 0) {
        m_fadeCount = FadeFrames;
        m_fadeFromPosition = old;
    }
    m_position.store(t);
    ++m_stateGeneration;
}

// Fills the whole buffer in any case. Stopped or at speed 0 it writes silence and leaves the
// position where it is.
void FFAudioTrack::readSamples(float *buffer, int byteCount)
{
    if (!buffer || byteCount <= 0)
        return;
    const int channels = channelCount();
    const int frameCount = byteCount / (channels * static_cast<int>(sizeof(float)));
    MediaWithTimeline &timeline = m_owner.audioTimeline();

    const double speed = timeline.speed();
    if (speed == 0 || !timeline.isPlaying()) {
        std::memset(buffer, 0, static_cast<std::size_t>(byteCount));
        return;
    }

    LoopValues loop;
    loop.start = timeline.loopStart();
    loop.end = timeline.loopEnd();
    loop.length = timeline.loopLength();
    loop.duration = timeline.duration();
    loop.mode = timeline.loopingMode();
    // Media seconds per output frame, negative in reverse. This step does the rate conversion: at
    // speed 1 it is about 22.7 microseconds, while samples of a 48000 Hz stream are about 20.8
    // apart, so some of them are skipped.
    loop.step = speed / OutputSampleRate;

    bool jumpAllowed = true;
    // The fading-out side has its own jump, so it cannot use up the one the audible position may
    // need.
    bool fadeJumpAllowed = true;
    int written = 0;
    double endPosition = 0;

    std::unique_lock<std::recursive_mutex> lock(mutex());
    Pull pull{lock, speed, true};
    try {
        m_position.store(timeline.constrainToLoop(m_position.load()));
        float *out = buffer;
        for (; written < frameCount; ++written, out += channels) {
            const int generation = m_stateGeneration;
            double position = m_position.load();
            const float *p = samplesAt(position, jumpAllowed, pull);
            // At or past the movie's end there may be no block; the lookup is then repeated at the
            // duration itself, where the last block may still match.
            if (!p && loop.duration >= 0 && position >= loop.duration) {
                position = loop.duration;
                p = samplesAt(position, jumpAllowed, pull);
            }
            if (generation != m_stateGeneration) {
                // Sought, enabled or reset while the mutex was released to
                // decode: this frame keeps what was found, the next one starts
                // from the new state.
                writeFrame(out, p);
                continue;
            }
            // samplesAt may have jumped, or the position may have been set back to the duration,
            // so the value is stored before stepping from it.
            m_position.store(position);

            if (!p) {
                // Missing audio is played as silence, yet the position still advances below, so
                // the clock does not stall. The fade count is not used up by such frames.
                writeFrame(out, nullptr);
            } else if (m_fadeCount > 0) {
                --m_fadeCount;
                // The weight of the old sound. With 50 fade frames it goes from 49/50 = 0.98 on
                // the first frame down to 0 on the last, which is then entirely the new sound.
                const float mix = static_cast<float>(m_fadeCount) / FadeFrames;
                // Copied out first: finding the faded-out samples may release
                // the mutex, and the block of p may go meanwhile.
                writeFrame(out, p);
                if (m_fadeFromPosition >= 0) {
                    double from = m_fadeFromPosition;
                    const float *q = samplesAt(from, fadeJumpAllowed, pull);
                    // The output already holds the unmixed new frame. Leaving here avoids
                    // overwriting the position or fade set meanwhile.
                    if (generation != m_stateGeneration)
                        continue;
                    // With no old samples to mix in, the cross-fade ends at once and the frame
                    // stays at full volume.
                    if (!q) {
                        m_fadeCount = 0;
                    } else {
                        for (int c = 0; c < channels; ++c)
                            out[c] = out[c] * (1.0f - mix) + q[c] * mix;
                    }
                    m_fadeFromPosition = timeline.constrainToLoop(from + loop.step);
                } else {
                    for (int c = 0; c < channels; ++c)
                        out[c] *= 1.0f - mix;
                }
            } else {
                writeFrame(out, p);
            }

            m_position.store(advance(timeline, loop, m_position.load()));
        }
    } catch (...) {
        qDebugPrintf("FFMPEG Error: exception catched processing audio callback");
    }
    endPosition = m_position.load();
    lock.unlock();

    // The caller plays every byte: what the loop did not reach is silence.
    const std::size_t done = static_cast<std::size_t>(written) * channels * sizeof(float);
    if (done < static_cast<std::size_t>(byteCount))
        std::memset(reinterpret_cast<char *>(buffer) + done, 0, static_cast<std::size_t>(byteCount) - done);

    // The seek worker decodes the video ten frames ahead of the audio clock.
    const double fps = m_owner.audioLookAheadFps();
    // At speed 1 and 25 frames per second the target is 10 / 25 = 0.4 s ahead; in reverse it lies
    // behind the position. The track mutex is already released when the owner is called.
    if (timeline.isPlaying() && loop.length > 0 && fps > 0)
        m_owner.requestSeekFromAudio(endPosition, endPosition + speed * LookAheadFrames / fps);
}

void FFAudioTrack::writeFrame(float *out, const float *samples) const
{
    const int channels = channelCount();
    if (samples)
        std::memcpy(out, samples, static_cast<std::size_t>(channels) * sizeof(float));
    else
        std::memset(out, 0, static_cast<std::size_t>(channels) * sizeof(float));
}

double FFAudioTrack::advance(MediaWithTimeline &timeline, const LoopValues &loop, double position)
{
    // Written as a negation so that a NaN length is caught too; the position then stays at the
    // loop start.
    if (!(loop.length > 0))
        return loop.start;

    position += loop.step;
    // Only the sign is used below, and the step has the same sign as the speed.
    const double speed = loop.step;
    switch (loop.mode) {
    case MediaWithTimeline::PlayOnce:
        // Leaving the range in either direction ends the run: the timeline is marked finished and
        // the position is brought back into the range.
        if (!timeline.isInLoop(position)) {
            timeline.setFinishedFromAnyThread(true);
            position = timeline.constrainToLoop(position);
        }
        return position;
    case MediaWithTimeline::Loop:
        break;
    default:
        return position;
    }

    // Wrapped by whole loop lengths at once: a loop shorter than one sample
    // must not make the audio thread step through it length by length.
    if (loop.end <= loop.start && (!(loop.duration > 0) || !std::isfinite(position)))
        return timeline.constrainToLoop(position);
    position = MediaWithTimeline::wrapIntoLoop(position, loop.start, loop.end, loop.duration, speed > 0);
    return timeline.constrainToLoop(position);
}
