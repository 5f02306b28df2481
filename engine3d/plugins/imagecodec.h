#pragma once

#include "engine3d/plugins/plugin.h"

#include <cstddef>

namespace gxl3d {

class Image;

// Plugin base of the image codecs (kind 3). The texture manager asks its
// codecs to read image files into an Image, to write one, and to free pixel
// memory a codec allocated itself. The base refuses everything.
class ImageCodec : public Plugin
{
public:
    ImageCodec();
    ~ImageCodec() override;

    virtual bool load_image_from_file(Image *image, const char *path, bool copy);
    // With `copy` the pixels go into the image's own store; without, the
    // image borrows the codec's buffer.
    virtual bool load_image_from_memory(Image *image, const unsigned char *bytes, size_t length, bool copy);
    virtual bool save_image(Image *image, const char *path);
    virtual bool free_image_data(Image *image);
};

} // namespace gxl3d
