#pragma once

#include "engine3d/core/math.h"
#include "engine3d/scene/object.h"

#include <cstdint>
#include <string>

namespace gxl3d {

class MeshPlane;
class VertexPool;

// A point light for fixed-function and shader lighting. `apply` hands its
// colours to the renderer's fixed-function light of the same index and sets
// the uniforms "<name>_<index>" of the active GPU program.
class Light : public Object
{
public:
    Light();
    ~Light() override;

    void set_index(int32_t index) { m_index = index; }
    int32_t get_index() const { return m_index; }
    void set_radius(float radius) { m_radius = radius; }
    float get_radius() const { return m_radius; }
    void set_ambient(const vec4 &c) { m_ambient = c; }
    void set_ambient(float r, float g, float b, float a) { m_ambient = {r, g, b, a}; }
    void set_diffuse(const vec4 &c) { m_diffuse = c; }
    void set_diffuse(float r, float g, float b, float a) { m_diffuse = {r, g, b, a}; }
    void set_specular(const vec4 &c) { m_specular = c; }
    void set_specular(float r, float g, float b, float a) { m_specular = {r, g, b, a}; }
    const float *get_ambient() const { return m_ambient.ptr(); }
    const float *get_diffuse() const { return m_diffuse.ptr(); }
    const float *get_specular() const { return m_specular.ptr(); }

    // A null name clears it: that uniform is then not set.
    void set_position_uniform_name(const char *name);
    void set_radius_uniform_name(const char *name);
    void set_ambient_uniform_name(const char *name);
    void set_diffuse_uniform_name(const char *name);
    void set_specular_uniform_name(const char *name);
    const char *get_position_uniform_name() const;
    const char *get_radius_uniform_name() const;
    const char *get_ambient_uniform_name() const;
    const char *get_diffuse_uniform_name() const;
    const char *get_specular_uniform_name() const;

    void apply(Renderer *ctx);

private:
    struct Name
    {
        std::string text;
        bool set = true;
    };
    static void assign(Name &name, const char *text);
    static const char *text_of(const Name &name);

    int32_t m_index = 0;
    float m_radius = 10000.0f;
    Name m_positionName{"gxl3d_light_position"};
    Name m_radiusName{"gxl3d_light_radius"};
    vec4 m_ambient{0.2f, 0.2f, 0.2f, 1.0f};
    Name m_ambientName{"gxl3d_light_ambient"};
    vec4 m_diffuse{1.0f, 1.0f, 0.8f, 1.0f};
    Name m_diffuseName{"gxl3d_light_diffuse"};
    vec4 m_specular{0.6f, 0.6f, 0.6f, 1.0f};
    Name m_specularName{"gxl3d_light_specular"};
};

// A straight bar of LEDs from a start to an end point, drawn as points (a
// vertex pool) or as a strip (a plane of `count` segments).
class KorLedBar : public Object
{
public:
    KorLedBar();
    ~KorLedBar() override;

    bool kill(Renderer *ctx) override;
    void render_object(Renderer *ctx) override;
    void set_transform_flag(int flag, Object *root = nullptr) override;
    uint32_t get_num_vertices(Object *root = nullptr) override;

    bool build_points(const vec4 &start, const vec4 &end, uint64_t count);
    bool update_positions();
    bool build_strip(const vec4 &start, const vec4 &end, uint64_t count, float height);
    void set_led_color(uint64_t k, const vec4 &c);
    void set_led_color(uint64_t k, float r, float g, float b, float a);
    void set_strip_color(uint64_t k, float r, float g, float b, float a);
    void set_strip_normal(uint64_t k, float x, float y, float z);
    uint64_t get_led_count() const { return m_count; }
    VertexPool *get_vertex_pool() const { return m_pool; }
    MeshPlane *get_plane() const { return m_plane; }

private:
    VertexPool *m_pool = nullptr;
    MeshPlane *m_plane = nullptr;
    uint64_t m_count = 0;
    vec4 m_start{-4, 0, 0, 1};
    vec4 m_end{4, 0, 0, 1};
    bool m_positionsDirty = true;
};

} // namespace gxl3d
