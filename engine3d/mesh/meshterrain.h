#pragma once

#include "engine3d/mesh/mesh.h"

#include <cstddef>
#include <cstdint>

namespace gxl3d {

class Texture;

// A height field in the XZ plane over [-half_size, half_size], heights read
// from a square three-byte texture as luminance. A resolution below 1 is
// built as 1. Without usable heights the terrain is flat at min_height (0
// when that is negative). Rebuilt on the next geometry update after a change.
class MeshTerrain : public Mesh
{
public:
    MeshTerrain();
    explicit MeshTerrain(int kind);
    ~MeshTerrain() override;

    bool set_params(Texture *heightmap, int resolution, float height_scale, float half_size, float min_height);
    // One luminance per pixel; false for a missing, non-square or
    // non-three-byte texture.
    bool load_heights(Texture *texture);
    // The height under grid column x, row z of a grid of `size` cells,
    // times `scale`; 0 without heights.
    float get_height_at(float x, float z, float size, float scale);
    bool update_geometry_tree(Node *root = nullptr) override;
    bool kill(Renderer *ctx) override;

private:
    bool generate();
    float height_sample(size_t column, size_t row, size_t n);

    int32_t resolution = 0;
    float height_scale = 0.0f;
    float half_size = 0.0f;
    size_t heightmap_size = 0;
    float min_height = 0.0f;
    float *heights = nullptr;
    Texture *heightmap = nullptr;
};

} // namespace gxl3d
