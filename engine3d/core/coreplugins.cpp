#include "engine3d/core/coreplugins.h"

namespace gxl3d {

// Each core plugin's folder fills its factory here as the plugin joins the
// engine.

ImageCodec *new_core_image_codec()
{
    return nullptr;
}

Loader3D *new_core_loader_3ds()
{
    return nullptr;
}

Loader3D *new_core_loader_obj()
{
    return nullptr;
}

} // namespace gxl3d
