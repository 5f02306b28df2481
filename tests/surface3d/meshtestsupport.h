#pragma once

#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/scene/object.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>

#include <vector>

// Geometry for the mesh tests, built in code or written as OBJ text.
namespace MeshTest {

// A new mesh (no reference taken) of the positions and triangles, with
// optional UVs (u, v per vertex), bounding volumes up to date.
inline gxl3d::Mesh *meshOf(const std::vector<gxl3d::vec3> &positions, const std::vector<uint32_t> &triangles,
                           const std::vector<gxl3d::vec2> &uvs = {})
{
    auto *m = new gxl3d::Mesh;
    m->alloc_vertices(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        m->get_mesh_data()->set_position(i, positions[i]);
        if (i < uvs.size())
            m->set_vertex_uv(i, gxl3d::vec4{uvs[i].x, uvs[i].y, 0.0f, 1.0f}, 0);
    }
    m->alloc_faces(triangles.size() / 3);
    for (size_t f = 0; f < triangles.size() / 3; ++f)
        m->set_face(f, triangles[f * 3], triangles[f * 3 + 1], triangles[f * 3 + 2]);
    m->update_bounding_box();
    m->update_bounding_sphere();
    return m;
}

// A new model holding the meshes, its bounding volumes up to date.
inline gxl3d::Model *modelOf(std::initializer_list<gxl3d::Mesh *> meshes)
{
    auto *model = new gxl3d::Model;
    for (gxl3d::Mesh *m : meshes)
        model->add_child(m);
    model->update_bounding_box();
    model->update_bounding_sphere();
    return model;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(bytes) == bytes.size();
}

// OBJ text of the box spanning the corners, each corner with the UV (u, v)
// taken from the given ranges (u from uMin at x min to uMax at x max, v
// likewise along y).
inline QByteArray boxObj(const gxl3d::vec3 &lo, const gxl3d::vec3 &hi, float uMin = 0.0f, float uMax = 1.0f,
                         float vMin = 0.0f, float vMax = 1.0f)
{
    QByteArray text = "# box\n";
    for (int k = 0; k < 8; ++k) {
        const float x = (k & 4) ? hi.x : lo.x;
        const float y = (k & 2) ? hi.y : lo.y;
        const float z = (k & 1) ? hi.z : lo.z;
        text += "v " + QByteArray::number(x, 'g', 9) + " " + QByteArray::number(y, 'g', 9) + " " + QByteArray::number(z, 'g', 9) + "\n";
    }
    for (int k = 0; k < 8; ++k) {
        const float u = (k & 4) ? uMax : uMin;
        const float v = (k & 2) ? vMax : vMin;
        text += "vt " + QByteArray::number(u, 'g', 9) + " " + QByteArray::number(v, 'g', 9) + "\n";
    }
    // Corner index k + 1 for position and UV alike.
    static const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                    {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto &q : quads) {
        auto corner = [](int k) { return QByteArray::number(k + 1) + "/" + QByteArray::number(k + 1); };
        text += "f " + corner(q[0]) + " " + corner(q[1]) + " " + corner(q[2]) + "\n";
        text += "f " + corner(q[0]) + " " + corner(q[2]) + " " + corner(q[3]) + "\n";
    }
    return text;
}

inline gxl3d::Mesh *meshChild(gxl3d::Object *root, int i)
{
    gxl3d::Node *n = root ? root->gxl3d::Node::get_child(i) : nullptr;
    return n && n->is_type(gxl3d::TypeMesh) ? static_cast<gxl3d::Mesh *>(n) : nullptr;
}

} // namespace MeshTest
