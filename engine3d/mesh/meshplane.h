#pragma once

#include "engine3d/mesh/mesh.h"

#include <cstddef>
#include <cstdint>

namespace gxl3d {

// A grid in the XZ plane facing +y, centred on the origin; v runs from 1 at
// the -z edge to 0 at the +z edge. Rebuilt on the next geometry update after
// a change; fewer than one segment counts as one.
class MeshPlane : public Mesh
{
public:
    MeshPlane();
    explicit MeshPlane(int kind);
    ~MeshPlane() override;

    bool set_params(int width_segments, int depth_segments, float width, float depth);
    float get_width() const { return width; }
    float get_depth() const { return depth; }
    int get_width_segments() const { return width_segments; }
    int get_depth_segments() const { return depth_segments; }
    // Regenerates when the rebuild flag is set; visits no children.
    bool update_geometry_tree(Node *root = nullptr) override;

private:
    bool generate();

    float width = 10.0f;
    float depth = 10.0f;
    int32_t width_segments = 4;
    int32_t depth_segments = 4;
};

} // namespace gxl3d
