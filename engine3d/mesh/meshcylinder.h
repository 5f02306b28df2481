#pragma once

#include "engine3d/mesh/mesh.h"

#include <cstddef>
#include <cstdint>

namespace gxl3d {

// An open tube about the z axis (no caps), centred on the origin. Fewer than
// 3 slices or height segments count as 3, a negative radius as 1 and a
// negative height as 0. Rebuilt on the next geometry update after a change.
class MeshCylinder : public Mesh
{
public:
    MeshCylinder();
    explicit MeshCylinder(int kind);
    ~MeshCylinder() override;

    bool set_params(int height_segments, int slices, float radius, float height);
    bool update_geometry_tree(Node *root = nullptr) override;

private:
    bool generate();

    float radius = 5.0f;
    float height = 10.0f;
    int32_t height_segments = 20;
    int32_t slices = 20;
};

} // namespace gxl3d
