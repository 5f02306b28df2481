/*
 * Gives Renderer its do-nothing behaviour, so engine code can run its call sequences with no
 * graphics API behind it. A drawing call arrives by virtual dispatch; where a derived renderer has
 * no override, the body here passes a name to trace() and returns a fixed result without reading
 * its arguments. These operations store nothing, so a setter has no effect on a later getter and
 * they may run in any order. Real state sits in one RendererData record, reached by the accessors
 * for name, kind and user pointer, which leave no trace line. Besides these, init() sets the owner
 * thread.
 */
#include "engine3d/renderer/renderer.h"

#include "engine3d/core/log.h"
#include "engine3d/core/math.h"

#include <cstring>

namespace gxl3d {

// Private state behind the d pointer, defined here so that the header needs only a forward
// declaration. Fields can be added or resized without changing the size of Renderer or of the
// classes derived from it. The member initialisers make the record readable before init() has run.
struct RendererData
{
    // An untyped address that the renderer neither dereferences nor frees: destroying the record
    // leaves whatever it points at alone.
    void *user_pointer = nullptr;
    // Stored exactly as given, with no range check; no operation in this class branches on it.
    int32_t renderer_kind = 0;
    // Must hold a terminating zero at all times, since readers get the raw buffer. The default
    // name takes 19 characters and the language zero-fills the rest of the 128 bytes.
    char renderer_name[128] = "GXL3D_NULL_Renderer";
    // Gets its content from mat4's default constructor and is not written again. Both matrix
    // getters hand out this one object, so anything that altered it would change the view and the
    // projection together.
    mat4 identity_matrix;
};

// Allocates the record at once, so the accessors can read through d without a null check. The
// owner thread is set later, in init(): the thread that initialises the renderer counts, not the
// one that constructs it.
Renderer::Renderer()
    : d(new RendererData)
{
}

// Defaulted here and not in the header because unique_ptr must see the complete RendererData to
// delete it, and the header only declares that type. This destructor doesn't call terminate(), so
// shutting down stays a separate step for the caller.
Renderer::~Renderer() = default;

// The operation name goes in as an argument to a fixed format, so trace("init") yields
// "gxl3d::Renderer::init()". The class prefix is fixed too: a derived renderer that calls trace()
// is still logged under Renderer. The name must not be null, since it is printed with %s.
void Renderer::trace(const char *operation) const
{
    GXL3D_LOG(4, "gxl3d::Renderer::%s()", operation);
}

// Succeeds although nothing is set up, unlike the many operations below that return false, so
// startup code that stops on a failed init() carries on with this renderer.
bool Renderer::init()
{
    trace("init");
    // Taken from whichever thread is running now, so init() has to be called on the thread meant
    // to own the renderer. Calling it again from another thread passes that thread instead.
    set_owner_thread();
    return true;
}

// Releases nothing: the record lives until the destructor, so the name and kind can still be read
// afterwards and are unchanged if init() is called again.
bool Renderer::terminate()
{
    trace("terminate");
    return true;
}

bool Renderer::init_verbose(bool)
{
    // A virtual call, so a derived renderer that overrides only init() gets its own version run
    // from here. With the base version the log shows "init", with no separate line for
    // init_verbose, and the flag makes no difference.
    return init();
}

void *Renderer::get_user_pointer() const
{
    return d->user_pointer;
}

// Returns the internal buffer and not a copy. A pointer kept by the caller shows the new text
// after the next set_renderer_name() and dangles once the renderer is destroyed.
const char *Renderer::get_renderer_name() const
{
    return d->renderer_name;
}

// The text must not point into the current name, for instance the result of get_renderer_name(),
// because the buffer is wiped before the copy is made. Long names are cut by bytes, so a
// multi-byte character at the limit can be split.
void Renderer::set_renderer_name(const char *text)
{
    if (!text)
        return;
    // Needed for the terminator: strncpy writes none when the text reaches its limit. With a
    // 200-character text, bytes 0 to 126 are filled by the copy and byte 127 keeps the zero
    // written here.
    memset(d->renderer_name, 0, sizeof d->renderer_name);
    // The limit is 128 - 1 = 127 because sizeof sees a true array. If the member became a pointer,
    // sizeof would give the size of the pointer, 8 on a 64-bit platform, and names would be cut to
    // 7 characters.
    strncpy(d->renderer_name, text, sizeof d->renderer_name - 1);
}

int32_t Renderer::get_renderer_kind() const
{
    return d->renderer_kind;
}

void Renderer::set_renderer_kind(int32_t kind)
{
    d->renderer_kind = kind;
}

// The null renderer: each operation leaves one trace line and a neutral result.

RenderWindow *Renderer::create_render_window()
{
    trace("create_render_window");
    return nullptr;
}

// Gives false for whatever it is handed, null included, since this class creates no windows. The
// pointer is not followed, so the result says nothing about whether it was valid.
bool Renderer::kill_render_window(RenderWindow *window)
{
    trace("kill_render_window");
    return false;
}

bool Renderer::kill_all_render_windows()
{
    trace("kill_all_render_windows");
    return false;
}

// Callers have to accept null as a normal answer and test it before using the target. Passing that
// null on to the other base operations is harmless, as they don't look at it.
RenderTarget *Renderer::create_render_target()
{
    trace("create_render_target");
    return nullptr;
}

bool Renderer::kill_render_target(RenderTarget *target)
{
    trace("kill_render_target");
    return false;
}

// Writes the same trace line as the overload taking a pointer, so the log doesn't show which of
// the two was called.
bool Renderer::kill_render_target(uint32_t targetId)
{
    trace("kill_render_target");
    return false;
}

bool Renderer::kill_all_render_targets()
{
    trace("kill_all_render_targets");
    return false;
}

// There is no table of targets behind this, so an id gives null whatever was created or killed
// before.
RenderTarget *Renderer::get_render_target(uint32_t targetId)
{
    trace("get_render_target");
    return nullptr;
}

// Returns nothing, so a caller can't learn from it that no texture was bound; that has to be
// noticed earlier, when create_render_target() gives null.
void Renderer::render_target_bind_color_tex(RenderTarget *target, int colorIndex, int textureUnit)
{
    trace("render_target_bind_color_tex");
}

void Renderer::render_target_bind_depth_tex(RenderTarget *target, int textureUnit)
{
    trace("render_target_bind_depth_tex");
}

// The name is not remembered: after fbo_bind(5), fbo_get_current_bound() still answers 0.
void Renderer::fbo_bind(uint32_t framebuffer)
{
    trace("fbo_bind");
}

// In OpenGL 0 is the default framebuffer, so code that saves the binding, changes it and restores
// it ends by passing 0 to fbo_bind().
uint32_t Renderer::fbo_get_current_bound()
{
    trace("fbo_get_current_bound");
    return 0;
}

bool Renderer::fbo_copy_color_buffer(uint32_t source, uint32_t destination, int width, int height)
{
    trace("fbo_copy_color_buffer");
    return false;
}

bool Renderer::fbo_copy_color_buffer_to_bound_fbo(uint32_t source, int width, int height)
{
    trace("fbo_copy_color_buffer_to_bound_fbo");
    return false;
}

// The rectangles and the two flags are not checked, and the destination keeps its old content. The
// false result is the sign that a later pass can't count on the copied pixels.
bool Renderer::fbo_blit(uint32_t source, int sx0, int sy0, int sx1, int sy1, uint32_t destination, int dx0, int dy0, int dx1, int dy1, bool color, bool depth)
{
    trace("fbo_blit");
    return false;
}

bool Renderer::fbo_resolve_multisampling(uint32_t source, int width, int height, uint32_t destination, int destinationWidth, int destinationHeight)
{
    trace("fbo_resolve_multisampling");
    return false;
}

// 0 is OpenGL's "no error" code, so a loop that fetches errors until none is left stops after its
// first call.
int Renderer::get_opengl_error()
{
    trace("get_opengl_error");
    return 0;
}

// Null and not an empty string, as with the other text queries below. The result must be tested
// before it goes to strlen, a std::string or a %s format.
const char *Renderer::get_renderer_model()
{
    trace("get_renderer_model");
    return nullptr;
}

const char *Renderer::get_renderer_vendor()
{
    trace("get_renderer_vendor");
    return nullptr;
}

const char *Renderer::get_shading_language_version()
{
    trace("get_shading_language_version");
    return nullptr;
}

const char *Renderer::get_renderer_gl_extensions_raw_string()
{
    trace("get_renderer_gl_extensions_raw_string");
    return nullptr;
}

const char *Renderer::get_api_version()
{
    trace("get_api_version");
    return nullptr;
}

// Leaves both integers as the caller set them, so they may be read only when the result is true.
// get_api_version_major() and get_api_version_minor() differ here: they report the missing version
// as 0.
bool Renderer::get_opengl_version(int *major, int *minor)
{
    trace("get_opengl_version");
    return false;
}

int Renderer::get_api_version_major()
{
    trace("get_api_version_major");
    return 0;
}

int Renderer::get_api_version_minor()
{
    trace("get_api_version_minor");
    return 0;
}

// False steers callers that ask first towards drawing instances one by one.
bool Renderer::is_geometry_instancing_supported()
{
    trace("is_geometry_instancing_supported");
    return false;
}

float Renderer::get_max_texture_anisotropy()
{
    trace("get_max_texture_anisotropy");
    // 1 and not 0, because 1 is the ratio of ordinary, isotropic filtering and OpenGL rejects a
    // smaller value. Code that clamps a wanted 16 to this maximum ends up with a legal 1.
    return 1.0f;
}

// Total, available and used memory are all 0 here, so a caller that works out a percentage must
// check the total before dividing by it.
int Renderer::get_gpu_memory_total_available_kb_nv()
{
    trace("get_gpu_memory_total_available_kb_nv");
    return 0;
}

int Renderer::get_gpu_memory_current_available_kb_nv()
{
    trace("get_gpu_memory_current_available_kb_nv");
    return 0;
}

int Renderer::get_gpu_memory_usage_kb_nv()
{
    trace("get_gpu_memory_usage_kb_nv");
    return 0;
}

// A count of 0 means that a loop over GPU indices doesn't run at all. The per-GPU queries still
// accept an index and answer 0 without checking it.
int Renderer::get_num_gpus_amd()
{
    trace("get_num_gpus_amd");
    return 0;
}

int Renderer::get_gpu_memory_total_available_kb_amd(int gpuIndex)
{
    trace("get_gpu_memory_total_available_kb_amd");
    return 0;
}

int Renderer::get_gpu_total_physical_memory_amd()
{
    trace("get_gpu_total_physical_memory_amd");
    return 0;
}

int Renderer::get_gpu_memory_usage_kb_amd(int gpuIndex)
{
    trace("get_gpu_memory_usage_kb_amd");
    return 0;
}

int Renderer::get_gpu_free_texture_memory_amd()
{
    trace("get_gpu_free_texture_memory_amd");
    return 0;
}

int Renderer::get_gpu_free_vbo_memory_amd()
{
    trace("get_gpu_free_vbo_memory_amd");
    return 0;
}

int Renderer::get_gpu_free_renderbuffer_memory_amd()
{
    trace("get_gpu_free_renderbuffer_memory_amd");
    return 0;
}

// With this size and the counter limits below at 0, code that compares its needs with them finds
// room for no atomic counters and can skip creating any.
int Renderer::get_max_atomic_counter_buffer_size()
{
    trace("get_max_atomic_counter_buffer_size");
    return 0;
}

int Renderer::get_max_combined_atomic_counter_buffers()
{
    trace("get_max_combined_atomic_counter_buffers");
    return 0;
}

int Renderer::get_max_combined_atomic_counters()
{
    trace("get_max_combined_atomic_counters");
    return 0;
}

int Renderer::get_max_vertex_atomic_counters()
{
    trace("get_max_vertex_atomic_counters");
    return 0;
}

int Renderer::get_max_geometry_atomic_counters()
{
    trace("get_max_geometry_atomic_counters");
    return 0;
}

int Renderer::get_max_fragment_atomic_counters()
{
    trace("get_max_fragment_atomic_counters");
    return 0;
}

int Renderer::get_max_tess_control_atomic_counters()
{
    trace("get_max_tess_control_atomic_counters");
    return 0;
}

int Renderer::get_max_tess_eval_atomic_counters()
{
    trace("get_max_tess_eval_atomic_counters");
    return 0;
}

int Renderer::get_max_compute_atomic_counters()
{
    trace("get_max_compute_atomic_counters");
    return 0;
}

// False although there is no state to reset, so callers shouldn't treat it as fatal when running
// without a graphics context.
bool Renderer::reset_render_states()
{
    trace("reset_render_states");
    return false;
}

void Renderer::clear_color_buffer(float r, float g, float b, float a)
{
    trace("clear_color_buffer");
}

// The array is not read, so a bad pointer goes unnoticed here and would show up only with a
// renderer that does read it.
void Renderer::clear_color_buffer(const float *color)
{
    trace("clear_color_buffer");
}

void Renderer::clear_depth_buffer(float depth)
{
    trace("clear_depth_buffer");
}

// Doesn't go through clear_color_buffer() and clear_depth_buffer(): one call gives one line. A
// derived renderer that overrides just those two doesn't change the combined clear.
void Renderer::clear_color_depth_buffers(float r, float g, float b, float a, float depth)
{
    trace("clear_color_depth_buffers");
}

void Renderer::clear_color_depth_buffers(const float *color, float depth)
{
    trace("clear_color_depth_buffers");
}

// None of the three outputs is written. A caller that allocates pixel memory from the byte count
// has to set it to 0 beforehand, or it will use whatever the variable held.
void Renderer::get_color_buffer_size(int *bytes, int *width, int *height)
{
    trace("get_color_buffer_size");
}

// The pixel memory keeps its old content, and there is no return value to say so.
void Renderer::get_color_buffer(unsigned char *pixels)
{
    trace("get_color_buffer");
}

// The matrix is dropped, so get_projection_matrix() goes on returning the identity. A caller that
// needs its own matrix back must keep a copy.
void Renderer::set_projection_matrix(const float *matrix, bool loadIntoGl)
{
    trace("set_projection_matrix");
}

const float *Renderer::get_projection_matrix()
{
    trace("get_projection_matrix");
    // Points into the record and not at a local matrix, so it stays usable after the return, for
    // as long as the renderer exists.
    return d->identity_matrix.ptr();
}

void Renderer::set_view_matrix(const float *matrix, bool loadIntoGl)
{
    trace("set_view_matrix");
}

const float *Renderer::get_view_matrix()
{
    trace("get_view_matrix");
    return d->identity_matrix.ptr();
}

void Renderer::set_viewport(int x, int y, int width, int height)
{
    trace("set_viewport");
}

// The four integers are left alone. Code that saves the viewport and restores it later should
// initialise them first, since it would otherwise pass unset values to set_viewport().
void Renderer::get_viewport(int *x, int *y, int *width, int *height)
{
    trace("get_viewport");
}

// Null even after set_viewport(), so the result can't be indexed without a test.
const int *Renderer::get_viewport_ptr()
{
    trace("get_viewport_ptr");
    return nullptr;
}

void Renderer::set_scissor(int x, int y, int width, int height)
{
    trace("set_scissor");
}

void Renderer::set_scissor_state(bool state)
{
    trace("set_scissor_state");
}

void Renderer::set_color_buffer_writing_state(bool state)
{
    trace("set_color_buffer_writing_state");
}

// As with the other state switches around it, the value is not kept, and there is no getter to
// read it back; callers that need the current state must track it themselves.
void Renderer::set_depth_test_state(bool state)
{
    trace("set_depth_test_state");
}

void Renderer::set_depth_buffer_writing_state(bool state)
{
    trace("set_depth_buffer_writing_state");
}

void Renderer::set_depth_test_func(int function)
{
    trace("set_depth_test_func");
}

void Renderer::set_blend_state(bool state)
{
    trace("set_blend_state");
}

void Renderer::set_blend_factors(int source, int destination)
{
    trace("set_blend_factors");
}

void Renderer::rasterizer_set_cull_state(bool state)
{
    trace("rasterizer_set_cull_state");
}

void Renderer::rasterizer_set_cull_face(int face)
{
    trace("rasterizer_set_cull_face");
}

void Renderer::rasterizer_set_polygon_mode(int face, int mode)
{
    trace("rasterizer_set_polygon_mode");
}

void Renderer::rasterizer_set_msaa_state(bool state)
{
    trace("rasterizer_set_msaa_state");
}

void Renderer::rasterizer_set_depth_bias(float factor, float units)
{
    trace("rasterizer_set_depth_bias");
}

// The rasterizer setters above collect nothing, so there is nothing to apply and the result is
// false whatever was set.
bool Renderer::rasterizer_apply_state()
{
    trace("rasterizer_apply_state");
    return false;
}

// The mesh is neither read nor marked as prepared. Draw and finish don't check that prepare
// succeeded, so a caller that ignores this false simply gets more trace lines.
bool Renderer::vertex_buffer_prepare(MeshData *mesh)
{
    trace("vertex_buffer_prepare");
    return false;
}

bool Renderer::vertex_buffer_prepare_separate_arrays(MeshData *mesh)
{
    trace("vertex_buffer_prepare_separate_arrays");
    return false;
}

void Renderer::vertex_buffer_draw(MeshData *mesh)
{
    trace("vertex_buffer_draw");
}

// Returns a number where vertex_buffer_draw() returns nothing; it is 0 because nothing was drawn,
// whatever the mesh holds.
int Renderer::vertex_buffer_draw_with_shader_effect(MeshData *mesh, GpuProgramData *program)
{
    trace("vertex_buffer_draw_with_shader_effect");
    return 0;
}

bool Renderer::vertex_buffer_finish(MeshData *mesh)
{
    trace("vertex_buffer_finish");
    return false;
}

bool Renderer::vertex_buffer_kill(MeshData *mesh)
{
    trace("vertex_buffer_kill");
    return false;
}

bool Renderer::vertex_buffer_resize(MeshData *mesh)
{
    trace("vertex_buffer_resize");
    return false;
}

void Renderer::force_buffer_object_usage(int vertexUsage, int indexUsage)
{
    trace("force_buffer_object_usage");
}

// Gives 0, the "none" name, for any size. The other buffer calls accept that 0 without complaint,
// so a caller needn't skip them.
uint32_t Renderer::vertex_buffer_create(size_t size, int usage)
{
    trace("vertex_buffer_create");
    return 0;
}

bool Renderer::vertex_buffer_kill(uint32_t buffer)
{
    trace("vertex_buffer_kill");
    return false;
}

void Renderer::vertex_buffer_invalidate(uint32_t buffer, size_t size, int usage)
{
    trace("vertex_buffer_invalidate");
}

// Null means there is no memory to write to: filling the buffer has to depend on a test of this
// pointer. Unmapping afterwards does nothing either way.
void *Renderer::vertex_buffer_map(uint32_t buffer)
{
    trace("vertex_buffer_map");
    return nullptr;
}

void Renderer::vertex_buffer_unmap(uint32_t buffer)
{
    trace("vertex_buffer_unmap");
}

void Renderer::force_shader_storage_buffer_object_usage(int usage)
{
    trace("force_shader_storage_buffer_object_usage");
}

// The initial data is not copied or kept, so the caller may free it as soon as the call returns.
uint32_t Renderer::shader_storage_buffer_create(size_t size, int usage, const void *data)
{
    trace("shader_storage_buffer_create");
    return 0;
}

bool Renderer::shader_storage_buffer_kill(uint32_t buffer)
{
    trace("shader_storage_buffer_kill");
    return false;
}

void *Renderer::shader_storage_buffer_map(uint32_t buffer)
{
    trace("shader_storage_buffer_map");
    return nullptr;
}

// Offset and length are not checked against a buffer size; even a range of length 0 gives null.
void *Renderer::shader_storage_buffer_map_range(uint32_t buffer, size_t offset, size_t length)
{
    trace("shader_storage_buffer_map_range");
    return nullptr;
}

void Renderer::shader_storage_buffer_unmap()
{
    trace("shader_storage_buffer_unmap");
}

void Renderer::shader_storage_buffer_bind(uint32_t buffer)
{
    trace("shader_storage_buffer_bind");
}

void Renderer::shader_storage_buffer_bind_base(uint32_t buffer, uint32_t binding)
{
    trace("shader_storage_buffer_bind_base");
}

void Renderer::memory_barrier(uint32_t barrierBits)
{
    trace("memory_barrier");
}

bool Renderer::gpu_program_kill(GpuProgramData *program)
{
    trace("gpu_program_kill");
    return false;
}

// The source text isn't parsed, so faulty shader code and correct code give the same false.
bool Renderer::gpu_program_load_shader_from_memory(GpuProgramData *program, int stage, const char *source, size_t length)
{
    trace("gpu_program_load_shader_from_memory");
    return false;
}

bool Renderer::gpu_program_activate(GpuProgramData *program)
{
    trace("gpu_program_activate");
    return false;
}

bool Renderer::gpu_program_deactivate()
{
    trace("gpu_program_deactivate");
    return false;
}

// Null even straight after gpu_program_activate(), which itself returned false, so the "restore
// the previous program" pattern has to cope with null.
GpuProgramData *Renderer::gpu_program_get_active_program()
{
    trace("gpu_program_get_active_program");
    return nullptr;
}

bool Renderer::gpu_program_update_vertex_attrib_locations(GpuProgramData *program)
{
    trace("gpu_program_update_vertex_attrib_locations");
    return false;
}

bool Renderer::gpu_program_link(GpuProgramData *program)
{
    trace("gpu_program_link");
    return false;
}

bool Renderer::gpu_program_get_validate_status(GpuProgramData *program)
{
    trace("gpu_program_get_validate_status");
    return false;
}

bool Renderer::gpu_program_run_compute(GpuProgramData *program, int groupsX, int groupsY, int groupsZ)
{
    trace("gpu_program_run_compute");
    return false;
}

// The log buffer isn't written, not even with a terminator. A caller that prints it after a false
// result must have put an empty string there first.
bool Renderer::gpu_program_get_shader_compile_status(int stage, const char *source, char *log, int logSize)
{
    trace("gpu_program_get_shader_compile_status");
    return false;
}

bool Renderer::gpu_program_recreate_program(GpuProgramData *program)
{
    trace("gpu_program_recreate_program");
    return false;
}

bool Renderer::gpu_program_update_shader(GpuProgramData *program, int stage, const char *source, size_t length)
{
    trace("gpu_program_update_shader");
    return false;
}

int Renderer::gpu_program_get_vertex_attrib_location(GpuProgramData *program, const char *name)
{
    trace("gpu_program_get_vertex_attrib_location");
    return 0;
}

bool Renderer::gpu_program_bind_vertex_attrib_location(GpuProgramData *program, const char *name, int index)
{
    trace("gpu_program_bind_vertex_attrib_location");
    return false;
}

// OpenGL reports an unknown uniform as -1, while this answers 0 for any name. A test for a
// negative location therefore takes the uniform as found, and the calls by location that follow
// only leave trace lines.
int Renderer::gpu_program_get_uniform_location(GpuProgramData *program, const char *name)
{
    trace("gpu_program_get_uniform_location");
    return 0;
}

// The name isn't looked up, so a misspelt uniform leaves the same line as a correct one; the trace
// shows the kind of setter but not the uniform.
void Renderer::gpu_program_set_uniform_1i(GpuProgramData *program, const char *name, int x)
{
    trace("gpu_program_set_uniform_1i");
}

void Renderer::gpu_program_set_uniform_1f(GpuProgramData *program, const char *name, float x)
{
    trace("gpu_program_set_uniform_1f");
}

void Renderer::gpu_program_set_uniform_2i(GpuProgramData *program, const char *name, int x, int y)
{
    trace("gpu_program_set_uniform_2i");
}

void Renderer::gpu_program_set_uniform_2f(GpuProgramData *program, const char *name, float x, float y)
{
    trace("gpu_program_set_uniform_2f");
}

void Renderer::gpu_program_set_uniform_3i(GpuProgramData *program, const char *name, int x, int y, int z)
{
    trace("gpu_program_set_uniform_3i");
}

void Renderer::gpu_program_set_uniform_3f(GpuProgramData *program, const char *name, float x, float y, float z)
{
    trace("gpu_program_set_uniform_3f");
}

void Renderer::gpu_program_set_uniform_4i(GpuProgramData *program, const char *name, int x, int y, int z, int w)
{
    trace("gpu_program_set_uniform_4i");
}

// Neither the array nor the count is used, so a count that doesn't match the array has no effect
// here but may have with another renderer.
void Renderer::gpu_program_set_uniform_4iv(GpuProgramData *program, const char *name, const int *values, int count)
{
    trace("gpu_program_set_uniform_4iv");
}

void Renderer::gpu_program_set_uniform_4f(GpuProgramData *program, const char *name, float x, float y, float z, float w)
{
    trace("gpu_program_set_uniform_4f");
}

void Renderer::gpu_program_set_uniform_4fv(GpuProgramData *program, const char *name, const float *values, int count)
{
    trace("gpu_program_set_uniform_4fv");
}

void Renderer::gpu_program_set_uniform_3x3fv(GpuProgramData *program, const char *name, const float *values, int count)
{
    trace("gpu_program_set_uniform_3x3fv");
}

void Renderer::gpu_program_set_uniform_4x4fv(GpuProgramData *program, const char *name, const float *values, int count)
{
    trace("gpu_program_set_uniform_4x4fv");
}

void Renderer::gpu_program_set_uniform_1ui(GpuProgramData *program, const char *name, uint32_t x)
{
    trace("gpu_program_set_uniform_1ui");
}

void Renderer::gpu_program_set_uniform_2ui(GpuProgramData *program, const char *name, uint32_t x, uint32_t y)
{
    trace("gpu_program_set_uniform_2ui");
}

void Renderer::gpu_program_set_uniform_3ui(GpuProgramData *program, const char *name, uint32_t x, uint32_t y, uint32_t z)
{
    trace("gpu_program_set_uniform_3ui");
}

void Renderer::gpu_program_set_uniform_4ui(GpuProgramData *program, const char *name, uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    trace("gpu_program_set_uniform_4ui");
}

void Renderer::gpu_program_set_uniform_1i_loc(int location, int x)
{
    trace("gpu_program_set_uniform_1i_loc");
}

void Renderer::gpu_program_set_uniform_1f_loc(int location, float x)
{
    trace("gpu_program_set_uniform_1f_loc");
}

void Renderer::gpu_program_set_uniform_2i_loc(int location, int x, int y)
{
    trace("gpu_program_set_uniform_2i_loc");
}

void Renderer::gpu_program_set_uniform_2f_loc(int location, float x, float y)
{
    trace("gpu_program_set_uniform_2f_loc");
}

void Renderer::gpu_program_set_uniform_3i_loc(int location, int x, int y, int z)
{
    trace("gpu_program_set_uniform_3i_loc");
}

// Logs the same text as the setter of this name that takes a program, so the two can't be told
// apart in the trace.
void Renderer::gpu_program_set_uniform_3f(int location, float x, float y, float z)
{
    trace("gpu_program_set_uniform_3f");
}

void Renderer::gpu_program_set_uniform_4i_loc(int location, int x, int y, int z, int w)
{
    trace("gpu_program_set_uniform_4i_loc");
}

void Renderer::gpu_program_set_uniform_4f_loc(int location, float x, float y, float z, float w)
{
    trace("gpu_program_set_uniform_4f_loc");
}

void Renderer::gpu_program_set_uniform_4fv_loc(int location, const float *values, int count)
{
    trace("gpu_program_set_uniform_4fv_loc");
}

void Renderer::gpu_program_set_uniform_3x3fv_loc(int location, const float *values, int count)
{
    trace("gpu_program_set_uniform_3x3fv_loc");
}

void Renderer::gpu_program_set_uniform_4x4fv_loc(int location, const float *values, int count)
{
    trace("gpu_program_set_uniform_4x4fv_loc");
}

bool Renderer::reset_all_texture_units()
{
    trace("reset_all_texture_units");
    return false;
}

bool Renderer::reset_texture_unit(int unit)
{
    trace("reset_texture_unit");
    return false;
}

// Reports false without touching the texture, so its fields still describe what they did before
// the call.
bool Renderer::texture_activate(TextureData *texture, int unit)
{
    trace("texture_activate");
    return false;
}

bool Renderer::texture_bind(TextureData *texture, int unit)
{
    trace("texture_bind");
    return false;
}

bool Renderer::texture_activate_rt(uint32_t textureName, int unit)
{
    trace("texture_activate_rt");
    return false;
}

bool Renderer::texture_activate_rt_ms(uint32_t textureName, int unit)
{
    trace("texture_activate_rt_ms");
    return false;
}

bool Renderer::texture_activate_rect_rt(uint32_t textureName, int unit)
{
    trace("texture_activate_rect_rt");
    return false;
}

bool Renderer::texture_unload(TextureData *texture)
{
    trace("texture_unload");
    return false;
}

bool Renderer::texture_1d_load(TextureData *texture, int unit)
{
    trace("texture_1d_load");
    return false;
}

bool Renderer::texture_1d_update(TextureData *texture, int offset, int width)
{
    trace("texture_1d_update");
    return false;
}

bool Renderer::texture_2d_load(TextureData *texture, int unit)
{
    trace("texture_2d_load");
    return false;
}

bool Renderer::texture_2d_update(TextureData *texture, int rowOffset, int columnOffset, int width, int height)
{
    trace("texture_2d_update");
    return false;
}

// The pixels are not read or held on to; the caller keeps the memory and may reuse it at once.
bool Renderer::texture_2d_update_pixmap(TextureData *texture, int rowOffset, int columnOffset, int width, int height, int pixelFormat, const void *pixels)
{
    trace("texture_2d_update_pixmap");
    return false;
}

bool Renderer::texture_cube_load(TextureData *texture, int unit)
{
    trace("texture_cube_load");
    return false;
}

bool Renderer::texture_cube_update(TextureData *texture)
{
    trace("texture_cube_update");
    return false;
}

void Renderer::set_texture_anisotropy(TextureData *texture, float value)
{
    trace("set_texture_anisotropy");
}

void Renderer::set_texture_addressing_mode(TextureData *texture, int mode)
{
    trace("set_texture_addressing_mode");
}

void Renderer::set_texture_filtering_mode(TextureData *texture, int mode)
{
    trace("set_texture_filtering_mode");
}

// No pixels are read back. On false, whatever pixel data the texture object already had is still
// the old data.
bool Renderer::texture_2d_read_pixmap_rgb_u8(TextureData *texture)
{
    trace("texture_2d_read_pixmap_rgb_u8");
    return false;
}

bool Renderer::texture_2d_read_pixmap_rgba_u8(TextureData *texture)
{
    trace("texture_2d_read_pixmap_rgba_u8");
    return false;
}

void Renderer::set_texture1d_state(bool state)
{
    trace("set_texture1d_state");
}

void Renderer::set_texture2d_state(bool state)
{
    trace("set_texture2d_state");
}

void Renderer::set_texture3d_state(bool state)
{
    trace("set_texture3d_state");
}

void Renderer::set_texture_cube_state(bool state)
{
    trace("set_texture_cube_state");
}

void Renderer::set_texture_state(TextureData *texture, bool state)
{
    trace("set_texture_state");
}

bool Renderer::image_texture_bind(TextureData *texture, int unit, int access)
{
    trace("image_texture_bind");
    return false;
}

bool Renderer::image_texture_activate(TextureData *texture, int unit, int access)
{
    trace("image_texture_activate");
    return false;
}

// The Windows font calls report through an int, with 0 here, while the Linux pair below returns
// false; a caller handling both must test each in its own way.
int Renderer::font_bitmap_windows_create()
{
    trace("font_bitmap_windows_create");
    return 0;
}

int Renderer::font_bitmap_windows_kill()
{
    trace("font_bitmap_windows_kill");
    return 0;
}

int Renderer::font_bitmap_windows_render()
{
    trace("font_bitmap_windows_render");
    return 0;
}

int Renderer::font_bitmap_windows_render_3d()
{
    trace("font_bitmap_windows_render_3d");
    return 0;
}

int Renderer::font_bitmap_windows_render_prepare()
{
    trace("font_bitmap_windows_render_prepare");
    return 0;
}

int Renderer::font_bitmap_windows_render_draw()
{
    trace("font_bitmap_windows_render_draw");
    return 0;
}

int Renderer::font_bitmap_windows_render_finish()
{
    trace("font_bitmap_windows_render_finish");
    return 0;
}

bool Renderer::font_bitmap_linux_render(RenderWindow *window, int x, int y, const char *text, void *font, float r, float g, float b, float a)
{
    trace("font_bitmap_linux_render");
    return false;
}

bool Renderer::font_bitmap_linux_render_3d(void *font, const char *text, RenderWindow *window, float x, float y, float z, float r, float g, float b, float a)
{
    trace("font_bitmap_linux_render_3d");
    return false;
}

// Returns at once, since no queued work exists to wait for; timing code placed around it measures
// only the logging.
void Renderer::finish_pipeline()
{
    trace("finish_pipeline");
}

void Renderer::flush_pipeline()
{
    trace("flush_pipeline");
}

void Renderer::gl2_matrix_load(const float *projection, const float *modelview, const float *modelviewMultiplier, const float *textureMatrix)
{
    trace("gl2_matrix_load");
}

void Renderer::gl2_matrix_load_identity(bool projection, bool modelview, bool texture)
{
    trace("gl2_matrix_load_identity");
}

// Doesn't run the prepare, draw and finish steps declared beside it. A derived renderer that
// overrides only those three still gets this empty version for the one-call form.
bool Renderer::vertex_pool_render(VertexPool *pool)
{
    trace("vertex_pool_render");
    return false;
}

bool Renderer::vertex_pool_render_prepare(VertexPool *pool)
{
    trace("vertex_pool_render_prepare");
    return false;
}

void Renderer::vertex_pool_render_draw(VertexPool *pool)
{
    trace("vertex_pool_render_draw");
}

bool Renderer::vertex_pool_render_finish(VertexPool *pool)
{
    trace("vertex_pool_render_finish");
    return false;
}

bool Renderer::vertex_pool_kill(VertexPool *pool)
{
    trace("vertex_pool_kill");
    return false;
}

void Renderer::vertex_pool_memory_barriers()
{
    trace("vertex_pool_memory_barriers");
}

void Renderer::set_line_width(float width)
{
    trace("set_line_width");
}

void Renderer::set_line_stipple(int factor, uint16_t pattern)
{
    trace("set_line_stipple");
}

void Renderer::render_line(const float *p0, const float *color0, const float *p1, const float *color1)
{
    trace("render_line");
}

// Sets no colour through the three single setters below, so one call leaves one line. The light
// index isn't checked.
void Renderer::light_set_colors(int light, const float *ambient, const float *diffuse, const float *specular)
{
    trace("light_set_colors");
}

void Renderer::light_set_ambient(int light, const float *color)
{
    trace("light_set_ambient");
}

void Renderer::light_set_diffuse(int light, const float *color)
{
    trace("light_set_diffuse");
}

void Renderer::light_set_specular(int light, const float *color)
{
    trace("light_set_specular");
}

// Like light_set_colors(), stands apart from the single setters, shininess included.
void Renderer::material_set_colors(const float *ambient, const float *diffuse, const float *specular, float shininess)
{
    trace("material_set_colors");
}

void Renderer::material_set_ambient(const float *color)
{
    trace("material_set_ambient");
}

void Renderer::material_set_diffuse(const float *color)
{
    trace("material_set_diffuse");
}

void Renderer::material_set_specular(const float *color)
{
    trace("material_set_specular");
}

void Renderer::material_set_shininess(float value)
{
    trace("material_set_shininess");
}

bool Renderer::polyline_vb_prepare(Polyline *polyline)
{
    trace("polyline_vb_prepare");
    return false;
}

bool Renderer::polyline_vb_prepare_gl2(Polyline *polyline)
{
    trace("polyline_vb_prepare_gl2");
    return false;
}

// The vertex range isn't compared with the polyline, so a negative or oversized range passes
// without notice.
void Renderer::polyline_vb_draw(Polyline *polyline, int firstVertex, int vertexCount)
{
    trace("polyline_vb_draw");
}

bool Renderer::polyline_vb_finish(Polyline *polyline)
{
    trace("polyline_vb_finish");
    return false;
}

void Renderer::polyline_vb_kill(Polyline *polyline)
{
    trace("polyline_vb_kill");
}

// Not linked to rasterizer_set_depth_bias(), though both take a factor and units: neither calls
// the other.
void Renderer::set_depth_bias_factors(float factor, float units)
{
    trace("set_depth_bias_factors");
}

void Renderer::set_depth_bias_state(bool state)
{
    trace("set_depth_bias_state");
}

// No flag records that a light pass has begun, so a missing or doubled
// shadow_mapping_finish_light_pass() isn't detected here.
void Renderer::shadow_mapping_prepare_light_pass(RenderTarget *target, int textureUnit, const float *lightProjection, const float *lightView, GpuProgramData *program)
{
    trace("shadow_mapping_prepare_light_pass");
}

void Renderer::shadow_mapping_finish_light_pass(GpuProgramData *program, int textureUnit)
{
    trace("shadow_mapping_finish_light_pass");
}

void Renderer::shadow_mapping_enable_zpass_states()
{
    trace("shadow_mapping_enable_zpass_states");
}

void Renderer::shadow_mapping_disable_zpass_states()
{
    trace("shadow_mapping_disable_zpass_states");
}

void Renderer::atomic_counter_force_buffer_object_usage(int usage)
{
    trace("atomic_counter_force_buffer_object_usage");
}

uint32_t Renderer::atomic_counter_create_buffer(int counterCount, int usage, int binding, const void *data)
{
    trace("atomic_counter_create_buffer");
    return 0;
}

bool Renderer::atomic_counter_kill_buffer(uint32_t buffer)
{
    trace("atomic_counter_kill_buffer");
    return false;
}

void Renderer::atomic_counter_buffer_bind(uint32_t buffer)
{
    trace("atomic_counter_buffer_bind");
}

void Renderer::atomic_counter_set_value(uint32_t buffer, uint32_t value, int counterIndex)
{
    trace("atomic_counter_set_value");
}

// Doesn't reflect atomic_counter_set_value(): after storing 7 in a counter, reading it back gives
// 0. A loop that waits for a counter to become non-zero would not end with this renderer.
uint32_t Renderer::atomic_counter_get_value(uint32_t buffer, int counterIndex)
{
    trace("atomic_counter_get_value");
    return 0;
}

void *Renderer::atomic_counter_buffer_map(uint32_t buffer)
{
    trace("atomic_counter_buffer_map");
    return nullptr;
}

// Null for any range, so code that reads counters through the mapping must test it and fall back
// to its own default.
void *Renderer::atomic_counter_buffer_map_range(uint32_t buffer, size_t offset, size_t length)
{
    trace("atomic_counter_buffer_map_range");
    return nullptr;
}

void Renderer::atomic_counter_buffer_unmap()
{
    trace("atomic_counter_buffer_unmap");
}

// The binding point isn't recorded, so binding two buffers to the same point raises no conflict.
void Renderer::atomic_counter_buffer_bind_base(uint32_t buffer, uint32_t binding)
{
    trace("atomic_counter_buffer_bind_base");
}

} // namespace gxl3d
