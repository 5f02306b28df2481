/*
 * Sets out the interface between engine code and interchangeable back ends: callers work through a
 * Renderer pointer, and virtual dispatch picks the back end's override or else the base behaviour.
 * Operations have bodies and are not pure virtual, so a back end replaces just the ones it
 * supports. Name, kind and user pointer go through non-virtual methods over one private record, so
 * they act alike in any back end. Startup goes through init() or init_verbose(), and terminate()
 * ends the renderer's work before destruction.
 */
#pragma once

#include "engine3d/plugins/plugin.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace gxl3d {

// Declarations are enough for these types because the interface only passes pointers to them.
// Including this header therefore doesn't pull in their definitions, and code that looks inside
// one must include its header itself.
class GpuProgramData;
class Polyline;
class RenderTarget;
class RenderWindow;
class VertexPool;
struct MeshData;
// Completed in renderer.cpp. Only code there can create, read or delete the record, which is why
// the constructor, destructor and accessors have their bodies in that file.
struct RendererData;
struct TextureData;

// The engine's whole drawing surface: every engine object reaches the
// graphics API through these operations. The base class is itself the null
// renderer: each operation writes one trace line (level 4,
// "gxl3d::Renderer::<operation>()") and returns a neutral result (nothing,
// 0, false or null; the identity for the view and projection matrices, 1
// for the anisotropy), so an engine without a graphics context can run
// every path. Objects handed in are never owned. GPU object names are
// unsigned 32-bit, 0 meaning none; matrices are column-major.
class Renderer : public Plugin
{
public:
    // The unique_ptr member rules out copying, and the declared destructor keeps the compiler from
    // adding a move, so a Renderer stays at one address for its whole life and is passed by
    // pointer or reference.
    Renderer();
    // The override keyword compiles only if Plugin's destructor is virtual, so deleting a renderer
    // through a Plugin pointer also destroys the derived part and the private record.
    ~Renderer() override;

    // Makes the calling thread the owner.
    bool init() override;
    // Doesn't destroy the object: the accessors below still work after it. A back end that
    // overrides it should free its graphics resources here, while its context can still be used.
    bool terminate() override;
    // The base forwards to init() and ignores the flag. An override replaces that forwarding, so
    // it has to call init() itself or the owner thread is not set.
    virtual bool init_verbose(bool traceGlFunctions);

    // Render windows and render targets.
    virtual RenderWindow *create_render_window();
    virtual bool kill_render_window(RenderWindow *window);
    virtual bool kill_all_render_windows();
    virtual RenderTarget *create_render_target();
    // This name has two overloads. A derived class that overrides just one hides the other for
    // calls made through the derived type, unless it adds a using-declaration; calls through a
    // Renderer pointer see both. The same holds for the other overloaded names here, such as
    // clear_color_buffer and vertex_buffer_kill.
    virtual bool kill_render_target(RenderTarget *target);
    // A plain literal 0 doesn't compile as the argument, because it converts equally well to a
    // pointer and to an unsigned number. Write 0u to choose this overload and nullptr to choose
    // the other.
    virtual bool kill_render_target(uint32_t targetId);
    virtual bool kill_all_render_targets();
    virtual RenderTarget *get_render_target(uint32_t targetId);
    virtual void render_target_bind_color_tex(RenderTarget *target, int colorIndex, int textureUnit);
    virtual void render_target_bind_depth_tex(RenderTarget *target, int textureUnit);

    // Framebuffer objects.
    virtual void fbo_bind(uint32_t framebuffer);
    // Returns the bound name so that callers can put it back after a pass of their own; it isn't
    // const, so it can't be called through a const Renderer.
    virtual uint32_t fbo_get_current_bound();
    virtual bool fbo_copy_color_buffer(uint32_t source, uint32_t destination, int width, int height);
    virtual bool fbo_copy_color_buffer_to_bound_fbo(uint32_t source, int width, int height);
    virtual bool fbo_blit(uint32_t source, int sx0, int sy0, int sx1, int sy1, uint32_t destination, int dx0, int dy0, int dx1, int dy1, bool color, bool depth);
    virtual bool fbo_resolve_multisampling(uint32_t source, int width, int height, uint32_t destination, int destinationWidth, int destinationHeight);

    // Device queries.
    virtual int get_opengl_error();
    // This and the other device queries are non-const virtual functions. Through a const Renderer,
    // outside code can use just the accessors for name, kind and user pointer.
    virtual const char *get_renderer_model();
    virtual const char *get_renderer_vendor();
    virtual const char *get_shading_language_version();
    virtual const char *get_renderer_gl_extensions_raw_string();
    virtual const char *get_api_version();
    // Success comes back as the result and the numbers through the pointers, so a failed query can
    // be told from a real version. The two separate version getters below have only their number
    // to signal failure.
    virtual bool get_opengl_version(int *major, int *minor);
    virtual int get_api_version_major();
    virtual int get_api_version_minor();
    virtual bool is_geometry_instancing_supported();
    virtual float get_max_texture_anisotropy();
    virtual int get_gpu_memory_total_available_kb_nv();
    virtual int get_gpu_memory_current_available_kb_nv();
    virtual int get_gpu_memory_usage_kb_nv();
    virtual int get_num_gpus_amd();
    // Takes an index, while the total physical memory query below takes none; loop bounds for the
    // index come from get_num_gpus_amd().
    virtual int get_gpu_memory_total_available_kb_amd(int gpuIndex);
    virtual int get_gpu_total_physical_memory_amd();
    virtual int get_gpu_memory_usage_kb_amd(int gpuIndex);
    virtual int get_gpu_free_texture_memory_amd();
    virtual int get_gpu_free_vbo_memory_amd();
    virtual int get_gpu_free_renderbuffer_memory_amd();
    virtual int get_max_atomic_counter_buffer_size();
    virtual int get_max_combined_atomic_counter_buffers();
    virtual int get_max_combined_atomic_counters();
    virtual int get_max_vertex_atomic_counters();
    virtual int get_max_geometry_atomic_counters();
    virtual int get_max_fragment_atomic_counters();
    virtual int get_max_tess_control_atomic_counters();
    virtual int get_max_tess_eval_atomic_counters();
    virtual int get_max_compute_atomic_counters();

    // Render state, clears, matrices and viewport.
    virtual bool reset_render_states();
    virtual void clear_color_buffer(float r, float g, float b, float a);
    // Chosen by the number of arguments: one pointer selects this form, four floats the other. The
    // length of the array isn't passed, so the compiler can't catch one that is too short.
    virtual void clear_color_buffer(const float *color);
    virtual void clear_depth_buffer(float depth);
    virtual void clear_color_depth_buffers(float r, float g, float b, float a, float depth);
    virtual void clear_color_depth_buffers(const float *color, float depth);
    // Meant to be called before get_color_buffer(), which takes a bare pointer and no size: the
    // caller has to provide a large enough buffer, and the method can't check it.
    virtual void get_color_buffer_size(int *bytes, int *width, int *height);
    virtual void get_color_buffer(unsigned char *pixels);
    virtual void set_projection_matrix(const float *matrix, bool loadIntoGl);
    // The caller gets a pointer to read from, not memory to free. In the base class this and
    // get_view_matrix() return the same address, so comparing the pointers doesn't tell the two
    // matrices apart.
    virtual const float *get_projection_matrix();
    virtual void set_view_matrix(const float *matrix, bool loadIntoGl);
    virtual const float *get_view_matrix();
    virtual void set_viewport(int x, int y, int width, int height);
    // Four separate outputs, as opposed to get_viewport_ptr(), which returns a pointer that may be
    // null. Neither form has a status result.
    virtual void get_viewport(int *x, int *y, int *width, int *height);
    virtual const int *get_viewport_ptr();
    virtual void set_scissor(int x, int y, int width, int height);
    virtual void set_scissor_state(bool state);
    virtual void set_color_buffer_writing_state(bool state);
    virtual void set_depth_test_state(bool state);
    virtual void set_depth_buffer_writing_state(bool state);
    virtual void set_depth_test_func(int function);
    virtual void set_blend_state(bool state);
    virtual void set_blend_factors(int source, int destination);
    virtual void rasterizer_set_cull_state(bool state);
    virtual void rasterizer_set_cull_face(int face);
    virtual void rasterizer_set_polygon_mode(int face, int mode);
    virtual void rasterizer_set_msaa_state(bool state);
    virtual void rasterizer_set_depth_bias(float factor, float units);
    virtual bool rasterizer_apply_state();

    // Mesh vertex buffers and general buffers.
    virtual bool vertex_buffer_prepare(MeshData *mesh);
    virtual bool vertex_buffer_prepare_separate_arrays(MeshData *mesh);
    virtual void vertex_buffer_draw(MeshData *mesh);
    virtual int vertex_buffer_draw_with_shader_effect(MeshData *mesh, GpuProgramData *program);
    virtual bool vertex_buffer_finish(MeshData *mesh);
    virtual bool vertex_buffer_kill(MeshData *mesh);
    virtual bool vertex_buffer_resize(MeshData *mesh);
    virtual void force_buffer_object_usage(int vertexUsage, int indexUsage);
    virtual uint32_t vertex_buffer_create(size_t size, int usage);
    // Takes a buffer name where the overload above takes a mesh. An unsigned variable selects this
    // one; a bare literal 0 is ambiguous between the two.
    virtual bool vertex_buffer_kill(uint32_t buffer);
    virtual void vertex_buffer_invalidate(uint32_t buffer, size_t size, int usage);
    virtual void *vertex_buffer_map(uint32_t buffer);
    virtual void vertex_buffer_unmap(uint32_t buffer);
    virtual void force_shader_storage_buffer_object_usage(int usage);
    virtual uint32_t shader_storage_buffer_create(size_t size, int usage, const void *data);
    virtual bool shader_storage_buffer_kill(uint32_t buffer);
    virtual void *shader_storage_buffer_map(uint32_t buffer);
    virtual void *shader_storage_buffer_map_range(uint32_t buffer, size_t offset, size_t length);
    // Takes no buffer, unlike vertex_buffer_unmap(), so the call itself can't say which mapping
    // ends. A back end has to rely on the current binding or on its own record.
    virtual void shader_storage_buffer_unmap();
    virtual void shader_storage_buffer_bind(uint32_t buffer);
    virtual void shader_storage_buffer_bind_base(uint32_t buffer, uint32_t binding);
    virtual void memory_barrier(uint32_t barrierBits);

    // GPU programs.
    virtual bool gpu_program_kill(GpuProgramData *program);
    virtual bool gpu_program_load_shader_from_memory(GpuProgramData *program, int stage, const char *source, size_t length);
    virtual bool gpu_program_activate(GpuProgramData *program);
    virtual bool gpu_program_deactivate();
    virtual GpuProgramData *gpu_program_get_active_program();
    virtual bool gpu_program_update_vertex_attrib_locations(GpuProgramData *program);
    virtual bool gpu_program_link(GpuProgramData *program);
    virtual bool gpu_program_get_validate_status(GpuProgramData *program);
    virtual bool gpu_program_run_compute(GpuProgramData *program, int groupsX, int groupsY, int groupsZ);
    virtual bool gpu_program_get_shader_compile_status(int stage, const char *source, char *log, int logSize);
    virtual bool gpu_program_recreate_program(GpuProgramData *program);
    virtual bool gpu_program_update_shader(GpuProgramData *program, int stage, const char *source, size_t length);
    // Signed, while buffer names are unsigned: this leaves room for a negative "not found" such as
    // OpenGL's -1, which an unsigned variable would turn into 4294967295.
    virtual int gpu_program_get_vertex_attrib_location(GpuProgramData *program, const char *name);
    virtual bool gpu_program_bind_vertex_attrib_location(GpuProgramData *program, const char *name, int index);
    virtual int gpu_program_get_uniform_location(GpuProgramData *program, const char *name);

    // Uniforms by name.
    virtual void gpu_program_set_uniform_1i(GpuProgramData *program, const char *name, int x);
    virtual void gpu_program_set_uniform_1f(GpuProgramData *program, const char *name, float x);
    virtual void gpu_program_set_uniform_2i(GpuProgramData *program, const char *name, int x, int y);
    virtual void gpu_program_set_uniform_2f(GpuProgramData *program, const char *name, float x, float y);
    virtual void gpu_program_set_uniform_3i(GpuProgramData *program, const char *name, int x, int y, int z);
    virtual void gpu_program_set_uniform_3f(GpuProgramData *program, const char *name, float x, float y, float z);
    virtual void gpu_program_set_uniform_4i(GpuProgramData *program, const char *name, int x, int y, int z, int w);
    virtual void gpu_program_set_uniform_4iv(GpuProgramData *program, const char *name, const int *values, int count);
    virtual void gpu_program_set_uniform_4f(GpuProgramData *program, const char *name, float x, float y, float z, float w);
    virtual void gpu_program_set_uniform_4fv(GpuProgramData *program, const char *name, const float *values, int count);
    virtual void gpu_program_set_uniform_3x3fv(GpuProgramData *program, const char *name, const float *values, int count);
    virtual void gpu_program_set_uniform_4x4fv(GpuProgramData *program, const char *name, const float *values, int count);
    virtual void gpu_program_set_uniform_1ui(GpuProgramData *program, const char *name, uint32_t x);
    virtual void gpu_program_set_uniform_2ui(GpuProgramData *program, const char *name, uint32_t x, uint32_t y);
    virtual void gpu_program_set_uniform_3ui(GpuProgramData *program, const char *name, uint32_t x, uint32_t y, uint32_t z);
    virtual void gpu_program_set_uniform_4ui(GpuProgramData *program, const char *name, uint32_t x, uint32_t y, uint32_t z, uint32_t w);

    // Uniforms by location.
    virtual void gpu_program_set_uniform_1i_loc(int location, int x);
    virtual void gpu_program_set_uniform_1f_loc(int location, float x);
    virtual void gpu_program_set_uniform_2i_loc(int location, int x, int y);
    virtual void gpu_program_set_uniform_2f_loc(int location, float x, float y);
    virtual void gpu_program_set_uniform_3i_loc(int location, int x, int y, int z);
    // Breaks the naming pattern of its neighbours: it takes a location but has no _loc suffix, and
    // so overloads the setter by name. A derived class must override it under exactly this name,
    // or its version won't be reached from a Renderer pointer.
    virtual void gpu_program_set_uniform_3f(int location, float x, float y, float z);
    virtual void gpu_program_set_uniform_4i_loc(int location, int x, int y, int z, int w);
    virtual void gpu_program_set_uniform_4f_loc(int location, float x, float y, float z, float w);
    virtual void gpu_program_set_uniform_4fv_loc(int location, const float *values, int count);
    virtual void gpu_program_set_uniform_3x3fv_loc(int location, const float *values, int count);
    virtual void gpu_program_set_uniform_4x4fv_loc(int location, const float *values, int count);

    // Textures.
    virtual bool reset_all_texture_units();
    virtual bool reset_texture_unit(int unit);
    virtual bool texture_activate(TextureData *texture, int unit);
    virtual bool texture_bind(TextureData *texture, int unit);
    // Takes a raw texture name where texture_activate() takes a TextureData, so it can be used for
    // a texture that has no such object.
    virtual bool texture_activate_rt(uint32_t textureName, int unit);
    virtual bool texture_activate_rt_ms(uint32_t textureName, int unit);
    virtual bool texture_activate_rect_rt(uint32_t textureName, int unit);
    virtual bool texture_unload(TextureData *texture);
    virtual bool texture_1d_load(TextureData *texture, int unit);
    virtual bool texture_1d_update(TextureData *texture, int offset, int width);
    virtual bool texture_2d_load(TextureData *texture, int unit);
    // The row offset comes before the column offset, while width comes before height. A patch 64
    // wide and 32 high at column 10, row 20 is passed as 20, 10, 64, 32; since all four are int,
    // the compiler won't notice a swap.
    virtual bool texture_2d_update(TextureData *texture, int rowOffset, int columnOffset, int width, int height);
    virtual bool texture_2d_update_pixmap(TextureData *texture, int rowOffset, int columnOffset, int width, int height, int pixelFormat, const void *pixels);
    virtual bool texture_cube_load(TextureData *texture, int unit);
    virtual bool texture_cube_update(TextureData *texture);
    virtual void set_texture_anisotropy(TextureData *texture, float value);
    virtual void set_texture_addressing_mode(TextureData *texture, int mode);
    virtual void set_texture_filtering_mode(TextureData *texture, int mode);
    virtual bool texture_2d_read_pixmap_rgb_u8(TextureData *texture);
    virtual bool texture_2d_read_pixmap_rgba_u8(TextureData *texture);
    virtual void set_texture1d_state(bool state);
    virtual void set_texture2d_state(bool state);
    virtual void set_texture3d_state(bool state);
    virtual void set_texture_cube_state(bool state);
    virtual void set_texture_state(TextureData *texture, bool state);
    virtual bool image_texture_bind(TextureData *texture, int unit, int access);
    virtual bool image_texture_activate(TextureData *texture, int unit, int access);

    // Bitmap fonts, pipeline and fixed-function matrices.
    virtual int font_bitmap_windows_create();
    virtual int font_bitmap_windows_kill();
    virtual int font_bitmap_windows_render();
    virtual int font_bitmap_windows_render_3d();
    virtual int font_bitmap_windows_render_prepare();
    virtual int font_bitmap_windows_render_draw();
    virtual int font_bitmap_windows_render_finish();
    virtual bool font_bitmap_linux_render(RenderWindow *window, int x, int y, const char *text, void *font, float r, float g, float b, float a);
    // The order differs from the 2D call: font and text come first, the window third. The first
    // parameter is an untyped pointer and takes any object pointer, so a window put there by
    // mistake isn't reported for that argument.
    virtual bool font_bitmap_linux_render_3d(void *font, const char *text, RenderWindow *window, float x, float y, float z, float r, float g, float b, float a);
    virtual void finish_pipeline();
    virtual void flush_pipeline();
    // Default arguments follow the static type of the caller's pointer, not the override that
    // runs. An override should repeat the same null defaults, or one short call would mean
    // different things through Renderer and through the derived type.
    virtual void gl2_matrix_load(const float *projection, const float *modelview, const float *modelviewMultiplier = nullptr, const float *textureMatrix = nullptr);
    virtual void gl2_matrix_load_identity(bool projection, bool modelview, bool texture);

    // Vertex pools, lines, lights and materials.
    virtual bool vertex_pool_render(VertexPool *pool);
    virtual bool vertex_pool_render_prepare(VertexPool *pool);
    virtual void vertex_pool_render_draw(VertexPool *pool);
    virtual bool vertex_pool_render_finish(VertexPool *pool);
    virtual bool vertex_pool_kill(VertexPool *pool);
    virtual void vertex_pool_memory_barriers();
    virtual void set_line_width(float width);
    // The pattern holds 16 bits, and a wider value is cut silently to its low 16: 65535 arrives
    // intact, while 65536 arrives as 0.
    virtual void set_line_stipple(int factor, uint16_t pattern);
    virtual void render_line(const float *p0, const float *color0, const float *p1, const float *color1);
    virtual void light_set_colors(int light, const float *ambient, const float *diffuse, const float *specular);
    virtual void light_set_ambient(int light, const float *color);
    virtual void light_set_diffuse(int light, const float *color);
    virtual void light_set_specular(int light, const float *color);
    virtual void material_set_colors(const float *ambient, const float *diffuse, const float *specular, float shininess);
    virtual void material_set_ambient(const float *color);
    virtual void material_set_diffuse(const float *color);
    virtual void material_set_specular(const float *color);
    virtual void material_set_shininess(float value);

    // Polylines, depth bias, shadow mapping and atomic counters.
    virtual bool polyline_vb_prepare(Polyline *polyline);
    virtual bool polyline_vb_prepare_gl2(Polyline *polyline);
    virtual void polyline_vb_draw(Polyline *polyline, int firstVertex, int vertexCount);
    virtual bool polyline_vb_finish(Polyline *polyline);
    // Returns nothing, while vertex_pool_kill() and both vertex_buffer_kill() forms return bool,
    // so code treating them alike can't collect a result here.
    virtual void polyline_vb_kill(Polyline *polyline);
    virtual void set_depth_bias_factors(float factor, float units);
    virtual void set_depth_bias_state(bool state);
    virtual void shadow_mapping_prepare_light_pass(RenderTarget *target, int textureUnit, const float *lightProjection, const float *lightView, GpuProgramData *program);
    virtual void shadow_mapping_finish_light_pass(GpuProgramData *program, int textureUnit);
    virtual void shadow_mapping_enable_zpass_states();
    virtual void shadow_mapping_disable_zpass_states();
    virtual void atomic_counter_force_buffer_object_usage(int usage);
    // Sized by a number of counters, while atomic_counter_buffer_map_range() takes an offset and a
    // length. An OpenGL atomic counter occupies 4 bytes, so the counter at index 3 begins at byte
    // 12.
    virtual uint32_t atomic_counter_create_buffer(int counterCount, int usage, int binding, const void *data);
    virtual bool atomic_counter_kill_buffer(uint32_t buffer);
    virtual void atomic_counter_buffer_bind(uint32_t buffer);
    // The value comes before the index: setting counter 2 to 7 is written as buffer, 7, 2. Both
    // convert freely between signed and unsigned, so swapped arguments still compile.
    virtual void atomic_counter_set_value(uint32_t buffer, uint32_t value, int counterIndex);
    virtual uint32_t atomic_counter_get_value(uint32_t buffer, int counterIndex);
    virtual void *atomic_counter_buffer_map(uint32_t buffer);
    virtual void *atomic_counter_buffer_map_range(uint32_t buffer, size_t offset, size_t length);
    virtual void atomic_counter_buffer_unmap();
    virtual void atomic_counter_buffer_bind_base(uint32_t buffer, uint32_t binding);

    void *get_user_pointer() const;
    // Not null, and still owned by the renderer; copy the text if it has to outlast the renderer
    // or a change of name.
    const char *get_renderer_name() const;
    // Keeps at most 127 characters; a null text changes nothing.
    void set_renderer_name(const char *text);
    int32_t get_renderer_kind() const;
    // Accepts any 32-bit value, and the kind reads 0 until this is called. It is a label only:
    // setting it doesn't change which overrides run.
    void set_renderer_kind(int32_t kind);

protected:
    // One level-4 line naming the operation.
    void trace(const char *operation) const;

private:
    // Sole owner of the record, set in the constructor and not replaced afterwards. Constness
    // doesn't pass through unique_ptr, so a const method could still change the fields; the const
    // accessors keep to reading by convention.
    std::unique_ptr<RendererData> d;
};

} // namespace gxl3d
