#include "engine3d/mesh/meshcylinder.h"

#include "engine3d/mesh/meshdata.h"
#include "engine3d/mesh/primitivegeometry.h"
#include "engine3d/scene/node.h"

#include <algorithm>
#include <cmath>

namespace gxl3d {

using primitive::kDegree;
using primitive::kTwoPi;
using primitive::mark_all_dirty;

MeshCylinder::MeshCylinder()
    : MeshCylinder(0)
{
}

MeshCylinder::MeshCylinder(int kind)
    : Mesh(kind)
{
    add_type_id(TypeMeshCylinder);
    set_dirty_flags(1);
}

MeshCylinder::~MeshCylinder() = default;

bool MeshCylinder::set_params(int height_segments_, int slices_, float radius_, float height_)
{
    height_segments = height_segments_;
    slices = slices_;
    radius = radius_;
    height = height_;
    set_dirty_flags(1);
    return true;
}

bool MeshCylinder::update_geometry_tree(Node *)
{
    if (!is_dirty())
        return true;
    set_dirty_flags(0);
    return generate();
}

bool MeshCylinder::generate()
{
    free_geometry();
    const int n = std::max(slices, int32_t(3));
    const int m = std::max(height_segments, int32_t(3));
    const float r = radius < 0.0f ? 1.0f : radius;
    const float h = std::max(height, 0.0f);
    const size_t un = size_t(n), um = size_t(m);
    if (!alloc_vertices((un + 1) * (um + 1)) || !alloc_faces(2 * un * um, false))
        return false;
    MeshData *d = get_mesh_data();
    for (int i = 0; i <= m; ++i)
        for (int j = 0; j <= n; ++j) {
            const size_t v = size_t(i) * (un + 1) + size_t(j);
            const float phi = float(j) * kTwoPi / float(n);
            const float s = std::sin(phi), c = std::cos(phi);
            d->set_position(v, vec3{r * s, r * c, float(i) * (h / float(m)) - h / 2.0f});
            d->set_color(v, vec4{1.0f, 1.0f, 1.0f, 1.0f});
            d->set_normal(v, vec3{s, c, 0.0f});
            d->set_uv0(v, vec4{float(j) / float(n), float(i) / float(m), 0.0f, 1.0f});
        }
    size_t f = 0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            const uint32_t lower = uint32_t(i * (n + 1) + j);
            const uint32_t upper = lower + uint32_t(n) + 1;
            set_face(f++, upper, lower + 1, lower);
            set_face(f++, upper + 1, lower + 1, upper);
        }
    mark_all_dirty(d);
    return true;
}

} // namespace gxl3d
