// Arbitrary bytes as one Hap packet of a movie of a small size: the section
// headers, the decode instructions and the chunks are checked, and whatever
// passes is read to its last DXT byte, so that a length or offset let through
// shows as an out-of-bounds access.
#include "platform/avfoundation/hapframe.h"

#include <snappy.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void section(Bytes &out, unsigned type, const Bytes &payload)
{
    const std::size_t n = payload.size();
    out.insert(out.end(), {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(type)});
    out.insert(out.end(), payload.begin(), payload.end());
}

void writeSeed(const std::string &folder, const char *name, const Bytes &packet)
{
    // Two bytes of size (8 by 4 here) before the packet.
    Bytes input{8, 4};
    input.insert(input.end(), packet.begin(), packet.end());
    const std::string path = folder + "/" + name;
    if (FILE *file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(input.data(), 1, input.size(), file);
        std::fclose(file);
    }
}

void writeSeeds(const std::string &folder)
{
    Bytes blocks(16);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = std::uint8_t(i * 5);
    Bytes plain;
    section(plain, 0xAB, blocks);
    writeSeed(folder, "plain", plain);
    std::string compressed;
    snappy::Compress(reinterpret_cast<const char *>(blocks.data()), blocks.size(), &compressed);
    Bytes snappyFrame;
    section(snappyFrame, 0xBB, Bytes(compressed.begin(), compressed.end()));
    writeSeed(folder, "snappy", snappyFrame);
    Bytes instructions;
    section(instructions, 0x02, Bytes{0x0A, 0x0A});
    section(instructions, 0x03, Bytes{8, 0, 0, 0, 8, 0, 0, 0});
    section(instructions, 0x04, Bytes{0, 0, 0, 0, 8, 0, 0, 0});
    Bytes payload;
    section(payload, 0x01, instructions);
    payload.insert(payload.end(), blocks.begin(), blocks.end());
    Bytes chunked;
    section(chunked, 0xCB, payload);
    writeSeed(folder, "chunked", chunked);
}

} // namespace

// The seeds are written before the first input: an exit from inside a run
// is a failure to libFuzzer, which would stop scripts/fuzz there.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (const char *seeds = std::getenv("KORVALITE_FUZZ_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int width = data[0] % 64 + 1;
    const int height = data[1] % 64 + 1;
    std::string why;
    std::unique_ptr<HapDecoderFrame> frame = HapDecoderFrame::decode(data + 2, size - 2, width, height, &why);
    if (frame) {
        const auto *bytes = static_cast<const std::uint8_t *>(frame->dxtData());
        unsigned sum = 0;
        for (std::size_t i = 0; i < frame->dxtDataSize(); ++i)
            sum += bytes[i];
        if (frame->dxtDataSize() != HapDecoderFrame::dxtLength(frame->dxtPixelFormat(), std::uint64_t(frame->dxtImgSize().width),
                                                               std::uint64_t(frame->dxtImgSize().height)))
            std::abort();
        volatile unsigned keep = sum;
        (void)keep;
    } else if (why.empty()) {
        std::abort();
    }
    return 0;
}
