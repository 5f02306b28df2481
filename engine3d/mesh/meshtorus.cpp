/*
 * Builds a torus by turning a circular profile about the y axis. set_params stores the shape and
 * raises the dirty flag; update_geometry regenerates if needed and then runs the base class
 * update. One segment count sets both the steps around the axis and the steps around the tube.
 */
#include "engine3d/mesh/meshtorus.h"

#include "engine3d/mesh/meshdata.h"
#include "engine3d/mesh/primitivegeometry.h"
#include "engine3d/scene/node.h"

#include <algorithm>
#include <cmath>

namespace gxl3d {

using primitive::kDegree;
using primitive::kTwoPi;
using primitive::mark_all_dirty;

MeshTorus::MeshTorus()
    : MeshTorus(0)
{
}

MeshTorus::MeshTorus(int kind)
    : Mesh(kind)
{
    add_type_id(TypeMeshTorus);
    set_dirty_flags(1);
}

MeshTorus::~MeshTorus() = default;

bool MeshTorus::set_params(int segments_, float outer_radius_, float tube_radius_)
{
    segments = segments_;
    outer_radius = outer_radius_;
    tube_radius = tube_radius_;
    set_dirty_flags(1);
    return true;
}

bool MeshTorus::update_geometry()
{
    if (is_dirty()) {
        set_dirty_flags(0);
        if (!generate())
            return false;
    }
    return Mesh::update_geometry();
}

bool MeshTorus::generate()
{
    free_geometry();
    const int N = segments;
    // No clamping here: a count below 1 fails, and the previous geometry has already been
    // released.
    if (N < 1)
        return false;
    const float R = outer_radius, t = tube_radius;
    const size_t row = size_t(N) + 1;
    // The extra row and column repeat the first ones in space but hold their own texture
    // coordinates. The default 20 segments give 21 * 21 = 441 vertices and 800 triangles.
    if (!alloc_vertices(row * row) || !alloc_faces(2 * size_t(N) * size_t(N), false))
        return false;
    MeshData *d = get_mesh_data();
    auto unit = [](float x, float y, float z) {
        const float len = std::sqrt(x * x + y * y + z * z);
        // A tube radius of 0 leaves no direction to normalise, so the normal becomes zero instead
        // of NaN.
        return len > 0.0f ? vec3{x / len, y / len, z / len} : vec3{0.0f, 0.0f, 0.0f};
    };
    for (int k = 0; k <= N; ++k) {
        const float b = (float(k) / float(N)) * 360.0f * kDegree;
        const float cb = k == 0 ? 1.0f : std::cos(b), sb = k == 0 ? 0.0f : std::sin(b);
        for (int i = 0; i <= N; ++i) {
            const float a = (float(i) / float(N)) * 360.0f * kDegree;
            // The outermost point of the profile is at R and the innermost at R - 2t: for radii 5
            // and 2, x runs from 5 down to 1.
            const float x = R - t + t * std::cos(a), y = t * std::sin(a), z = 0.0f;
            // The offset from the tube centre, turned by the same angle as the position, gives the
            // normal.
            const float ox = x - (R - t), oy = y, oz = z;
            const size_t v = size_t(k) * row + size_t(i);
            d->set_position(v, vec3{x * cb + z * sb, y, z * cb - x * sb});
            d->set_normal(v, unit(ox * cb + oz * sb, oy, oz * cb - ox * sb));
            // u reaches 2 after a full turn about the axis, while v reaches 1 around the tube.
            d->set_uv0(v, vec4{k == 0 ? 0.0f : 2.0f * float(k) / float(N), float(i) / float(N), 0.0f, 1.0f});
            d->set_color(v, vec4{1.0f, 1.0f, 1.0f, 1.0f});
        }
    }
    size_t f = 0;
    for (int k = 0; k < N; ++k)
        for (int i = 0; i < N; ++i) {
            const uint32_t e = uint32_t(k * (N + 1) + i);
            const uint32_t n1 = uint32_t(N) + 1;
            // For positive radii with the tube centre off the axis, this order faces out of the
            // tube.
            set_face(f++, e, e + n1, e + 1);
            set_face(f++, e + 1, e + n1, e + n1 + 1);
        }
    mark_all_dirty(d);
    set_primitive_flag(false);
    return true;
}

} // namespace gxl3d
