/*
 * Wraps one engine model tree and runs drawing, recolouring, transforming, measuring and picking
 * over its meshes. Readers go through object(), which recomputes the bounding volumes when m_dirty
 * is set; transformPositions sets that flag after moving vertices, so picking never works with
 * stale spheres. Drawing also records the renderer, which releaseGLResources later hands to the
 * tree. The free functions below the class turn a pick record into vertex indices for a selection,
 * and flatten a tree into the mesh list whose order gives each mesh its index.
 */
#include "surface3d/meshgeometry.h"

#include "core/geometry.h"
#include "core/log.h"
#include "core/qdoublematrix4x4.h"
#include "engine3d/core/math.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/scene/object.h"
#include "engine3d/scene/raypicker.h"

#include <QtGui/QColor>
#include <QtGui/QTransform>
#include <QtGui/QVector3D>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

gxl3d::Mesh *asMesh(gxl3d::Node *node)
{
    return node && node->is_type(gxl3d::TypeMesh) ? static_cast<gxl3d::Mesh *>(node) : nullptr;
}

// Visits direct children that are meshes; groups and whatever lies below them are passed over. The
// child count is read once, so the callback must not add or remove children of root. A null root
// means no calls.
template <typename F>
void forEachChildMesh(gxl3d::Object *root, F &&f)
{
    if (!root)
        return;
    const int n = root->get_num_children();
    for (int i = 0; i < n; ++i) {
        // The qualified name takes Node's own get_child, whatever Object declares or overrides
        // under that name.
        if (gxl3d::Mesh *mesh = asMesh(root->gxl3d::Node::get_child(i)))
            f(mesh);
    }
}

// Narrows the sixteen doubles to floats in their stored order; out must have room for sixteen.
void matrixOf(const QTransform &transform, float *out)
{
    const QDoubleMatrix4x4 m = QDoubleMatrix4x4::fromTransform(transform);
    const double *data = m.constData();
    for (int i = 0; i < 16; ++i)
        out[i] = float(data[i]);
}

// The ray's direction at unit length: distances to its line assume one.
gxl3d::vec4 unitDirection(const gxl3d::vec4 &direction)
{
    // Squaring in double keeps very large or very small float components from overflowing or
    // vanishing. For example (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    const double length = std::sqrt(double(direction.x) * direction.x + double(direction.y) * direction.y
                                     + double(direction.z) * direction.z);
    // Written as a negation so that a NaN length also ends here and yields the zero vector.
    if (!(length > 0.0))
        return gxl3d::vec4{0.0f, 0.0f, 0.0f, 0.0f};
    return gxl3d::vec4{float(direction.x / length), float(direction.y / length), float(direction.z / length), 0.0f};
}

QVector3D toVector(const gxl3d::vec4 &v)
{
    return QVector3D(v.x, v.y, v.z);
}

// Searches the subtree and improves hit in place. A record that comes in with found set is a score
// to beat, so the caller must clear it for a fresh search. Returns whether this subtree improved
// it. The record's origin and direction are left as the caller set them.
bool pickVertexIn(gxl3d::Node *node, const gxl3d::vec4 &origin, const gxl3d::vec4 &direction,
                  gxl3d::RayHit &hit, float radius)
{
    if (!node)
        return false;
    if (gxl3d::Mesh *mesh = asMesh(node)) {
        // The mesh's sphere grows by the pick radius, so a vertex on its border is still
        // considered when the ray passes just outside. The spheres must be current, which
        // pickVertex ensures by going through object().
        if (!gxl3d::ray_intersects_sphere(origin.ptr(), direction.ptr(), mesh->get_bounding_sphere_center().ptr(),
                                          mesh->get_bounding_sphere_radius() + radius))
            return false;
        bool picked = false;
        const uint32_t n = mesh->get_num_vertices();
        for (uint32_t i = 0; i < n; ++i) {
            gxl3d::vec4 p = mesh->get_vertex_position(i);
            p.w = 1.0f;
            if (!gxl3d::ray_intersects_sphere(origin.ptr(), direction.ptr(), p.ptr(), radius))
                continue;
            const QVector3D offset = toVector(origin) - toVector(p);
            // The score adds depth and sideways distance: a vertex 10 away and 0.2 off the ray
            // scores 10.2 and beats one 10.1 away and 0.4 off, at 10.5. Equal scores keep the
            // earlier vertex. What lands in hit.distance is this score, not a plain distance.
            const float score = offset.length() + gxl3d::point_ray_distance(origin.ptr(), direction.ptr(), p.ptr());
            if (!hit.found || hit.distance > score) {
                hit.found = true;
                hit.point = p;
                hit.distance = score;
                hit.mesh = mesh;
                // For kind 1 the face field carries the mesh's vertex index; selectElementsAtHit
                // reads it back that way.
                hit.face = i;
                hit.kind = 1;
                picked = true;
            }
        }
        return picked;
    }
    bool any = false;
    const int n = node->get_num_children();
    for (int i = 0; i < n; ++i) {
        gxl3d::Node *child = node->get_child(i);
        // The call stands before "|| any" so that it still runs after an earlier child has picked;
        // in the other order a nearer vertex in a later child would be missed.
        if (child && child->is_type(gxl3d::TypeObject))
            any = pickVertexIn(child, origin, direction, hit, radius) || any;
    }
    return any;
}

} // namespace

// The reference added here is given back by the destructor or by releaseGLResources. A null root
// is allowed; the methods then do nothing or return their empty results.
MeshGeometry::MeshGeometry(gxl3d::Object *root) : m_object(root)
{
    if (m_object) {
        m_object->add_ref();
        m_object->set_gl2_vertex_arrays(true, m_object);
    }
}

// The copy starts with m_dirty true and no renderer, whatever the other record holds: the clone
// gets its bounding volumes at first access and a renderer at first draw. If clone() gives null,
// the copy holds no tree.
MeshGeometry::MeshGeometry(const MeshGeometry &other) : QSharedData(other)
{
    if (other.m_object) {
        m_object = static_cast<gxl3d::Object *>(other.m_object->clone());
        if (m_object) {
            m_object->add_ref();
            m_object->set_gl2_vertex_arrays(true, m_object);
        }
    }
    qLogMsg() << "Duplicating geometry";
}

// Releases without a renderer. After releaseGLResources the pointer is null, so the tree is not
// released a second time.
MeshGeometry::~MeshGeometry()
{
    if (m_object)
        m_object->release(nullptr);
}

void MeshGeometry::releaseGLResources()
{
    if (m_object)
        m_object->release(m_renderer);
    m_object = nullptr;
}

// Const because refreshing is only caching, hence the mutable flag. The pointer comes without an
// extra reference. Moving vertices through it does not set m_dirty; a derived class has to call
// markDirty afterwards.
gxl3d::Object *MeshGeometry::object() const
{
    if (m_dirty && m_object) {
        m_object->update_bounding_box();
        m_object->update_bounding_sphere();
        m_dirty = false;
    }
    return m_object;
}

void MeshGeometry::render(bool faces, gxl3d::Renderer *renderer) const
{
    // Remembered even if there is no tree to draw; releaseGLResources uses the renderer of the
    // latest call.
    m_renderer = renderer;
    gxl3d::Object *root = object();
    if (!root)
        return;
    root->set_child_meshes_flag(faces);
    root->render(renderer, nullptr);
}

void MeshGeometry::renderNormals(gxl3d::Renderer *renderer) const
{
    m_renderer = renderer;
    if (gxl3d::Object *root = object())
        root->render_normals(renderer);
}

// Overwrites the colour of each vertex with components from 0 to 1, so opaque red becomes (1, 0,
// 0, 1). Positions stay put, so the bounding volumes need no refresh.
void MeshGeometry::setColor(const QColor &color)
{
    const gxl3d::vec4 c{float(color.redF()), float(color.greenF()), float(color.blueF()), float(color.alphaF())};
    forEachChildMesh(object(), [&](gxl3d::Mesh *mesh) { mesh->set_vertices_color(c, nullptr); });
}

// Writes into the stored vertices, so successive calls add up: moving by 2 twice moves by 4.
void MeshGeometry::transformPositions(const QTransform &transform)
{
    float m[16];
    matrixOf(transform, m);
    forEachChildMesh(object(), [&](gxl3d::Mesh *mesh) { transformMeshPositions(mesh, m); });
    // The bounding volumes follow the moved positions at the next access.
    m_dirty = true;
}

void MeshGeometry::transformUvs(const QTransform &transform)
{
    float m[16];
    matrixOf(transform, m);
    forEachChildMesh(object(), [&](gxl3d::Mesh *mesh) { transformMeshUvs(mesh, m); });
}

// Averages over vertices, not over meshes or areas: with meshes of one and three vertices each
// vertex weighs a quarter, and a position stored twice counts twice. The sums are doubles so that
// many float values add up without losing small ones.
QVector4D MeshGeometry::centroid() const
{
    double s[3] = {0.0, 0.0, 0.0};
    size_t n = 0;
    forEachChildMesh(object(), [&](gxl3d::Mesh *mesh) {
        const uint32_t count = mesh->get_num_vertices();
        for (uint32_t i = 0; i < count; ++i) {
            const gxl3d::vec4 p = mesh->get_vertex_position(i);
            s[0] += p.x;
            s[1] += p.y;
            s[2] += p.z;
        }
        n += count;
    });
    // No vertex: the origin rather than a division by zero.
    if (n == 0)
        return QVector4D(0.0f, 0.0f, 0.0f, 1.0f);
    return QVector4D(float(s[0] / double(n)), float(s[1] / double(n)), float(s[2] / double(n)), 1.0f);
}

QPolygonF MeshGeometry::projectedBounds(const QDoubleMatrix4x4 &matrix) const
{
    const double *m = matrix.constData();
    const int flags = matrix.flags();
    QRectF bounds;
    bool first = true;
    forEachChildMesh(object(), [&](gxl3d::Mesh *mesh) {
        const uint32_t count = mesh->get_num_vertices();
        for (uint32_t i = 0; i < count; ++i) {
            const gxl3d::vec4 p = mesh->get_vertex_position(i);
            const double x = p.x, y = p.y, z = p.z;
            double qx = x, qy = y;
            // The matrix's flags choose the cheapest formula, and identity leaves x and y as they
            // are. The flags are compared as a whole, so a combination not listed takes the full
            // product. With scale 3 and translation 1 on x, a vertex at x = 2 lands at 7.
            if (flags == QDoubleMatrix4x4::Identity) {
            } else if (flags == (QDoubleMatrix4x4::Translation | QDoubleMatrix4x4::Scale)) {
                qx = x * m[0] + m[12];
                qy = y * m[5] + m[13];
            } else if (flags == QDoubleMatrix4x4::Translation) {
                qx = x + m[12];
                qy = y + m[13];
            } else if (flags == QDoubleMatrix4x4::Scale) {
                qx = x * m[0];
                qy = y * m[5];
            } else {
                const double X = x * m[0] + y * m[4] + z * m[8] + m[12];
                const double Y = x * m[1] + y * m[5] + z * m[9] + m[13];
                const double W = x * m[3] + y * m[7] + z * m[11] + m[15];
                qx = X;
                qy = Y;
                // Perspective matrices give a w other than 1, and the point must be divided by it
                // to lie in the plane.
                if (W != 1.0) {
                    qx = X / W;
                    qy = Y / W;
                }
            }
            // QRectF::united ignores a rectangle whose width and height are both zero, so a bare
            // point would drop out of the bounds; the tiny size makes it count.
            const QRectF cell(QPointF(double(float(qx)), double(float(qy))), QSizeF(DBL_EPSILON, DBL_EPSILON));
            bounds = first ? cell : bounds.united(cell);
            first = false;
        }
    });
    return QPolygonF(bounds);
}

bool MeshGeometry::pickVertex(const gxl3d::Ray &ray, gxl3d::RayHit &hit, float radius) const
{
    gxl3d::Object *root = object();
    return pickVertexIn(root, ray.origin, unitDirection(ray.direction), hit, radius);
}

QVector<gxl3d::Object *> collectMeshes(gxl3d::Object *root)
{
    QVector<gxl3d::Object *> list;
    appendMeshes(list, root);
    return list;
}

// Appends in depth-first child order. That order is a contract: the position in the list is the
// mesh index in the octree's face references and in selectElementsAtHit, so trees of the same
// shape give matching indices.
void appendMeshes(QVector<gxl3d::Object *> &list, gxl3d::Object *root)
{
    if (!root)
        return;
    const int n = root->get_num_children();
    for (int i = 0; i < n; ++i) {
        gxl3d::Node *child = root->gxl3d::Node::get_child(i);
        if (!child || !child->is_type(gxl3d::TypeObject))
            continue;
        auto *object = static_cast<gxl3d::Object *>(child);
        if (child->is_type(gxl3d::TypeMesh))
            list.append(object);
        else
            appendMeshes(list, object);
    }
}

// Setting w to 1 makes the matrix's translation apply. The mesh's owner must mark its bounding
// volumes stale itself, as transformPositions does.
void transformMeshPositions(gxl3d::Mesh *mesh, const float *matrix)
{
    const uint32_t n = mesh->get_num_vertices();
    for (uint32_t i = 0; i < n; ++i) {
        gxl3d::vec4 p = mesh->get_vertex_position(i);
        p.w = 1.0f;
        gxl3d::mat4_transform_vec4(p.ptr(), matrix, p.ptr());
        mesh->set_vertex_position(i, p);
    }
}

void transformMeshUvs(gxl3d::Mesh *mesh, const float *matrix)
{
    const uint32_t n = mesh->get_num_vertices();
    for (uint32_t i = 0; i < n; ++i) {
        gxl3d::vec4 uv = mesh->get_vertex_uv(i, 0);
        gxl3d::mat4_transform_vec4(uv.ptr(), matrix, uv.ptr());
        mesh->set_vertex_uv(i, uv, 0);
    }
}

// Without faceGroups it appends the vertices of the one face, repeats included. With faceGroups it
// takes the whole flat group: triangles (0, 1, 2) and (0, 2, 3) add 0, 1, 2, 3 once each to
// vertices, and one list per face to faceGroups.
void selectFaceGroup(gxl3d::Mesh *mesh, int face, QVector<int> &vertices, QVector<QVector<int>> *faceGroups)
{
    if (!faceGroups) {
        for (uint32_t v : mesh->get_face_vertex_list(size_t(face)))
            vertices.append(mesh->unique_vertex_index(int32_t(v)));
        return;
    }
    for (uint32_t f : mesh->get_flat_face_group(uint32_t(face))) {
        QVector<int> list;
        for (uint32_t v : mesh->get_face_vertex_list(f)) {
            const int u = mesh->unique_vertex_index(int32_t(v));
            list.append(u);
            if (!vertices.contains(u))
                vertices.append(u);
        }
        faceGroups->append(list);
    }
}

// The result mostly tells whether vertices is non-empty, so pass it in empty. meshIndex becomes -1
// when the hit mesh is not in the list, and stays untouched when nothing was hit.
bool selectElementsAtHit(const gxl3d::RayHit &hit, const QVector<gxl3d::Object *> &meshes, int mode, int &meshIndex,
                         QVector<int> &vertices, float threshold, QVector<QVector<int>> *faceGroups)
{
    if (hit.found && hit.mesh) {
        gxl3d::Mesh *mesh = hit.mesh;
        meshIndex = int(meshes.indexOf(mesh));
        const gxl3d::vec4 direction = unitDirection(hit.direction);
        const QVector3D origin = toVector(hit.origin);
        const QVector3D ray = toVector(direction);
        auto position = [mesh](int u) { return mesh->get_unique_vertex_position(uint32_t(u)); };
        auto rayDistance = [&](int u) {
            gxl3d::vec4 p = position(u);
            p.w = 1.0f;
            return gxl3d::point_ray_distance(hit.origin.ptr(), direction.ptr(), p.ptr());
        };

        if (hit.kind == 1) {
            if (mode == 0 || mode == 1)
                vertices.append(mesh->unique_vertex_index(int32_t(hit.face)));
        } else if (hit.kind == 2) {
            if (mode == 0 || mode == 1 || mode == 2) {
                uint32_t ea = 0, eb = 0;
                mesh->get_edge_ends(size_t(hit.face), &ea, &eb);
                const int a = mesh->unique_vertex_index(int32_t(ea));
                const int b = mesh->unique_vertex_index(int32_t(eb));
                // Vertex mode takes the end nearer to the ray if it is within the threshold; the
                // other modes take both ends whatever their distance.
                if (mode == 1) {
                    const float da = rayDistance(a);
                    const float db = rayDistance(b);
                    if (da < db && da < threshold)
                        vertices.append(a);
                    else if (db < da && db < threshold)
                        vertices.append(b);
                } else {
                    vertices.append(a);
                    vertices.append(b);
                }
            }
        } else if (hit.kind == 3) {
            const int face = int(hit.face);
            if (mode == 3) {
                selectFaceGroup(mesh, face, vertices, faceGroups);
                return true;
            }
            uint32_t fa = 0, fb = 0, fc = 0;
            mesh->get_face(size_t(face), &fa, &fb, &fc);
            const int u[3] = {mesh->unique_vertex_index(int32_t(fa)), mesh->unique_vertex_index(int32_t(fb)),
                              mesh->unique_vertex_index(int32_t(fc))};

            // Appends the edge's ends when it is a visible edge of the mesh.
            auto tryEdge = [&](int first, int second) {
                // A negative index means that the two unique vertices share no edge; hidden edges
                // are refused too, leaving vertices unchanged.
                const int32_t edge = mesh->find_edge(uint32_t(first), uint32_t(second));
                if (edge >= 0 && mesh->is_edge_visible(size_t(edge))) {
                    vertices.append(first);
                    vertices.append(second);
                    return true;
                }
                return false;
            };
            // The face's edge nearest to the ray within the threshold, else the
            // face group (mode 0 only when no edge is near).
            auto nearestEdge = [&]() {
                const QVector3D A = toVector(position(u[0]));
                const QVector3D B = toVector(position(u[1]));
                const QVector3D C = toVector(position(u[2]));
                const float sAB = closestPointsOfLines(A, (B - A).normalized(), origin, ray);
                const float sBC = closestPointsOfLines(B, (C - B).normalized(), origin, ray);
                const float sCA = closestPointsOfLines(C, (A - C).normalized(), origin, ray);
                bool found = false;
                // With a threshold of 0.5 and values 0.2, 0.1 and 0.3 for AB, BC and CA, the
                // second branch takes BC.
                if (sAB < threshold && sAB < std::min(sCA, sBC))
                    found = tryEdge(u[0], u[1]);
                else if (sBC < threshold && sBC < sCA)
                    found = tryEdge(u[1], u[2]);
                else if (sCA < threshold)
                    found = tryEdge(u[2], u[0]);
                else {
                    selectFaceGroup(mesh, face, vertices, faceGroups);
                    return;
                }
                // An edge was near but could not be selected: automatic mode falls back to the
                // face group, edge mode selects nothing.
                if (!found && mode == 0)
                    selectFaceGroup(mesh, face, vertices, faceGroups);
            };

            if (mode == 0 || mode == 1) {
                const float d[3] = {rayDistance(u[0]), rayDistance(u[1]), rayDistance(u[2])};
                int nearest = -1;
                int second = -1;
                int near = 0;
                // Finds the two corners nearest to the ray among those within the threshold.
                // Distances 0.3, 0.1, 0.2 with threshold 0.25 skip corner 0 and give nearest 1,
                // second 2, near 2, so automatic mode tries the edge between corners 1 and 2.
                for (int k = 0; k < 3; ++k) {
                    if (!(d[k] < threshold))
                        continue;
                    ++near;
                    if (nearest < 0 || d[k] < d[nearest]) {
                        second = nearest;
                        nearest = k;
                    } else if (second < 0 || d[k] < d[second]) {
                        second = k;
                    }
                }
                if (mode == 1) {
                    if (near == 0)
                        return false;
                    vertices.append(u[nearest]);
                } else if (near == 1) {
                    vertices.append(u[nearest]);
                } else if (near == 2) {
                    if (!tryEdge(u[nearest], u[second]))
                        selectFaceGroup(mesh, face, vertices, faceGroups);
                } else if (near == 3) {
                    selectFaceGroup(mesh, face, vertices, faceGroups);
                } else {
                    nearestEdge();
                }
            } else if (mode == 2) {
                nearestEdge();
            }
        }
    } else if (hit.found) {
        meshIndex = -1;
    }
    return !vertices.isEmpty();
}
