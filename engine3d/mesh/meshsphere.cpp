/*
 * Builds a sphere from points that set_grid_vertex computes out of a stack and slice index. The
 * setters store values and raise the dirty flag; update_geometry then runs generate before handing
 * over to the base class. generate either shares one vertex grid between all faces or gives each
 * triangle three vertices of its own, with the same winding in both layouts.
 */
#include "engine3d/mesh/meshsphere.h"

#include "engine3d/mesh/meshdata.h"
#include "engine3d/mesh/primitivegeometry.h"
#include "engine3d/scene/node.h"

#include <algorithm>
#include <cmath>

namespace gxl3d {

using primitive::kTwoPi;

namespace {

constexpr float kPi = 3.1415927f;

} // namespace

MeshSphere::MeshSphere()
    : MeshSphere(0)
{
}

MeshSphere::MeshSphere(int kind)
    : Mesh(kind)
{
    add_type_id(TypeMeshSphere);
    set_dirty_flags(1);
}

MeshSphere::~MeshSphere() = default;

bool MeshSphere::set_params(int slices_, int stacks_, float radius_)
{
    slices = slices_;
    stacks = stacks_;
    radius = radius_;
    set_dirty_flags(1);
    return true;
}

bool MeshSphere::set_shared_vertices(bool flag)
{
    shared_vertices = flag;
    set_dirty_flags(1);
    return true;
}

bool MeshSphere::update_geometry()
{
    if (is_dirty()) {
        set_dirty_flags(0);
        // On failure the base update is skipped, as there is no complete geometry for it to work
        // on.
        if (!generate())
            return false;
    }
    return Mesh::update_geometry();
}

void MeshSphere::set_grid_vertex(size_t k, int i, int j, int n, int s, float r)
{
    MeshData *d = get_mesh_data();
    // Zero counts would divide by zero below. The caller must have allocated vertex k, which is
    // not checked here.
    if (!d || n <= 0 || s <= 0)
        return;
    // theta runs from the +z pole to the -z pole and phi turns from +y towards +x. For i = 1 of 2
    // stacks and j = 1 of 4 slices both are 90 degrees, giving (r, 0, 0) with uv (0.25, 0.5).
    const float theta = (float(i) / float(s)) * kPi;
    const float phi = (float(j) * kTwoPi) / float(n);
    const float st = std::sin(theta), ct = std::cos(theta);
    const float sp = std::sin(phi), cp = std::cos(phi);
    d->set_position(k, vec3{r * st * sp, r * st * cp, r * ct});
    d->set_normal(k, vec3{st * sp, st * cp, ct});
    d->set_uv0(k, vec4{float(j) * (1.0f / float(n)), float(i) * (1.0f / float(s)), 0.0f, 1.0f});
    d->set_color(k, vec4{1.0f, 1.0f, 1.0f, 1.0f});
}

bool MeshSphere::generate()
{
    free_geometry();
    const int n = std::max(slices, int32_t(3));
    // With a single stack the unshared branch would allocate nothing and still write its caps.
    const int S = std::max(stacks, int32_t(2));
    const float r = radius;
    const size_t un = size_t(n), us = size_t(S);

    if (shared_vertices) {
        // Column n lies on column 0 but carries u = 1 instead of 0, so the texture does not run
        // backwards across the seam.
        if (!alloc_vertices((us + 1) * (un + 1)) || !alloc_faces(2 * un * us, false))
            return false;
        for (int i = 0; i <= S; ++i)
            for (int j = 0; j <= n; ++j)
                set_grid_vertex(size_t(i) * (un + 1) + size_t(j), i, j, n, S, r);
        for (int i = 0; i < S; ++i)
            for (int j = 0; j < n; ++j) {
                const uint32_t a = uint32_t(i * (n + 1) + j);
                const uint32_t b = a + uint32_t(n) + 1;
                const size_t f = 2 * (size_t(i) * un + size_t(j));
                set_face(f, a, a + 1, b);
                set_face(f + 1, b, a + 1, b + 1);
            }
    } else {
        // Each cap has n triangles and each of the S - 2 middle stacks has 2n, which makes 2n(S -
        // 1). The default 20 by 20 gives 760 triangles and 2280 vertices.
        if (!alloc_vertices(6 * un * (us - 1)) || !alloc_faces(2 * un * (us - 1), false))
            return false;
        size_t v = 0;
        size_t f = 0;
        // Each triangle takes the next three vertices.
        auto tri = [&](int i0, int j0, int i1, int j1, int i2, int j2) {
            set_grid_vertex(v, i0, j0, n, S, r);
            set_grid_vertex(v + 1, i1, j1, n, S, r);
            set_grid_vertex(v + 2, i2, j2, n, S, r);
            set_face(f, uint32_t(v), uint32_t(v + 1), uint32_t(v + 2));
            v += 3;
            ++f;
        };
        // At a pole one edge of the cell shrinks to a point, so each cap cell keeps only the
        // triangle that has area.
        for (int j = 0; j < n; ++j)
            tri(1, j, 0, j + 1, 1, j + 1);
        // With 2 stacks this loop does not run and the two caps meet at the equator.
        for (int i = 1; i <= S - 2; ++i)
            for (int j = 0; j < n; ++j) {
                tri(i, j, i, j + 1, i + 1, j);
                tri(i + 1, j, i, j + 1, i + 1, j + 1);
            }
        for (int j = 0; j < n; ++j)
            tri(S - 1, j, S - 1, j + 1, S, j);
    }

    MeshData *d = get_mesh_data();
    d->positions_dirty = d->normals_dirty = d->colors_dirty = d->uvs_dirty = d->faces_dirty = true;
    set_primitive_flag(true);
    return true;
}

} // namespace gxl3d
