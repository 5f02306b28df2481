#include "platform/avfoundation/moviereader.h"

#include "platform/avfoundation/hapframe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace {

// A seek by time stamp that lands past the last key frame before the target
// is repeated this far earlier (in seconds), then twice as far each time.
constexpr double kKeyFrameStepBack = 1.0;
constexpr int kKeyFrameSearches = 8;
// From the start of a file, a key frame further on than this (seconds) is
// taken for none: the pictures are then decoded as they come.
constexpr double kFirstKeyFrameWithin = 10.0;

} // namespace

struct MovieReader::Private {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwsContext *scaler = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int stream = -1;
    double timeBase = 0.0;
    // The first frame's time stamp, in the stream's ticks: picture times
    // count from it.
    std::int64_t start = 0;
    bool draining = false;
    // The packet holds the key frame a seek found, still to be used.
    bool pending = false;

    // The packet's presentation stamp, else its decoding stamp.
    std::int64_t stamp() const
    {
        return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    }
    double secondsOf(std::int64_t stamp) const
    {
        return stamp != AV_NOPTS_VALUE ? double(stamp - start) * timeBase : 0.0;
    }
    // The next packet of the video stream into packet; false at the end.
    bool nextPacket()
    {
        if (pending) {
            pending = false;
            return true;
        }
        for (;;) {
            av_packet_unref(packet);
            if (av_read_frame(format, packet) < 0)
                return false;
            if (packet->stream_index == stream)
                return true;
        }
    }
    // Reads on to the first key frame of the video stream stamped at or
    // before limit and keeps it as pending. False when a picture stamped after
    // limit, or the end, comes first.
    bool findKeyFrame(std::int64_t limit);

    ~Private()
    {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

bool MovieReader::Private::findKeyFrame(std::int64_t limit)
{
    pending = false;
    while (nextPacket()) {
        const std::int64_t at = stamp();
        if (packet->flags & AV_PKT_FLAG_KEY) {
            if (at == AV_NOPTS_VALUE || at <= limit) {
                pending = true;
                return true;
            }
            return false;
        }
        // Pictures before the first key frame cannot be decoded whole.
        if (packet->dts != AV_NOPTS_VALUE && packet->dts > limit)
            return false;
    }
    return false;
}

MovieReader::MovieReader() = default;
MovieReader::~MovieReader() = default;

bool MovieReader::isOpen() const
{
    return d != nullptr;
}

bool MovieReader::hasVideoTrack() const
{
    return d && d->stream >= 0;
}

void MovieReader::close()
{
    d.reset();
    m_track = VideoTrack();
    m_duration = 0.0;
    m_startTime = 0.0;
}

bool MovieReader::open(const std::string &path)
{
    close();
    auto p = std::make_unique<Private>();
    if (avformat_open_input(&p->format, path.c_str(), nullptr, nullptr) < 0) {
        m_error = "cannot open " + path;
        return false;
    }
    if (avformat_find_stream_info(p->format, nullptr) < 0) {
        m_error = "no stream information in " + path;
        return false;
    }
    // The last video track, as the movie's video.
    for (unsigned i = 0; i < p->format->nb_streams; ++i) {
        if (p->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && !(p->format->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            p->stream = int(i);
    }
    if (p->stream < 0) {
        m_error = "no video track in " + path;
        return false;
    }
    AVStream *stream = p->format->streams[p->stream];
    const AVCodecParameters *parameters = stream->codecpar;
    p->timeBase = av_q2d(stream->time_base);
    m_track.width = parameters->width;
    // The shape of the pixels as players show them: the container's, else
    // the codec's; 0:1 when neither says.
    const AVRational sampleAspect = av_guess_sample_aspect_ratio(p->format, stream, nullptr);
    m_track.pixelAspectNumerator = sampleAspect.num;
    m_track.pixelAspectDenominator = sampleAspect.den;
    m_track.height = parameters->height;
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    m_track.nominalFrameRate = rate.den > 0 ? av_q2d(rate) : 0.0;
    m_track.hap = parameters->codec_id == AV_CODEC_ID_HAP;
    // The container's tag is stored little-endian; the code reads most
    // significant byte first.
    const std::uint32_t tag = parameters->codec_tag;
    if (tag != 0) {
        m_track.mediaSubType = ((tag & 0xFF) << 24) | ((tag >> 8 & 0xFF) << 16) | ((tag >> 16 & 0xFF) << 8) | (tag >> 24);
    } else {
        const char *name = avcodec_get_name(parameters->codec_id);
        char code[4] = {' ', ' ', ' ', ' '};
        for (int i = 0; i < 4 && name && name[i]; ++i)
            code[i] = name[i];
        m_track.mediaSubType = fourCharCode(code[0], code[1], code[2], code[3]);
    }
    // Times count from the first frame, as the FFmpeg player counts them; a
    // negative first stamp (frames dropped by an edit list) counts as 0.
    if (stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0)
        p->start = stream->start_time;
    else if (stream->start_time == AV_NOPTS_VALUE && p->format->start_time != AV_NOPTS_VALUE
             && p->format->start_time > 0)
        p->start = av_rescale_q(p->format->start_time, AVRational{1, AV_TIME_BASE}, stream->time_base);
    m_startTime = double(p->start) * p->timeBase;
    if (p->format->duration > 0) {
        // The container's duration runs from its earliest stream: a sound
        // that starts before the first frame is not part of the movie's time.
        double containerStart = 0.0;
        if (p->format->start_time != AV_NOPTS_VALUE && p->format->start_time > 0)
            containerStart = double(p->format->start_time) / AV_TIME_BASE;
        m_duration = double(p->format->duration) / AV_TIME_BASE - std::max(0.0, m_startTime - containerStart);
    } else if (stream->duration > 0) {
        m_duration = stream->duration * p->timeBase;
    }
    m_duration = std::max(0.0, m_duration);
    p->packet = av_packet_alloc();
    p->frame = av_frame_alloc();
    if (!m_track.hap) {
        const AVCodec *decoder = avcodec_find_decoder(parameters->codec_id);
        p->codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
        if (!p->codec || avcodec_parameters_to_context(p->codec, parameters) < 0
            || avcodec_open2(p->codec, decoder, nullptr) < 0) {
            m_error = "no decoder for the video of " + path;
            return false;
        }
    }
    d = std::move(p);
    return true;
}

bool MovieReader::readPacket(std::vector<std::uint8_t> &data, double *time)
{
    if (!d || !d->nextPacket())
        return false;
    data.assign(d->packet->data, d->packet->data + d->packet->size);
    if (time)
        *time = d->secondsOf(d->stamp());
    return true;
}

bool MovieReader::readPicture(Picture &picture)
{
    if (!d)
        return false;
    picture = Picture();
    if (m_track.hap) {
        if (!m_hapOutput)
            return false;
        // Decoded straight from the demuxer's packet: no copy of it per frame.
        if (!d->nextPacket())
            return false;
        picture.time = d->secondsOf(d->stamp());
        std::string why;
        std::unique_ptr<HapDecoderFrame> frame = HapDecoderFrame::decode(
            d->packet->data, std::size_t(std::max(d->packet->size, 0)), m_track.width, m_track.height, &why);
        m_error = frame ? std::string() : why;
        picture.width = m_track.width;
        picture.height = m_track.height;
        picture.hap = std::move(frame);
        return true;
    }
    for (;;) {
        const int received = avcodec_receive_frame(d->codec, d->frame);
        if (received == 0)
            break;
        if (received == AVERROR_EOF)
            return false;
        if (received != AVERROR(EAGAIN)) {
            m_error = "decoding failed";
            return false;
        }
        if (d->draining)
            return false;
        if (!d->nextPacket()) {
            d->draining = true;
            avcodec_send_packet(d->codec, nullptr);
            continue;
        }
        // A packet the decoder refuses is dropped; the next one may decode.
        avcodec_send_packet(d->codec, d->packet);
    }
    AVFrame *frame = d->frame;
    picture.time = d->secondsOf(frame->best_effort_timestamp);
    picture.width = frame->width;
    picture.height = frame->height;
    d->scaler = sws_getCachedContext(d->scaler, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                     frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d->scaler) {
        m_error = "no conversion to BGRA";
        av_frame_unref(frame);
        return false;
    }
    picture.bgra.resize(std::size_t(frame->width) * frame->height * 4);
    std::uint8_t *planes[4] = {picture.bgra.data(), nullptr, nullptr, nullptr};
    int pitches[4] = {frame->width * 4, 0, 0, 0};
    sws_scale(d->scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
    av_frame_unref(frame);
    return true;
}

bool MovieReader::seek(double t)
{
    if (!d)
        return false;
    if (d->codec)
        avcodec_flush_buffers(d->codec);
    d->draining = false;
    d->pending = false;
    const double seconds = std::isfinite(t) ? std::max(0.0, t) : 0.0;
    const std::int64_t target = d->start + std::int64_t(std::floor(seconds / d->timeBase + 1e-6));
    double back = 0.0;
    for (int attempt = 0; attempt < kKeyFrameSearches; ++attempt) {
        const std::int64_t at = target - std::int64_t(back / d->timeBase);
        if (at <= d->start)
            break;
        if (av_seek_frame(d->format, d->stream, at, AVSEEK_FLAG_BACKWARD) < 0)
            break;
        if (d->findKeyFrame(target))
            return true;
        back = back == 0.0 ? kKeyFrameStepBack : back * 2;
    }
    // From the start of the file: its first key frame, when one comes soon
    // enough; else the pictures as they come, as a file that marks no key
    // frames has always been read.
    const auto rewind = [this] {
        return av_seek_frame(d->format, d->stream, d->start, AVSEEK_FLAG_BACKWARD) >= 0
            || av_seek_frame(d->format, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
    };
    if (!rewind())
        return false;
    if (d->findKeyFrame(std::max(target, d->start) + std::int64_t(kFirstKeyFrameWithin / d->timeBase)))
        return true;
    if (d->codec)
        avcodec_flush_buffers(d->codec);
    return rewind();
}
