#pragma once

#include "engine3d/core/math.h"
#include "engine3d/scene/object.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace gxl3d {

struct MeshData;
struct FaceRange;
struct IndexSpan;
struct PendingGeometry;

// An object that owns triangle geometry through a MeshData store, shared by
// count between meshes. Geometry is filled in this order: storage settings,
// alloc_vertices, alloc_faces, vertex and face setters; build_edges then
// welds equal positions and finds the crease edges. Every setter raises the
// store's dirty flag of the array it touches, so the renderer re-uploads only
// what changed.
class Mesh : public Object
{
public:
    Mesh();
    // Kind 0 is the base store; no other kind is provided, so any other kind
    // leaves the mesh without a store until set_mesh_data.
    explicit Mesh(int kind);
    ~Mesh() override;

    // --- store sharing
    bool create_mesh_data(Renderer *renderer, int kind);
    bool set_mesh_data(Renderer *renderer, MeshData *data);
    bool share_mesh_data(Renderer *renderer, Mesh *other);
    bool detach_mesh_data(Renderer *renderer);
    MeshData *get_mesh_data() const { return mesh_data; }
    MeshData *data() const { return mesh_data; }

    // --- geometry allocation
    bool set_vertex_storage(bool separate_arrays, int alignment);
    // `unset` as in MeshData::alloc_vertices: channels the caller fills whole
    // right after.
    bool alloc_vertices(size_t n, unsigned unset = 0);
    // The face arrays a caller that writes all of them right after may have
    // left unset (bits for alloc_faces' `unset`); the others are cleared:
    // indices 0, normals (0, 0, 0, 1), materials 0.
    enum FaceArray : unsigned { FaceIndices = 1u, FaceNormals = 2u, FaceMaterials = 4u };
    bool alloc_faces(size_t n, bool force32 = false, unsigned unset = 0);
    bool alloc_edges(size_t n, bool force32 = false);
    void free_geometry();
    bool copy_geometry(const Mesh *other);
    bool copy_from(const Mesh *other) { return copy_geometry(other); }
    bool set_face_material(int32_t material_id, size_t face);
    bool set_all_face_materials(int32_t material_id);
    void set_draw_range(size_t first, size_t end);
    size_t get_num_welded_vertices() const;
    size_t get_num_edges() const;
    int get_index_width() const;

    // --- topology (welded vertices and crease edges)
    void build_topology(bool weld_uv);
    bool build_edges(bool weld_uv) override;
    bool build_edge_list(bool weld_uv) override;
    void set_draw_faces(bool flag) override;

    // --- Node and Object operations
    bool kill(Renderer *ctx) override;
    bool update_geometry() override;
    void render_object(Renderer *ctx) override;
    void render_object_normals(Renderer *ctx) override;
    int32_t get_renderer_id() const override;
    bool update_bounding_sphere() override;
    bool update_bounding_box() override;
    void transform_vertices(const float *matrix) override;
    Node *clone() override;
    void render_geometry(Renderer *ctx) override;
    void render_prepare(Renderer *ctx) override;
    void render_draw(Renderer *ctx) override;
    void render_finish(Renderer *ctx) override;
    void set_transform_flag(int flag, Object *root = nullptr) override;
    void set_gl2_vertex_arrays(bool flag, Object *root = nullptr) override;
    void bind_vertex_attrib_locations(Renderer *ctx, GpuProgramData *program, Object *root = nullptr) override;
    void set_gpu_program_vertex_attribs(Renderer *ctx, GpuProgramData *program, Object *root = nullptr);
    uint32_t get_num_vertices(Object *root = nullptr) override;
    uint32_t get_num_faces(Object *root = nullptr) override;
    void *get_vertex_data(uint32_t i) override;
    void get_vertex(uint32_t i, vec4 *attributes6) override;
    bool compute_face_normals(Object *root = nullptr) override;
    bool compute_vertex_normals(Object *root = nullptr) override;
    bool weld_vertices(float epsilon, Object *root = nullptr) override;
    void scale_vertices(const vec4 &scale, Object *root = nullptr) override;
    void flip_faces(Object *root = nullptr) override;
    void flip_normals(Object *root = nullptr) override;
    void set_vertices_color(const vec4 &color, Object *root = nullptr) override;

    // --- vertices by mesh vertex index
    void set_vertex_position(size_t i, const vec4 &p);
    void set_vertex_position_w(size_t i, float w);
    vec4 get_vertex_position(size_t i) const;
    bool get_vertex_world_position(size_t i, vec4 *out);
    void set_vertex_normal(size_t i, const vec3 &n);
    vec4 get_vertex_normal(size_t i) const;
    void set_vertex_uv(size_t i, const vec4 &uv, int channel);
    vec4 get_vertex_uv(size_t i, int channel) const;
    void set_vertex_tangent(size_t i, const vec4 &t);
    vec4 get_vertex_tangent(size_t i) const;
    void set_vertex_color(size_t i, const vec4 &c);
    vec4 get_vertex_color(size_t i) const;

    // --- welded vertices (valid after build_edges; indices are not checked)
    uint32_t get_unique_vertex(uint32_t u) const;
    vec4 get_unique_vertex_position(uint32_t u) const;
    void set_welded_vertex_position(uint32_t u, const vec4 &p);
    void set_welded_vertex_uv(uint32_t u, const vec4 &uv, int channel);
    std::vector<uint32_t> get_welded_vertices(uint32_t u) const;
    vec4 get_unique_vertex_uv(uint32_t u, int channel) const;
    int32_t unique_vertex_index(int32_t v) const;

    // --- faces and edges
    void set_face(size_t f, uint32_t a, uint32_t b, uint32_t c);
    void get_face(size_t f, uint32_t *a, uint32_t *b, uint32_t *c) const;
    void get_face_indices(size_t f, uint32_t &a, uint32_t &b, uint32_t &c) const;
    std::vector<uint32_t> get_face_vertex_list(size_t f) const;
    void get_face_edges(size_t f, uint32_t &e0, uint32_t &e1, uint32_t &e2) const;
    std::vector<uint32_t> get_face_edge_list(size_t f) const;
    std::vector<uint32_t> get_flat_face_group(uint32_t f) const;
    std::vector<uint32_t> get_flat_face_outline(uint32_t f) const;
    void set_edge(size_t e, uint32_t a, uint32_t b);
    void set_edge_visible(size_t e, bool visible);
    bool is_edge_visible(size_t e) const;
    void get_edge_ends(size_t e, uint32_t *a, uint32_t *b) const;
    void get_edge(size_t e, uint32_t &a, uint32_t &b) const;
    IndexSpan get_edge_faces(size_t e) const;
    int32_t find_edge_by_vertices(int32_t a, int32_t b) const;
    int32_t find_edge(uint32_t ua, uint32_t ub) const;

    // --- other vertex-wide operations
    bool blend_vertices(Mesh *a, Mesh *b, float t);
    bool copy_positions_to_particles();
    void set_particle(size_t i, const vec4 &p);
    void set_particle_weight(size_t i, float w);
    void set_all_particle_weights(float w);
    vec4 *get_particles() const;
    bool pin_particles_on_box_faces(int flags);
    bool pin_particles_at_corners(int flags);

    // --- per-instance attributes (k = 0..4)
    bool alloc_instance_attribs(size_t n, const bool enabled[5], int alignment);
    void free_instance_attribs();
    size_t get_num_instances() const;
    void set_instance_attrib(int k, size_t i, const vec4 &v);
    void mark_instance_attrib_dirty(int k);
    vec4 get_instance_attrib(int k, size_t i) const;
    vec4 *get_instance_attrib_array(int k) const;

    // --- pending-geometry builder
    size_t add_vertex(const vec4 &position);
    bool set_pending_vertex_position(size_t i, const vec4 &v);
    bool set_pending_vertex_color(size_t i, const vec4 &v);
    bool set_pending_vertex_normal(size_t i, const vec4 &v);
    bool set_pending_vertex_uv0(size_t i, const vec4 &v);
    bool add_face(uint32_t a, uint32_t b, uint32_t c);
    bool build_pending_geometry();
    bool free_pending_geometry();

    // --- per-material face ranges and buffer mapping
    void build_face_ranges();
    bool get_face_range(int k, FaceRange *out) const;
    size_t get_num_face_ranges() const;
    void render_object_range(Renderer *ctx, size_t k);
    void render_geometry_range(Renderer *ctx, size_t k);
    void render_draw_range(Renderer *ctx, size_t k);
    void *map_vertex_buffer(Renderer *ctx);
    void *map_vertex_buffer_access(Renderer *ctx, int access);
    bool unmap_vertex_buffer(Renderer *ctx, int access);
    void *get_mapped_vertices() const;
    void *get_mapped_vertex_buffer() const { return get_mapped_vertices(); }

protected:
    MeshData *mesh_data = nullptr;

private:
    void release_mesh_data(Renderer *renderer);
    void set_pending_channel(size_t i, int channel, const vec4 &v);
    template <typename F>
    void walk_group(uint32_t rep, F &&f) const;

    std::unique_ptr<PendingGeometry> pending;
};

} // namespace gxl3d
