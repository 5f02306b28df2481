/*
 * Builds a four-vertex, two-triangle rectangle. Size changes take one of two paths: set_params
 * stores the size and leaves the rebuild to update_geometry_tree, while resize rewrites the
 * positions of a mesh that has already been built. Both paths use the same corner numbering.
 */
#include "engine3d/mesh/meshquad.h"

#include "engine3d/mesh/meshdata.h"
#include "engine3d/scene/node.h"

namespace gxl3d {

MeshQuad::MeshQuad()
    : MeshQuad(0)
{
}

MeshQuad::MeshQuad(int kind)
    : Mesh(kind)
{
    add_type_id(TypeMeshQuad);
    set_dirty_flags(1);
}

MeshQuad::~MeshQuad() = default;

bool MeshQuad::set_params(float width_, float height_)
{
    width = width_;
    height = height_;
    set_dirty_flags(1);
    return true;
}

void MeshQuad::resize(float w, float h)
{
    MeshData *d = get_mesh_data();
    // Before the first build there are no corners to move, so the call does nothing.
    if (!d || d->num_vertices < 4)
        return;
    const float x = w / 2.0f, y = h / 2.0f;
    // The corner order must match generate_corners, because the existing faces and texture
    // coordinates are kept.
    d->set_position(0, vec3{-x, -y, 0.0f});
    d->set_position(1, vec3{-x, y, 0.0f});
    d->set_position(2, vec3{x, y, 0.0f});
    d->set_position(3, vec3{x, -y, 0.0f});
    // Only positions changed. A later rebuild goes back to the stored width and height.
    d->positions_dirty = true;
}

bool MeshQuad::update_geometry_tree(Node *)
{
    if (!is_dirty())
        return true;
    set_dirty_flags(0);
    return generate_corners(-width / 2.0f, -height / 2.0f, width / 2.0f, height / 2.0f);
}

bool MeshQuad::generate_corners(float x0, float y0, float x1, float y1)
{
    free_geometry();
    if (!alloc_vertices(4) || !alloc_faces(2, false))
        return false;
    MeshData *d = get_mesh_data();
    const vec3 p[4] = {{x0, y0, 0.0f}, {x0, y1, 0.0f}, {x1, y1, 0.0f}, {x1, y0, 0.0f}};
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (size_t i = 0; i < 4; ++i) {
        d->set_position(i, p[i]);
        d->set_uv0(i, vec4{uv[i][0], uv[i][1], 0.0f, 1.0f});
        d->set_normal(i, vec3{0.0f, 0.0f, 1.0f});
        d->set_color(i, vec4{1.0f, 1.0f, 1.0f, 1.0f});
    }
    // The triangles share the diagonal between corners 0 and 2.
    set_face(0, 0, 1, 2);
    set_face(1, 2, 3, 0);
    d->positions_dirty = d->normals_dirty = d->colors_dirty = d->uvs_dirty = d->faces_dirty = true;
    return true;
}

} // namespace gxl3d
