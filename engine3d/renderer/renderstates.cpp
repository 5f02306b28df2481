/*
 * Resets the cached state values and sizes the per-unit texture cache; no GL function is called
 * here, so the context itself is left as it was.
 */
#include "engine3d/renderer/renderstates.h"

namespace gxl3d {

RenderStates::RenderStates() = default;
RenderStates::~RenderStates() = default;

bool RenderStates::reset()
{
    depth_test = true;
    depth_write = true;
    stencil_test = false;
    scissor_test = false;
    blending = false;
    dither = true;
    blend_source = 1;
    blend_destination = 1;
    depth_function = 1;
    // Forgets the program without deleting the object it pointed to.
    current_program = 0;
    active_program = nullptr;
    line_stipple_factor = 1;
    line_stipple_pattern = 0xF0F0;
    line_width = 1.0f;
    return true;
}

bool RenderStates::set_texture_units(size_t max_size, size_t unit_count)
{
    max_texture_size = max_size;
    texture_unit_count = unit_count;
    bound_textures.assign(unit_count, 0);
    active_unit = 0;
    return true;
}

} // namespace gxl3d
