#pragma once

namespace gxl3d {

class ImageCodec;
class Loader3D;

// The plugins compiled into the engine, created by the kernel's start-up in
// this order. Each returns a new plugin without a reference, or null while
// the engine is built without it.
ImageCodec *new_core_image_codec();
Loader3D *new_core_loader_3ds();
Loader3D *new_core_loader_obj();

} // namespace gxl3d
