/*
 * Gives tree nodes a place in space, materials, bounds and helper drawing. The local frame lives
 * in a Tripod; compute_world_matrix multiplies it up the parent chain, and apply_transform turns
 * the result into matrices for a program or the fixed pipeline. Materials sit in a list and an id
 * map that have to change together. Bounds flow upwards: children are updated first, then merged.
 * Methods with a root handle this object and then recurse through forEachObjectChild, so a null
 * root keeps the call local. Model builds on this as a container of meshes that can be cloned.
 */
#include "engine3d/scene/object.h"

#include "engine3d/renderer/gpuprogram.h"
#include "engine3d/renderer/renderer.h"
#include "engine3d/resources/material.h"
#include "engine3d/scene/tripod.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace gxl3d {

struct ObjectData
{
    // Local frame relative to the parent. It is owned here, so a pointer from get_tripod ends with
    // the object.
    std::unique_ptr<Tripod> tripod = std::make_unique<Tripod>();
    uint8_t dirty = 1;
    mat4 aux_matrix_0;
    mat4 aux_matrix_1;
    vec4 world_position{0, 0, 0, 1};
    mat4 world_matrix;
    bool gl2_vertex_arrays = false;
    bool option_flag = true;
    Node *attached_node = nullptr;
    vec4 axes_size{2, 2, 2, 1};
    bool show_axes = false;
    bool gl2_matrices = true;
    // Holds one reference for each entry, and a material occurs once.
    std::vector<Material *> materials;
    // The same materials by node id, kept in step with the list: a model
    // read from a file may carry a hundred thousand of them, looked up at
    // every add and at every face range drawn.
    std::unordered_map<uint32_t, Material *> materialsById;
    // List entries the id look-ups have read; for measurement.
    mutable uint64_t materialReads = 0;
    // Inverted limits stand for an empty box: taking min and max with a real box yields that box,
    // so merging needs no special case for the first child.
    vec4 bbox_min{FLT_MAX, FLT_MAX, FLT_MAX, 1};
    vec4 bbox_max{-FLT_MAX, -FLT_MAX, -FLT_MAX, 1};
    vec4 bsphere_center{0, 0, 0, 1};
    float bsphere_radius = 0.0f;
    bool primitive_flag = false;
};

namespace {

// Calls `f` on each object child of `root` with that child as its root.
template <typename F>
void forEachObjectChild(Object *root, F f)
{
    if (!root)
        return;
    for (int i = 0; i < root->get_num_children(); ++i) {
        // The qualified call returns the plain Node, whose type is tested before the cast. A child
        // that is no object is skipped together with anything below it.
        Node *child = root->Node::get_child(i);
        if (child && child->is_type(TypeObject))
            f(static_cast<Object *>(child));
    }
}

} // namespace

Object::Object()
    : d(new ObjectData)
{
    add_type_id(TypeObject);
    // Ten divisions over a size of ten give cells one unit wide.
    set_grid_params(10, 10, true, true, 10.0f, 10.0f);
}

Object::~Object() = default;

bool Object::init(Renderer *)
{
    return true;
}

bool Object::kill(Renderer *ctx)
{
    // The list is moved out before the first release, so the object no longer refers to a material
    // that may be deleted. A second kill finds an empty list and releases nothing.
    std::vector<Material *> materials;
    materials.swap(d->materials);
    d->materialsById.clear();
    for (Material *material : materials)
        material->release(ctx);
    return true;
}

// update_geometry_tree calls this on each node it visits, while update_bounding_sphere descends
// through the children by itself. The sphere's own result is not passed on.
bool Object::update_geometry()
{
    update_bounding_sphere();
    return true;
}

void Object::render_object(Renderer *ctx)
{
    if (m_showGrid && ctx) {
        // The lines use the fixed matrices that apply_transform loads, so the active program is
        // set aside and put back afterwards. Without the restore, later draws that count on that
        // program would run without it.
        GpuProgramData *active = ctx->gpu_program_get_active_program();
        ctx->gpu_program_deactivate();
        apply_transform(ctx, nullptr, true);
        draw_grid(ctx);
        if (active)
            ctx->gpu_program_activate(active);
    }
    if (d->show_axes)
        render_axes(ctx);
}

// With no object child the box ends up inverted, and one given through set_bbox is dropped. Child
// boxes are merged as stored, with no frame applied: x ranges of -1 to 2 and 0 to 5 give -1 to 5.
bool Object::update_bounding_box()
{
    d->bbox_min = {FLT_MAX, FLT_MAX, FLT_MAX, 1};
    d->bbox_max = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 1};
    // The children need current boxes before the loop reads them, so the base call comes first. If
    // it fails, this box stays inverted.
    if (!Node::update_bounding_box())
        return false;
    for (int i = 0; i < get_num_children(); ++i) {
        Node *node = Node::get_child(i);
        if (!node || !node->is_type(TypeObject))
            continue;
        const Object *child = static_cast<Object *>(node);
        const vec4 &lo = child->d->bbox_min;
        const vec4 &hi = child->d->bbox_max;
        d->bbox_min = {std::min(d->bbox_min.x, lo.x), std::min(d->bbox_min.y, lo.y), std::min(d->bbox_min.z, lo.z),
                       1.0f};
        d->bbox_max = {std::max(d->bbox_max.x, hi.x), std::max(d->bbox_max.y, hi.y), std::max(d->bbox_max.z, hi.z),
                       1.0f};
    }
    return true;
}

// Finds the sphere that just encloses two others, measuring along the line from centre A, taken as
// 0, to centre B. Example: radius 1 at x = 0 and radius 2 at x = 4 span -1 to 6, so the radius
// becomes 3.5 and the centre lies at x = 2.5.
void Object::merge_spheres(const vec4 &centerA, float radiusA, const vec4 &centerB, float radiusB, vec4 *outCenter,
                           float *outRadius)
{
    const float dx = centerB.x - centerA.x;
    const float dy = centerB.y - centerA.y;
    const float dz = centerB.z - centerA.z;
    const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A contains B. For radii of zero or more, this case or the next one takes coinciding centres,
    // so the division by dist further down does not meet a zero.
    if (radiusA + radiusB >= dist && radiusA - radiusB >= dist) {
        *outCenter = centerA;
        *outRadius = radiusA;
        return;
    }
    if (radiusA + radiusB >= dist && radiusB - radiusA >= dist) {
        *outCenter = centerB;
        *outRadius = radiusB;
        return;
    }
    const float lo = std::min(dist - radiusB, -radiusA);
    const float hi = std::max(dist + radiusB, radiusA);
    const float radius = (hi - lo) * 0.5f;
    // Fraction of the way from A to B; in the example (-1 + 3.5) / 4 = 0.625.
    const float k = (lo + radius) / dist;
    *outCenter = {centerA.x + dx * k, centerA.y + dy * k, centerA.z + dz * k, 1.0f};
    *outRadius = radius;
}

bool Object::update_bounding_sphere()
{
    if (!Node::update_bounding_sphere())
        return false;
    bool seen = false;
    vec4 center;
    float radius = 0.0f;
    for (int i = 0; i < get_num_children(); ++i) {
        Node *node = Node::get_child(i);
        if (!node || !node->is_type(TypeObject))
            continue;
        const Object *child = static_cast<Object *>(node);
        // The first object child seeds the result. Starting from a zero sphere at the origin would
        // stretch the result to include that point.
        if (!seen) {
            center = child->d->bsphere_center;
            radius = child->d->bsphere_radius;
            seen = true;
            continue;
        }
        // The running centre is input and output at once, which works because merge_spheres reads
        // its inputs before it writes.
        merge_spheres(center, radius, child->d->bsphere_center, child->d->bsphere_radius, &center, &radius);
    }
    // Without object children the stored sphere is kept, so one given through set_bounding_sphere
    // survives. The box update differs here, since it starts from empty.
    if (seen) {
        d->bsphere_center = center;
        d->bsphere_radius = radius;
    }
    return true;
}

// Draws nothing at this level; Model replaces it with a loop over its object children.
void Object::render_geometry(Renderer *)
{
}

void Object::render_prepare(Renderer *)
{
}

void Object::render_draw(Renderer *)
{
}

void Object::render_finish(Renderer *)
{
}

// Sets both GL2 switches together. get_transform_flag reports the matrix switch alone, which
// set_gl2_matrices can change separately.
void Object::set_transform_flag(int flag, Object *root)
{
    d->gl2_vertex_arrays = d->gl2_matrices = flag != 0;
    forEachObjectChild(root, [flag](Object *child) { child->set_transform_flag(flag, child); });
}

void Object::set_gl2_vertex_arrays(bool flag, Object *root)
{
    d->gl2_vertex_arrays = flag;
    forEachObjectChild(root, [flag](Object *child) { child->set_gl2_vertex_arrays(flag, child); });
}

void Object::set_gl2_matrices(bool flag, Object *root)
{
    d->gl2_matrices = flag;
    forEachObjectChild(root, [flag](Object *child) { child->set_gl2_matrices(flag, child); });
}

// Stores nothing in the object itself; the value is just handed down to the children of root.
void Object::set_vertex_buffer_flag(int flag, Object *root)
{
    forEachObjectChild(root, [flag](Object *child) { child->set_vertex_buffer_flag(flag, child); });
}

// Computes the world matrix anew and derives the others from it: model-view is view * model, and
// the full product is projection * model-view, so a vertex passes through model, view and
// projection in that order. The fixed pipeline gets projection and model-view, while a program
// gets the matrices it has uniform names for.
void Object::apply_transform(Renderer *ctx, GpuProgramData *program, bool loadGl2)
{
    if (!ctx || (!program && !loadGl2))
        return;
    const mat4 model = compute_world_matrix();
    mat4 view;
    mat4 projection;
    mat4_copy(view.ptr(), ctx->get_view_matrix());
    mat4_copy(projection.ptr(), ctx->get_projection_matrix());
    mat4 modelView;
    mat4_multiply(modelView.ptr(), view.ptr(), model.ptr());
    if (loadGl2)
        ctx->gl2_matrix_load(projection.ptr(), modelView.ptr());
    if (!program)
        return;
    mat4 viewProjection;
    mat4_multiply(viewProjection.ptr(), projection.ptr(), view.ptr());
    mat4 modelViewProjection;
    mat4_multiply(modelViewProjection.ptr(), projection.ptr(), modelView.ptr());
    const float *matrices[] = {model.ptr(), view.ptr(), projection.ptr(), modelView.ptr(), viewProjection.ptr(),
                               modelViewProjection.ptr()};
    // The enum value is also the array index, so UniformModelMatrix must be 0 and the other matrix
    // uniforms must follow in the order of the array. A null name skips that matrix.
    for (int which = UniformModelMatrix; which <= UniformModelViewProjectionMatrix; ++which) {
        if (const char *name = program->get_uniform_name(which))
            ctx->gpu_program_set_uniform_4x4fv(program, name, matrices[which], 1);
    }
    if (const char *name = program->get_uniform_name(UniformViewport)) {
        if (const int *viewport = ctx->get_viewport_ptr())
            ctx->gpu_program_set_uniform_4f(program, name, float(viewport[0]), float(viewport[1]),
                                            float(viewport[2]), float(viewport[3]));
    }
}

// Draws whatever show_axes says, since render_object is the place that tests the flag. A null ctx
// skips the drawing but still walks the children.
void Object::render_axes(Renderer *ctx, Object *root)
{
    if (ctx) {
        GpuProgramData *active = ctx->gpu_program_get_active_program();
        ctx->gpu_program_deactivate();
        apply_transform(ctx, nullptr, true);
        draw_axes(ctx, d->axes_size);
        if (active)
            ctx->gpu_program_activate(active);
    }
    forEachObjectChild(root, [ctx](Object *child) { child->render_axes(ctx, child); });
}

// The lines start at the local origin and rely on matrices the caller has already loaded. X is
// red, y green and z blue. The width goes back to 1 so that later lines are not drawn thick.
void Object::draw_axes(Renderer *ctx, const vec4 &sizes)
{
    if (!ctx)
        return;
    const float origin[4] = {0, 0, 0, 1};
    const float red[4] = {1, 0, 0, 1};
    const float green[4] = {0, 1, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    const float x[4] = {sizes.x, 0, 0, 1};
    const float y[4] = {0, sizes.y, 0, 1};
    const float z[4] = {0, 0, sizes.z, 1};
    ctx->set_line_width(2.0f);
    ctx->render_line(origin, red, x, red);
    ctx->render_line(origin, green, y, green);
    ctx->render_line(origin, blue, z, blue);
    ctx->set_line_width(1.0f);
}

void Object::set_attached_node(Node *node, Object *root)
{
    // Attaching the same node again must change nothing: the release below could delete it before
    // the new reference is taken.
    if (d->attached_node != node) {
        if (d->attached_node)
            d->attached_node->release(nullptr);
        if (node)
            node->add_ref();
        d->attached_node = node;
    }
    // Each object child takes a reference of its own on the node.
    forEachObjectChild(root, [node](Object *child) { child->set_attached_node(node, child); });
}

void Object::set_vertex_format(uint32_t mask, Object *root)
{
    forEachObjectChild(root, [mask](Object *child) { child->set_vertex_format(mask, child); });
}

void Object::set_option_flag(bool flag, Object *root)
{
    d->option_flag = flag;
    forEachObjectChild(root, [flag](Object *child) { child->set_option_flag(flag, child); });
}

bool Object::get_option_flag() const
{
    return d->option_flag;
}

void Object::bind_vertex_attrib_locations(Renderer *ctx, GpuProgramData *program, Object *root)
{
    forEachObjectChild(root,
                       [ctx, program](Object *child) { child->bind_vertex_attrib_locations(ctx, program, child); });
}

void Object::forward_to_children(void *a, void *b, Object *root)
{
    forEachObjectChild(root, [a, b](Object *child) { child->forward_to_children(a, b, child); });
}

// The base has no vertices of its own, so the sum comes from the children of root and a null root
// gives 0. get_num_faces works the same way.
uint32_t Object::get_num_vertices(Object *root)
{
    uint32_t count = 0;
    forEachObjectChild(root, [&count](Object *child) { count += child->get_num_vertices(child); });
    return count;
}

uint32_t Object::get_num_faces(Object *root)
{
    uint32_t count = 0;
    forEachObjectChild(root, [&count](Object *child) { count += child->get_num_faces(child); });
    return count;
}

void *Object::get_vertex_data(uint32_t)
{
    return nullptr;
}

// The caller's array needs room for six vec4, which are filled with defaults whatever the index.
void Object::get_vertex(uint32_t, vec4 *attributes6)
{
    if (!attributes6)
        return;
    for (int i = 0; i < 6; ++i)
        attributes6[i] = {0, 0, 0, 1};
}

bool Object::compute_face_normals(Object *root)
{
    forEachObjectChild(root, [](Object *child) { child->compute_face_normals(child); });
    return true;
}

bool Object::compute_vertex_normals(Object *root)
{
    forEachObjectChild(root, [](Object *child) { child->compute_vertex_normals(child); });
    return true;
}

bool Object::weld_vertices(float epsilon, Object *root)
{
    forEachObjectChild(root, [epsilon](Object *child) { child->weld_vertices(epsilon, child); });
    return true;
}

bool Object::add_material(Material *material, Object *root)
{
    if (!material)
        return false;
    // emplace inserts nothing for an id that is already present, so adding a material twice keeps
    // one entry and one reference and still returns true.
    if (d->materialsById.emplace(material->get_id(), material).second) {
        d->materials.push_back(material);
        material->add_ref();
    }
    forEachObjectChild(root, [material](Object *child) { child->add_material(material, child); });
    return true;
}

bool Object::remove_material(Material *material)
{
    auto found = std::find(d->materials.begin(), d->materials.end(), material);
    if (found == d->materials.end() || !material)
        return false;
    d->materials.erase(found);
    // The id has to be read before the release, which may delete the material.
    d->materialsById.erase(material->get_id());
    material->release(nullptr);
    return true;
}

// With no vertices at this level, the scale is only passed on; the flip and colour methods below
// do the same with their values.
void Object::scale_vertices(const vec4 &scale, Object *root)
{
    forEachObjectChild(root, [&scale](Object *child) { child->scale_vertices(scale, child); });
}

void Object::flip_faces(Object *root)
{
    forEachObjectChild(root, [](Object *child) { child->flip_faces(child); });
}

void Object::flip_normals(Object *root)
{
    forEachObjectChild(root, [](Object *child) { child->flip_normals(child); });
}

void Object::set_vertices_color(const vec4 &color, Object *root)
{
    forEachObjectChild(root, [&color](Object *child) { child->set_vertices_color(color, child); });
}

void Object::set_draw_faces(bool)
{
}

bool Object::build_edge_list(bool)
{
    return true;
}

bool Object::build_edges(bool)
{
    return true;
}

// Looks at direct children only and tests for TypeMesh, so plain objects are passed over. The two
// build methods below filter in the same way.
void Object::set_child_meshes_flag(bool flag)
{
    for (int i = 0; i < get_num_children(); ++i) {
        Node *child = Node::get_child(i);
        if (child && child->is_type(TypeMesh))
            static_cast<Object *>(child)->set_draw_faces(flag);
    }
}

void Object::build_child_mesh_edge_lists(bool flag)
{
    for (int i = 0; i < get_num_children(); ++i) {
        Node *child = Node::get_child(i);
        if (child && child->is_type(TypeMesh))
            static_cast<Object *>(child)->build_edge_list(flag);
    }
}

void Object::build_child_mesh_edges(bool flag)
{
    for (int i = 0; i < get_num_children(); ++i) {
        Node *child = Node::get_child(i);
        if (child && child->is_type(TypeMesh))
            static_cast<Object *>(child)->build_edges(flag);
    }
}

// Hides Node::get_child and returns null for a child that is no object. Indices therefore match
// the node list, and a loop up to get_num_children has to expect gaps.
Object *Object::get_child(int i) const
{
    Node *child = Node::get_child(i);
    return child && child->is_type(TypeObject) ? static_cast<Object *>(child) : nullptr;
}

// Replaces the whole byte, so bits set earlier are lost unless they are passed again.
void Object::set_dirty_flags(uint8_t flags)
{
    d->dirty = flags;
}

uint8_t Object::is_dirty() const
{
    return d->dirty;
}

Tripod *Object::get_tripod() const
{
    return d->tripod.get();
}

void Object::set_position(float x, float y, float z)
{
    d->tripod->set_position(x, y, z, 1.0f);
}

void Object::set_position(const vec4 &position)
{
    d->tripod->set_position(position);
}

// Returns a copy; writing to it does not move the object.
vec4 Object::get_position() const
{
    return *d->tripod->get_position();
}

void Object::set_euler_angles(float x, float y, float z)
{
    d->tripod->set_euler_angles(x, y, z);
}

void Object::set_orientation(const quat &q)
{
    d->tripod->set_orientation(q);
}

void Object::update_orientation()
{
    d->tripod->update_orientation();
}

void Object::set_scale(float x, float y, float z)
{
    d->tripod->set_scale(x, y, z);
}

void Object::set_scale(const vec4 &scale)
{
    d->tripod->set_scale(scale);
}

vec4 Object::get_scale() const
{
    return *d->tripod->get_scale();
}

void Object::set_matrix(const float *m)
{
    d->tripod->set_matrix(m);
}

void Object::set_matrix(const mat4 &m)
{
    d->tripod->set_matrix(m);
}

mat4 Object::get_local_matrix()
{
    return *d->tripod->get_matrix();
}

// Starts from the local frame and multiplies each ancestor's frame on the left, nearest first: a
// shift of 1 in x under a parent shifted by 10 ends at 11. The chain is walked on each call, so a
// moved parent needs no notice to its children, at the cost of one multiplication per ancestor.
// The result is also stored for later reads.
mat4 Object::compute_world_matrix()
{
    mat4 world = *d->tripod->get_matrix();
    // Every ancestor is an object; its own frame, not its stored world matrix.
    for (Node *parent = get_parent(); parent; parent = parent->get_parent()) {
        // A node that is no object has no frame, so the walk ends there and frames above it do not
        // count.
        if (!parent->is_type(TypeObject))
            break;
        const mat4 *local = static_cast<Object *>(parent)->d->tripod->get_matrix();
        // The output is also the right operand, so mat4_multiply has to allow that overlap.
        mat4_multiply(world.ptr(), local->ptr(), world.ptr());
    }
    d->world_matrix = world;
    return world;
}

// The reference shows the stored matrix, which the next computation overwrites. Copy it to keep a
// value across calls.
const mat4 &Object::get_world_matrix()
{
    compute_world_matrix();
    return d->world_matrix;
}

vec4 Object::compute_world_position()
{
    mat4_transform_vec4(d->world_position.ptr(), d->world_matrix.ptr(), d->tripod->get_position()->ptr());
    return d->world_position;
}

// Each object keeps its own copy, so the caller's matrix need not outlive the call.
void Object::set_aux_matrix_0(const mat4 &m, Object *root)
{
    d->aux_matrix_0 = m;
    forEachObjectChild(root, [&m](Object *child) { child->set_aux_matrix_0(m, child); });
}

void Object::set_aux_matrix_1(const mat4 &m, Object *root)
{
    d->aux_matrix_1 = m;
    forEachObjectChild(root, [&m](Object *child) { child->set_aux_matrix_1(m, child); });
}

const mat4 &Object::get_aux_matrix_0() const
{
    return d->aux_matrix_0;
}

const mat4 &Object::get_aux_matrix_1() const
{
    return d->aux_matrix_1;
}

bool Object::get_gl2_vertex_arrays() const
{
    return d->gl2_vertex_arrays;
}

bool Object::get_transform_flag() const
{
    return d->gl2_matrices;
}

Node *Object::get_attached_node() const
{
    return d->attached_node;
}

void Object::set_show_axes(bool flag, Object *root)
{
    d->show_axes = flag;
    forEachObjectChild(root, [flag](Object *child) { child->set_show_axes(flag, child); });
}

bool Object::get_show_axes() const
{
    return d->show_axes;
}

void Object::set_axes_size(float x, float y, float z, Object *root)
{
    d->axes_size = {x, y, z, 1.0f};
    forEachObjectChild(root, [x, y, z](Object *child) { child->set_axes_size(x, y, z, child); });
}

const vec4 &Object::get_axes_size() const
{
    return d->axes_size;
}

void Object::set_show_grid(bool flag, Object *root)
{
    m_showGrid = flag;
    forEachObjectChild(root, [flag](Object *child) { child->set_show_grid(flag, child); });
}

bool Object::get_show_grid() const
{
    return m_showGrid;
}

void Object::set_grid_params(int divisionsX, int divisionsZ, bool lines, bool outline, float sizeX, float sizeZ)
{
    m_gridDivisionsX = divisionsX;
    m_gridDivisionsZ = divisionsZ;
    m_gridLines = lines;
    m_gridOutline = outline;
    m_gridSizeX = sizeX;
    m_gridSizeZ = sizeZ;
}

// Does not test the show flag, which render_object checks. Turning off the lines parameter still
// stops the drawing, because draw_grid returns at once.
void Object::render_grid(Renderer *ctx, Object *root)
{
    if (ctx) {
        GpuProgramData *active = ctx->gpu_program_get_active_program();
        ctx->gpu_program_deactivate();
        apply_transform(ctx, nullptr, true);
        draw_grid(ctx);
        if (active)
            ctx->gpu_program_activate(active);
    }
    forEachObjectChild(root, [ctx](Object *child) { child->render_grid(ctx, child); });
}

void Object::draw_grid(Renderer *ctx)
{
    if (!m_gridLines)
        return;
    const float hx = m_gridSizeX * 0.5f;
    const float hz = m_gridSizeZ * 0.5f;
    const float grey[4] = {0.7f, 0.7f, 0.7f, 1.0f};
    ctx->set_line_width(1.0f);
    // A negative X count leaves out the grey lines of both directions, a negative Z count only
    // those of its own.
    if (m_gridDivisionsX >= 0) {
        // One more line than divisions is needed: size 10 with 10 divisions steps by 1 from -5 to
        // 5, which makes 11 lines. With zero divisions the step becomes 0, avoiding a division by
        // zero, and a single line is drawn at -hx.
        const float stepX = m_gridDivisionsX > 0 ? m_gridSizeX / float(m_gridDivisionsX) : 0.0f;
        float x = -hx;
        for (int i = 0; i <= m_gridDivisionsX; ++i, x += stepX) {
            const float p0[4] = {x, 0, -hz, 1};
            const float p1[4] = {x, 0, hz, 1};
            ctx->render_line(p0, grey, p1, grey);
        }
        const float stepZ = m_gridDivisionsZ > 0 ? m_gridSizeZ / float(m_gridDivisionsZ) : 0.0f;
        float z = -hz;
        for (int i = 0; i <= m_gridDivisionsZ; ++i, z += stepZ) {
            const float p0[4] = {-hx, 0, z, 1};
            const float p1[4] = {hx, 0, z, 1};
            ctx->render_line(p0, grey, p1, grey);
        }
    }
    ctx->set_line_width(1.0f);
    const float yellow[4] = {1, 1, 0, 1};
    ctx->set_line_width(2.0f);
    // Four border edges, then the two centre lines. They share the plane of the grey grid and are
    // drawn after it with a wider line.
    const float lines[6][2][4] = {
        {{-hx, 0, -hz, 1}, {-hx, 0, hz, 1}}, {{hx, 0, -hz, 1}, {hx, 0, hz, 1}},
        {{-hx, 0, -hz, 1}, {hx, 0, -hz, 1}}, {{-hx, 0, hz, 1}, {hx, 0, hz, 1}},
        {{-hx, 0, 0, 1}, {hx, 0, 0, 1}},     {{0, 0, -hz, 1}, {0, 0, hz, 1}},
    };
    for (const auto &line : lines)
        ctx->render_line(line[0], yellow, line[1], yellow);
    ctx->set_line_width(1.0f);
}

int Object::get_num_materials() const
{
    return int(d->materials.size());
}

Material *Object::get_material(int i) const
{
    if (i < 0 || size_t(i) >= d->materials.size())
        return nullptr;
    return d->materials[size_t(i)];
}

// Asks the map and does not walk the list. A hit counts as one read, a miss as none.
Material *Object::find_material_by_id(uint32_t id) const
{
    const auto found = d->materialsById.find(id);
    if (found == d->materialsById.end())
        return nullptr;
    ++d->materialReads;
    return found->second;
}

uint64_t Object::material_list_reads() const
{
    return d->materialReads;
}

// Walks the list in the order of adding, and the first match wins. Names that agree in their first
// 127 characters count as equal.
Material *Object::find_material_by_name(const char *name) const
{
    if (!name)
        return nullptr;
    for (Material *material : d->materials) {
        if (strncmp(material->get_name(), name, 127) == 0)
            return material;
    }
    return nullptr;
}

// Empties both containers before releasing, as kill does, but can also go down the tree. Each
// object drops only its own references, so a shared material lives until its last holder lets go.
void Object::remove_all_materials(Renderer *ctx, Object *root)
{
    std::vector<Material *> materials;
    materials.swap(d->materials);
    d->materialsById.clear();
    for (Material *material : materials)
        material->release(ctx);
    forEachObjectChild(root, [ctx](Object *child) { child->remove_all_materials(ctx, child); });
}

// A material shared by several objects is handed over once for each holder it is reached through.
// The b argument takes no part at this level and is just passed down.
void Object::process_material_textures(Renderer *ctx, const char *dir, int a, int b, Object *root)
{
    (void)b;
    for (Material *material : d->materials)
        material->async_loading_process_all_texture_filenames(ctx, dir, a);
    forEachObjectChild(root, [=](Object *child) { child->process_material_textures(ctx, dir, a, b, child); });
}

void Object::set_material_data(void *p, Object *root)
{
    for (Material *material : d->materials)
        material->set_material_data(p);
    forEachObjectChild(root, [p](Object *child) { child->set_material_data(p, child); });
}

void Object::set_bbox(const vec4 &min, const vec4 &max)
{
    d->bbox_min = min;
    d->bbox_max = max;
}

const vec4 &Object::get_bbox_min() const
{
    return d->bbox_min;
}

const vec4 &Object::get_bbox_max() const
{
    return d->bbox_max;
}

void Object::set_bounding_sphere(const vec4 &center, float radius)
{
    d->bsphere_center = center;
    d->bsphere_radius = radius;
}

const vec4 &Object::get_bounding_sphere_center() const
{
    return d->bsphere_center;
}

float Object::get_bounding_sphere_radius() const
{
    return d->bsphere_radius;
}

void Object::set_primitive_flag(bool flag)
{
    d->primitive_flag = flag;
}

bool Object::get_primitive_flag() const
{
    return d->primitive_flag;
}

Model::Model()
{
    add_type_id(TypeModel);
}

Model::~Model() = default;

// Clones the mesh children alone; other children, the materials, the name and the frame are not
// carried over. The bounds are copied as they stand and not recomputed. The copy has count 0 until
// something takes a reference.
Node *Model::clone()
{
    auto *copy = new Model;
    for (int i = 0; i < get_num_children(); ++i) {
        Node *child = Node::get_child(i);
        if (child && child->is_type(TypeMesh)) {
            if (Node *childCopy = child->clone())
                copy->add_child(childCopy);
        }
    }
    copy->set_bbox(get_bbox_min(), get_bbox_max());
    copy->set_bounding_sphere(get_bounding_sphere_center(), get_bounding_sphere_radius());
    return copy;
}

void Model::render_geometry(Renderer *ctx)
{
    for (int i = 0; i < get_num_children(); ++i) {
        // get_child gives null for a child that is no object, so the test is needed in a mixed
        // list. No transform or material is applied at this level.
        if (Object *child = get_child(i))
            child->render_geometry(ctx);
    }
}

// The object starts with count 0 and no parent. add_child makes a parent hold it; until then the
// caller is responsible for releasing it.
Object *new_object()
{
    return new Object;
}

} // namespace gxl3d
