/*
 * Builds a fixed unit square in update_geometry_tree the first time it runs, and again whenever
 * the dirty flag has been raised. There are no size parameters, so each build gives the same four
 * vertices and two triangles.
 */
#include "engine3d/mesh/meshquadhud.h"

#include "engine3d/mesh/meshdata.h"
#include "engine3d/scene/node.h"

namespace gxl3d {

MeshQuadHud::MeshQuadHud()
    : MeshQuadHud(0)
{
}

MeshQuadHud::MeshQuadHud(int kind)
    : Mesh(kind)
{
    add_type_id(TypeMeshQuadHud);
    // Raised here so that the first update creates the geometry.
    set_dirty_flags(1);
}

MeshQuadHud::~MeshQuadHud() = default;

bool MeshQuadHud::update_geometry_tree(Node *)
{
    if (!is_dirty())
        return true;
    set_dirty_flags(0);
    free_geometry();
    if (!alloc_vertices(4) || !alloc_faces(2, false))
        return false;
    MeshData *d = get_mesh_data();
    const vec3 p[4] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    for (size_t i = 0; i < 4; ++i) {
        d->set_position(i, p[i]);
        // The corners span 0 to 1, so x and y serve directly as texture coordinates.
        d->set_uv0(i, vec4{p[i].x, p[i].y, 0.0f, 1.0f});
        d->set_normal(i, vec3{0.0f, 0.0f, 1.0f});
        d->set_color(i, vec4{1.0f, 1.0f, 1.0f, 1.0f});
    }
    set_face(0, 0, 1, 2);
    set_face(1, 2, 3, 0);
    d->positions_dirty = d->normals_dirty = d->colors_dirty = d->uvs_dirty = d->faces_dirty = true;
    return true;
}

} // namespace gxl3d
