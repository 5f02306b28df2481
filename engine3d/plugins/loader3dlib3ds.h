#pragma once

#include "engine3d/plugins/loader3d.h"

#include <cstddef>
#include <memory>
#include <string>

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

    // Bounds of the keyframer's node tree, which lib3ds builds and walks by
    // recursion: the nodes of a file and the parents above any node.
    static constexpr int MaxKeyNodes = 8192;
    static constexpr int MaxKeyNodeDepth = 1024;

    // True when the bytes form a chunk tree lib3ds can read safely: chunk
    // sizes inside their parents and the file, array counts inside their
    // chunks, face corners naming existing points, and keyframe nodes that
    // form a tree within the bounds above. When bytes that begin as a 3D
    // Studio file are refused, `fault` gets the reason.
    static bool screen(const unsigned char *bytes, size_t size, std::string *fault = nullptr);

private:
    std::unique_ptr<Loader3dsData> d;
};

} // namespace gxl3d
