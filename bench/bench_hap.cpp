// A 1920x1080 Hap frame (snappy) parsed, decompressed and uploaded through
// the Hap texture, against the upload alone of the same DXT blocks with
// glCompressedTexSubImage2D. Compare the ratio, not the times. The frame comes
// whole (one snappy block) and in four chunks. Needs an X display for GL and the ffmpeg tool for the frames.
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

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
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
