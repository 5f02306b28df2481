#pragma once

#include "engine3d/mesh/mesh.h"

#include <cstddef>
#include <cstdint>

namespace gxl3d {

// A rectangle in the XY plane facing +z, centred on the origin.
class MeshQuad : public Mesh
{
public:
    MeshQuad();
    explicit MeshQuad(int kind);
    ~MeshQuad() override;

    bool set_params(float width, float height);
    // Moves the four corners at once for the given size; the stored size
    // stays.
    void resize(float width, float height);
    bool update_geometry_tree(Node *root = nullptr) override;

protected:
    // The four corners, from (-w, -h) round to (w, -h).
    bool generate_corners(float x0, float y0, float x1, float y1);

private:
    float width = 10.0f;
    float height = 10.0f;
};

} // namespace gxl3d
