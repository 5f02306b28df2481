/*
 * Drives OpenGL both through the fixed-function pipeline and through shader programs with vertex
 * array objects. init must run first, with a context current: it loads the function table and sets
 * GL and the states kept in p to their starting values. The depth and blend setters then change
 * both together, while rasterizer settings gather in a pending record until
 * rasterizer_apply_state. A mesh is drawn by prepare, vertex_buffer_draw and vertex_buffer_finish
 * in that order: prepare uploads what is dirty and leaves the bindings that the draw reads, and
 * finish undoes them. fixed_path chooses the route in all three, so its answer must stay the same
 * between them.
 */
#include "engine3d/renderer/rendereropengl.h"

#include "engine3d/core/log.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/renderer/bitmapfont.h"
#include "engine3d/renderer/glfunctions.h"
#include "engine3d/renderer/rendereropenglprivate.h"
#include "engine3d/renderer/renderstates.h"
#include "engine3d/renderer/rendertarget.h"
#include "engine3d/renderer/renderwindow.h"

#include <GL/freeglut.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace gxl3d {

namespace {

// Any index other than 0 and 1, negative ones included, means both faces.
GLenum face_enum(int index)
{
    return index == 0 ? GL_BACK : index == 1 ? GL_FRONT : GL_FRONT_AND_BACK;
}

// Any index other than 0 and 1 falls back to filled polygons.
GLenum polygon_mode_enum(int index)
{
    return index == 0 ? GL_POINT : index == 1 ? GL_LINE : GL_FILL;
}

// One vertex channel as the buffers see it.
struct ChannelInfo
{
    bool present = false;
    int element = 0;       // bytes per vertex
    int components = 0;
    size_t bytes = 0;      // the whole separate array
    const void *data = nullptr;
    size_t offset = 0;     // in the buffer: inside the vertex (interleaved) or the array's place
};

// The channels in buffer order (position, colour, normal, UV0, UV1,
// tangent) and the bytes the vertex buffer needs.
size_t layout(MeshData *m, bool separate, ChannelInfo c[6])
{
    // The three tables below must keep the same channel order, since one index k reads them all;
    // attrib_locations and the dirty flags in prepare follow it too.
    const int elements[6] = {m->get_position_size(), m->get_color_size(), m->get_normal_size(),
                             m->get_uv0_size(), m->get_uv1_size(), m->get_tangent_size()};
    const int components[6] = {m->get_position_components(), m->get_color_components(), m->get_normal_components(),
                               m->get_uv0_components(), m->get_uv1_components(), m->get_tangent_components()};
    const void *arrays[6] = {m->get_positions(), m->get_colors(), m->get_normals(),
                             m->get_uv0s(), m->get_uv1s(), m->get_tangents()};
    size_t offset = 0;
    for (int k = 0; k < 6; ++k) {
        c[k].element = elements[k];
        c[k].components = components[k];
        c[k].data = arrays[k];
        // A negative size counts as 0 here, because its conversion to size_t would give a huge
        // number.
        c[k].bytes = m->num_vertices * size_t(elements[k] > 0 ? elements[k] : 0);
        // Position is taken as present without a test. For the others a separate layout asks
        // whether the array exists, an interleaved one whether the channel takes any bytes in the
        // vertex.
        c[k].present = k == 0 || (separate ? arrays[k] != nullptr : elements[k] > 0);
        if (!c[k].present)
            continue;
        // With 12-byte positions, 16-byte colours and 12-byte normals, the interleaved offsets are
        // 0, 12 and 28. As separate arrays of 100 vertices they are 0, 1200 and 2800, and the
        // total is 4000.
        c[k].offset = offset;
        offset += separate ? c[k].bytes : size_t(elements[k]);
    }
    // The interleaved total comes from the stride, not from the summed offsets, so padding inside
    // the vertex is counted as well.
    return separate ? offset : size_t(m->get_vertex_stride()) * m->num_vertices;
}

const void *face_indices(const MeshData *m)
{
    return m->index_width == 16 ? static_cast<const void *>(m->faces16) : static_cast<const void *>(m->faces32);
}

size_t face_index_bytes(const MeshData *m)
{
    // Three indices a face: 10 faces take 60 bytes at 16 bits and 120 at 32. Any width other than
    // 16 is treated as 32, as in face_indices and index_type.
    return m->num_faces * 3 * (m->index_width == 16 ? 2 : 4);
}

GLenum index_type(int width)
{
    return width == 16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
}

// While a buffer is bound, GL reads the pointer argument of its array and draw calls as a byte
// offset into that buffer.
const GLvoid *at(size_t offset)
{
    return reinterpret_cast<const GLvoid *>(offset);
}

} // namespace

RendererOpenGL::RendererOpenGL()
    : p(new Private)
{
    // The table starts out cleared; init fills it once a context is current.
    clear_gl_functions(&p->gl);
    set_core_identity("GXL3D_OpenGL_Renderer_Core_Plugin", "OpenGL renderer (OpenGL 2, 3.x and 4.x supported).", 1);
    set_renderer_name("OpenGL");
    set_renderer_kind(1);
}

RendererOpenGL::~RendererOpenGL()
{
    // No context is current here: the objects go, their GL names with the
    // context.
    for (RenderTarget *target : p->render_targets)
        delete target;
    for (RenderWindow *window : p->render_windows)
        delete window;
}

// --- initialisation --------------------------------------------------------

bool RendererOpenGL::parse_version_text(const char *text, int *major, int *minor, bool *gl2, bool *coreProfile)
{
    // Reads one digit for each number: "4.6.0" gives 4 and 6. A null or empty text gives 0 and 0
    // and returns false, and each output pointer may be null.
    int ma = 0, mi = 0;
    const bool ok = text && text[0];
    if (ok) {
        ma = text[0] - '0';
        if (text[1] == '.' && text[2])
            mi = text[2] - '0';
    }
    if (major)
        *major = ma;
    if (minor)
        *minor = mi;
    if (gl2)
        *gl2 = ok && ma == 2;
    // The search leaves out the first letter so that it finds the word with a capital or a small
    // c.
    if (coreProfile)
        *coreProfile = ok && ma >= 3 && !std::strstr(text, "ompatibility");
    return ok;
}

bool RendererOpenGL::get_opengl_version(int *major, int *minor)
{
    // glGetString gives null when no context is current; the parse then fails and the caller's
    // values stay as they were.
    const char *text = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    int ma = 0, mi = 0;
    if (!parse_version_text(text, &ma, &mi, nullptr, nullptr))
        return false;
    // GL answers these integer queries from version 3.0 on; a 2.x context would raise an error, so
    // there the parsed digits stand.
    if (ma >= 3) {
        glGetIntegerv(GL_MAJOR_VERSION, &ma);
        glGetIntegerv(GL_MINOR_VERSION, &mi);
    }
    if (major)
        *major = ma;
    if (minor)
        *minor = mi;
    return true;
}

bool RendererOpenGL::init()
{
    // A second call does nothing until terminate has cleared the flag; after that the whole setup
    // runs again.
    if (p->initialised)
        return true;
    set_owner_thread();
    get_opengl_version(&p->gl_major, &p->gl_minor);
    p->gl2 = p->gl_major == 2;
    p->initialised = load_gl_functions(&p->gl, p->trace_gl_functions, get_log()) && p->gl.loaded;
    p->gl.core_profile = false;
    if (p->gl_major >= 3) {
        const char *text = reinterpret_cast<const char *>(glGetString(GL_VERSION));
        p->gl.core_profile = text && !std::strstr(text, "ompatibility");
    }
    // Runs even when loading failed, which is why reset_render_states tests glUseProgram before
    // calling it.
    reset_render_states();
    return p->initialised;
}

bool RendererOpenGL::init_verbose(bool traceGlFunctions)
{
    p->trace_gl_functions = traceGlFunctions;
    return init();
}

// Deletes no GL objects. Once the flag is down the vertex buffer methods refuse to work, so meshes
// have to be released with vertex_buffer_kill before this call.
bool RendererOpenGL::terminate()
{
    if (p->initialised) {
        clear_gl_functions(&p->gl);
        p->initialised = false;
    }
    return true;
}

int RendererOpenGL::get_api_version_major() { return p->gl_major; }
int RendererOpenGL::get_api_version_minor() { return p->gl_minor; }
bool RendererOpenGL::is_gl2() const { return p->gl2; }
bool RendererOpenGL::is_core_profile() const { return p->gl.core_profile; }
bool RendererOpenGL::is_initialised() const { return p->initialised; }
const GLFunctions &RendererOpenGL::gl_functions() const { return p->gl; }
const RenderStates &RendererOpenGL::render_states() const { return p->states; }

bool RendererOpenGL::reset_render_states()
{
    // The applied and the pending record are reset together; otherwise the next
    // rasterizer_apply_state would bring back settings from before the reset.
    p->rasterizer = RasterizerState();
    p->pending_rasterizer = RasterizerState();
    p->states.reset();

    glDisable(GL_MULTISAMPLE);
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glFrontFace(GL_CCW);
    glPolygonOffset(0.0f, 0.0f);
    glDisable(GL_POLYGON_OFFSET_POINT);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glDisable(GL_POLYGON_OFFSET_FILL);

    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);

    GLint maxSize = 0, units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    // A failed query leaves 0 in both variables: the size is then kept as 0, but at least one
    // texture unit is assumed.
    p->states.set_texture_units(size_t(maxSize > 0 ? maxSize : 0), size_t(units > 0 ? units : 1));

    glEnable(GL_DITHER);
    p->states.current_program = 0;
    if (p->gl.glUseProgram)
        p->gl.glUseProgram(0);
    return true;
}

// --- messages --------------------------------------------------------------

void RendererOpenGL::report(int level, const char *format, va_list args)
{
    // The text is formatted into one buffer shared by all reports, so they must come from one
    // thread at a time. vsnprintf cuts a message that is too long instead of writing past the end.
    Log *log = get_log();
    if (!log || !format)
        return;
    std::vsnprintf(p->message_buffer.data(), p->message_buffer.size(), format, args);
    log->write(level, "%s renderer - %s", get_renderer_name(), p->message_buffer.data());
}

// A variadic function can't hand its "..." on to another, so each generated method opens a
// va_list, passes it to report and closes it again in the same function. The levels run from 1 for
// errors to 4 for traces.
#define GXL3D_REPORT(name, level)                                                                              \
    void RendererOpenGL::name(const char *format, ...)                                                         \
    {                                                                                                          \
        va_list args;                                                                                          \
        va_start(args, format);                                                                                \
        report(level, format, args);                                                                           \
        va_end(args);                                                                                          \
    }
GXL3D_REPORT(report_error, 1)
GXL3D_REPORT(report_warning, 2)
GXL3D_REPORT(report_info, 3)
GXL3D_REPORT(report_trace, 4)
#undef GXL3D_REPORT

// --- matrices --------------------------------------------------------------

void RendererOpenGL::set_projection_matrix(const float *matrix, bool loadIntoGl)
{
    if (!matrix)
        return;
    // The copy is what get_projection_matrix returns, and it is updated whether or not GL gets the
    // matrix too.
    std::memcpy(p->states.projection, matrix, sizeof p->states.projection);
    if (loadIntoGl) {
        // The matrix mode is left on projection. The other matrix loaders here select their own
        // mode first and so don't depend on it.
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(matrix);
    }
}

const float *RendererOpenGL::get_projection_matrix() { return p->states.projection; }

void RendererOpenGL::set_view_matrix(const float *matrix, bool loadIntoGl)
{
    if (!matrix)
        return;
    std::memcpy(p->states.view, matrix, sizeof p->states.view);
    if (loadIntoGl) {
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(matrix);
    }
}

const float *RendererOpenGL::get_view_matrix() { return p->states.view; }

void RendererOpenGL::gl2_matrix_load(const float *projection, const float *modelview, const float *multiplier, const float *texture)
{
    // A null matrix leaves its GL matrix alone. The copies in p->states are not touched, so the
    // matrix getters don't see what is loaded here.
    if (projection) {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(projection);
    }
    // The multiplier goes on the right of the current matrix: with both given the result is
    // modelview * multiplier, and with the multiplier alone it builds on whatever was loaded
    // before.
    if (modelview || multiplier) {
        glMatrixMode(GL_MODELVIEW);
        if (modelview)
            glLoadMatrixf(modelview);
        if (multiplier)
            glMultMatrixf(multiplier);
    }
    if (texture) {
        glMatrixMode(GL_TEXTURE);
        glLoadMatrixf(texture);
    }
}

void RendererOpenGL::gl2_matrix_load_identity(bool projection, bool modelview, bool texture)
{
    if (projection) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
    }
    if (modelview) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    if (texture) {
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
    }
}

// --- states ----------------------------------------------------------------

uint32_t RendererOpenGL::depth_function_enum(int index)
{
    // Engine order, not the order of GL's constants: equal is 5 here. An index outside 0 to 7
    // gives GL_LESS, the same function reset_render_states sets.
    static const GLenum table[8] = {GL_NEVER, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL, GL_EQUAL, GL_NOTEQUAL, GL_ALWAYS};
    return index >= 0 && index < 8 ? table[index] : GL_LESS;
}

uint32_t RendererOpenGL::blend_factor_enum(int index)
{
    // Engine indices again: source 2 with destination 5 gives the usual alpha blending. An index
    // outside 0 to 9 gives GL_ONE.
    static const GLenum table[10] = {GL_ZERO, GL_ONE, GL_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_DST_COLOR,
                                     GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR, GL_DST_ALPHA, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR};
    return index >= 0 && index < 10 ? table[index] : GL_ONE;
}

uint32_t RendererOpenGL::barrier_bits(uint32_t bits)
{
    // Compared as a whole value, so 0x2000 means all barriers only when it stands alone; combined
    // with other bits it is masked away below. Otherwise 0x1F becomes 0x0F | 0x20 = 0x2F, and the
    // top bit 0x1000 becomes 0x2000.
    if (bits == 0x2000)
        return GL_ALL_BARRIER_BITS;
    // The first four engine bits are GL's; from 0x10 on, GL skips a bit.
    return (bits & 0xFu) | ((bits & 0x1FF0u) << 1);
}

uint32_t RendererOpenGL::usage_enum(int index)
{
    // Index 1 and every unlisted value end up as GL_STATIC_DRAW.
    switch (index) {
    case 2: return GL_STATIC_READ;
    case 3: return GL_DYNAMIC_DRAW;
    case 4: return GL_DYNAMIC_READ;
    case 5: return GL_STREAM_DRAW;
    case 6: return GL_STREAM_READ;
    default: return GL_STATIC_DRAW;
    }
}

void RendererOpenGL::get_color_buffer_size(int *bytes, int *width, int *height)
{
    // The size is that of the current viewport, at 4 bytes a pixel: 800 by 600 gives 1920000
    // bytes. A smaller viewport therefore gives a smaller size, whatever the window measures.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (bytes)
        *bytes = viewport[2] * viewport[3] * 4;
    if (width)
        *width = viewport[2];
    if (height)
        *height = viewport[3];
}

void RendererOpenGL::set_depth_test_state(bool state)
{
    p->states.depth_test = state;
    state ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
}

void RendererOpenGL::set_depth_buffer_writing_state(bool state)
{
    p->states.depth_write = state;
    glDepthMask(state ? GL_TRUE : GL_FALSE);
}

void RendererOpenGL::set_depth_test_func(int function)
{
    // The record keeps the engine's index, not the GL constant; the blend factors are stored the
    // same way.
    p->states.depth_function = function;
    glDepthFunc(depth_function_enum(function));
}

void RendererOpenGL::set_blend_state(bool state)
{
    p->states.blending = state;
    state ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
}

void RendererOpenGL::set_blend_factors(int source, int destination)
{
    p->states.blend_source = source;
    p->states.blend_destination = destination;
    glBlendFunc(blend_factor_enum(source), blend_factor_enum(destination));
}

// Changes only the pending record; GL sees the cull settings at the next rasterizer_apply_state.
void RendererOpenGL::rasterizer_set_cull_state(bool state) { p->pending_rasterizer.cull = state; }
void RendererOpenGL::rasterizer_set_cull_face(int face) { p->pending_rasterizer.cull_face = face; }

void RendererOpenGL::rasterizer_set_polygon_mode(int face, int mode)
{
    p->pending_rasterizer.polygon_face = face;
    p->pending_rasterizer.polygon_mode = mode;
}

void RendererOpenGL::rasterizer_set_msaa_state(bool state) { p->pending_rasterizer.msaa = state; }

void RendererOpenGL::rasterizer_set_depth_bias(float factor, float units)
{
    p->pending_rasterizer.depth_bias_factor = factor;
    p->pending_rasterizer.depth_bias_units = units;
    // Unlike the other rasterizer settings, the bias reaches GL at once; rasterizer_apply_state
    // sends the same pair again.
    glPolygonOffset(factor, units);
}

bool RendererOpenGL::rasterizer_apply_state()
{
    const RasterizerState &r = p->pending_rasterizer;
    r.cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
    glCullFace(face_enum(r.cull_face));
    glPolygonMode(face_enum(r.polygon_face), polygon_mode_enum(r.polygon_mode));
    r.msaa ? glEnable(GL_MULTISAMPLE) : glDisable(GL_MULTISAMPLE);
    glPolygonOffset(r.depth_bias_factor, r.depth_bias_units);
    // The winding has no pending setter here, so the applied value is saved across the copy, which
    // would otherwise replace it with the pending record's.
    const bool frontCcw = p->rasterizer.front_ccw;
    p->rasterizer = r;
    p->rasterizer.front_ccw = frontCcw;
    return true;
}

void RendererOpenGL::memory_barrier(uint32_t bits)
{
    // The pointer is null where the context doesn't offer the function, and the call then does
    // nothing.
    if (p->gl.glMemoryBarrier)
        p->gl.glMemoryBarrier(barrier_bits(bits));
}

void RendererOpenGL::set_texture1d_state(bool s) { s ? glEnable(GL_TEXTURE_1D) : glDisable(GL_TEXTURE_1D); }
void RendererOpenGL::set_texture2d_state(bool s) { s ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D); }
void RendererOpenGL::set_texture3d_state(bool s) { s ? glEnable(GL_TEXTURE_3D) : glDisable(GL_TEXTURE_3D); }
void RendererOpenGL::set_texture_cube_state(bool s) { s ? glEnable(GL_TEXTURE_CUBE_MAP) : glDisable(GL_TEXTURE_CUBE_MAP); }

// --- bitmap text -----------------------------------------------------------

bool RendererOpenGL::font_bitmap_linux_render_3d(void *font, const char *text, RenderWindow *window, float x, float y, float z, float r, float g, float b, float a)
{
    if (!text || !window || !font)
        return false;
    // A character before glutInit would end the process.
    init_bitmap_fonts();
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    // The colour has to be set before the raster position: glRasterPos stores the current colour
    // with the position, and bitmaps are drawn in that stored colour.
    glColor4f(r, g, b, a);
    glRasterPos4f(x, y, z, 1.0f);
    // Each character moves the raster position on by its own width, so the text needs no
    // positioning of its own. The cast keeps bytes above 127 from turning negative where char is
    // signed.
    for (const char *c = text; *c; ++c)
        glutBitmapCharacter(font, static_cast<unsigned char>(*c));
    // Back to white, so that later fixed-function drawing isn't tinted by the text colour.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    return true;
}

// --- programs --------------------------------------------------------------

bool RendererOpenGL::gpu_program_deactivate()
{
    if (p->gl.glUseProgram)
        p->gl.glUseProgram(0);
    p->states.current_program = 0;
    p->states.active_program = nullptr;
    return true;
}

GpuProgramData *RendererOpenGL::gpu_program_get_active_program() { return p->states.active_program; }

RenderStates &RendererOpenGL::states() { return p->states; }
std::vector<RenderTarget *> &RendererOpenGL::render_target_list() { return p->render_targets; }
std::vector<RenderWindow *> &RendererOpenGL::render_window_list() { return p->render_windows; }

void RendererOpenGL::add_texture_name(uint32_t name) { p->texture_names.push_back(name); }

void RendererOpenGL::remove_texture_name(uint32_t name)
{
    // Takes out the first match only, so a name added twice has to be removed twice; an unknown
    // name is ignored. The return right after erase matters, because the iterator is no longer
    // valid.
    for (auto it = p->texture_names.begin(); it != p->texture_names.end(); ++it) {
        if (*it == name) {
            p->texture_names.erase(it);
            return;
        }
    }
}

const std::vector<uint32_t> &RendererOpenGL::get_texture_names() const { return p->texture_names; }

// --- mesh vertex buffers ---------------------------------------------------

bool RendererOpenGL::fixed_path(const MeshData *mesh) const
{
    // A GL 2 context takes the fixed route for every mesh, while on newer ones the mesh decides.
    // The mesh is read without a null test, so callers check it first.
    return p->gl2 || mesh->fixed_function;
}

void RendererOpenGL::force_buffer_object_usage(int vertexUsage, int indexUsage)
{
    p->forced_vertex_usage = vertexUsage;
    p->forced_index_usage = indexUsage;
}

bool RendererOpenGL::vertex_buffer_prepare(MeshData *mesh)
{
    // A null mesh goes on as not separate, and prepare turns it down.
    return prepare(mesh, mesh && mesh->separate_arrays);
}

bool RendererOpenGL::vertex_buffer_prepare_separate_arrays(MeshData *mesh)
{
    return prepare(mesh, true);
}

bool RendererOpenGL::prepare(MeshData *m, bool separate)
{
    if (!m || m->num_vertices == 0 || !p->initialised)
        return false;
    if (!separate && !m->get_interleaved())
        return false;
    const GLFunctions &gl = p->gl;
    const bool fixed = fixed_path(m);
    ChannelInfo c[6];
    const size_t total = layout(m, separate, c);

    // The vertex buffer: made on first use; made again at its new size when
    // the store's vertex count changed since (uploading the arrays into the
    // old storage would fail or overrun it).
    bool fresh = false;
    if (m->vertex_buffer == 0) {
        gl.glGenBuffers(1, &m->vertex_buffer);
        m->renderer_id = int32_t(get_id());
        fresh = true;
    }
    // Must stay before the size test below, which asks about the buffer bound to this target.
    gl.glBindBuffer(GL_ARRAY_BUFFER, m->vertex_buffer);
    if (fresh || size_t(p->bound_size(GL_ARRAY_BUFFER)) != total) {
        gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(total), nullptr, p->vertex_hint(m));
        // New storage has undefined contents, so every channel is marked for upload. Going from
        // 100 to 150 vertices of 40 bytes, for example, changes the total from 4000 to 6000 and
        // brings the code here.
        m->positions_dirty = m->normals_dirty = m->tangents_dirty = m->colors_dirty = m->uvs_dirty = true;
        // The channels' places moved with the vertex count: the vertex array
        // object recorded the old ones.
        if (!fresh && m->vertex_array && !fixed) {
            gl.glDeleteVertexArrays(1, &m->vertex_array);
            m->vertex_array = 0;
        }
    }

    if (m->positions_dirty || m->normals_dirty || m->tangents_dirty || m->colors_dirty || m->uvs_dirty) {
        // Interleaved channels can't be sent one by one as a single block, so one dirty flag sends
        // the whole vertex array.
        if (!separate) {
            gl.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(total), m->get_interleaved());
            m->positions_dirty = m->normals_dirty = m->tangents_dirty = m->colors_dirty = m->uvs_dirty = false;
        } else {
            // Both UV channels share one flag. The flags are cleared only after the upload loop,
            // and a channel without an array is skipped but its flag is cleared as well.
            bool *flags[6] = {&m->positions_dirty, &m->colors_dirty, &m->normals_dirty, &m->uvs_dirty, &m->uvs_dirty, &m->tangents_dirty};
            bool upload[6];
            for (int k = 0; k < 6; ++k)
                upload[k] = *flags[k];
            for (int k = 0; k < 6; ++k)
                if (c[k].present && upload[k] && c[k].data)
                    gl.glBufferSubData(GL_ARRAY_BUFFER, GLintptr(c[k].offset), GLsizeiptr(c[k].bytes), c[k].data);
            for (bool *flag : flags)
                *flag = false;
        }
    }
    // The fixed route keeps the buffer bound, because the gl...Pointer calls further down take
    // their data from whichever buffer is bound when they run.
    if (!fixed)
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);

    const size_t indexBytes = face_index_bytes(m);
    // Leaves the index buffer bound when there are faces: the fixed route draws from that binding,
    // while the shader route unbinds it and records it in the vertex array object later.
    auto upload_faces = [&]() {
        if (m->num_faces == 0)
            return;
        if (m->index_buffer == 0) {
            gl.glGenBuffers(1, &m->index_buffer);
            gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->index_buffer);
            gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexBytes), face_indices(m), p->index_hint(m));
            m->faces_dirty = false;
            return;
        }
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->index_buffer);
        // A face count that changed needs new storage, not an upload into the old.
        if (size_t(p->bound_size(GL_ELEMENT_ARRAY_BUFFER)) != indexBytes) {
            gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexBytes), face_indices(m), p->index_hint(m));
            m->faces_dirty = false;
        } else if (m->faces_dirty) {
            gl.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(indexBytes), face_indices(m));
            m->faces_dirty = false;
        }
    };

    if (!fixed) {
        upload_faces();
        // The index binding is part of the bound vertex array object, so this unbind would strip
        // the index buffer from a mesh still bound there. vertex_buffer_finish must therefore have
        // run before the next prepare.
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        // An existing object already holds the attributes and the index buffer, so binding it is
        // enough. attrib_locations is read only when the object is made.
        if (m->vertex_array) {
            gl.glBindVertexArray(m->vertex_array);
            return true;
        }
        gl.glGenVertexArrays(1, &m->vertex_array);
        gl.glBindVertexArray(m->vertex_array);
        gl.glBindBuffer(GL_ARRAY_BUFFER, m->vertex_buffer);
        // A stride of 0 tells GL that the elements are tightly packed, which holds inside a
        // separate array.
        const GLsizei stride = separate ? 0 : GLsizei(m->get_vertex_stride());
        for (int k = 0; k < 6; ++k) {
            const int32_t location = m->attrib_locations[k];
            // A negative location means the channel has no attribute to feed.
            if (!c[k].present || location < 0)
                continue;
            gl.glEnableVertexAttribArray(GLuint(location));
            gl.glVertexAttribPointer(GLuint(location), c[k].components, GL_FLOAT, GL_FALSE, stride, at(c[k].offset));
        }
        // Bound while the vertex array object is current, so that the object records it and the
        // draw finds its indices.
        if (m->index_buffer)
            gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->index_buffer);
        return true;
    }

    // Client arrays from the bound vertex buffer.
    const GLsizei stride = separate ? 0 : GLsizei(m->get_vertex_stride());
    glVertexPointer(c[0].components, GL_FLOAT, stride, at(c[0].offset));
    glEnableClientState(GL_VERTEX_ARRAY);
    if (c[1].present) {
        glColorPointer(c[1].components, GL_FLOAT, stride, at(c[1].offset));
        glEnableClientState(GL_COLOR_ARRAY);
    }
    if (c[2].present) {
        // 4-float normals are read as their first three.
        const GLsizei normalStride = separate ? (c[2].components == 3 ? 0 : c[2].element) : stride;
        // glNormalPointer takes no component count and reads three values. For a separate 4-float
        // array the stride of 16 bytes steps over the fourth; 0 would read the floats as packed
        // triples.
        glNormalPointer(GL_FLOAT, normalStride, at(c[2].offset));
        glEnableClientState(GL_NORMAL_ARRAY);
    }
    for (int unit = 0; unit < 2; ++unit) {
        const ChannelInfo &uv = c[3 + unit];
        if (!uv.present)
            continue;
        // Client texture arrays are kept per unit, so the unit has to be chosen before the pointer
        // and the enable. UV0 goes to unit 0 and UV1 to unit 1.
        gl.glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glTexCoordPointer(uv.components, GL_FLOAT, stride, at(uv.offset));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // The fixed pipeline has no tangent array, so tangents go through a generic attribute, and
    // only if one was assigned.
    if (c[5].present && m->attrib_locations[5] >= 0) {
        gl.glEnableVertexAttribArray(GLuint(m->attrib_locations[5]));
        gl.glVertexAttribPointer(GLuint(m->attrib_locations[5]), c[5].components, GL_FLOAT, GL_FALSE, stride, at(c[5].offset));
    }

    if (!m->draw_faces) {
        if (m->wireframe) {
            // vertex_buffer_finish pops this under the same two flags. draw_faces and wireframe
            // must not change in between, or the attribute stack goes out of balance.
            glPushAttrib(GL_POLYGON_BIT);
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        }
        if (m->num_edges > 0) {
            const GLenum hint = p->index_hint(m);
            bool fill = false;
            if (m->edge_index_buffer) {
                gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->edge_index_buffer);
                fill = m->edges_dirty;
            } else {
                gl.glGenBuffers(1, &m->edge_index_buffer);
                gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->edge_index_buffer);
                fill = true;
            }
            if (fill) {
                m->rebuild_visible_edges();
                // Two indices an edge, with room for all edges: 12 edges at 16 bits take 48 bytes.
                // The draw call uses num_visible_edges and may read just the front part.
                const size_t bytes = m->num_edges * 2 * (m->edge_index_width == 16 ? 2 : 4);
                const void *data = m->edge_index_width == 16 ? static_cast<const void *>(m->visible_edges16)
                                                             : static_cast<const void *>(m->visible_edges32);
                gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(bytes), data, hint);
                m->edges_dirty = false;
            }
            // Leaves before upload_faces, which would bind the face indices over the edge buffer
            // that the draw needs. Without edges the code goes on to the faces.
            return true;
        }
    }
    upload_faces();
    return true;
}

void RendererOpenGL::vertex_buffer_draw(MeshData *m)
{
    if (!m || !p->initialised)
        return;
    const GLFunctions &gl = p->gl;
    if (fixed_path(m)) {
        // The same test as in prepare, so the index type and count fit the buffer left bound
        // there. Without faces the vertices from draw_first up to but not including draw_end are
        // drawn: 6 and 18 give 12 vertices.
        if (m->num_edges > 0 && !m->draw_faces)
            glDrawElements(GL_LINES, GLsizei(2 * m->num_visible_edges), index_type(m->edge_index_width), nullptr);
        else if (m->num_faces > 0)
            glDrawElements(GL_TRIANGLES, GLsizei(3 * m->num_faces), index_type(m->index_width), nullptr);
        else
            glDrawArrays(m->patches ? GL_PATCHES : GL_TRIANGLES, GLint(m->draw_first), GLsizei(m->draw_end - m->draw_first));
        return;
    }
    // The cases are tried in order: a face range wins over instancing and is drawn once, and where
    // the instancing function is absent the mesh falls through to a single plain draw.
    const GLenum mode = m->patches ? GL_PATCHES : GL_TRIANGLES;
    const GLenum type = index_type(m->index_width);
    const size_t indexSize = m->index_width == 16 ? 2 : 4;
    if (m->num_faces > 0 && m->current_face_range) {
        const FaceRange &r = *m->current_face_range;
        // The range includes its last face: faces 10 to 19 give 9 * 3 + 3 = 30 indices, starting
        // at byte 10 * 3 * 2 = 60 with 16-bit indices. The vertex bounds simply span the whole
        // mesh.
        gl.glDrawRangeElements(mode, 0, GLuint(m->num_vertices - 1), GLsizei((r.last - r.first) * 3 + 3), type,
                               at(size_t(r.first) * 3 * indexSize));
    } else if (m->num_faces > 0 && m->num_instances > 1 && gl.glDrawElementsInstancedARB) {
        gl.glDrawElementsInstancedARB(mode, GLsizei(m->num_faces * 3), type, nullptr, GLsizei(m->num_instances));
    } else if (m->num_faces > 0) {
        glDrawElements(mode, GLsizei(m->num_faces * 3), type, nullptr);
    } else if (m->num_instances > 1 && gl.glDrawArraysInstancedARB) {
        gl.glDrawArraysInstancedARB(mode, GLint(m->draw_first), GLsizei(m->draw_end - m->draw_first), GLsizei(m->num_instances));
    } else {
        glDrawArrays(mode, GLint(m->draw_first), GLsizei(m->draw_end - m->draw_first));
    }
}

bool RendererOpenGL::vertex_buffer_finish(MeshData *m)
{
    if (!m || !p->initialised)
        return false;
    const GLFunctions &gl = p->gl;
    // The enabled attributes and the index binding live in the vertex array object, so unbinding
    // it releases them together.
    if (!fixed_path(m)) {
        gl.glBindVertexArray(0);
        return true;
    }
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (m->get_color_size() > 0)
        glDisableClientState(GL_COLOR_ARRAY);
    if (m->get_normal_size() > 0)
        glDisableClientState(GL_NORMAL_ARRAY);
    if (m->get_tangent_size() > 0 && m->attrib_locations[5] >= 0)
        gl.glDisableVertexAttribArray(GLuint(m->attrib_locations[5]));
    // Unit 1 is handled before unit 0 so that, when UV0 is there, unit 0 is the active one
    // afterwards.
    if (m->get_uv1_size() > 0) {
        gl.glClientActiveTexture(GL_TEXTURE1);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (m->get_uv0_size() > 0) {
        gl.glClientActiveTexture(GL_TEXTURE0);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (!m->draw_faces && m->wireframe)
        glPopAttrib();
    return true;
}

bool RendererOpenGL::vertex_buffer_kill(MeshData *m)
{
    // Buffer names mean something only in the context that made them, hence the test for the
    // mesh's own thread. On false nothing was deleted and the names are still set.
    if (!m || !m->is_owner_thread() || !p->initialised)
        return false;
    const GLFunctions &gl = p->gl;
    // Takes the name by reference and sets it to 0, which makes the next prepare create and fill a
    // new buffer.
    auto drop = [&](uint32_t &name) {
        if (name)
            gl.glDeleteBuffers(1, &name);
        name = 0;
    };
    if (!fixed_path(m) && m->vertex_array) {
        gl.glDeleteVertexArrays(1, &m->vertex_array);
        m->vertex_array = 0;
    }
    drop(m->vertex_buffer);
    drop(m->instance_buffer);
    drop(m->index_buffer);
    // prepare makes the edge buffer on the fixed route only.
    if (fixed_path(m))
        drop(m->edge_index_buffer);
    return true;
}

bool RendererOpenGL::vertex_buffer_resize(MeshData *m)
{
    // Separate arrays are refused because their offsets depend on the vertex count. Interleaved
    // offsets lie inside the vertex, so an existing vertex array object stays valid.
    if (!m || m->separate_arrays || m->vertex_buffer == 0 || !p->initialised)
        return false;
    p->gl.glBindBuffer(GL_ARRAY_BUFFER, m->vertex_buffer);
    // Allocates without data: the contents are undefined until the next upload, which prepare
    // makes for channels marked dirty.
    p->gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(m->get_vertex_stride()) * m->num_vertices), nullptr, p->vertex_hint(m));
    p->gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

} // namespace gxl3d
