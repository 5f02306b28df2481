#pragma once

#include "engine3d/plugins/loader3d.h"

#include <cstddef>
#include <memory>

namespace gxl3d {

struct Loader3dsData;

// Reads 3D Studio files through lib3ds: evaluates the keyframe nodes at
// frame 0, bakes every mesh instance into world space (z-up file space to
// the engine's y-up) and gives one mesh per instance and one engine material
// per file material. Every file is first checked chunk by chunk against its
// own size, so lib3ds never reads past a chunk or the file.
class Loader3D_Lib3ds : public Loader3D
{
public:
    Loader3D_Lib3ds();
    ~Loader3D_Lib3ds() override;

    bool load(Model *model, const char *filename) override;

    // True when the bytes form a chunk tree lib3ds can read safely: chunk
    // sizes inside their parents and the file, array counts inside their
    // chunks, face corners naming existing points.
    static bool screen(const unsigned char *bytes, size_t size);

private:
    std::unique_ptr<Loader3dsData> d;
};

} // namespace gxl3d
