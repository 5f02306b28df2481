/*
 * Holds vertices in CPU memory, either as interleaved PoolVertex records or as separate position,
 * normal and colour arrays, and passes drawing and buffer work to the Renderer given with each
 * call. alloc_vertices picks the layout and sets vertex_count; the setters and getters check their
 * index against that count, then branch on the layout. Setting a position or colour changes CPU
 * memory and raises a dirty flag, with no renderer call. Interleaved vertices can also be copied
 * into a shader storage buffer, which shares buffer_id and mapped_pointer with the vertex buffer
 * calls.
 */
#include "engine3d/scene/vertexpool.h"

#include "engine3d/renderer/renderer.h"

namespace gxl3d {

VertexPool::VertexPool()
    : m_data(new VertexPoolData)
{
    add_type_id(TypeVertexPool);
}

VertexPool::~VertexPool()
{
    delete m_data;
}

bool VertexPool::kill(Renderer *ctx)
{
    // The renderer is told first, while the vertex count and layout it can read through get_data()
    // are still in place; free_vertices resets them.
    if (ctx)
        ctx->vertex_pool_kill(this);
    free_vertices();
    return Object::kill(ctx);
}

void VertexPool::render_object(Renderer *ctx)
{
    if (ctx) {
        // The transform goes to whichever program is active now, so the intended program must be
        // active before this call.
        apply_transform(ctx, ctx->gpu_program_get_active_program(), get_transform_flag());
        render_geometry(ctx);
    }
    Object::render_object(ctx);
}

int32_t VertexPool::get_renderer_id() const
{
    return m_data->renderer_id;
}

void VertexPool::render_geometry(Renderer *ctx)
{
    if (ctx)
        ctx->vertex_pool_render(this);
}

void VertexPool::render_prepare(Renderer *ctx)
{
    if (ctx)
        ctx->vertex_pool_render_prepare(this);
}

void VertexPool::render_draw(Renderer *ctx)
{
    if (ctx)
        ctx->vertex_pool_render_draw(this);
}

void VertexPool::render_finish(Renderer *ctx)
{
    if (ctx)
        ctx->vertex_pool_render_finish(this);
}

// Any nonzero flag turns gl2_arrays on and attribute 5 off, and 0 does the reverse. A later
// set_gl2_vertex_arrays changes gl2_arrays alone.
void VertexPool::set_transform_flag(int flag, Object *root)
{
    m_data->use_attribute5 = !flag;
    m_data->gl2_arrays = flag != 0;
    Object::set_transform_flag(flag, root);
}

void VertexPool::set_gl2_vertex_arrays(bool flag, Object *root)
{
    m_data->gl2_arrays = flag;
    Object::set_gl2_vertex_arrays(flag, root ? root : this);
}

uint32_t VertexPool::get_num_vertices(Object *)
{
    // Narrowed to 32 bits for the base interface; get_vertex_count returns the full 64-bit count.
    return static_cast<uint32_t>(m_data->vertex_count);
}

void *VertexPool::get_vertex_data(uint32_t i)
{
    if (m_data->separate_arrays || i >= m_data->vertices.size())
        return nullptr;
    // This points into the vector itself, so alloc_vertices with a nonzero count and free_vertices
    // invalidate it. Writing through it raises no dirty flag.
    return &m_data->vertices[i];
}

void VertexPool::get_vertex(uint32_t i, vec4 *attributes6)
{
    if (!attributes6)
        return;
    // The defaults of v serve as the fallback: an index out of range still fills all six outputs
    // with (0, 0, 0, 1), and separate arrays leave attributes 3 to 5 at that value.
    PoolVertex v;
    if (i < m_data->vertex_count) {
        if (!m_data->separate_arrays) {
            v = m_data->vertices[i];
        } else {
            const vec3 &p = m_data->positions[i];
            const vec3 &n = m_data->normals[i];
            v.position = {p.x, p.y, p.z, 1.0f};
            v.normal = {n.x, n.y, n.z, 1.0f};
            v.color = m_data->colors[i];
        }
    }
    attributes6[0] = v.position;
    attributes6[1] = v.color;
    attributes6[2] = v.normal;
    attributes6[3] = v.attribute3;
    attributes6[4] = v.attribute4;
    attributes6[5] = v.attribute5;
}

bool VertexPool::alloc_vertices(uint64_t count, bool separate)
{
    // A count of 0 returns before anything is freed, so the existing vertices survive; any other
    // count discards them, even when the pool only grows.
    if (count == 0)
        return false;
    free_vertices();
    m_data->vertex_count = count;
    m_data->separate_arrays = separate;
    if (separate) {
        m_data->positions.assign(count, vec3{});
        m_data->normals.assign(count, vec3{});
        m_data->colors.assign(count, vec4{1, 1, 1, 1});
    } else {
        // A default PoolVertex is black, so a white prototype is copied into each slot; its other
        // attributes keep (0, 0, 0, 1).
        PoolVertex white;
        white.color = {1, 1, 1, 1};
        m_data->vertices.assign(count, white);
    }
    return true;
}

void VertexPool::free_vertices()
{
    m_data->vertices.clear();
    m_data->vertices.shrink_to_fit();
    m_data->positions.clear();
    m_data->normals.clear();
    m_data->colors.clear();
    m_data->vertex_count = 0;
    m_data->separate_arrays = false;
}

PoolVertex *VertexPool::get_vertices() const
{
    return m_data->vertices.empty() ? nullptr : m_data->vertices.data();
}

uint64_t VertexPool::get_vertex_count() const
{
    return m_data->vertex_count;
}

void VertexPool::set_first_vertex(int32_t n)
{
    m_data->first_vertex = n;
}

void VertexPool::set_draw_count(int32_t n)
{
    m_data->draw_count = n;
}

void VertexPool::set_vertex_position(uint64_t i, const vec4 &p)
{
    if (i >= m_data->vertex_count)
        return;
    if (m_data->separate_arrays) {
        // Separate arrays have no room for w, which reads back as 1: storing (2, 4, 6, 0.5) makes
        // get_vertex_position return (2, 4, 6, 1).
        m_data->positions[i] = {p.x, p.y, p.z};
        m_data->positions_dirty = true;
    } else {
        m_data->vertices[i].position = p;
        m_data->vertices_dirty = true;
    }
}

void VertexPool::set_vertex_position(uint64_t i, const vec3 &p)
{
    set_vertex_position(i, vec4{p.x, p.y, p.z, 1.0f});
}

void VertexPool::set_vertex_position(uint64_t i, float x, float y, float z)
{
    set_vertex_position(i, vec4{x, y, z, 1.0f});
}

void VertexPool::set_vertex_color(uint64_t i, const vec4 &c)
{
    if (i >= m_data->vertex_count)
        return;
    if (m_data->separate_arrays) {
        m_data->colors[i] = c;
        m_data->colors_dirty = true;
    } else {
        m_data->vertices[i].color = c;
        m_data->vertices_dirty = true;
    }
}

void VertexPool::set_vertex_color(uint64_t i, float r, float g, float b, float a)
{
    set_vertex_color(i, vec4{r, g, b, a});
}

void VertexPool::set_vertex_normal(uint64_t i, float x, float y, float z)
{
    if (i >= m_data->vertex_count)
        return;
    if (m_data->separate_arrays) {
        m_data->normals[i] = {x, y, z};
    } else {
        m_data->vertices[i].normal = {x, y, z, 0.0f};
        m_data->vertices_dirty = true;
    }
}

vec4 VertexPool::get_vertex_position(uint64_t i) const
{
    if (i >= m_data->vertex_count)
        return {0, 0, 0, 1};
    if (m_data->separate_arrays) {
        const vec3 &p = m_data->positions[i];
        return {p.x, p.y, p.z, 1.0f};
    }
    return m_data->vertices[i].position;
}

vec4 VertexPool::get_vertex_color(uint64_t i) const
{
    if (i >= m_data->vertex_count)
        return {0, 0, 0, 1};
    return m_data->separate_arrays ? m_data->colors[i] : m_data->vertices[i].color;
}

void *VertexPool::map_vertex_buffer(Renderer *ctx)
{
    if (ctx)
        m_data->mapped_pointer = ctx->vertex_buffer_map(m_data->buffer_id);
    // Without a renderer this returns the pointer of the last mapping, or null if none is open.
    return m_data->mapped_pointer;
}

void VertexPool::unmap_vertex_buffer(Renderer *ctx)
{
    if (!ctx)
        return;
    m_data->mapped_pointer = nullptr;
    ctx->vertex_buffer_unmap(m_data->buffer_id);
}

void *VertexPool::get_mapped_pointer() const
{
    return m_data->mapped_pointer;
}

bool VertexPool::create_storage_buffer(Renderer *ctx, int usage)
{
    // Separate arrays are refused because the upload needs one contiguous block of PoolVertex
    // records; 1000 vertices take 1000 x 96 = 96000 bytes. Release an existing storage buffer with
    // kill_storage_buffer beforehand, since buffer_id is overwritten here.
    if (!ctx || m_data->separate_arrays || m_data->vertices.empty())
        return false;
    m_data->buffer_usage = usage;
    m_data->buffer_id = ctx->shader_storage_buffer_create(m_data->vertex_count * sizeof(PoolVertex), usage,
                                                          m_data->vertices.data());
    return m_data->buffer_id != 0;
}

void VertexPool::kill_storage_buffer(Renderer *ctx)
{
    if (m_data->separate_arrays)
        return;
    if (ctx && m_data->buffer_id)
        ctx->shader_storage_buffer_kill(m_data->buffer_id);
    // With the id at 0, a second call kills nothing and map_storage_buffer returns only the stored
    // pointer.
    m_data->buffer_id = 0;
}

void *VertexPool::map_storage_buffer(Renderer *ctx)
{
    if (m_data->separate_arrays)
        return nullptr;
    if (!ctx || !m_data->buffer_id)
        return m_data->mapped_pointer;
    // The mapped length comes from the current vertex_count, so the pool must keep the size it had
    // when the buffer was created.
    m_data->mapped_pointer =
        ctx->shader_storage_buffer_map_range(m_data->buffer_id, 0, m_data->vertex_count * sizeof(PoolVertex));
    return m_data->mapped_pointer;
}

void VertexPool::unmap_storage_buffer(Renderer *ctx)
{
    if (m_data->separate_arrays)
        return;
    m_data->mapped_pointer = nullptr;
    if (ctx)
        ctx->shader_storage_buffer_unmap();
}

void VertexPool::bind_storage_buffer(Renderer *ctx, uint32_t)
{
    if (ctx)
        ctx->shader_storage_buffer_bind(m_data->buffer_id);
}

void VertexPool::bind_storage_buffer_base(Renderer *ctx, uint32_t index)
{
    if (ctx)
        ctx->shader_storage_buffer_bind_base(m_data->buffer_id, index);
}

void VertexPool::unbind_storage_buffer(Renderer *ctx, uint32_t)
{
    // Id 0 stands for no buffer, and the index parameter is ignored, as it is in
    // bind_storage_buffer.
    if (ctx)
        ctx->shader_storage_buffer_bind(0);
}

void VertexPool::memory_barriers(Renderer *ctx)
{
    if (ctx)
        ctx->vertex_pool_memory_barriers();
}

} // namespace gxl3d
