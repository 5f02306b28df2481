#pragma once

#include "engine3d/plugins/imagecodec.h"

#include <cstdint>

namespace gxl3d {

// The engine's image codec: reads image files through stb_image (always as
// 8-bit RGB) and writes baseline JPEG files with an encoder of its own,
// whatever the path's extension.
class ImageCodecStb : public ImageCodec
{
public:
    ImageCodecStb();
    ~ImageCodecStb() override;

    bool load_image_from_file(Image *image, const char *path, bool copy) override;
    bool load_image_from_memory(Image *image, const unsigned char *bytes, size_t length, bool copy) override;
    bool save_image(Image *image, const char *path) override;
    bool free_image_data(Image *image) override;

    // Baseline JPEG, no chroma subsampling; components 1, 3 or 4 (the fourth
    // byte is ignored). A file that cannot be written completely is removed
    // and false returned.
    static bool write_jpeg(const char *path, const uint8_t *pixels, uint64_t width, uint64_t height, int components,
                           int quality);
};

} // namespace gxl3d
