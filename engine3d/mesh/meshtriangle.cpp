#include "engine3d/mesh/meshtriangle.h"

#include "engine3d/mesh/meshdata.h"
#include "engine3d/scene/node.h"

#include <cstring>

namespace gxl3d {

MeshTriangle::MeshTriangle()
    : MeshTriangle(0)
{
}

MeshTriangle::MeshTriangle(int kind)
    : Mesh(kind)
{
    add_type_id(TypeMeshTriangle);
    set_dirty_flags(1);
}

MeshTriangle::~MeshTriangle() = default;

bool MeshTriangle::set_points(const float *a, const float *b, const float *c)
{
    if (a)
        std::memcpy(point_a, a, sizeof point_a);
    if (b)
        std::memcpy(point_b, b, sizeof point_b);
    if (c)
        std::memcpy(point_c, c, sizeof point_c);
    set_dirty_flags(1);
    return true;
}

bool MeshTriangle::update_geometry_tree(Node *)
{
    if (!is_dirty())
        return true;
    set_dirty_flags(0);
    return generate();
}

bool MeshTriangle::generate()
{
    free_geometry();
    if (!alloc_vertices(3) || !alloc_faces(1, false))
        return false;
    MeshData *d = get_mesh_data();
    const float *p[3] = {point_a, point_b, point_c};
    const vec4 colours[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    const float uv[3][2] = {{0, 0}, {0, 1}, {1, 1}};
    for (size_t i = 0; i < 3; ++i) {
        d->set_position(i, vec3{p[i][0], p[i][1], p[i][2]});
        d->set_normal(i, vec3{0.0f, 0.0f, 1.0f});
        d->set_color(i, colours[i]);
        d->set_uv0(i, vec4{uv[i][0], uv[i][1], 0.0f, 1.0f});
    }
    set_face(0, 0, 1, 2);
    d->positions_dirty = d->normals_dirty = d->colors_dirty = d->uvs_dirty = d->faces_dirty = true;
    return true;
}

} // namespace gxl3d
