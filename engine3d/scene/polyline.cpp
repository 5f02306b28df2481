/*
 * Stores coloured line segments as vertex pairs and draws them through the renderer's polyline
 * calls. Geometry arrives in two ways: direct setters write to allocated vertices and mark the
 * changed attribute dirty, while add_line queues lines that update_geometry later commits
 * together. Vertices, dirty flags and draw range live in a user-counted data block that polylines
 * can share, so a change made through one shows in the others. Line is the two-vertex case and
 * keeps its end points apart from the drawn vertices.
 */
#include "engine3d/scene/polyline.h"

#include "engine3d/renderer/renderer.h"
#include "engine3d/resources/material.h"

#include <algorithm>

namespace gxl3d {

PolylineData::PolylineData() = default;

void PolylineData::set_all_dirty(bool flag)
{
    positions_dirty = normals_dirty = tangents_dirty = colors_dirty = uvs_dirty = flag;
}

bool PolylineData::any_dirty() const
{
    return positions_dirty || normals_dirty || tangents_dirty || colors_dirty || uvs_dirty;
}

Polyline::Polyline()
{
    add_type_id(TypePolyline);
    set_data(nullptr, new PolylineData);
}

Polyline::~Polyline()
{
    set_data(nullptr, nullptr);
}

// Leaves the polyline without data: setters then return false or do nothing until share_data
// supplies a block.
bool Polyline::kill(Renderer *ctx)
{
    set_data(ctx, nullptr);
    return Object::kill(ctx);
}

// Drops one use of the old block and takes one on the new; the last user deletes it. Passing the
// current block changes no count.
void Polyline::set_data(Renderer *ctx, PolylineData *data)
{
    if (m_data && m_data != data) {
        m_data->remove_user();
        if (m_data->get_users() == 0) {
            // Must come before the delete and the reassignment below, while this polyline still
            // points at the old block.
            if (ctx)
                ctx->polyline_vb_kill(this);
            delete m_data;
        }
    }
    if (m_data != data && data)
        data->add_user();
    m_data = data;
}

// Shares the block itself, not a copy. Lines still queued by add_line stay with their own
// polyline.
bool Polyline::share_data(Renderer *ctx, Polyline *other)
{
    if (!other)
        return false;
    set_data(ctx, other->m_data);
    return true;
}

bool Polyline::update_geometry()
{
    if (is_dirty()) {
        // Cleared before the checks, so a call that returns false also uses up the dirty state.
        set_dirty_flags(0);
        if (!m_hasPending || !m_data)
            return false;
        // The lines added since the last commit replace the vertices.
        const std::vector<PoolVertex> pending = std::move(m_pending);
        // A moved-from vector has unspecified contents, so this makes the queue surely empty and
        // resets the pending flag.
        clear_lines();
        // Marks every attribute dirty, which is why the loop below can write vertices directly.
        // Two queued lines give 4 vertices and 2 segments.
        alloc_vertices(pending.size(), m_data->primitive_mode);
        for (size_t i = 0; i < pending.size(); ++i) {
            PoolVertex &v = m_data->vertices[i];
            v.position = pending[i].position;
            v.color = pending[i].color;
            v.normal = pending[i].normal;
            v.attribute3 = pending[i].attribute3;
        }
    }
    return Object::update_geometry();
}

void Polyline::render_object(Renderer *ctx)
{
    if (ctx) {
        Material *material = get_material(0);
        if (material)
            material->bind(ctx);
        // Asked after the material is bound, so a program made active by the bind is seen. Texture
        // state is switched on only for drawing without a program.
        GpuProgramData *program = ctx->gpu_program_get_active_program();
        const bool texturing = material && !program && material->get_num_textures() > 0;
        if (texturing)
            ctx->set_texture2d_state(true);
        apply_transform(ctx, program, get_transform_flag());
        render_geometry(ctx);
        if (material)
            material->unbind(ctx);
        if (texturing)
            ctx->set_texture2d_state(false);
    }
    Object::render_object(ctx);
}

// Runs prepare, draw and finish in one go; when prepare fails, neither of the others is called.
void Polyline::render_geometry(Renderer *ctx)
{
    if (!ctx || !m_data || m_data->vertices.empty())
        return;
    if (ctx->polyline_vb_prepare(this)) {
        render_draw(ctx);
        ctx->polyline_vb_finish(this);
    }
}

void Polyline::render_prepare(Renderer *ctx)
{
    if (ctx && m_data)
        ctx->polyline_vb_prepare(this);
}

// The vertex range the segment setters keep in step with the segment range.
void Polyline::render_draw(Renderer *ctx)
{
    if (ctx && m_data)
        ctx->polyline_vb_draw(this, m_data->first_vertex, m_data->draw_vertex_count);
}

void Polyline::render_finish(Renderer *ctx)
{
    if (ctx && m_data)
        ctx->polyline_vb_finish(this);
}

int32_t Polyline::get_renderer_id() const
{
    return m_data ? m_data->renderer_id : 0;
}

// Turning the flag on turns tangents off; bind_vertex_attrib_locations enables them again if the
// program has a tangent attribute.
void Polyline::set_transform_flag(int flag, Object *root)
{
    if (m_data) {
        m_data->gl2_vertex_arrays = flag != 0;
        m_data->use_tangent = flag == 0;
    }
    Object::set_transform_flag(flag, root);
}

void Polyline::set_gl2_vertex_arrays(bool flag, Object *root)
{
    if (m_data)
        m_data->gl2_vertex_arrays = flag;
    Object::set_gl2_vertex_arrays(flag, root);
}

void Polyline::set_vertex_buffer_flag(int flag, Object *root)
{
    if (m_data)
        m_data->draw_patches = flag != 0;
    Object::set_vertex_buffer_flag(flag, root);
}

// Reads bits 1 to 5. Mask 0x0A sets bits 1 and 3, so normals and colours are on while tangents and
// both uv sets are off.
void Polyline::set_vertex_format(uint32_t mask, Object *root)
{
    if (m_data) {
        m_data->use_normal = (mask >> 1) & 1u;
        m_data->use_tangent = (mask >> 2) & 1u;
        m_data->use_color = (mask >> 3) & 1u;
        m_data->use_uv0 = (mask >> 4) & 1u;
        m_data->use_uv1 = (mask >> 5) & 1u;
    }
    Object::set_vertex_format(mask, root);
}

void Polyline::bind_vertex_attrib_locations(Renderer *ctx, GpuProgramData *program, Object *root)
{
    if (ctx && m_data) {
        if (m_data->gl2_vertex_arrays) {
            const int location = ctx->gpu_program_get_vertex_attrib_location(program, "gxl3d_Tangent");
            m_data->attrib_locations[PolylineTangent] = location;
            m_data->use_tangent = location >= 0;
        } else {
            // In OpenGL, attribute bindings take effect at the next link, so the update has to
            // precede it.
            ctx->gpu_program_update_vertex_attrib_locations(program);
            ctx->gpu_program_link(program);
        }
    }
    Object::bind_vertex_attrib_locations(ctx, program, root);
}

// Counts committed vertices only; queued lines are not included.
uint32_t Polyline::get_num_vertices(Object *root)
{
    return static_cast<uint32_t>(m_data ? m_data->vertices.size() : 0) + Object::get_num_vertices(root);
}

// The pointer is valid until the vertices are reallocated, by alloc_vertices or a commit. Writes
// through it set no dirty flag.
void *Polyline::get_vertex_data(uint32_t i)
{
    return m_data && i < m_data->vertices.size() ? &m_data->vertices[i] : nullptr;
}

// Discards the old vertices. An odd n leaves a last vertex outside the segments: 5 vertices make 2
// segments.
bool Polyline::alloc_vertices(uint64_t n, int32_t mode)
{
    if (!m_data)
        return false;
    free_vertices();
    m_data->vertices.assign(n, PoolVertex{});
    m_data->segment_count = n / 2;
    m_data->primitive_mode = mode;
    // New contents: the renderer uploads them (into new storage when the
    // size changed).
    m_data->set_all_dirty(true);
    return true;
}

void Polyline::free_vertices()
{
    if (!m_data)
        return;
    m_data->vertices.clear();
    // clear alone would keep the capacity allocated.
    m_data->vertices.shrink_to_fit();
}

uint64_t Polyline::get_vertex_count() const
{
    return m_data ? m_data->vertices.size() : 0;
}

bool Polyline::set_vertex_position(uint64_t i, float x, float y, float z)
{
    return set_vertex_position(i, vec4{x, y, z, 1.0f});
}

bool Polyline::set_vertex_position(uint64_t i, const vec3 &p)
{
    return set_vertex_position(i, vec4{p.x, p.y, p.z, 1.0f});
}

bool Polyline::set_vertex_position(uint64_t i, const vec4 &p)
{
    if (!m_data || i >= m_data->vertices.size())
        return false;
    m_data->vertices[i].position = p;
    m_data->positions_dirty = true;
    return true;
}

bool Polyline::set_vertex_color(uint64_t i, const vec4 &c)
{
    if (!m_data || i >= m_data->vertices.size())
        return false;
    m_data->vertices[i].color = c;
    m_data->colors_dirty = true;
    return true;
}

bool Polyline::set_all_colors(const vec4 &c)
{
    if (!m_data || m_data->vertices.empty())
        return false;
    for (PoolVertex &v : m_data->vertices)
        v.color = c;
    m_data->colors_dirty = true;
    return true;
}

bool Polyline::set_all_colors(float r, float g, float b, float a)
{
    return set_all_colors(vec4{r, g, b, a});
}

// Segment i uses vertices 2i and 2i + 1, so segment 3 writes 6 and 7.
bool Polyline::set_segment(uint64_t i, const vec4 &p0, const vec4 &p1)
{
    if (!m_data || i >= m_data->segment_count)
        return false;
    return set_vertex_position(2 * i, p0) && set_vertex_position(2 * i + 1, p1);
}

bool Polyline::set_segment_colors(uint64_t i, const vec4 &c0, const vec4 &c1)
{
    if (!m_data || i >= m_data->segment_count)
        return false;
    return set_vertex_color(2 * i, c0) && set_vertex_color(2 * i + 1, c1);
}

// An index out of range gives the same value as a vertex at the origin; get_vertex_count tells
// them apart.
vec4 Polyline::get_vertex_position(uint64_t i) const
{
    return m_data && i < m_data->vertices.size() ? m_data->vertices[i].position : vec4{0, 0, 0, 1};
}

vec4 Polyline::get_vertex_color(uint64_t i) const
{
    return m_data && i < m_data->vertices.size() ? m_data->vertices[i].color : vec4{0, 0, 0, 1};
}

int Polyline::add_line(const vec4 &p0, const vec4 &p1)
{
    return add_line(p0, vec4{1, 0, 0, 1}, p1, vec4{0, 1, 0, 1});
}

// Only queues the line; it becomes a vertex pair at the next update_geometry. The returned index
// counts from 0 within the current queue and matches the segment index after the commit. Since a
// commit replaces the old vertices, lines meant to stay have to be added again.
int Polyline::add_line(const vec4 &p0, const vec4 &c0, const vec4 &p1, const vec4 &c1)
{
    PoolVertex a, b;
    a.position = p0;
    a.color = c0;
    a.normal = vec4{0, 1, 0, 0};
    b.position = p1;
    b.color = c1;
    b.normal = vec4{0, 1, 0, 0};
    m_pending.push_back(a);
    m_pending.push_back(b);
    m_hasPending = true;
    set_dirty_flags(1);
    return int(m_pending.size() / 2) - 1;
}

// Vertices already committed stay.
void Polyline::clear_lines()
{
    m_pending.clear();
    m_hasPending = false;
}

size_t Polyline::get_num_pending_lines() const
{
    return m_pending.size() / 2;
}

// Clamped to the current vertex count, so call it after allocating. The segment range is not
// adjusted.
void Polyline::set_first_vertex(int32_t n)
{
    if (m_data)
        m_data->first_vertex = int32_t(std::min<int64_t>(n, int64_t(m_data->vertices.size())));
}

void Polyline::set_draw_vertex_count(int32_t n)
{
    if (m_data)
        m_data->draw_vertex_count = int32_t(std::min<int64_t>(n, int64_t(m_data->vertices.size())));
}

void Polyline::set_first_segment(int32_t n)
{
    if (!m_data)
        return;
    m_data->first_segment = int32_t(std::min<int64_t>(n, int64_t(m_data->segment_count)));
    m_data->first_vertex = int32_t(std::min<int64_t>(2 * int64_t(m_data->first_segment), int64_t(m_data->vertices.size())));
}

// With 5 segments, 3 gives 6 vertices and 9 is cut to 5 segments and 10 vertices. A negative count
// is stored as it is, but the vertex count becomes -1 instead of its double.
void Polyline::set_draw_segment_count(int32_t n)
{
    if (!m_data)
        return;
    m_data->draw_segment_count = int32_t(std::min<int64_t>(n, int64_t(m_data->segment_count)));
    const int64_t vertices = m_data->draw_segment_count < 0 ? -1 : 2 * int64_t(m_data->draw_segment_count);
    m_data->draw_vertex_count = int32_t(std::min<int64_t>(vertices, int64_t(m_data->vertices.size())));
}

void Polyline::set_alignment(int32_t n)
{
    if (m_data)
        m_data->alignment = n;
}

// Without a renderer this returns the pointer from the last mapping, or null after an unmap.
void *Polyline::map_vertex_buffer(Renderer *ctx)
{
    if (!m_data)
        return nullptr;
    if (ctx)
        m_data->mapped_pointer = ctx->vertex_buffer_map(m_data->vertex_buffer);
    return m_data->mapped_pointer;
}

void Polyline::unmap_vertex_buffer(Renderer *ctx)
{
    if (!ctx || !m_data)
        return;
    m_data->mapped_pointer = nullptr;
    ctx->vertex_buffer_unmap(m_data->vertex_buffer);
}

void *Polyline::get_mapped_pointer() const
{
    return m_data ? m_data->mapped_pointer : nullptr;
}

Line::Line()
    : Line(vec4{-1, 0, 0, 1}, vec4{1, 0, 0, 1})
{
}

// The Polyline constructor has already created the data block, so the two vertices can be
// allocated here.
Line::Line(const vec4 &start, const vec4 &end)
    : m_start(start)
    , m_end(end)
{
    add_type_id(TypeLine);
    alloc_vertices(2, 1);
    set_vertex_position(0, m_start);
    set_vertex_position(1, m_end);
    set_vertex_color(0, vec4{1, 1, 1, 1});
    set_vertex_color(1, vec4{1, 1, 1, 1});
}

// Also undoes an earlier show_from_start, because vertex 0 returns to the stored start.
void Line::set_start(const vec4 &p)
{
    m_start = p;
    set_vertex_position(0, p);
}

void Line::set_start(float x, float y, float z)
{
    set_start(vec4{x, y, z, 1.0f});
}

void Line::set_end(const vec4 &p)
{
    m_end = p;
    set_vertex_position(1, p);
}

void Line::set_end(float x, float y, float z)
{
    set_end(vec4{x, y, z, 1.0f});
}

void Line::set_start_color(const vec4 &c)
{
    set_vertex_color(0, c);
}

void Line::set_start_color(float r, float g, float b, float a)
{
    set_vertex_color(0, vec4{r, g, b, a});
}

void Line::set_end_color(const vec4 &c)
{
    set_vertex_color(1, c);
}

void Line::set_end_color(float r, float g, float b, float a)
{
    set_vertex_color(1, vec4{r, g, b, a});
}

// Moves only the drawn vertex; m_start is kept, so calls do not accumulate. At t = 0 the whole
// line shows, at t = 1 it shrinks to the end point. For a line from x = -1 to 1, t = 0.25 puts
// vertex 0 at -0.5. t is not clamped.
void Line::show_from_start(float t)
{
    set_vertex_position(0, vec4{m_start.x + (m_end.x - m_start.x) * t, m_start.y + (m_end.y - m_start.y) * t,
                                m_start.z + (m_end.z - m_start.z) * t, 1.0f});
}

// The mirror case: on the same line, t = 0.25 puts vertex 1 at x = 0.5, and t = 1 shrinks the line
// to its start.
void Line::show_from_end(float t)
{
    set_vertex_position(1, vec4{m_end.x - (m_end.x - m_start.x) * t, m_end.y - (m_end.y - m_start.y) * t,
                                m_end.z - (m_end.z - m_start.z) * t, 1.0f});
}

} // namespace gxl3d
