// A 1920x1080 Hap frame (snappy) parsed, decompressed and uploaded through
// the Hap texture, against the upload alone of the same DXT blocks with
// glCompressedTexSubImage2D. Compare the ratio, not the times. The frame comes
// whole (one snappy block) and in four chunks. Needs an X display for GL and the ffmpeg tool for the frames.
//
// wholePathInRounds times the three in turn, round after round: the whole
// path, snappy's own decompression of the frame's block into a buffer of its
// own, and the upload alone. Besides the ratio of the whole path to the upload
// ("ratio") it reports the part the library's decompression takes of the path
// ("snappy_share") and what the path spends beyond that decompression, against
// the upload ("ratio_beside_snappy").
#include "bench/benchstats.h"
#include "media/happixelbuffertexture.h"
#include "platform/avfoundation/hapframe.h"
#include "platform/avfoundation/moviereader.h"

#include <benchmark/benchmark.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QSurfaceFormat>

#include <snappy.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
std::vector<std::uint8_t> g_packet;
std::vector<std::uint8_t> g_chunkedPacket;

void parseDecompressUpload(benchmark::State &state)
{
    const std::vector<std::uint8_t> &packet = state.range(0) > 1 ? g_chunkedPacket : g_packet;
    HapPixelBufferTexture texture;
    for (auto _ : state) {
        std::shared_ptr<HapDecoderFrame> frame =
            HapDecoderFrame::decode(packet.data(), packet.size(), kWidth, kHeight, nullptr);
        texture.setDecodedFrame(frame);
        glFinish();
        if (!texture.isValid()) {
            state.SkipWithError("frame refused");
            break;
        }
    }
}
// The argument: the frame's chunks.
BENCHMARK(parseDecompressUpload)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void uploadOnly(benchmark::State &state)
{
    std::unique_ptr<HapDecoderFrame> frame =
        HapDecoderFrame::decode(g_packet.data(), g_packet.size(), kWidth, kHeight, nullptr);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, kWidth, kHeight, 0,
                           GLsizei(frame->dxtDataSize()), frame->dxtData());
    for (auto _ : state) {
        glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
                                  GLsizei(frame->dxtDataSize()), frame->dxtData());
        glFinish();
    }
    glDeleteTextures(1, &name);
}
BENCHMARK(uploadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The snappy block of a frame made of one section: its header is three bytes
// of length and one of type, or a zero length and four more bytes of it.
bool snappyBlockOf(const std::vector<std::uint8_t> &packet, const char **data, std::size_t *length)
{
    if (packet.size() < 4)
        return false;
    std::size_t size = std::size_t(packet[0]) | std::size_t(packet[1]) << 8 | std::size_t(packet[2]) << 16;
    std::size_t header = 4;
    if (size == 0) {
        if (packet.size() < 8)
            return false;
        size = std::size_t(packet[4]) | std::size_t(packet[5]) << 8 | std::size_t(packet[6]) << 16
            | std::size_t(packet[7]) << 24;
        header = 8;
    }
    if ((packet[3] & 0xF0) != 0xB0 || size > packet.size() - header)
        return false;
    *data = reinterpret_cast<const char *>(packet.data() + header);
    *length = size;
    return true;
}

void wholePathInRounds(benchmark::State &state)
{
    const char *block = nullptr;
    std::size_t blockLength = 0;
    std::size_t length = 0;
    if (!snappyBlockOf(g_packet, &block, &blockLength) || !snappy::GetUncompressedLength(block, blockLength, &length)) {
        state.SkipWithError("the frame is not one snappy section");
        return;
    }
    std::vector<char> decompressed(length);
    std::unique_ptr<HapDecoderFrame> reference =
        HapDecoderFrame::decode(g_packet.data(), g_packet.size(), kWidth, kHeight, nullptr);
    if (!reference || reference->dxtDataSize() != length) {
        state.SkipWithError("the frame's block is not its DXT data");
        return;
    }
    HapPixelBufferTexture texture;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, kWidth, kHeight, 0,
                           GLsizei(reference->dxtDataSize()), reference->dxtData());
    glFinish();
    const auto whole = [&texture] {
        std::shared_ptr<HapDecoderFrame> frame =
            HapDecoderFrame::decode(g_packet.data(), g_packet.size(), kWidth, kHeight, nullptr);
        texture.setDecodedFrame(frame);
        glFinish();
    };
    const auto decompress = [&] { snappy::RawUncompress(block, blockLength, decompressed.data()); };
    const auto upload = [&reference, name] {
        glBindTexture(GL_TEXTURE_2D, name);
        glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
                                  GLsizei(reference->dxtDataSize()), reference->dxtData());
        glFinish();
    };
    std::vector<double> wholes, decompressions, uploads, ratios, shares, besides;
    for (auto _ : state) {
        double w = 0.0, d = 0.0, u = 0.0;
        if (wholes.size() % 2 == 0) {
            w = benchstats::secondsOf(whole);
            d = benchstats::secondsOf(decompress);
            u = benchstats::secondsOf(upload);
        } else {
            u = benchstats::secondsOf(upload);
            d = benchstats::secondsOf(decompress);
            w = benchstats::secondsOf(whole);
        }
        wholes.push_back(w);
        decompressions.push_back(d);
        uploads.push_back(u);
        ratios.push_back(w / u);
        shares.push_back(d / w);
        besides.push_back((w - d) / u);
    }
    glDeleteTextures(1, &name);
    if (!texture.isValid() || std::memcmp(decompressed.data(), reference->dxtData(), length) != 0) {
        state.SkipWithError("the frame was not decoded");
        return;
    }
    const double ms = 1000.0;
    state.counters["ratio"] = benchstats::median(ratios);
    state.counters["snappy_share"] = benchstats::median(shares);
    state.counters["ratio_beside_snappy"] = benchstats::median(besides);
    state.counters["whole_ms"] = ms * benchstats::median(wholes);
    state.counters["snappy_ms"] = ms * benchstats::median(decompressions);
    state.counters["upload_ms"] = ms * benchstats::median(uploads);
    state.counters["loadavg"] = benchstats::loadAverage();
}
BENCHMARK(wholePathInRounds)->Iterations(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const auto makeFrame = [&dir](int chunks, std::vector<std::uint8_t> &packet) {
        const QString path = dir.filePath(QString("frame%1.mov").arg(chunks));
        QProcess tool;
        tool.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080", "-frames:v", "1",
                              "-c:v", "hap", "-compressor", "snappy", "-chunks", QString::number(chunks), path});
        MovieReader reader;
        double time = 0.0;
        return tool.waitForFinished(60000) && reader.open(path.toStdString()) && reader.readPacket(packet, &time);
    };
    if (!makeFrame(1, g_packet) || !makeFrame(4, g_chunkedPacket)) {
        std::fprintf(stderr, "bench_hap: the ffmpeg tool made no Hap frame\n");
        return 1;
    }
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::fprintf(stderr, "bench_hap: no OpenGL context (is there an X display?)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    context.doneCurrent();
    return 0;
}
