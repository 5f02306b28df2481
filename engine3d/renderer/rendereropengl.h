/*
 * Carries out the engine's Renderer interface with OpenGL calls, one object serving matrices,
 * states, shader programs, buffers, textures, render targets and windows. GL names and enums
 * appear here as plain uint32_t, with 0 standing for no buffer, and the class's own data sits
 * behind a pointer to a struct only declared here. Vertex pools and polylines are drawn in three
 * steps: prepare uploads what changed and binds it, draw issues the call, finish undoes the
 * bindings. Forced usages are read only when storage is made, so they have to be set before the
 * buffers they should affect.
 */
#pragma once

#include "engine3d/renderer/renderer.h"

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <vector>

namespace gxl3d {

// Only references to these two types appear below, so a declaration is enough here. Code that
// reads a state or calls an entry point through the table has to include the full definitions
// itself.
class RenderStates;
struct GLFunctions;

// The renderer the program draws with: OpenGL 2.x, 3.x and 4.x through one
// build. Entry points beyond OpenGL 1.x come from a table filled by name at
// init. A mesh store whose `fixed_function` flag is set (or any store on a
// 2.x context) goes through the client arrays; others through generic
// attributes and a vertex array object. Buffers are made on first use and
// only the channels a store marks dirty are uploaded again. Every operation
// runs with the renderer's context (or one sharing with it) current, on the
// thread that called init.
class RendererOpenGL : public Renderer
{
public:
    RendererOpenGL();
    // Has to be defined in a source file where Private is complete, because destroying the
    // unique_ptr deletes the struct. Defaulting it in this header would fail to compile for code
    // that sees only the forward declaration.
    ~RendererOpenGL() override;

    // While the renderer is not initialised, the buffer, pool and polyline operations return early
    // with 0, false or a null pointer and make no GL call. A caller that ignores those results
    // sees nothing drawn rather than a crash on an unfilled function table.
    bool init() override;
    bool terminate() override;
    bool init_verbose(bool traceGlFunctions) override;
    bool reset_render_states() override;

    // Reads a GL_VERSION text: the major version, the minor one as written,
    // whether it is a 2.x context and whether a 3.x or later context is a
    // core profile (no "ompatibility" in the text). False for no text.
    static bool parse_version_text(const char *text, int *major, int *minor, bool *gl2, bool *coreProfile);
    bool get_opengl_version(int *major, int *minor) override;
    int get_api_version_major() override;
    int get_api_version_minor() override;
    bool is_gl2() const;
    bool is_core_profile() const;
    bool is_initialised() const;
    const GLFunctions &gl_functions() const;
    const RenderStates &render_states() const;

    // Matrices.
    void set_projection_matrix(const float *matrix, bool loadIntoGl) override;
    const float *get_projection_matrix() override;
    void set_view_matrix(const float *matrix, bool loadIntoGl) override;
    const float *get_view_matrix() override;
    // The last two arguments have defaults, and C++ picks defaults by the static type of the
    // object in the call. A call through a Renderer pointer takes the defaults written in
    // Renderer, so the two declarations have to agree.
    void gl2_matrix_load(const float *projection, const float *modelview, const float *modelviewMultiplier = nullptr, const float *textureMatrix = nullptr) override;
    void gl2_matrix_load_identity(bool projection, bool modelview, bool texture) override;

    // States.
    void get_color_buffer_size(int *bytes, int *width, int *height) override;
    void set_depth_test_state(bool state) override;
    void set_depth_buffer_writing_state(bool state) override;
    void set_depth_test_func(int function) override;
    void set_blend_state(bool state) override;
    void set_blend_factors(int source, int destination) override;
    void rasterizer_set_cull_state(bool state) override;
    void rasterizer_set_cull_face(int face) override;
    void rasterizer_set_polygon_mode(int face, int mode) override;
    void rasterizer_set_msaa_state(bool state) override;
    void rasterizer_set_depth_bias(float factor, float units) override;
    bool rasterizer_apply_state() override;
    void memory_barrier(uint32_t barrierBits) override;
    void set_texture1d_state(bool state) override;
    void set_texture2d_state(bool state) override;
    void set_texture3d_state(bool state) override;
    void set_texture_cube_state(bool state) override;

    // GL enums of the small indices the engine passes around.
    static uint32_t depth_function_enum(int index);
    static uint32_t blend_factor_enum(int index);
    static uint32_t barrier_bits(uint32_t engineBits);
    // The buffer code passes the forced usage here when it is nonzero and the caller's usage
    // otherwise, then hands the result straight to glBufferData. A polyline's own usage skips this
    // step, since its record holds a GL enum already; only a forced one is translated for it.
    static uint32_t usage_enum(int index);

    // Bitmap text in GLUT's fonts at a raster position; true when drawn.
    bool font_bitmap_linux_render_3d(void *font, const char *text, RenderWindow *window, float x, float y, float z, float r, float g, float b, float a) override;

    // Programs: activation here, the rest in rendereropenglprograms.cpp.
    bool gpu_program_activate(GpuProgramData *program) override;
    bool gpu_program_deactivate() override;
    GpuProgramData *gpu_program_get_active_program() override;
    bool gpu_program_kill(GpuProgramData *program) override;
    bool gpu_program_load_shader_from_memory(GpuProgramData *program, int stage, const char *source, size_t length) override;
    bool gpu_program_update_vertex_attrib_locations(GpuProgramData *program) override;
    bool gpu_program_link(GpuProgramData *program) override;
    bool gpu_program_get_validate_status(GpuProgramData *program) override;
    bool gpu_program_run_compute(GpuProgramData *program, int groupsX, int groupsY, int groupsZ) override;
    bool gpu_program_get_shader_compile_status(int stage, const char *source, char *log, int logSize) override;
    bool gpu_program_recreate_program(GpuProgramData *program) override;
    bool gpu_program_update_shader(GpuProgramData *program, int stage, const char *source, size_t length) override;
    int gpu_program_get_vertex_attrib_location(GpuProgramData *program, const char *name) override;
    bool gpu_program_bind_vertex_attrib_location(GpuProgramData *program, const char *name, int index) override;
    int gpu_program_get_uniform_location(GpuProgramData *program, const char *name) override;
    void gpu_program_set_uniform_1i(GpuProgramData *program, const char *name, int x) override;
    void gpu_program_set_uniform_1f(GpuProgramData *program, const char *name, float x) override;
    void gpu_program_set_uniform_2i(GpuProgramData *program, const char *name, int x, int y) override;
    void gpu_program_set_uniform_2f(GpuProgramData *program, const char *name, float x, float y) override;
    void gpu_program_set_uniform_3i(GpuProgramData *program, const char *name, int x, int y, int z) override;
    void gpu_program_set_uniform_3f(GpuProgramData *program, const char *name, float x, float y, float z) override;
    void gpu_program_set_uniform_4i(GpuProgramData *program, const char *name, int x, int y, int z, int w) override;
    void gpu_program_set_uniform_4iv(GpuProgramData *program, const char *name, const int *values, int count) override;
    void gpu_program_set_uniform_4f(GpuProgramData *program, const char *name, float x, float y, float z, float w) override;
    void gpu_program_set_uniform_4fv(GpuProgramData *program, const char *name, const float *values, int count) override;
    void gpu_program_set_uniform_3x3fv(GpuProgramData *program, const char *name, const float *values, int count) override;
    void gpu_program_set_uniform_4x4fv(GpuProgramData *program, const char *name, const float *values, int count) override;
    void gpu_program_set_uniform_1ui(GpuProgramData *program, const char *name, uint32_t x) override;
    void gpu_program_set_uniform_2ui(GpuProgramData *program, const char *name, uint32_t x, uint32_t y) override;
    void gpu_program_set_uniform_3ui(GpuProgramData *program, const char *name, uint32_t x, uint32_t y, uint32_t z) override;
    void gpu_program_set_uniform_4ui(GpuProgramData *program, const char *name, uint32_t x, uint32_t y, uint32_t z, uint32_t w) override;
    void gpu_program_set_uniform_1i_loc(int location, int x) override;
    void gpu_program_set_uniform_1f_loc(int location, float x) override;
    void gpu_program_set_uniform_2i_loc(int location, int x, int y) override;
    void gpu_program_set_uniform_2f_loc(int location, float x, float y) override;
    void gpu_program_set_uniform_3i_loc(int location, int x, int y, int z) override;
    // Takes a location like the _loc setters around it, though its name has no such suffix. The
    // compiler tells it from the overload that takes a program and a name by the arguments: four
    // here, five there.
    void gpu_program_set_uniform_3f(int location, float x, float y, float z) override;
    void gpu_program_set_uniform_4i_loc(int location, int x, int y, int z, int w) override;
    void gpu_program_set_uniform_4f_loc(int location, float x, float y, float z, float w) override;
    void gpu_program_set_uniform_4fv_loc(int location, const float *values, int count) override;
    void gpu_program_set_uniform_3x3fv_loc(int location, const float *values, int count) override;
    void gpu_program_set_uniform_4x4fv_loc(int location, const float *values, int count) override;
    // The GL shader type of a stage (0 for none).
    static uint32_t shader_type(int stage);

    // Queries, clears, viewport, depth bias, lines, lights, materials and
    // shadow mapping states (rendereropenglstates.cpp).
    int get_opengl_error() override;
    const char *get_renderer_model() override;
    const char *get_renderer_vendor() override;
    const char *get_shading_language_version() override;
    const char *get_renderer_gl_extensions_raw_string() override;
    const char *get_api_version() override;
    bool is_geometry_instancing_supported() override;
    int get_gpu_memory_total_available_kb_nv() override;
    int get_gpu_memory_current_available_kb_nv() override;
    int get_gpu_memory_usage_kb_nv() override;
    int get_num_gpus_amd() override;
    int get_gpu_memory_total_available_kb_amd(int gpuIndex) override;
    int get_gpu_total_physical_memory_amd() override;
    int get_gpu_memory_usage_kb_amd(int gpuIndex) override;
    int get_gpu_free_texture_memory_amd() override;
    int get_gpu_free_vbo_memory_amd() override;
    int get_gpu_free_renderbuffer_memory_amd() override;
    int get_max_atomic_counter_buffer_size() override;
    int get_max_combined_atomic_counter_buffers() override;
    int get_max_combined_atomic_counters() override;
    int get_max_vertex_atomic_counters() override;
    int get_max_geometry_atomic_counters() override;
    int get_max_fragment_atomic_counters() override;
    int get_max_tess_control_atomic_counters() override;
    int get_max_tess_eval_atomic_counters() override;
    int get_max_compute_atomic_counters() override;
    void clear_color_buffer(float r, float g, float b, float a) override;
    void clear_color_buffer(const float *color) override;
    void clear_depth_buffer(float depth) override;
    void clear_color_depth_buffers(float r, float g, float b, float a, float depth) override;
    void clear_color_depth_buffers(const float *color, float depth) override;
    void set_viewport(int x, int y, int width, int height) override;
    void get_viewport(int *x, int *y, int *width, int *height) override;
    const int *get_viewport_ptr() override;
    void set_scissor(int x, int y, int width, int height) override;
    void set_scissor_state(bool state) override;
    void set_color_buffer_writing_state(bool state) override;
    void set_depth_bias_factors(float factor, float units) override;
    void set_depth_bias_state(bool state) override;
    void finish_pipeline() override;
    void flush_pipeline() override;
    void set_line_width(float width) override;
    void set_line_stipple(int factor, uint16_t pattern) override;
    void render_line(const float *p0, const float *color0, const float *p1, const float *color1) override;
    void light_set_colors(int light, const float *ambient, const float *diffuse, const float *specular) override;
    void light_set_ambient(int light, const float *color) override;
    void light_set_diffuse(int light, const float *color) override;
    void light_set_specular(int light, const float *color) override;
    void material_set_colors(const float *ambient, const float *diffuse, const float *specular, float shininess) override;
    void material_set_ambient(const float *color) override;
    void material_set_diffuse(const float *color) override;
    void material_set_specular(const float *color) override;
    void material_set_shininess(float value) override;
    void shadow_mapping_prepare_light_pass(RenderTarget *target, int textureUnit, const float *lightProjection, const float *lightView, GpuProgramData *program) override;
    void shadow_mapping_finish_light_pass(GpuProgramData *program, int textureUnit) override;
    void shadow_mapping_enable_zpass_states() override;
    void shadow_mapping_disable_zpass_states() override;

    // Stand-alone, shader storage and atomic counter buffers, vertex pools
    // and polylines (rendereropenglbuffers.cpp).
    uint32_t vertex_buffer_create(size_t size, int usage) override;
    // False for name 0 or before init. The mesh overload of the same name takes a pointer, so a
    // literal 0 as the argument is ambiguous and does not compile; pass a uint32_t variable.
    // Overriding both keeps either from being hidden when called on this class.
    bool vertex_buffer_kill(uint32_t buffer) override;
    // Gives the same name new storage with undefined contents, so the whole buffer has to be
    // written again afterwards. The size may differ from the one it was created with.
    void vertex_buffer_invalidate(uint32_t buffer, size_t size, int usage) override;
    // For writing only. The buffer stays bound to GL_ARRAY_BUFFER after this call, and
    // vertex_buffer_unmap relies on that binding, so nothing may bind another vertex buffer
    // between the two. Null for name 0, before init or when GL refuses the mapping.
    void *vertex_buffer_map(uint32_t buffer) override;
    void vertex_buffer_unmap(uint32_t buffer) override;
    // Stores a value and makes no GL call. Nonzero overrides the usage passed to each later
    // shader_storage_buffer_create; 0 gives the choice back to the caller. Existing buffers keep
    // the usage they have.
    void force_shader_storage_buffer_object_usage(int usage) override;
    // Copies size bytes from data, or leaves the contents undefined when data is null. The caller
    // owns the returned name and frees it with shader_storage_buffer_kill; 0 means not
    // initialised.
    uint32_t shader_storage_buffer_create(size_t size, int usage, const void *data) override;
    bool shader_storage_buffer_kill(uint32_t buffer) override;
    // Maps the whole buffer for reading and writing and leaves it bound, which the unmap without a
    // name depends on.
    void *shader_storage_buffer_map(uint32_t buffer) override;
    // Offset and length are in bytes. The pointer is for writing only, and the old contents of the
    // whole buffer are given up, not just those of the range, so anything still needed has to be
    // written again.
    void *shader_storage_buffer_map_range(uint32_t buffer, size_t offset, size_t length) override;
    // Acts on whatever is bound to the shader storage target, so it has to follow its map call
    // with no other storage buffer bound in between. The binding itself remains.
    void shader_storage_buffer_unmap() override;
    void shader_storage_buffer_bind(uint32_t buffer) override;
    // The binding number is the index a shader block declares, not a GL name. Note the order of
    // the arguments: buffer first, whereas glBindBufferBase takes the index first.
    void shader_storage_buffer_bind_base(uint32_t buffer, uint32_t binding) override;
    // The same rule as for shader storage: 0 means not forced, and the value counts only for
    // buffers created later.
    void atomic_counter_force_buffer_object_usage(int usage) override;
    // Makes room for counterCount 32-bit counters and attaches the buffer to the indexed binding
    // point at once, so a shader using that binding sees it without a further call. Null data
    // leaves the counters undefined until they are set. Returns 0 for a negative count or before
    // init.
    uint32_t atomic_counter_create_buffer(int counterCount, int usage, int binding, const void *data) override;
    bool atomic_counter_kill_buffer(uint32_t buffer) override;
    // Has to come before setting, getting or mapping counters, since those work on the buffer
    // bound to the atomic counter target. Creation leaves that target unbound.
    void atomic_counter_buffer_bind(uint32_t buffer) override;
    // Writes one counter of the bound buffer; the name given is not looked at. A negative index is
    // ignored, while the upper end is checked by GL alone, which refuses a write past the storage.
    void atomic_counter_set_value(uint32_t buffer, uint32_t value, int counterIndex) override;
    // Reads from the bound buffer, again whatever name is given. A result of 0 can mean a counter
    // at zero, a negative index or a renderer not yet initialised. The read can make the CPU wait
    // until the GPU has finished writing the buffer.
    uint32_t atomic_counter_get_value(uint32_t buffer, int counterIndex) override;
    // Unlike the shader storage version this does not bind: the name only has to be nonzero, and
    // the mapping is of the buffer already bound.
    void *atomic_counter_buffer_map(uint32_t buffer) override;
    // Write-only and unsynchronised: GL does not wait for commands that still use the buffer, so
    // the caller has to make sure that none are pending. The buffer has to be bound beforehand.
    void *atomic_counter_buffer_map_range(uint32_t buffer, size_t offset, size_t length) override;
    void atomic_counter_buffer_unmap() override;
    void atomic_counter_buffer_bind_base(uint32_t buffer, uint32_t binding) override;
    // Runs prepare, draw and finish in one go. False means that prepare refused the pool, and then
    // nothing was drawn or left bound.
    bool vertex_pool_render(VertexPool *pool) override;
    // False for a null pool, a pool with no vertices or before init. After true,
    // vertex_pool_render_finish has to follow with the same layout flags, since it uses them to
    // decide what to undo.
    bool vertex_pool_render_prepare(VertexPool *pool) override;
    // Draws from what prepare bound and binds nothing itself, so it may be called several times
    // between prepare and finish, for instance with other uniforms.
    void vertex_pool_render_draw(VertexPool *pool) override;
    bool vertex_pool_render_finish(VertexPool *pool) override;
    // Frees the GL objects but not the pool or its vertex data, so the pool can be prepared again
    // and gets new objects then.
    bool vertex_pool_kill(VertexPool *pool) override;
    void vertex_pool_memory_barriers() override;
    // Hands over to the 2.x version by itself when the context or the record asks for client
    // arrays, so callers need not choose between the two. An empty polyline gives false.
    bool polyline_vb_prepare(Polyline *polyline) override;
    bool polyline_vb_prepare_gl2(Polyline *polyline) override;
    // firstVertex counts whole vertices, not bytes. An unknown primitive mode draws nothing.
    void polyline_vb_draw(Polyline *polyline, int firstVertex, int vertexCount) override;
    bool polyline_vb_finish(Polyline *polyline) override;
    // Does nothing unless it is called on the thread the record counts as its owner; the GL
    // objects and their names then stay as they were.
    void polyline_vb_kill(Polyline *polyline) override;
    // The GL mode a polyline draws with, 0 for none.
    static uint32_t polyline_mode(int primitiveMode, bool patches);

    // Mesh vertex buffers.
    bool vertex_buffer_prepare(MeshData *mesh) override;
    bool vertex_buffer_prepare_separate_arrays(MeshData *mesh) override;
    void vertex_buffer_draw(MeshData *mesh) override;
    bool vertex_buffer_finish(MeshData *mesh) override;
    bool vertex_buffer_kill(MeshData *mesh) override;
    bool vertex_buffer_resize(MeshData *mesh) override;
    // A forced vertex usage reaches beyond meshes: stand-alone vertex buffers, vertex pools and
    // polylines read it too. 0 leaves their own usage in force.
    void force_buffer_object_usage(int vertexUsage, int indexUsage) override;

    // Textures (rendereropengltextures.cpp).
    bool reset_all_texture_units() override;
    bool reset_texture_unit(int unit) override;
    bool texture_activate(TextureData *texture, int unit) override;
    bool texture_bind(TextureData *texture, int unit) override;
    bool texture_activate_rt(uint32_t textureName, int unit) override;
    bool texture_activate_rt_ms(uint32_t textureName, int unit) override;
    bool texture_activate_rect_rt(uint32_t textureName, int unit) override;
    bool texture_unload(TextureData *texture) override;
    bool texture_1d_load(TextureData *texture, int unit) override;
    bool texture_1d_update(TextureData *texture, int offset, int width) override;
    bool texture_2d_load(TextureData *texture, int unit) override;
    bool texture_2d_update(TextureData *texture, int rowOffset, int columnOffset, int width, int height) override;
    bool texture_2d_update_pixmap(TextureData *texture, int rowOffset, int columnOffset, int width, int height, int pixelFormat, const void *pixels) override;
    bool texture_cube_load(TextureData *texture, int unit) override;
    bool texture_cube_update(TextureData *texture) override;
    void set_texture_anisotropy(TextureData *texture, float value) override;
    void set_texture_addressing_mode(TextureData *texture, int mode) override;
    void set_texture_filtering_mode(TextureData *texture, int mode) override;
    bool texture_2d_read_pixmap_rgb_u8(TextureData *texture) override;
    bool texture_2d_read_pixmap_rgba_u8(TextureData *texture) override;
    bool image_texture_bind(TextureData *texture, int unit, int access) override;
    bool image_texture_activate(TextureData *texture, int unit, int access) override;
    float get_max_texture_anisotropy() override;
    void get_color_buffer(unsigned char *pixels) override;
    bool font_bitmap_linux_render(RenderWindow *window, int x, int y, const char *text, void *font, float r, float g, float b, float a) override;
    void add_texture_name(uint32_t name);
    void remove_texture_name(uint32_t name);
    const std::vector<uint32_t> &get_texture_names() const;

    // Render targets, framebuffers and windows (rendereropengltargets.cpp).
    RenderWindow *create_render_window() override;
    bool kill_render_window(RenderWindow *window) override;
    bool kill_all_render_windows() override;
    RenderTarget *create_render_target() override;
    bool kill_render_target(RenderTarget *target) override;
    // Overloaded with the pointer version above, so here too a literal 0 is ambiguous between an
    // id and a null target.
    bool kill_render_target(uint32_t targetId) override;
    bool kill_all_render_targets() override;
    RenderTarget *get_render_target(uint32_t targetId) override;
    void render_target_bind_color_tex(RenderTarget *target, int colorIndex, int textureUnit) override;
    void render_target_bind_depth_tex(RenderTarget *target, int textureUnit) override;
    void fbo_bind(uint32_t framebuffer) override;
    uint32_t fbo_get_current_bound() override;
    bool fbo_copy_color_buffer(uint32_t source, uint32_t destination, int width, int height) override;
    bool fbo_copy_color_buffer_to_bound_fbo(uint32_t source, int width, int height) override;
    bool fbo_blit(uint32_t source, int sx0, int sy0, int sx1, int sy1, uint32_t destination, int dx0, int dy0, int dx1, int dy1, bool color, bool depth) override;
    bool fbo_resolve_multisampling(uint32_t source, int width, int height, uint32_t destination, int destinationWidth, int destinationHeight) override;
    int get_num_render_targets() const;
    // The filter `fbo_blit` uses for these corners (GL_NEAREST or GL_LINEAR).
    static uint32_t blit_filter(int sx1, int sy1, int dx1, int dy1, bool depth);

    // The state cache the texture and target operations keep up to date.
    RenderStates &states();

    // One line at level 1 (errors) to 4 (traces) through the plugin's log.
    void report_error(const char *format, ...);
    // Arguments pass through an ellipsis, where the compiler does not convert them to the type the
    // format expects. Pass c_str() rather than a std::string, and match integer widths to the
    // format.
    void report_warning(const char *format, ...);
    void report_info(const char *format, ...);
    void report_trace(const char *format, ...);

private:
    // Declared only, so a change to its members does not recompile the code that includes this
    // header. The buffer code takes from it the GL function table, the initialised and 2.x flags
    // and the forced usages.
    struct Private;
    bool prepare(MeshData *mesh, bool separate);
    // Meshes only. Vertex pools and polylines make the same choice themselves, from the 2.x flag
    // and a flag in their own record.
    bool fixed_path(const MeshData *mesh) const;
    std::vector<RenderTarget *> &render_target_list();
    std::vector<RenderWindow *> &render_window_list();
    // Takes a va_list so that the variadic functions above can share one body. A list that has
    // been read is spent, so a caller needs its own va_start and va_end around each call.
    void report(int level, const char *format, va_list args);

    std::unique_ptr<Private> p;
};

} // namespace gxl3d
