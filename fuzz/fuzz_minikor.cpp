// Arbitrary bytes as what the MiniKor export reads from outside: the card's
// "minikor.info", its record of its movies' sources, the probe's output (and the transcoded size worked out from
// whatever it gave) and a chunk of the encoder's progress output.
#include "export/minikorformats.h"

#include <QtCore/QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void writeFile(const std::string &path, const char *text)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(text, 1, std::strlen(text), f);
    std::fclose(f);
}

void writeSeeds(const std::string &folder)
{
    const char *seeds[] = {
        "MiniKor\nmodel MK-1\nversion 0.3.1\nbuild 5277\n",
        "minikor\r\nversion 0.4.0 beta\r\nbuild\r\n",
        ("  Stream #0:0(und): Video: h264 (High), yuv420p, 1920x1080 [SAR 1:1 DAR 16:9], 5000 kb/s, 29.97 fps, "
         "25 tbr\n  Stream #0:1: Video: mjpeg, 32x24, 10 fps\n1000\n"),
        "Stream #0:0: Video: none, 99999999999x0, inf fps\n\n",
        "Stream #0:0: Video: h264, 3840x2160, 1e30 fps\n12\n",
        "frame=   42 fps=0.0 q=28.0 size=0kB time=00:00:01.68\r",
    };
    int i = 0;
    for (const char *s : seeds)
        writeFile(folder + "/seed" + std::to_string(i++), s);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (const char *seeds = std::getenv("KORVALITE_FUZZ_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));

    MiniKorDeviceInfo info;
    parseMiniKorInfo(bytes, &info);
    checkMiniKorVersion(info.number);

    MovieStreamInfo stream;
    bool supported = false;
    if (parseProbeOutput(bytes, &stream, &supported)) {
        static const int limits[][2] = {{1920, 1080}, {1280, 720}, {640, 480}, {1, 8192}};
        for (const auto &limit : limits) {
            const MovieStreamInfo target = miniKorTargetStreamInfo(stream, limit[0], limit[1]);
            if (target.width < 0 || target.height < 0)
                std::abort();
            if (supported && (target.width > limit[0] + 1 || target.height > limit[1] + 1))
                std::abort();
            if (target.width > 0 && (target.width % 2 != 0 || target.height % 2 != 0))
                std::abort();
        }
        if (supported != (stream.codec != QLatin1String("none") && stream.hasUsableStream()))
            std::abort();
    }

    parseEncoderProgress(bytes);

    // The card's record of its movies' sources: what it keeps is written back
    // as it reads again.
    const QHash<QString, QString> sources = parseCardSources(bytes);
    if (parseCardSources(formatCardSources(sources)) != sources)
        std::abort();
    fileNameOf(QString::fromUtf8(bytes));
    baseNameOf(QString::fromLatin1(bytes));
    return 0;
}
