#pragma once

#include "engine3d/mesh/mesh.h"

#include <cstddef>
#include <cstdint>

namespace gxl3d {

// A flat disc or sector in the XZ plane: a centre vertex and `rings`
// concentric rings over `sweep_angle` degrees. At least 1 ring and 3
// segments are built. Rebuilt on the next geometry update after a change.
class MeshEllipse : public Mesh
{
public:
    MeshEllipse();
    explicit MeshEllipse(int kind);
    ~MeshEllipse() override;

    bool set_params(int segments, int rings, float radius_x, float radius_z, float sweep_angle);
    bool update_geometry_tree(Node *root = nullptr) override;

private:
    bool generate();

    float radius_x = 4.0f;
    float radius_z = 4.0f;
    int32_t segments = 10;
    int32_t rings = 2;
    float sweep_angle = 360.0f;
};

} // namespace gxl3d
