// The OpenGL renderer's small operations: device queries, clears, viewport
// and scissor, colour mask, depth bias, pipeline, fixed-function lines,
// lights and materials, and the state changes of shadow mapping.
#include "engine3d/renderer/rendereropengl.h"

#include "engine3d/core/math.h"
#include "engine3d/renderer/gpuprogram.h"
#include "engine3d/renderer/rendereropenglprivate.h"
#include "engine3d/renderer/rendertarget.h"

#include <cstring>

#ifndef GL_DEPTH_TEXTURE_MODE
#define GL_DEPTH_TEXTURE_MODE 0x884B
#endif
#ifndef GL_COMPARE_R_TO_TEXTURE
#define GL_COMPARE_R_TO_TEXTURE 0x884E
#endif

namespace gxl3d {

namespace {

const char *gl_text(GLenum name)
{
    return reinterpret_cast<const char *>(glGetString(name));
}

// One integer query; 0 when GL leaves the value unset (a name this GL does
// not know, whose error stays for get_opengl_error).
int integer(GLenum name)
{
    GLint values[4] = {0, 0, 0, 0};
    glGetIntegerv(name, values);
    return values[0];
}

} // namespace

// --- queries ---------------------------------------------------------------

int RendererOpenGL::get_opengl_error() { return int(glGetError()); }
const char *RendererOpenGL::get_renderer_model() { return gl_text(GL_RENDERER); }
const char *RendererOpenGL::get_renderer_vendor() { return gl_text(GL_VENDOR); }
const char *RendererOpenGL::get_shading_language_version() { return gl_text(GL_SHADING_LANGUAGE_VERSION); }
const char *RendererOpenGL::get_renderer_gl_extensions_raw_string() { return gl_text(GL_EXTENSIONS); }
const char *RendererOpenGL::get_api_version() { return gl_text(GL_VERSION); }

bool RendererOpenGL::is_geometry_instancing_supported()
{
    return p->gl.glDrawElementsInstancedARB && p->gl.glVertexAttribDivisorARB;
}

int RendererOpenGL::get_gpu_memory_total_available_kb_nv() { return integer(0x9048); }
int RendererOpenGL::get_gpu_memory_current_available_kb_nv() { return integer(0x9049); }
int RendererOpenGL::get_gpu_memory_usage_kb_nv()
{
    return get_gpu_memory_total_available_kb_nv() - get_gpu_memory_current_available_kb_nv();
}
int RendererOpenGL::get_num_gpus_amd() { return 0; }
int RendererOpenGL::get_gpu_memory_total_available_kb_amd(int) { return 0; }
int RendererOpenGL::get_gpu_total_physical_memory_amd() { return integer(0x87FE); }
int RendererOpenGL::get_gpu_free_texture_memory_amd() { return integer(0x87FC); }
int RendererOpenGL::get_gpu_free_vbo_memory_amd() { return integer(0x87FB); }
int RendererOpenGL::get_gpu_free_renderbuffer_memory_amd() { return integer(0x87FD); }
int RendererOpenGL::get_gpu_memory_usage_kb_amd(int)
{
    return get_gpu_memory_total_available_kb_amd(0) - get_gpu_free_texture_memory_amd();
}

int RendererOpenGL::get_max_atomic_counter_buffer_size() { return integer(GL_MAX_ATOMIC_COUNTER_BUFFER_SIZE); }
int RendererOpenGL::get_max_combined_atomic_counter_buffers() { return integer(GL_MAX_COMBINED_ATOMIC_COUNTER_BUFFERS); }
int RendererOpenGL::get_max_combined_atomic_counters() { return integer(GL_MAX_COMBINED_ATOMIC_COUNTERS); }
int RendererOpenGL::get_max_vertex_atomic_counters() { return integer(GL_MAX_VERTEX_ATOMIC_COUNTERS); }
int RendererOpenGL::get_max_geometry_atomic_counters() { return integer(GL_MAX_GEOMETRY_ATOMIC_COUNTERS); }
int RendererOpenGL::get_max_fragment_atomic_counters() { return integer(GL_MAX_FRAGMENT_ATOMIC_COUNTERS); }
int RendererOpenGL::get_max_tess_control_atomic_counters() { return integer(GL_MAX_TESS_CONTROL_ATOMIC_COUNTERS); }
int RendererOpenGL::get_max_tess_eval_atomic_counters() { return integer(GL_MAX_TESS_EVALUATION_ATOMIC_COUNTERS); }
int RendererOpenGL::get_max_compute_atomic_counters() { return integer(GL_MAX_COMPUTE_ATOMIC_COUNTERS); }

// --- clears, viewport and states -------------------------------------------

void RendererOpenGL::clear_color_buffer(float r, float g, float b, float a)
{
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

void RendererOpenGL::clear_color_buffer(const float *color)
{
    if (color)
        clear_color_buffer(color[0], color[1], color[2], color[3]);
}

void RendererOpenGL::clear_depth_buffer(float depth)
{
    glClearDepth(depth);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void RendererOpenGL::clear_color_depth_buffers(float r, float g, float b, float a, float depth)
{
    glClearColor(r, g, b, a);
    glClearDepth(depth);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void RendererOpenGL::clear_color_depth_buffers(const float *color, float depth)
{
    if (color)
        clear_color_depth_buffers(color[0], color[1], color[2], color[3], depth);
}

void RendererOpenGL::set_viewport(int x, int y, int width, int height) { glViewport(x, y, width, height); }

void RendererOpenGL::get_viewport(int *x, int *y, int *width, int *height)
{
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, v);
    if (x)
        *x = v[0];
    if (y)
        *y = v[1];
    if (width)
        *width = v[2];
    if (height)
        *height = v[3];
}

const int *RendererOpenGL::get_viewport_ptr()
{
    glGetIntegerv(GL_VIEWPORT, p->viewport);
    return p->viewport;
}

void RendererOpenGL::set_scissor(int x, int y, int width, int height) { glScissor(x, y, width, height); }

void RendererOpenGL::set_scissor_state(bool state)
{
    p->states.scissor_test = state;
    state ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
}

void RendererOpenGL::set_color_buffer_writing_state(bool state)
{
    const GLboolean on = state ? GL_TRUE : GL_FALSE;
    glColorMask(on, on, on, on);
}

void RendererOpenGL::set_depth_bias_factors(float factor, float units) { glPolygonOffset(factor, units); }

void RendererOpenGL::set_depth_bias_state(bool state)
{
    state ? glEnable(GL_POLYGON_OFFSET_FILL) : glDisable(GL_POLYGON_OFFSET_FILL);
}

void RendererOpenGL::finish_pipeline() { glFinish(); }
void RendererOpenGL::flush_pipeline() { glFlush(); }

// --- lines, lights and materials -------------------------------------------

void RendererOpenGL::set_line_width(float width)
{
    p->states.line_width = width;
    glLineWidth(width);
}

void RendererOpenGL::set_line_stipple(int factor, uint16_t pattern)
{
    p->states.line_stipple_factor = factor;
    p->states.line_stipple_pattern = pattern;
    glLineStipple(factor, pattern);
}

void RendererOpenGL::render_line(const float *p0, const float *color0, const float *p1, const float *color1)
{
    if (!p0 || !p1 || !color0 || !color1)
        return;
    glBegin(GL_LINES);
    glColor4fv(color0);
    glVertex4fv(p0);
    glColor4fv(color1);
    glVertex4fv(p1);
    glEnd();
}

void RendererOpenGL::light_set_colors(int light, const float *ambient, const float *diffuse, const float *specular)
{
    light_set_ambient(light, ambient);
    light_set_diffuse(light, diffuse);
    light_set_specular(light, specular);
}

void RendererOpenGL::light_set_ambient(int light, const float *color)
{
    if (color)
        glLightfv(GLenum(GL_LIGHT0 + light), GL_AMBIENT, color);
}

void RendererOpenGL::light_set_diffuse(int light, const float *color)
{
    if (color)
        glLightfv(GLenum(GL_LIGHT0 + light), GL_DIFFUSE, color);
}

void RendererOpenGL::light_set_specular(int light, const float *color)
{
    if (color)
        glLightfv(GLenum(GL_LIGHT0 + light), GL_SPECULAR, color);
}

void RendererOpenGL::material_set_colors(const float *ambient, const float *diffuse, const float *specular, float shininess)
{
    material_set_ambient(ambient);
    material_set_diffuse(diffuse);
    material_set_specular(specular);
    material_set_shininess(shininess);
}

void RendererOpenGL::material_set_ambient(const float *color)
{
    if (color)
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, color);
}

void RendererOpenGL::material_set_diffuse(const float *color)
{
    if (color)
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, color);
}

void RendererOpenGL::material_set_specular(const float *color)
{
    if (color)
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, color);
}

void RendererOpenGL::material_set_shininess(float value) { glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, value); }

// --- shadow mapping --------------------------------------------------------

void RendererOpenGL::shadow_mapping_prepare_light_pass(RenderTarget *target, int unit, const float *lightProjection,
                                                       const float *lightView, GpuProgramData *program)
{
    if (!target || !lightProjection || !lightView)
        return;
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_EQUAL);
    // Clip coordinates of the light to texture coordinates, from the eye.
    static const float bias[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1.0f};
    float inverseView[16];
    std::memcpy(inverseView, p->states.view, sizeof inverseView);
    mat4_invert(inverseView);
    float matrix[16];
    mat4_multiply(matrix, bias, lightProjection);
    mat4_multiply(matrix, matrix, lightView);
    mat4_multiply(matrix, matrix, inverseView);
    if (program)
        gpu_program_set_uniform_4x4fv(program, "gxl3d_TextureMatrix", matrix, 1);
    if (p->gl.glActiveTexture)
        p->gl.glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, GLuint(target->get_depth_texture()));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
}

void RendererOpenGL::shadow_mapping_finish_light_pass(GpuProgramData *program, int unit)
{
    if (!program)
        return;
    if (p->gl.glActiveTexture)
        p->gl.glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
}

void RendererOpenGL::shadow_mapping_enable_zpass_states()
{
    glDisable(GL_BLEND);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
}

void RendererOpenGL::shadow_mapping_disable_zpass_states()
{
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_CULL_FACE);
}

} // namespace gxl3d
