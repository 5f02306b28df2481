#include "platform/avfoundation/moviereader.h"

#include "platform/avfoundation/hapframe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>

struct MovieReader::Private {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwsContext *scaler = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int stream = -1;
    double timeBase = 0.0;
    bool draining = false;

    ~Private()
    {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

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
    if (p->format->duration > 0)
        m_duration = double(p->format->duration) / AV_TIME_BASE;
    else if (stream->duration > 0)
        m_duration = stream->duration * p->timeBase;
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
    if (!d)
        return false;
    for (;;) {
        av_packet_unref(d->packet);
        if (av_read_frame(d->format, d->packet) < 0)
            return false;
        if (d->packet->stream_index != d->stream)
            continue;
        data.assign(d->packet->data, d->packet->data + d->packet->size);
        const std::int64_t pts = d->packet->pts != AV_NOPTS_VALUE ? d->packet->pts : d->packet->dts;
        if (time)
            *time = pts != AV_NOPTS_VALUE ? pts * d->timeBase : 0.0;
        return true;
    }
}

bool MovieReader::readPicture(Picture &picture)
{
    if (!d)
        return false;
    picture = Picture();
    if (m_track.hap) {
        if (!m_hapOutput)
            return false;
        std::vector<std::uint8_t> data;
        if (!readPacket(data, &picture.time))
            return false;
        std::string why;
        std::unique_ptr<HapDecoderFrame> frame = HapDecoderFrame::decode(data.data(), data.size(), m_track.width,
                                                                         m_track.height, &why);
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
        av_packet_unref(d->packet);
        if (av_read_frame(d->format, d->packet) < 0) {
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
    picture.time = pts != AV_NOPTS_VALUE ? pts * d->timeBase : 0.0;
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
    const std::int64_t target = std::int64_t(std::floor(std::max(0.0, t) / d->timeBase));
    if (av_seek_frame(d->format, d->stream, target, AVSEEK_FLAG_BACKWARD) < 0
        && av_seek_frame(d->format, d->stream, 0, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    if (d->codec)
        avcodec_flush_buffers(d->codec);
    d->draining = false;
    return true;
}
