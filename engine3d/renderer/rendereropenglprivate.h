#pragma once

// The OpenGL renderer's private state, shared by its sources. Included only
// by them: it brings the GL headers.

#include "engine3d/mesh/meshdata.h"
#include "engine3d/renderer/glfunctions.h"
#include "engine3d/renderer/rendereropengl.h"
#include "engine3d/renderer/renderstates.h"

#include <cstdint>
#include <vector>

namespace gxl3d {

// The values last applied to GL, and those waiting for rasterizer_apply_state.
struct RasterizerState
{
    int32_t polygon_mode = 2;  // 0 points, 1 lines, 2 fill
    int32_t polygon_face = 2;  // 0 back, 1 front, 2 both
    int32_t cull_face = 0;
    bool cull = false;
    bool front_ccw = true;
    float depth_bias_units = 0.0f;
    float depth_bias_factor = 0.0f;
    bool msaa = false;
};

struct RendererOpenGL::Private
{
    GLFunctions gl;
    RenderStates states;
    RasterizerState rasterizer;
    RasterizerState pending_rasterizer;
    std::vector<uint32_t> texture_names;
    std::vector<RenderTarget *> render_targets;
    std::vector<RenderWindow *> render_windows;
    int32_t gl_major = 0;
    int32_t gl_minor = 0;
    bool initialised = false;
    bool gl2 = false;
    bool trace_gl_functions = false;
    std::vector<char> message_buffer = std::vector<char>(16384, 0);
    int32_t forced_vertex_usage = 0;
    int32_t forced_index_usage = 0;
    int32_t forced_storage_usage = 0;
    int32_t forced_atomic_usage = 0;
    // Info logs of shaders and programs, grown on demand and zero-filled
    // before each use.
    std::vector<char> shader_log;
    std::vector<char> program_log;
    // Filled by get_viewport_ptr.
    int viewport[4] = {0, 0, 0, 0};

    GLenum vertex_hint(MeshData *m) const
    {
        if (m->vertex_buffer_usage == 0)
            m->vertex_buffer_usage = GL_STATIC_DRAW;
        return forced_vertex_usage ? usage_enum(forced_vertex_usage) : m->vertex_buffer_usage;
    }
    GLenum index_hint(MeshData *m) const
    {
        if (m->index_buffer_usage == 0)
            m->index_buffer_usage = GL_STATIC_DRAW;
        return forced_index_usage ? usage_enum(forced_index_usage) : m->index_buffer_usage;
    }
    // The size GL holds for the buffer bound to `target`.
    GLint bound_size(GLenum target) const
    {
        GLint size = 0;
        gl.glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
        return size;
    }
};

} // namespace gxl3d
