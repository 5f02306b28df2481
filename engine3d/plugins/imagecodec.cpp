#include "engine3d/plugins/imagecodec.h"

namespace gxl3d {

ImageCodec::ImageCodec() = default;

ImageCodec::~ImageCodec() = default;

bool ImageCodec::load_image_from_file(Image *, const char *, bool)
{
    return false;
}

bool ImageCodec::load_image_from_memory(Image *, const unsigned char *, size_t, bool)
{
    return false;
}

bool ImageCodec::save_image(Image *, const char *)
{
    return false;
}

bool ImageCodec::free_image_data(Image *)
{
    return false;
}

} // namespace gxl3d
