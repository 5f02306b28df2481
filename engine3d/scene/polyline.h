#pragma once

#include "engine3d/core/math.h"
#include "engine3d/scene/object.h"
#include "engine3d/scene/vertexpool.h"

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace gxl3d {

// Attribute channels of a polyline vertex, in the order of `attrib_locations`.
enum PolylineChannel : int {
    PolylinePosition = 0,
    PolylineNormal,
    PolylineTangent,
    PolylineColor,
    PolylineUv0,
    PolylineUv1,
    PolylineChannelCount,
};

// The vertices of a polyline and the renderer's names for them. Vertices
// are interleaved 96-byte records (position, colour, normal, first UV,
// second UV, tangent, four floats each) drawn as separate lines (mode 0), a
// strip (1) or a closed loop (2). Several polylines may share one record.
struct PolylineData
{
    PolylineData();

    void add_user() { ++users; }
    void remove_user() { users = users > 0 ? users - 1 : 0; }
    int32_t get_users() const { return users; }
    std::thread::id get_owner_thread() const { return owner_thread; }
    void set_owner_thread() { owner_thread = std::this_thread::get_id(); }
    bool is_owner_thread() const { return owner_thread == std::this_thread::get_id(); }
    size_t vertex_count() const { return vertices.size(); }
    void set_all_dirty(bool flag);
    bool any_dirty() const;

    uint64_t segment_count = 0;
    int32_t primitive_mode = 1;
    uint32_t vertex_buffer = 0;
    uint32_t vertex_array = 0;
    // The bytes the renderer gave the vertex buffer; a vertex array of
    // another size gets new storage.
    size_t buffer_bytes = 0;
    void *mapped_pointer = nullptr;
    std::vector<PoolVertex> vertices;
    int32_t alignment = 0;
    // Generic attribute locations: position, normal, tangent, colour, first UV, second UV.
    int32_t attrib_locations[PolylineChannelCount] = {0, 2, 5, 1, 3, 4};
    // Whether the renderer feeds normal, tangent, colour, first UV, second UV.
    bool use_normal = true;
    bool use_tangent = true;
    bool use_color = true;
    bool use_uv0 = true;
    bool use_uv1 = true;
    int32_t buffer_usage = 0;
    bool positions_dirty = false;
    bool normals_dirty = false;
    bool tangents_dirty = false;
    bool colors_dirty = false;
    bool uvs_dirty = false;
    bool draw_patches = false;
    bool gl2_vertex_arrays = false;
    std::thread::id owner_thread = std::this_thread::get_id();
    int32_t renderer_id = 0;
    int32_t first_vertex = 0;
    int32_t draw_vertex_count = -1;
    int32_t first_segment = 0;
    int32_t draw_segment_count = -1;
    int32_t users = 0;
};

// An object drawing its own vertex list as lines through the renderer's
// polyline operations.
class Polyline : public Object
{
public:
    Polyline();
    ~Polyline() override;

    bool kill(Renderer *ctx) override;
    bool update_geometry() override;
    void render_object(Renderer *ctx) override;
    void render_geometry(Renderer *ctx) override;
    void render_prepare(Renderer *ctx) override;
    void render_draw(Renderer *ctx) override;
    void render_finish(Renderer *ctx) override;
    int32_t get_renderer_id() const override;
    void set_transform_flag(int flag, Object *root = nullptr) override;
    void set_gl2_vertex_arrays(bool flag, Object *root = nullptr) override;
    void set_vertex_buffer_flag(int flag, Object *root = nullptr) override;
    void set_vertex_format(uint32_t mask, Object *root = nullptr) override;
    void bind_vertex_attrib_locations(Renderer *ctx, GpuProgramData *program, Object *root = nullptr) override;
    uint32_t get_num_vertices(Object *root = nullptr) override;
    void *get_vertex_data(uint32_t i) override;

    // n default vertices ((0, 0, 0, 1) each attribute); mode as above.
    bool alloc_vertices(uint64_t n, int32_t mode);
    void free_vertices();
    uint64_t get_vertex_count() const;
    bool set_vertex_position(uint64_t i, float x, float y, float z);
    bool set_vertex_position(uint64_t i, const vec3 &p);
    bool set_vertex_position(uint64_t i, const vec4 &p);
    bool set_vertex_color(uint64_t i, const vec4 &c);
    bool set_all_colors(const vec4 &c);
    bool set_all_colors(float r, float g, float b, float a);
    bool set_segment(uint64_t i, const vec4 &p0, const vec4 &p1);
    bool set_segment_colors(uint64_t i, const vec4 &c0, const vec4 &c1);
    vec4 get_vertex_position(uint64_t i) const;
    vec4 get_vertex_color(uint64_t i) const;

    // Pending segments, which the next geometry update turns into the
    // vertex array (replacing it). Returns the new segment's index.
    int add_line(const vec4 &p0, const vec4 &p1);
    int add_line(const vec4 &p0, const vec4 &c0, const vec4 &p1, const vec4 &c1);
    void clear_lines();
    size_t get_num_pending_lines() const;

    void set_first_vertex(int32_t n);
    void set_draw_vertex_count(int32_t n);
    void set_first_segment(int32_t n);
    void set_draw_segment_count(int32_t n);
    void set_alignment(int32_t n);

    // Leaves the current record (its last user frees it, with its buffer
    // when a renderer is given) and uses `data` (may be null).
    void set_data(Renderer *ctx, PolylineData *data);
    bool share_data(Renderer *ctx, Polyline *other);

    void *map_vertex_buffer(Renderer *ctx);
    void unmap_vertex_buffer(Renderer *ctx);
    void *get_mapped_pointer() const;
    PolylineData *get_data() const { return m_data; }

private:
    PolylineData *m_data = nullptr;
    std::vector<PoolVertex> m_pending;
    bool m_hasPending = false;
};

// A polyline of two vertices from a start to an end point, which can be
// shown partially from either end.
class Line : public Polyline
{
public:
    Line();
    Line(const vec4 &start, const vec4 &end);

    void set_start(const vec4 &p);
    void set_start(float x, float y, float z);
    void set_end(const vec4 &p);
    void set_end(float x, float y, float z);
    const vec4 &get_start() const { return m_start; }
    const vec4 &get_end() const { return m_end; }
    void set_start_color(const vec4 &c);
    void set_start_color(float r, float g, float b, float a);
    void set_end_color(const vec4 &c);
    void set_end_color(float r, float g, float b, float a);
    // Moves vertex 0 to start + (end - start) t; the stored start stays.
    void show_from_start(float t);
    // Moves vertex 1 to end - (end - start) t; the stored end stays.
    void show_from_end(float t);

private:
    vec4 m_start{-1, 0, 0, 1};
    vec4 m_end{1, 0, 0, 1};
};

} // namespace gxl3d
