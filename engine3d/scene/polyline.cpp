#include "engine3d/scene/polyline.h"

#include "engine3d/renderer/renderer.h"

namespace gxl3d {

Polyline::Polyline()
    : m_data(new PolylineData)
{
    add_type_id(TypePolyline);
}

Polyline::~Polyline()
{
    delete m_data;
}

bool Polyline::kill(Renderer *ctx)
{
    if (ctx)
        ctx->polyline_vb_kill(this);
    free_vertices();
    return Object::kill(ctx);
}

void Polyline::render_object(Renderer *ctx)
{
    if (ctx) {
        apply_transform(ctx, ctx->gpu_program_get_active_program(), get_transform_flag());
        render_geometry(ctx);
    }
    Object::render_object(ctx);
}

void Polyline::render_geometry(Renderer *ctx)
{
    if (!ctx || m_data->vertices.empty())
        return;
    if (ctx->polyline_vb_prepare(this)) {
        ctx->polyline_vb_draw(this, m_data->first_vertex, m_data->draw_vertex_count);
        ctx->polyline_vb_finish(this);
    }
}

void Polyline::render_prepare(Renderer *ctx)
{
    if (ctx)
        ctx->polyline_vb_prepare(this);
}

void Polyline::render_finish(Renderer *ctx)
{
    if (ctx)
        ctx->polyline_vb_finish(this);
}

int32_t Polyline::get_renderer_id() const
{
    return m_data->renderer_id;
}

uint32_t Polyline::get_num_vertices(Object *)
{
    return static_cast<uint32_t>(m_data->vertices.size());
}

void *Polyline::get_vertex_data(uint32_t i)
{
    return i < m_data->vertices.size() ? &m_data->vertices[i] : nullptr;
}

bool Polyline::alloc_vertices(uint64_t n, int32_t mode)
{
    free_vertices();
    m_data->vertices.assign(n, PoolVertex{});
    m_data->segment_count = n / 2;
    m_data->primitive_mode = mode;
    m_data->positions_dirty = true;
    m_data->colors_dirty = true;
    return true;
}

void Polyline::free_vertices()
{
    m_data->vertices.clear();
    m_data->vertices.shrink_to_fit();
}

uint64_t Polyline::get_vertex_count() const
{
    return m_data->vertices.size();
}

bool Polyline::set_vertex_position(uint64_t i, float x, float y, float z)
{
    return set_vertex_position(i, vec4{x, y, z, 1.0f});
}

bool Polyline::set_vertex_position(uint64_t i, const vec4 &p)
{
    if (i >= m_data->vertices.size())
        return false;
    m_data->vertices[i].position = p;
    m_data->positions_dirty = true;
    return true;
}

bool Polyline::set_vertex_color(uint64_t i, const vec4 &c)
{
    if (i >= m_data->vertices.size())
        return false;
    m_data->vertices[i].color = c;
    m_data->colors_dirty = true;
    return true;
}

vec4 Polyline::get_vertex_position(uint64_t i) const
{
    return i < m_data->vertices.size() ? m_data->vertices[i].position : vec4{0, 0, 0, 1};
}

vec4 Polyline::get_vertex_color(uint64_t i) const
{
    return i < m_data->vertices.size() ? m_data->vertices[i].color : vec4{0, 0, 0, 1};
}

void *Polyline::map_vertex_buffer(Renderer *ctx)
{
    if (ctx)
        m_data->mapped_pointer = ctx->vertex_buffer_map(m_data->vertex_buffer);
    return m_data->mapped_pointer;
}

void Polyline::unmap_vertex_buffer(Renderer *ctx)
{
    if (!ctx)
        return;
    m_data->mapped_pointer = nullptr;
    ctx->vertex_buffer_unmap(m_data->vertex_buffer);
}

Line::Line()
    : Line(vec4{-1, 0, 0, 1}, vec4{1, 0, 0, 1})
{
}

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

void Line::show_from_start(float t)
{
    set_vertex_position(0, vec4{m_start.x + (m_end.x - m_start.x) * t, m_start.y + (m_end.y - m_start.y) * t,
                                m_start.z + (m_end.z - m_start.z) * t, 1.0f});
}

void Line::show_from_end(float t)
{
    set_vertex_position(1, vec4{m_end.x - (m_end.x - m_start.x) * t, m_end.y - (m_end.y - m_start.y) * t,
                                m_end.z - (m_end.z - m_start.z) * t, 1.0f});
}

} // namespace gxl3d
