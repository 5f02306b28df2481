#include "engine3d/core/coreplugins.h"

#include "engine3d/plugins/imagecodecstb.h"
#include "engine3d/plugins/loader3dlib3ds.h"
#include "engine3d/plugins/loader3dobj.h"

namespace gxl3d {

// Each core plugin's folder fills its factory here as the plugin joins the
// engine.

ImageCodec *new_core_image_codec()
{
    return new ImageCodecStb;
}

Loader3D *new_core_loader_3ds()
{
    return new Loader3D_Lib3ds;
}

Loader3D *new_core_loader_obj()
{
    return new Loader3D_OBJ;
}

} // namespace gxl3d
