#pragma once

#include "engine3d/core/math.h"
#include "engine3d/scene/node.h"

#include <cstdint>
#include <memory>

namespace gxl3d {

class GpuProgramData;
class Material;
class Tripod;
struct ObjectData;

// A node with a local frame (its Tripod), a world matrix composed through
// its parents, bounding volumes, a material list, rendering flags and two
// debugging guides (a grid and axes). Operations with a trailing `root` do
// their own step and then, when `root` is given, the same operation on each
// object child of `root` with that child as its root.
class Object : public Node
{
public:
    Object();
    ~Object() override;

    bool init(Renderer *ctx) override;
    // Releases the materials; children stay.
    bool kill(Renderer *ctx) override;
    bool update_geometry() override;
    void render_object(Renderer *ctx) override;
    bool update_bounding_sphere() override;
    bool update_bounding_box() override;

    virtual void render_geometry(Renderer *ctx);
    virtual void render_prepare(Renderer *ctx);
    virtual void render_draw(Renderer *ctx);
    virtual void render_finish(Renderer *ctx);
    virtual void set_transform_flag(int flag, Object *root = nullptr);
    virtual void set_gl2_vertex_arrays(bool flag, Object *root = nullptr);
    virtual void set_gl2_matrices(bool flag, Object *root = nullptr);
    virtual void set_vertex_buffer_flag(int flag, Object *root = nullptr);
    virtual void apply_transform(Renderer *ctx, GpuProgramData *program, bool loadGl2);
    virtual void render_axes(Renderer *ctx, Object *root = nullptr);
    virtual void draw_axes(Renderer *ctx, const vec4 &sizes);
    virtual void set_attached_node(Node *node, Object *root = nullptr);
    virtual void set_vertex_format(uint32_t mask, Object *root = nullptr);
    virtual void set_option_flag(bool flag, Object *root = nullptr);
    virtual bool get_option_flag() const;
    virtual void bind_vertex_attrib_locations(Renderer *ctx, GpuProgramData *program, Object *root = nullptr);
    virtual void forward_to_children(void *a, void *b, Object *root = nullptr);
    virtual uint32_t get_num_vertices(Object *root = nullptr);
    virtual uint32_t get_num_faces(Object *root = nullptr);
    virtual void *get_vertex_data(uint32_t i);
    // A default vertex record: six attributes, each (0, 0, 0, 1).
    virtual void get_vertex(uint32_t i, vec4 *attributes6);
    virtual bool compute_face_normals(Object *root = nullptr);
    virtual bool compute_vertex_normals(Object *root = nullptr);
    virtual bool weld_vertices(float epsilon, Object *root = nullptr);
    virtual bool add_material(Material *material, Object *root = nullptr);
    virtual bool remove_material(Material *material);
    virtual void scale_vertices(const vec4 &scale, Object *root = nullptr);
    virtual void flip_faces(Object *root = nullptr);
    virtual void flip_normals(Object *root = nullptr);
    virtual void set_vertices_color(const vec4 &color, Object *root = nullptr);

    // Mesh hooks, reached through the tree operations below; nothing on a
    // plain object.
    virtual void set_draw_faces(bool flag);
    virtual bool build_edge_list(bool flag);
    virtual bool build_edges(bool flag);
    void set_child_meshes_flag(bool flag);
    void build_child_mesh_edge_lists(bool flag);
    void build_child_mesh_edges(bool flag);

    Object *get_child(int i) const;
    void set_dirty_flags(uint8_t flags);
    uint8_t is_dirty() const;

    Tripod *get_tripod() const;
    void set_position(float x, float y, float z);
    void set_position(const vec4 &position);
    vec4 get_position() const;
    void set_euler_angles(float x, float y, float z);
    void set_orientation(const quat &q);
    void update_orientation();
    void set_scale(float x, float y, float z);
    void set_scale(const vec4 &scale);
    vec4 get_scale() const;
    void set_matrix(const float *m);
    void set_matrix(const mat4 &m);
    mat4 get_local_matrix();

    // local(root) x ... x local(parent) x local(self), walked afresh each call.
    mat4 compute_world_matrix();
    const mat4 &get_world_matrix();
    vec4 compute_world_position();

    void set_aux_matrix_0(const mat4 &m, Object *root = nullptr);
    void set_aux_matrix_1(const mat4 &m, Object *root = nullptr);
    const mat4 &get_aux_matrix_0() const;
    const mat4 &get_aux_matrix_1() const;

    bool get_gl2_vertex_arrays() const;
    bool get_transform_flag() const;
    Node *get_attached_node() const;

    void set_show_axes(bool flag, Object *root = nullptr);
    bool get_show_axes() const;
    void set_axes_size(float x, float y, float z, Object *root = nullptr);
    const vec4 &get_axes_size() const;
    void set_show_grid(bool flag, Object *root = nullptr);
    bool get_show_grid() const;
    void set_grid_params(int divisionsX, int divisionsZ, bool lines, bool outline, float sizeX, float sizeZ);
    void render_grid(Renderer *ctx, Object *root = nullptr);

    int get_num_materials() const;
    Material *get_material(int i) const;
    Material *find_material_by_id(uint32_t id) const;
    // How many list entries find_material_by_id has read on this object; for
    // measurement.
    uint64_t material_list_reads() const;
    // Compares at most the first 127 characters; null for a null name.
    Material *find_material_by_name(const char *name) const;
    void remove_all_materials(Renderer *ctx, Object *root = nullptr);
    void process_material_textures(Renderer *ctx, const char *dir, int a, int b, Object *root = nullptr);
    void set_material_data(void *p, Object *root = nullptr);

    void set_bbox(const vec4 &min, const vec4 &max);
    const vec4 &get_bbox_min() const;
    const vec4 &get_bbox_max() const;
    void set_bounding_sphere(const vec4 &center, float radius);
    const vec4 &get_bounding_sphere_center() const;
    float get_bounding_sphere_radius() const;
    void set_primitive_flag(bool flag);
    bool get_primitive_flag() const;

    static void merge_spheres(const vec4 &centerA, float radiusA, const vec4 &centerB, float radiusB,
                              vec4 *outCenter, float *outRadius);

private:
    void draw_grid(Renderer *ctx);

    std::unique_ptr<ObjectData> d;

    float m_gridSizeX = 10.0f;
    float m_gridSizeZ = 10.0f;
    int32_t m_gridDivisionsX = 10;
    int32_t m_gridDivisionsZ = 10;
    bool m_gridLines = true;
    bool m_gridOutline = true;
    bool m_showGrid = false;
};

// The root object of a loaded model file; its children are meshes.
class Model : public Object
{
public:
    Model();
    ~Model() override;

    // A new model holding clones of this model's mesh children and its
    // bounding volumes; count 0.
    Node *clone() override;
    void render_geometry(Renderer *ctx) override;
};

// New heap objects without a reference.
class Mesh;
Mesh *new_mesh();
Object *new_object();

} // namespace gxl3d
