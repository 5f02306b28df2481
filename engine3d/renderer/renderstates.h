#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gxl3d {

class GpuProgramData;

// The OpenGL renderer's cache of the fixed-function states it last set, the
// texture bound on each unit and the view and projection matrices handed to
// it. Factor and function values are the renderer's small indices, not GL
// enums.
class RenderStates
{
public:
    RenderStates();
    ~RenderStates();

    // The states of a fresh context as the renderer sets them; the texture
    // units and the matrices are kept.
    bool reset();
    // Replaces the bound-texture array by `unit_count` zeros; unit 0 active.
    bool set_texture_units(size_t max_texture_size, size_t unit_count);

    bool depth_test = true;
    bool depth_write = true;
    bool stencil_test = false;
    bool scissor_test = false;
    bool blending = false;
    bool dither = true;
    int32_t blend_source = 1;
    int32_t blend_destination = 1;
    int32_t depth_function = 1;
    uint32_t current_program = 0;
    GpuProgramData *active_program = nullptr;
    size_t max_texture_size = 0;
    size_t texture_unit_count = 0;
    size_t active_unit = 0;
    std::vector<int32_t> bound_textures;
    int32_t line_stipple_factor = 1;
    uint16_t line_stipple_pattern = 0xF0F0;
    float line_width = 1.0f;
    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

} // namespace gxl3d
