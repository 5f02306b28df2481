#pragma once

#include "engine3d/mesh/mesh.h"

namespace gxl3d {

// An axis-aligned box centred on the object's origin, each side a grid of
// quads and every triangle with three vertices of its own (flat normals,
// texture coordinates per side). Vertices run side by side +X, -X, +Y, -Y,
// +Z, -Z, six per quad; callers address them by index, so that order holds.
// Nothing is generated until the next update after a change.
class MeshBox : public Mesh
{
public:
    MeshBox();
    explicit MeshBox(int kind);
    ~MeshBox() override;

    bool set_params(float width, float height, float depth, int segments_x, int segments_y, int segments_z);
    // Regenerates when the rebuild flag is set; visits no children.
    bool update(float dt) override;

    float get_width() const { return m_width; }
    float get_height() const { return m_height; }
    float get_depth() const { return m_depth; }
    int get_segments_x() const { return m_segmentsX; }
    int get_segments_y() const { return m_segmentsY; }
    int get_segments_z() const { return m_segmentsZ; }

private:
    bool generate();

    float m_width = 2.0f;
    float m_height = 2.0f;
    float m_depth = 2.0f;
    int32_t m_segmentsX = 2;
    int32_t m_segmentsY = 2;
    int32_t m_segmentsZ = 2;
};

} // namespace gxl3d
