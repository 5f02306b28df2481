/*
 * Decodes one audio stream of a file through FFmpeg and converts it to interleaved floats at a
 * fixed rate. open builds the demuxer, decoder and converter in a Private that replaces d only
 * once every step has worked. seek sets a position and empties what the decoder holds, and
 * readBlock then pulls packets until one frame comes out to convert. Times are shifted by m_origin
 * both ways: added in seek, taken off the time stamps in readBlock.
 */
#include "platform/avfoundation/moviesound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cmath>

struct MovieSound::Private {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwrContext *resampler = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int stream = -1;
    double timeBase = 0.0;
    bool draining = false;
    // The converter's output rate: the stream's rate is fixed at opening.
    int inputRate = 0;
    // Frames produced since the last seek, for blocks without a time stamp.
    double nextStart = 0.0;

    // Also cleans up after an open that stopped halfway: each of these calls accepts a pointer
    // that is still null.
    ~Private()
    {
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

MovieSound::MovieSound() = default;
MovieSound::~MovieSound() = default;

bool MovieSound::isOpen() const
{
    return d != nullptr;
}

bool MovieSound::open(const std::string &path, double origin)
{
    // The old file is let go first, so a failed open leaves the object closed with a channel count
    // of 0.
    d.reset();
    m_channels = 0;
    m_origin = std::isfinite(origin) ? origin : 0.0;
    auto p = std::make_unique<Private>();
    if (avformat_open_input(&p->format, path.c_str(), nullptr, nullptr) < 0)
        return false;
    if (avformat_find_stream_info(p->format, nullptr) < 0)
        return false;
    const AVCodec *decoder = nullptr;
    // FFmpeg picks the stream it ranks best, which need not be the first, and names the decoder
    // for it.
    p->stream = av_find_best_stream(p->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (p->stream < 0 || !decoder)
        return false;
    const AVStream *stream = p->format->streams[p->stream];
    p->timeBase = av_q2d(stream->time_base);
    p->codec = avcodec_alloc_context3(decoder);
    if (!p->codec || avcodec_parameters_to_context(p->codec, stream->codecpar) < 0)
        return false;
    p->codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(p->codec, decoder, nullptr) < 0 || p->codec->sample_rate <= 0
        || p->codec->ch_layout.nb_channels <= 0)
        return false;

    // The converter has to know which channel is which; a stream that gives only a count gets the
    // usual layout for it, such as stereo for 2.
    AVChannelLayout input{};
    if (p->codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&input, p->codec->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&input, &p->codec->ch_layout);
    const int channels = p->codec->ch_layout.nb_channels >= 2 ? 2 : 1;
    AVChannelLayout output{};
    av_channel_layout_default(&output, channels);
    p->inputRate = p->codec->sample_rate;
    const int allocated = swr_alloc_set_opts2(&p->resampler, &output, AV_SAMPLE_FMT_FLT, SampleRate, &input,
                                              p->codec->sample_fmt, p->inputRate, 0, nullptr);
    av_channel_layout_uninit(&input);
    av_channel_layout_uninit(&output);
    if (allocated < 0 || !p->resampler || swr_init(p->resampler) < 0)
        return false;
    p->packet = av_packet_alloc();
    p->frame = av_frame_alloc();
    if (!p->packet || !p->frame)
        return false;
    d = std::move(p);
    m_channels = channels;
    return true;
}

bool MovieSound::seek(double t)
{
    if (!d)
        return false;
    // Seconds become time base units: with a time base of 1/1000, t 2 and origin 0.5 give 2500. A
    // negative t counts as 0.
    const std::int64_t target = std::int64_t(std::floor((std::max(0.0, t) + m_origin) / d->timeBase));
    if (av_seek_frame(d->format, d->stream, target, AVSEEK_FLAG_BACKWARD) < 0
        && av_seek_frame(d->format, d->stream, 0, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(d->codec);
    // What the converter still holds belongs to the old position.
    swr_init(d->resampler);
    // Left set, the flag would make the next readBlock stop as soon as the decoder asks for input.
    d->draining = false;
    d->nextStart = std::max(0.0, t);
    return true;
}

bool MovieSound::readBlock(double *start, std::vector<float> &samples)
{
    if (!d)
        return false;
    for (;;) {
        // Frames are asked for before packets are fed, as one packet may hold several frames.
        const int received = avcodec_receive_frame(d->codec, d->frame);
        if (received == 0)
            break;
        if (received != AVERROR(EAGAIN) || d->draining)
            return false;
        av_packet_unref(d->packet);
        if (av_read_frame(d->format, d->packet) < 0) {
            // A read error counts as the end too; the null packet makes the decoder give out the
            // frames it still holds.
            d->draining = true;
            avcodec_send_packet(d->codec, nullptr);
            continue;
        }
        if (d->packet->stream_index != d->stream)
            continue;
        // A packet the decoder refuses is dropped; the next one may decode.
        avcodec_send_packet(d->codec, d->packet);
    }
    AVFrame *frame = d->frame;
    const std::int64_t pts = frame->best_effort_timestamp;
    const double blockStart = pts != AV_NOPTS_VALUE ? pts * d->timeBase - m_origin : d->nextStart;
    // The converter may hold back a few frames; the block starts where the
    // frames it gives out began.
    const double held = double(swr_get_delay(d->resampler, SampleRate)) / SampleRate;
    const int room = int(swr_get_out_samples(d->resampler, frame->nb_samples));
    const std::size_t first = samples.size();
    // room is an upper bound, so the vector grows first and is cut afterwards: in stereo a room of
    // 1000 frames adds 2000 floats, and 940 converted frames leave 1880.
    samples.resize(first + std::size_t(std::max(room, 0)) * std::size_t(m_channels));
    auto *out = reinterpret_cast<std::uint8_t *>(samples.data() + first);
    const int converted = room > 0 ? swr_convert(d->resampler, &out, room,
                                                 const_cast<const std::uint8_t **>(frame->extended_data),
                                                 frame->nb_samples)
                                   : 0;
    av_frame_unref(frame);
    samples.resize(first + std::size_t(std::max(converted, 0)) * std::size_t(m_channels));
    *start = blockStart - held;
    d->nextStart = *start + double(std::max(converted, 0)) / SampleRate;
    return converted >= 0;
}
