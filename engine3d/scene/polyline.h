#pragma once

#include "engine3d/core/math.h"
#include "engine3d/scene/object.h"
#include "engine3d/scene/vertexpool.h"

#include <cstdint>
#include <vector>

namespace gxl3d {

// The vertices of a polyline: interleaved 96-byte vertices (position,
// colour, normal, first UV, second UV, tangent), drawn as separate lines
// (mode 0), a strip (1) or a closed loop (2).
struct PolylineData
{
    uint64_t segment_count = 0;
    int32_t primitive_mode = 1;
    uint32_t vertex_buffer = 0;
    void *mapped_pointer = nullptr;
    std::vector<PoolVertex> vertices;
    bool positions_dirty = false;
    bool colors_dirty = false;
    int32_t renderer_id = 0;
    int32_t first_vertex = 0;
    int32_t draw_vertex_count = -1;
};

// An object drawing its own vertex list as lines through the renderer's
// polyline operations.
class Polyline : public Object
{
public:
    Polyline();
    ~Polyline() override;

    bool kill(Renderer *ctx) override;
    void render_object(Renderer *ctx) override;
    void render_geometry(Renderer *ctx) override;
    void render_prepare(Renderer *ctx) override;
    void render_finish(Renderer *ctx) override;
    int32_t get_renderer_id() const override;
    uint32_t get_num_vertices(Object *root = nullptr) override;
    void *get_vertex_data(uint32_t i) override;

    // n default vertices ((0, 0, 0, 1) each attribute); mode as above.
    bool alloc_vertices(uint64_t n, int32_t mode);
    void free_vertices();
    uint64_t get_vertex_count() const;
    bool set_vertex_position(uint64_t i, float x, float y, float z);
    bool set_vertex_position(uint64_t i, const vec4 &p);
    bool set_vertex_color(uint64_t i, const vec4 &c);
    vec4 get_vertex_position(uint64_t i) const;
    vec4 get_vertex_color(uint64_t i) const;
    void *map_vertex_buffer(Renderer *ctx);
    void unmap_vertex_buffer(Renderer *ctx);
    PolylineData *get_data() const { return m_data; }

private:
    PolylineData *m_data = nullptr;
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
