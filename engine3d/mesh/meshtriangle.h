#pragma once

#include "engine3d/mesh/mesh.h"

#include <cstddef>
#include <cstdint>

namespace gxl3d {

// One triangle with a red, a green and a blue corner.
class MeshTriangle : public Mesh
{
public:
    MeshTriangle();
    explicit MeshTriangle(int kind);
    ~MeshTriangle() override;

    bool set_points(const float *a, const float *b, const float *c);
    bool update_geometry_tree(Node *root = nullptr) override;

private:
    bool generate();

    float point_a[4] = {-1.0f, -1.0f, 0.0f, 1.0f};
    float point_b[4] = {1.0f, -1.0f, 0.0f, 1.0f};
    float point_c[4] = {0.0f, 1.0f, 0.0f, 1.0f};
};

} // namespace gxl3d
