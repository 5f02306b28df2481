#pragma once

#include "engine3d/core/math.h"
#include "engine3d/scene/object.h"

#include <cstdint>
#include <vector>

namespace gxl3d {

// One vertex of a pool: six four-float attributes (position, colour,
// normal and three more), 96 bytes; each (0, 0, 0, 1) by default.
struct PoolVertex
{
    vec4 position{0, 0, 0, 1};
    vec4 color{0, 0, 0, 1};
    vec4 normal{0, 0, 0, 1};
    vec4 attribute3{0, 0, 0, 1};
    vec4 attribute4{0, 0, 0, 1};
    vec4 attribute5{0, 0, 0, 1};
};
static_assert(sizeof(PoolVertex) == 96, "a pool vertex is six four-float attributes");

// The storage of a vertex pool, read by the renderer: either interleaved
// vertices or separate position, normal and colour arrays.
class VertexPoolData
{
public:
    virtual ~VertexPoolData() = default;

    std::vector<PoolVertex> vertices;
    uint64_t vertex_count = 0;
    uint32_t vertex_array = 0;
    uint32_t buffer_id = 0;
    int32_t buffer_usage = 1;
    void *mapped_pointer = nullptr;
    bool vertices_dirty = false;
    bool positions_dirty = false;
    bool colors_dirty = false;
    // Renderer options: colours, normals and generic attribute 5 on.
    bool use_colors = true;
    bool use_normals = true;
    bool use_attribute5 = true;
    bool gl2_arrays = false;
    int32_t renderer_id = 0;
    int32_t first_vertex = 0;
    int32_t draw_count = -1;
    bool separate_arrays = false;
    std::vector<vec3> positions;
    std::vector<vec3> normals;
    std::vector<vec4> colors;
};

// An object owning vertices that the renderer draws as points.
class VertexPool : public Object
{
public:
    VertexPool();
    ~VertexPool() override;

    bool kill(Renderer *ctx) override;
    void render_object(Renderer *ctx) override;
    int32_t get_renderer_id() const override;
    void render_geometry(Renderer *ctx) override;
    void render_prepare(Renderer *ctx) override;
    void render_draw(Renderer *ctx) override;
    void render_finish(Renderer *ctx) override;
    void set_transform_flag(int flag, Object *root = nullptr) override;
    void set_gl2_vertex_arrays(bool flag, Object *root = nullptr) override;
    uint32_t get_num_vertices(Object *root = nullptr) override;
    // Interleaved vertex i; null for separate arrays or out of range.
    void *get_vertex_data(uint32_t i) override;
    void get_vertex(uint32_t i, vec4 *attributes6) override;

    // False for 0 vertices. Interleaved vertices start white.
    bool alloc_vertices(uint64_t count, bool separate);
    void free_vertices();
    VertexPoolData *get_data() const { return m_data; }
    PoolVertex *get_vertices() const;
    uint64_t get_vertex_count() const;
    void set_first_vertex(int32_t n);
    void set_draw_count(int32_t n);

    void set_vertex_position(uint64_t i, const vec4 &p);
    void set_vertex_position(uint64_t i, const vec3 &p);
    void set_vertex_position(uint64_t i, float x, float y, float z);
    void set_vertex_color(uint64_t i, const vec4 &c);
    void set_vertex_color(uint64_t i, float r, float g, float b, float a);
    void set_vertex_normal(uint64_t i, float x, float y, float z);
    vec4 get_vertex_position(uint64_t i) const;
    vec4 get_vertex_color(uint64_t i) const;

    void *map_vertex_buffer(Renderer *ctx);
    void unmap_vertex_buffer(Renderer *ctx);
    void *get_mapped_pointer() const;
    bool create_storage_buffer(Renderer *ctx, int usage);
    void kill_storage_buffer(Renderer *ctx);
    void *map_storage_buffer(Renderer *ctx);
    void unmap_storage_buffer(Renderer *ctx);
    void bind_storage_buffer(Renderer *ctx, uint32_t index);
    void bind_storage_buffer_base(Renderer *ctx, uint32_t index);
    void unbind_storage_buffer(Renderer *ctx, uint32_t index);
    void memory_barriers(Renderer *ctx);

private:
    VertexPoolData *m_data = nullptr;
};

} // namespace gxl3d
