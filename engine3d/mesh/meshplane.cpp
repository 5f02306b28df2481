/*
 * Builds a flat grid of two triangles per cell. set_params stores the size and cell counts and
 * raises the dirty flag, and update_geometry_tree passes a raised flag on to generate, which
 * discards the old geometry and writes new vertices and faces. Getters return the stored counts,
 * which can be below the clamped ones generate uses.
 */
#include "engine3d/mesh/meshplane.h"

#include "engine3d/mesh/meshdata.h"
#include "engine3d/mesh/primitivegeometry.h"
#include "engine3d/scene/node.h"

#include <algorithm>
#include <cmath>

namespace gxl3d {

using primitive::kDegree;
using primitive::kTwoPi;
using primitive::mark_all_dirty;

MeshPlane::MeshPlane()
    : MeshPlane(0)
{
}

MeshPlane::MeshPlane(int kind)
    : Mesh(kind)
{
    add_type_id(TypeMeshPlane);
    set_dirty_flags(1);
}

MeshPlane::~MeshPlane() = default;

bool MeshPlane::set_params(int width_segments_, int depth_segments_, float width_, float depth_)
{
    width_segments = width_segments_;
    depth_segments = depth_segments_;
    width = width_;
    depth = depth_;
    set_dirty_flags(1);
    return true;
}

bool MeshPlane::update_geometry_tree(Node *)
{
    if (!is_dirty())
        return true;
    // A failed build is not repeated by the next call, because the flag is already down.
    set_dirty_flags(0);
    return generate();
}

bool MeshPlane::generate()
{
    free_geometry();
    const int a = std::max(width_segments, int32_t(1));
    const int b = std::max(depth_segments, int32_t(1));
    const size_t ua = size_t(a), ub = size_t(b);
    if (!alloc_vertices((ua + 1) * (ub + 1)) || !alloc_faces(2 * ua * ub, false))
        return false;
    MeshData *d = get_mesh_data();
    for (int i = 0; i <= b; ++i)
        for (int j = 0; j <= a; ++j) {
            // Rows run along z and hold a + 1 vertices each; the face loop below relies on this
            // same numbering.
            const size_t v = size_t(i) * (ua + 1) + size_t(j);
            // With width 10 and 4 segments, x takes the values -5, -2.5, 0, 2.5 and 5.
            d->set_position(v, vec3{float(j) * width / float(a) - width / 2.0f, 0.0f, float(i) * depth / float(b) - depth / 2.0f});
            d->set_color(v, vec4{1.0f, 1.0f, 1.0f, 1.0f});
            d->set_normal(v, vec3{0.0f, 1.0f, 0.0f});
            d->set_uv0(v, vec4{float(j) / float(a), float(b - i) / float(b), 0.0f, 1.0f});
        }
    size_t f = 0;
    for (int i = 0; i < b; ++i)
        for (int j = 0; j < a; ++j) {
            const uint32_t e = uint32_t(i * (a + 1) + j);
            const uint32_t A = uint32_t(a);
            // Both triangles wind towards +y, matching the normals. In the first cell of a 4-wide
            // grid they are (0, 5, 1) and (1, 5, 6).
            set_face(f++, e, e + A + 1, e + 1);
            set_face(f++, e + 1, e + A + 1, e + A + 2);
        }
    mark_all_dirty(d);
    return true;
}

} // namespace gxl3d
