#include "engine3d/mesh/meshbox.h"

#include "engine3d/mesh/meshdata.h"
#include "engine3d/scene/node.h"

namespace gxl3d {

MeshBox::MeshBox()
    : MeshBox(0)
{
}

MeshBox::MeshBox(int kind)
    : Mesh(kind)
{
    add_type_id(TypeMeshBox);
    set_dirty_flags(1);
}

MeshBox::~MeshBox() = default;

bool MeshBox::set_params(float width, float height, float depth, int segments_x, int segments_y, int segments_z)
{
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_segmentsX = segments_x;
    m_segmentsY = segments_y;
    m_segmentsZ = segments_z;
    set_dirty_flags(1);
    return true;
}

bool MeshBox::update(float)
{
    if (!is_dirty())
        return true;
    set_dirty_flags(0);
    return generate();
}

bool MeshBox::generate()
{
    free_geometry();
    if (m_segmentsX < 1)
        m_segmentsX = 1;
    if (m_segmentsY < 1)
        m_segmentsY = 1;
    if (m_segmentsZ < 1)
        m_segmentsZ = 1;
    const int nx = m_segmentsX, ny = m_segmentsY, nz = m_segmentsZ;
    const size_t faces = size_t(4) * (size_t(nx) * size_t(ny) + size_t(nz) * (size_t(nx) + size_t(ny)));
    if (!alloc_vertices(faces * 3) || !alloc_faces(faces, false))
        return false;
    MeshData *d = get_mesh_data();

    const float a = m_width * 0.5f, b = m_height * 0.5f, c = m_depth * 0.5f;
    const float ix = 1.0f / float(nx), iy = 1.0f / float(ny), iz = 1.0f / float(nz);
    auto X = [&](int i) { return m_width * float(i) * ix - a; };
    auto Y = [&](int j) { return m_height * float(j) * iy - b; };
    auto Z = [&](int k) { return m_depth * float(k) * iz - c; };
    auto S = [&](int i) { return float(i) * ix; };
    auto T = [&](int j) { return float(j) * iy; };
    auto R = [&](int k) { return float(k) * iz; };

    size_t v = 0;
    vec3 normal;
    auto put = [&](float px, float py, float pz, float u, float w) {
        d->set_position(v, vec3{px, py, pz});
        d->set_normal(v, normal);
        d->set_uv0(v, vec4{u, w, 1.0f, 1.0f});
        ++v;
    };

    normal = vec3{1.0f, 0.0f, 0.0f};
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j) {
            put(a, Y(j + 1), Z(k + 1), T(j + 1), 1.0f - R(k + 1));
            put(a, Y(j), Z(k + 1), T(j), 1.0f - R(k + 1));
            put(a, Y(j), Z(k), T(j), 1.0f - R(k));
            put(a, Y(j + 1), Z(k + 1), T(j + 1), 1.0f - R(k + 1));
            put(a, Y(j), Z(k), T(j), 1.0f - R(k));
            put(a, Y(j + 1), Z(k), T(j + 1), 1.0f - R(k));
        }
    normal = vec3{-1.0f, 0.0f, 0.0f};
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j) {
            put(-a, Y(j), Z(k), T(j), R(k));
            put(-a, Y(j), Z(k + 1), T(j), R(k + 1));
            put(-a, Y(j + 1), Z(k + 1), T(j + 1), R(k + 1));
            put(-a, Y(j), Z(k), T(j), R(k));
            put(-a, Y(j + 1), Z(k + 1), T(j + 1), R(k + 1));
            put(-a, Y(j + 1), Z(k), T(j + 1), R(k));
        }
    normal = vec3{0.0f, 1.0f, 0.0f};
    for (int k = 0; k < nz; ++k)
        for (int i = 0; i < nx; ++i) {
            put(X(i), b, Z(k), S(i), 1.0f - R(k));
            put(X(i), b, Z(k + 1), S(i), 1.0f - R(k + 1));
            put(X(i + 1), b, Z(k + 1), S(i + 1), 1.0f - R(k + 1));
            put(X(i), b, Z(k), S(i), 1.0f - R(k));
            put(X(i + 1), b, Z(k + 1), S(i + 1), 1.0f - R(k + 1));
            put(X(i + 1), b, Z(k), S(i + 1), 1.0f - R(k));
        }
    normal = vec3{0.0f, -1.0f, 0.0f};
    for (int k = 0; k < nz; ++k)
        for (int i = 0; i < nx; ++i) {
            put(X(i + 1), -b, Z(k + 1), S(i + 1), R(k + 1));
            put(X(i), -b, Z(k + 1), S(i), R(k + 1));
            put(X(i), -b, Z(k), S(i), R(k));
            put(X(i + 1), -b, Z(k), S(i + 1), R(k));
            put(X(i + 1), -b, Z(k + 1), S(i + 1), R(k + 1));
            put(X(i), -b, Z(k), S(i), R(k));
        }
    normal = vec3{0.0f, 0.0f, 1.0f};
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            put(X(i + 1), Y(j + 1), c, S(i + 1), T(j + 1));
            put(X(i), Y(j + 1), c, S(i), T(j + 1));
            put(X(i), Y(j), c, S(i), T(j));
            put(X(i + 1), Y(j), c, S(i + 1), T(j));
            put(X(i + 1), Y(j + 1), c, S(i + 1), T(j + 1));
            put(X(i), Y(j), c, S(i), T(j));
        }
    normal = vec3{0.0f, 0.0f, -1.0f};
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            put(X(i), Y(j), -c, 1.0f - S(i), T(j));
            put(X(i), Y(j + 1), -c, 1.0f - S(i), T(j + 1));
            put(X(i + 1), Y(j + 1), -c, 1.0f - S(i + 1), T(j + 1));
            put(X(i), Y(j), -c, 1.0f - S(i), T(j));
            put(X(i + 1), Y(j + 1), -c, 1.0f - S(i + 1), T(j + 1));
            put(X(i + 1), Y(j), -c, 1.0f - S(i + 1), T(j));
        }

    for (size_t f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k)
            d->set_face_index(f, k, uint32_t(f * 3 + size_t(k)));
    d->positions_dirty = d->normals_dirty = d->uvs_dirty = d->faces_dirty = true;
    return true;
}

} // namespace gxl3d
