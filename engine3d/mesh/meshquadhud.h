#pragma once

#include "engine3d/mesh/mesh.h"

namespace gxl3d {

// The unit square (0, 0) to (1, 1) in the XY plane facing +z, for drawing in
// screen space; otherwise a quad.
class MeshQuadHud : public Mesh
{
public:
    MeshQuadHud();
    explicit MeshQuadHud(int kind);
    ~MeshQuadHud() override;

    bool update_geometry_tree(Node *root = nullptr) override;
};

} // namespace gxl3d
