#include "media/picturereader/picturedecode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libavutil/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

namespace PictureDecode {

namespace {

// The calls the bitmap decoder makes. The reader is started for every
// picture and most are read by FreeImage alone: FFmpeg's libraries (and the
// dozens they pull in, which would make every start several times slower)
// are opened only when a bitmap needs them, by the names of the versions the
// program is built against.
struct Ffmpeg
{
    decltype(&av_log_set_level) logSetLevel = nullptr;
    decltype(&av_frame_alloc) frameAlloc = nullptr;
    decltype(&av_frame_free) frameFree = nullptr;
    decltype(&av_pix_fmt_desc_get) pixelFormat = nullptr;
    decltype(&avcodec_find_decoder) findDecoder = nullptr;
    decltype(&avcodec_alloc_context3) allocContext = nullptr;
    decltype(&avcodec_open2) open = nullptr;
    decltype(&avcodec_free_context) freeContext = nullptr;
    decltype(&av_packet_alloc) packetAlloc = nullptr;
    decltype(&av_new_packet) newPacket = nullptr;
    decltype(&av_packet_free) packetFree = nullptr;
    decltype(&avcodec_send_packet) sendPacket = nullptr;
    decltype(&avcodec_receive_frame) receiveFrame = nullptr;
    decltype(&sws_getContext) scaler = nullptr;
    decltype(&sws_scale) scale = nullptr;
    decltype(&sws_freeContext) freeScaler = nullptr;
    bool loaded = false;
};

void *openLibrary(const char *name, int major)
{
    const std::string soname = std::string(name) + ".so." + std::to_string(major);
    return dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
}

template <class Function>
bool find(void *library, const char *name, Function *function)
{
    *function = library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
    return *function != nullptr;
}

// Opened once, left open until the reader ends.
const Ffmpeg &ffmpeg()
{
    static const Ffmpeg libraries = [] {
        Ffmpeg f;
        void *util = openLibrary("libavutil", LIBAVUTIL_VERSION_MAJOR);
        void *codec = openLibrary("libavcodec", LIBAVCODEC_VERSION_MAJOR);
        void *scale = openLibrary("libswscale", LIBSWSCALE_VERSION_MAJOR);
        f.loaded = find(util, "av_log_set_level", &f.logSetLevel) && find(util, "av_frame_alloc", &f.frameAlloc)
            && find(util, "av_frame_free", &f.frameFree) && find(util, "av_pix_fmt_desc_get", &f.pixelFormat)
            && find(codec, "avcodec_find_decoder", &f.findDecoder)
            && find(codec, "avcodec_alloc_context3", &f.allocContext) && find(codec, "avcodec_open2", &f.open)
            && find(codec, "avcodec_free_context", &f.freeContext) && find(codec, "av_packet_alloc", &f.packetAlloc)
            && find(codec, "av_new_packet", &f.newPacket) && find(codec, "av_packet_free", &f.packetFree)
            && find(codec, "avcodec_send_packet", &f.sendPacket)
            && find(codec, "avcodec_receive_frame", &f.receiveFrame) && find(scale, "sws_getContext", &f.scaler)
            && find(scale, "sws_scale", &f.scale) && find(scale, "sws_freeContext", &f.freeScaler);
        return f;
    }();
    return libraries;
}

// The decoder's pictures within what the reader's memory holds beside the
// file and the converted rows: a side of 16384 at four bytes a pixel.
constexpr std::int64_t kMaxPixels = std::int64_t(16384) * 16384;

// What one decode holds, freed on every way out.
struct Decode
{
    explicit Decode(const Ffmpeg &f) : ff(f) {}
    ~Decode()
    {
        if (scaler)
            ff.freeScaler(scaler);
        ff.frameFree(&frame);
        ff.packetFree(&packet);
        ff.freeContext(&context);
    }
    Decode(const Decode &) = delete;
    Decode &operator=(const Decode &) = delete;

    const Ffmpeg &ff;
    AVCodecContext *context = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    SwsContext *scaler = nullptr;
};

bool refuse(std::string *why, const char *text)
{
    *why = text;
    return false;
}

// The file's size bytes are put into the decoder's packet by fill, which
// the decoder frees before the converted rows are made: a big bitmap is held
// twice at most.
bool decodeBitmap(std::size_t size, const std::function<bool(unsigned char *)> &fill, bool toBgra8, Picture *picture,
                  std::string *why)
{
    const Ffmpeg &ff = ffmpeg();
    if (!ff.loaded)
        return refuse(why, "FFmpeg's libraries could not be loaded");
    if (size < 2 || size > std::size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return refuse(why, "the bitmap's size is out of range");
    // Its complaints would come before the reader's one line of why.
    ff.logSetLevel(AV_LOG_QUIET);
    const AVCodec *codec = ff.findDecoder(AV_CODEC_ID_BMP);
    Decode d(ff);
    if (!codec || !(d.context = ff.allocContext(codec)) || !(d.packet = ff.packetAlloc()) || !(d.frame = ff.frameAlloc()))
        return refuse(why, "no memory for the bitmap decoder");
    // One thread: the reader's CPU time is the bound of a runaway decode.
    d.context->thread_count = 1;
    d.context->max_pixels = kMaxPixels;
    if (ff.open(d.context, codec, nullptr) < 0 || ff.newPacket(d.packet, int(size)) < 0)
        return refuse(why, "no memory for the bitmap decoder");
    if (!fill(d.packet->data))
        return refuse(why, "the file cannot be read");
    if (ff.sendPacket(d.context, d.packet) < 0 || ff.receiveFrame(d.context, d.frame) < 0)
        return refuse(why, "neither the picture library nor FFmpeg's decoder reads the bitmap");
    ff.packetFree(&d.packet);

    const AVFrame &frame = *d.frame;
    const auto source = AVPixelFormat(frame.format);
    if (frame.width < 1 || frame.height < 1 || frame.width > MaxSide || frame.height > MaxSide
        || !ff.pixelFormat(source))
        return refuse(why, "the decoded size is not usable");
    // As the picture library gives its own: 24-bit BGR as it is, everything
    // else (palettes, 16-bit fields, alpha) as 32-bit BGRA.
    const bool bgr = source == AV_PIX_FMT_BGR24 && !toBgra8;
    const AVPixelFormat target = bgr ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
    const Layout layout = bgr ? Bgr8 : Bgra8;
    // Rows of whole 16-byte blocks, as the converter's vector code likes them.
    const std::size_t rowBytes = (std::size_t(frame.width) * std::size_t(bytesPerPixel(layout)) + 15) & ~std::size_t(15);
    try {
        picture->pixels.assign(rowBytes * std::size_t(frame.height), 0);
    } catch (const std::bad_alloc &) {
        return refuse(why, "no memory for the pixels");
    }
    if (source == target) {
        const std::size_t used = std::size_t(frame.width) * std::size_t(bytesPerPixel(layout));
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(picture->pixels.data() + std::size_t(y) * rowBytes,
                        frame.data[0] + std::ptrdiff_t(y) * frame.linesize[0], used);
    } else {
        // The same size: the converter copies or expands each sample (a
        // palette's colours, 5- and 6-bit fields to 8 bits by repeating their
        // high bits, as picture viewers do), no filter. Its bit-exact mode
        // would shift the fields without repeating them.
        d.scaler = ff.scaler(frame.width, frame.height, source, frame.width, frame.height, target,
                             SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!d.scaler)
            return refuse(why, "the bitmap's pixels could not be converted");
        std::uint8_t *rows[4] = {picture->pixels.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {int(rowBytes), 0, 0, 0};
        if (ff.scale(d.scaler, frame.data, frame.linesize, 0, frame.height, rows, strides) != frame.height)
            return refuse(why, "the bitmap's pixels could not be converted");
    }
    picture->width = frame.width;
    picture->height = frame.height;
    picture->layout = layout;
    picture->bytesPerRow = int(rowBytes);
    return true;
}

} // namespace

bool decodeBitmapWithFfmpeg(const unsigned char *data, std::size_t size, bool toBgra8, Picture *picture,
                            std::string *why)
{
    return decodeBitmap(size, [data, size](unsigned char *target) {
        std::memcpy(target, data, size);
        return true;
    }, toBgra8, picture, why);
}

bool decodeBitmapFileWithFfmpeg(const std::string &path, bool toBgra8, Picture *picture, std::string *why)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return refuse(why, "the file cannot be read");
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    const bool decoded = size > 0 && std::fseek(file, 0, SEEK_SET) == 0
        ? decodeBitmap(std::size_t(size), [file, size](unsigned char *target) {
              return std::fread(target, 1, std::size_t(size), file) == std::size_t(size);
          }, toBgra8, picture, why)
        : refuse(why, "the file cannot be read");
    std::fclose(file);
    return decoded;
}

} // namespace PictureDecode
