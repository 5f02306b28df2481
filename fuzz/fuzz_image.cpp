// Arbitrary bytes as an image file through the stb codec, copied and
// borrowed; whatever decodes is converted, flipped, mirrored and written back
// as JPEG, so every pixel path runs over the decoded size.
#include "engine3d/plugins/imagecodecstb.h"
#include "engine3d/resources/image.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string g_path;

void writeSeeds(const std::string &folder)
{
    // A 2x1 binary PPM and a 1x1 greyscale PGM; stb reads both.
    const char ppm[] = "P6\n2 1\n255\n\xff\x00\x00\x00\xff\x00";
    const char pgm[] = "P5 1 1 255 \x80";
    FILE *f = std::fopen((folder + "/ppm").c_str(), "wb");
    if (f) {
        std::fwrite(ppm, 1, sizeof ppm - 1, f);
        std::fclose(f);
    }
    f = std::fopen((folder + "/pgm").c_str(), "wb");
    if (f) {
        std::fwrite(pgm, 1, sizeof pgm - 1, f);
        std::fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (const char *seeds = std::getenv("KORVALITE_FUZZ_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    char dir[] = "/tmp/fuzz_image.XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    g_path = std::string(dir) + "/out.jpg";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    gxl3d::ImageCodecStb codec;
    gxl3d::Image borrowed;
    if (codec.load_image_from_memory(&borrowed, data, size, false)) {
        gxl3d::Image copy;
        copy = borrowed;
        copy.flip_vertical();
        codec.free_image_data(&borrowed);
    }
    gxl3d::Image image;
    if (!codec.load_image_from_memory(&image, data, size, true))
        return 0;
    // Keep the work per input small: large decodes only check the decode.
    if (image.width * image.height > 256 * 256)
        return 0;
    const float bg[4] = {0.1f, 0.2f, 0.3f, 1.0f}, dot[4] = {2.0f, -1.0f, 0.5f, 1.0f};
    image.flip_vertical();
    codec.save_image(&image, g_path.c_str());
    image.convert(gxl3d::Image::RGBAF);
    image.make_random_dots(size, bg, dot, unsigned(size));
    image.mirror_horizontal();
    codec.save_image(&image, g_path.c_str());
    image.convert(gxl3d::Image::RF);
    image.convert(gxl3d::Image::BGRA8);
    codec.save_image(&image, g_path.c_str());
    return 0;
}
