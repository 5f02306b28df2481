/*
 * Builds an elliptical disc or sector from a centre vertex and spokes of ring vertices. set_params
 * only stores values and raises the dirty flag; update_geometry_tree lowers it and runs generate,
 * which replaces the whole mesh. The stored counts stay as given, since generate clamps its own
 * copies.
 */
#include "engine3d/mesh/meshellipse.h"

#include "engine3d/mesh/meshdata.h"
#include "engine3d/mesh/primitivegeometry.h"
#include "engine3d/scene/node.h"

#include <algorithm>
#include <cmath>

namespace gxl3d {

using primitive::kDegree;
using primitive::kTwoPi;
using primitive::mark_all_dirty;

MeshEllipse::MeshEllipse()
    : MeshEllipse(0)
{
}

MeshEllipse::MeshEllipse(int kind)
    : Mesh(kind)
{
    add_type_id(TypeMeshEllipse);
    set_dirty_flags(1);
}

MeshEllipse::~MeshEllipse() = default;

bool MeshEllipse::set_params(int segments_, int rings_, float radius_x_, float radius_z_, float sweep_angle_)
{
    segments = segments_;
    rings = rings_;
    radius_x = radius_x_;
    radius_z = radius_z_;
    sweep_angle = sweep_angle_;
    set_dirty_flags(1);
    return true;
}

bool MeshEllipse::update_geometry_tree(Node *)
{
    if (!is_dirty())
        return true;
    // Lowered before the build, so after a failed allocation later calls return true without
    // building until the flag is raised again.
    set_dirty_flags(0);
    return generate();
}

bool MeshEllipse::generate()
{
    free_geometry();
    const int c = std::max(rings, int32_t(1));
    const int s = std::max(segments, int32_t(3));
    const size_t uc = size_t(c), us = size_t(s);
    // With 10 segments and 2 rings this is 2 * 11 + 1 = 23 vertices and 10 * 3 = 30 triangles. The
    // extra spoke ends the sweep and has its own vertices even when 360 degrees brings it back
    // onto the first.
    if (!alloc_vertices(uc * (us + 1) + 1) || !alloc_faces(us * (2 * uc - 1), false))
        return false;
    MeshData *d = get_mesh_data();
    auto put = [&](size_t v, float x, float z, float u, float w) {
        d->set_position(v, vec3{x, 0.0f, z});
        d->set_normal(v, vec3{0.0f, 1.0f, 0.0f});
        d->set_color(v, vec4{1.0f, 1.0f, 1.0f, 1.0f});
        d->set_uv0(v, vec4{u, w, 0.0f, 1.0f});
    };
    put(0, 0.0f, 0.0f, 0.5f, 0.5f);
    // Ring q counts from 1 because vertex 0 is the centre: with c = 2, V(3, 2) is 1 + 6 + 1 = 8.
    auto V = [&](int k, int q) { return uint32_t(1 + k * c + (q - 1)); };
    for (int k = 0; k <= s; ++k) {
        const float a = float(k) * sweep_angle / float(s) * kDegree;
        const float ca = std::cos(a), sa = std::sin(a);
        for (int q = 1; q <= c; ++q)
            put(V(k, q), float(q) * radius_x / float(c) * ca, float(q) * radius_z / float(c) * sa, 0.5f + ca, 0.5f + sa);
    }
    size_t f = 0;
    for (int k = 0; k < s; ++k) {
        // The innermost ring meets the centre, so it takes one triangle per segment where the
        // others take two. The corner order faces +y for a positive sweep.
        set_face(f++, 0, V(k + 1, 1), V(k, 1));
        for (int q = 1; q < c; ++q) {
            set_face(f++, V(k, q), V(k + 1, q), V(k + 1, q + 1));
            set_face(f++, V(k, q), V(k + 1, q + 1), V(k, q + 1));
        }
    }
    mark_all_dirty(d);
    return true;
}

} // namespace gxl3d
