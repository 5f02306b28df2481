/*
 * Holds two scene objects. The light stores colours, a radius and uniform names, and passes them
 * to the renderer and the active GPU program when it is applied. The LED bar is built as points,
 * as a strip or as both; one LED count serves both forms, and the colour setters work out vertex
 * indices from it, so a build call has to come before any colouring. Later builds reuse the pool
 * or plane made earlier, and kill or the destructor gives up the references to them.
 */
#include "engine3d/scene/light.h"

#include "engine3d/mesh/meshplane.h"
#include "engine3d/renderer/renderer.h"
#include "engine3d/scene/vertexpool.h"

#include <cmath>
#include <cstdio>

namespace gxl3d {

Light::Light()
{
    add_type_id(TypeLight);
}

Light::~Light() = default;

void Light::assign(Name &name, const char *text)
{
    name.set = text != nullptr;
    name.text = text ? text : "";
}

const char *Light::text_of(const Name &name)
{
    // The pointer refers to the stored string and lasts until the name is set again.
    return name.set ? name.text.c_str() : nullptr;
}

void Light::set_position_uniform_name(const char *name) { assign(m_positionName, name); }
void Light::set_radius_uniform_name(const char *name) { assign(m_radiusName, name); }
void Light::set_ambient_uniform_name(const char *name) { assign(m_ambientName, name); }
void Light::set_diffuse_uniform_name(const char *name) { assign(m_diffuseName, name); }
void Light::set_specular_uniform_name(const char *name) { assign(m_specularName, name); }
const char *Light::get_position_uniform_name() const { return text_of(m_positionName); }
const char *Light::get_radius_uniform_name() const { return text_of(m_radiusName); }
const char *Light::get_ambient_uniform_name() const { return text_of(m_ambientName); }
const char *Light::get_diffuse_uniform_name() const { return text_of(m_diffuseName); }
const char *Light::get_specular_uniform_name() const { return text_of(m_specularName); }

void Light::apply(Renderer *ctx)
{
    if (!ctx)
        return;
    // The fixed-function colours depend on the transform flag; the uniforms below are set whatever
    // its value.
    if (get_transform_flag())
        ctx->light_set_colors(m_index, m_ambient.ptr(), m_diffuse.ptr(), m_specular.ptr());
    GpuProgramData *program = ctx->gpu_program_get_active_program();
    if (!program)
        return;
    char uniform[512];
    auto set4 = [&](const Name &name, const vec4 &v) {
        if (!name.set)
            return;
        // Light 2 with the default position name sets gxl3d_light_position_2. The names use the
        // buffer in turn, and a result longer than 511 characters is cut.
        std::snprintf(uniform, sizeof uniform, "%s_%d", name.text.c_str(), m_index);
        ctx->gpu_program_set_uniform_4f(program, uniform, v.x, v.y, v.z, v.w);
    };
    set4(m_positionName, get_position());
    set4(m_ambientName, m_ambient);
    set4(m_diffuseName, m_diffuse);
    set4(m_specularName, m_specular);
    if (m_radiusName.set) {
        std::snprintf(uniform, sizeof uniform, "%s_%d", m_radiusName.text.c_str(), m_index);
        ctx->gpu_program_set_uniform_1f(program, uniform, m_radius);
    }
}

KorLedBar::KorLedBar()
{
    add_type_id(TypeKorLedBar);
}

KorLedBar::~KorLedBar()
{
    if (m_pool)
        m_pool->release(nullptr);
    if (m_plane)
        m_plane->release(nullptr);
}

bool KorLedBar::kill(Renderer *ctx)
{
    if (m_pool) {
        m_pool->kill(ctx);
        m_pool->release(ctx);
        m_pool = nullptr;
    }
    if (m_plane) {
        m_plane->kill(ctx);
        m_plane->release(ctx);
        m_plane = nullptr;
    }
    return Object::kill(ctx);
}

void KorLedBar::render_object(Renderer *ctx)
{
    if (m_count == 0)
        return;
    if (m_pool)
        m_pool->render_object(ctx);
    if (m_plane)
        m_plane->render_object(ctx);
}

void KorLedBar::set_transform_flag(int flag, Object *root)
{
    if (m_pool)
        m_pool->set_transform_flag(flag);
    if (m_plane)
        m_plane->set_transform_flag(flag);
    Object::set_transform_flag(flag, root);
}

uint32_t KorLedBar::get_num_vertices(Object *)
{
    return static_cast<uint32_t>(m_count);
}

bool KorLedBar::build_points(const vec4 &start, const vec4 &end, uint64_t count)
{
    m_start = start;
    m_end = end;
    m_count = count;
    // The pool is created even for a count of 0 but gets no vertices then; the stored 0 also makes
    // render_object draw nothing.
    if (!m_pool) {
        m_pool = new VertexPool;
        m_pool->add_ref();
    }
    if (count == 0)
        return false;
    m_pool->alloc_vertices(count, false);
    update_positions();
    for (uint64_t k = 0; k < count; ++k) {
        m_pool->set_vertex_color(k, 1, 1, 1, 1);
        m_pool->set_vertex_normal(k, 0, 1, 0);
    }
    return true;
}

bool KorLedBar::update_positions()
{
    if (m_count == 0 || !m_pool)
        return false;
    for (uint64_t k = 0; k < m_count; ++k) {
        // Dividing by the count leaves the end point itself without an LED: four LEDs from x = -4
        // to 4 sit at -4, -2, 0 and 2.
        const float t = static_cast<float>(k) / static_cast<float>(m_count);
        m_pool->set_vertex_position(k, vec4{m_start.x + (m_end.x - m_start.x) * t,
                                            m_start.y + (m_end.y - m_start.y) * t,
                                            m_start.z + (m_end.z - m_start.z) * t, 1.0f});
    }
    m_positionsDirty = false;
    return true;
}

bool KorLedBar::build_strip(const vec4 &start, const vec4 &end, uint64_t count, float height)
{
    m_start = start;
    m_end = end;
    m_count = count;
    if (count == 0)
        return false;
    if (!m_plane) {
        m_plane = new MeshPlane;
        m_plane->add_ref();
    }
    const float dx = end.x - start.x, dy = end.y - start.y, dz = end.z - start.z;
    // Only the distance between the points shapes the plane; their position and direction are not
    // applied to it here.
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    m_plane->set_params(static_cast<int>(count), 1, length, height);
    m_plane->update_geometry_tree();
    // The plane has two rows of count + 1 vertices. For 4 LEDs this loop writes 1 to 4 and 6 to 9,
    // so vertices 0 and 5, the first of each row, are not written.
    for (uint64_t k = 1; k <= count; ++k) {
        for (uint64_t v : {k, count + 1 + k}) {
            m_plane->set_vertex_color(v, vec4{1, 1, 1, 1});
            m_plane->set_vertex_normal(v, vec3{0, 1, 0});
        }
    }
    return true;
}

void KorLedBar::set_led_color(uint64_t k, const vec4 &c)
{
    if (k >= m_count)
        return;
    if (m_pool)
        m_pool->set_vertex_color(k, c);
    // LED k has one vertex in each row: of 4 LEDs, the first has 1 and 6, the last 4 and 9.
    if (m_plane) {
        m_plane->set_vertex_color(k + 1, c);
        m_plane->set_vertex_color(m_count + 2 + k, c);
    }
}

void KorLedBar::set_led_color(uint64_t k, float r, float g, float b, float a)
{
    set_led_color(k, vec4{r, g, b, a});
}

// Colours just the second-row vertex of an LED and leaves the pool alone; a later set_led_color
// writes over it.
void KorLedBar::set_strip_color(uint64_t k, float r, float g, float b, float a)
{
    if (m_plane && k < m_count)
        m_plane->set_vertex_color(m_count + 2 + k, vec4{r, g, b, a});
}

void KorLedBar::set_strip_normal(uint64_t k, float x, float y, float z)
{
    if (m_plane && k < m_count)
        m_plane->set_vertex_normal(m_count + 2 + k, vec3{x, y, z});
}

} // namespace gxl3d
