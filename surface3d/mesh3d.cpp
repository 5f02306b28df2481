/*
 * Wraps the engine's model tree as a 3D shape queried through an octree, and as a flat twin whose
 * vertex positions are texture coordinates. A ray gives a hit, selectAtHit turns the hit into a
 * mesh index and vertices, and the accessors read or move what such indices name. Vertex indices
 * come in two kinds, raw ones and the unique ones that welded vertices share, and the two must not
 * be mixed. Queries that depend on bounds call object() first, and edits of positions end with
 * markDirty.
 */
#include "surface3d/mesh3d.h"

#include "core/log.h"
#include "core/profiling.h"
#include "core/qdoublematrix4x4.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/scene/object.h"
#include "engine3d/scene/raypicker.h"
#include "surface3d/meshoctree.h"

#include <set>

namespace {

// Guarantees the base class a tree, so the constructors can use root() without a null check.
gxl3d::Object *orEmptyModel(gxl3d::Object *model)
{
    return model ? model : new gxl3d::Model;
}

gxl3d::Mesh *asMesh(gxl3d::Node *node)
{
    return node && node->is_type(gxl3d::TypeMesh) ? static_cast<gxl3d::Mesh *>(node) : nullptr;
}

// Goes from the raw vertex to its unique index and reads the position there, so raw vertices
// welded together give exactly the same point.
QVector3D uniquePosition(const gxl3d::Mesh *mesh, uint32_t vertex)
{
    const int32_t u = mesh->unique_vertex_index(int32_t(vertex));
    const gxl3d::vec4 p = mesh->get_unique_vertex_position(uint32_t(u));
    return QVector3D(p.x, p.y, p.z);
}

void appendEdge(const gxl3d::Mesh *mesh, size_t edge, QVector<MeshSegment> *segments)
{
    if (!mesh->is_edge_visible(edge))
        return;
    uint32_t a = 0, b = 0;
    mesh->get_edge(edge, a, b);
    segments->append(MeshSegment(uniquePosition(mesh, a), uniquePosition(mesh, b)));
}

// Meshes of the tree depth first, walking into other children.
template <typename F>
void walkMeshes(gxl3d::Node *node, F &&f)
{
    const int n = node ? node->get_num_children() : 0;
    for (int i = 0; i < n; ++i) {
        gxl3d::Node *child = node->get_child(i);
        if (gxl3d::Mesh *mesh = asMesh(child))
            f(mesh);
        else if (child)
            walkMeshes(child, f);
    }
}

// Pairs children purely by their index, so both trees need the same shape and each target mesh at
// least as many vertices as its source. A pair in which just one side is a mesh copies nothing at
// that level, and children below a mesh are not visited.
void copyUvs(gxl3d::Node *to, gxl3d::Node *from)
{
    const int n = to->get_num_children();
    for (int i = 0; i < n; ++i) {
        gxl3d::Node *child = to->get_child(i);
        gxl3d::Node *other = from->get_child(i);
        if (!child || !other)
            continue;
        gxl3d::Mesh *mesh = asMesh(child);
        gxl3d::Mesh *source = asMesh(other);
        if (mesh && source) {
            const uint32_t count = source->get_num_vertices();
            for (uint32_t j = 0; j < count; ++j)
                mesh->set_vertex_uv(j, source->get_vertex_uv(j, 0), 0);
        } else if (!mesh) {
            copyUvs(child, other);
        }
    }
}

} // namespace

// --- Mesh3D --------------------------------------------------------------

Mesh3D::Mesh3D(gxl3d::Object *model) : MeshGeometry(orEmptyModel(model))
{
    // The octree files meshes by their bounding boxes, so the bounds have to be computed before
    // setModel hands it the tree.
    root()->update_bounding_sphere();
    root()->update_bounding_box();
    m_octree.reset(new MeshOctree);
    ProfilingScope scope(QStringLiteral("Octree Creation"));
    m_octree->setModel(root());
}

Mesh3D::Mesh3D(const Mesh3D &other) : MeshGeometry(other)
{
    // The clone has the same meshes in the same places: the cells carry over.
    const MeshOctree &built = *other.m_octree;
    // Cells are reused only when the other octree is up to date. A dirty one has nothing valid to
    // carry over, so the clone gets a fresh octree over its own tree.
    m_octree.reset(built.isDirty() ? new MeshOctree(object()) : new MeshOctree(built, object()));
}

Mesh3D::~Mesh3D() = default;

void Mesh3D::drawOctree(int depth) const
{
    // Called for its side effect alone: it refreshes the bounding boxes the octree relies on. The
    // same bare call opens the other octree queries.
    object();
    m_octree->drawDepth(depth);
}

void Mesh3D::drawOctreeCell(const float *cell) const
{
    object();
    m_octree->drawCell(cell);
}

QList<QVector3D> Mesh3D::cellsOfFace(int meshIndex, int faceIndex) const
{
    object();
    return m_octree->cellsOfFace(meshIndex, faceIndex);
}

bool Mesh3D::intersectRay(const Vec3d &origin, const Vec3d &direction, gxl3d::RayHit &hit) const
{
    // The octree files the meshes by their bounding boxes: bring them up to date.
    object();
    return m_octree->intersectRay(origin, direction, hit);
}

// Walks the engine's tree and leaves the octree out, unlike intersectRay, so it does not cause an
// octree rebuild.
bool Mesh3D::pick(const gxl3d::Ray &ray, gxl3d::RayHit &hit) const
{
    gxl3d::RayPicker picker;
    picker.pick(ray, object(), hit);
    return hit.found;
}

bool Mesh3D::selectAtHit(const gxl3d::RayHit &hit, int mode, int &meshIndex, QVector<int> &vertices,
                         QVector<QVector<int>> *faceGroups, float threshold) const
{
    // The const reference selects the const meshes(). The non-const one counts as write access and
    // would make the next query rebuild the octree, which a mere selection does not need.
    const MeshOctree &octree = *m_octree;
    return selectElementsAtHit(hit, octree.meshes(), mode, meshIndex, vertices, threshold, faceGroups);
}

QVector3D Mesh3D::uniqueVertexPosition(int meshIndex, int uniqueVertex) const
{
    // A const method still reaches a non-const octree through the unique_ptr, so this takes the
    // write access and costs a rebuild at the next query.
    auto *mesh = static_cast<gxl3d::Mesh *>(m_octree->meshes()[meshIndex]);
    const gxl3d::vec4 p = mesh->get_unique_vertex_position(uint32_t(uniqueVertex));
    return QVector3D(p.x, p.y, p.z);
}

// meshIndex is a position in the octree's mesh list, the list selectAtHit resolves hits against,
// and must lie within it.
gxl3d::Mesh *Mesh3D::mesh(int meshIndex)
{
    return static_cast<gxl3d::Mesh *>(m_octree->meshes()[meshIndex]);
}

void Mesh3D::setWeldedVertexPosition(int meshIndex, int uniqueVertex, const QVector3D &position)
{
    mesh(meshIndex)->set_welded_vertex_position(uint32_t(uniqueVertex),
                                                gxl3d::vec4{position.x(), position.y(), position.z(), 1.0f});
    markDirty();
}

// Takes a raw vertex index, not a unique one, so vertices welded to it keep their own UV. No
// markDirty follows because a UV moves nothing in space.
void Mesh3D::setVertexUv(int meshIndex, int vertex, int channel, const QVector2D &uv)
{
    mesh(meshIndex)->set_vertex_uv(size_t(vertex), gxl3d::vec4{uv.x(), uv.y(), 0.0f, 1.0f}, channel);
}

void Mesh3D::copyUvsFrom(const MeshGeometry &other)
{
    gxl3d::Object *to = object();
    gxl3d::Object *from = other.object();
    if (to && from)
        copyUvs(to, from);
}

QPair<QVector4D, QVector4D> Mesh3D::boundingBox() const
{
    // Going through object() matters here too: the corners are read from bounds it has just
    // brought up to date.
    gxl3d::Object *root = object();
    const gxl3d::vec4 &lo = root->get_bbox_min();
    const gxl3d::vec4 &hi = root->get_bbox_max();
    return qMakePair(QVector4D(lo.x, lo.y, lo.z, lo.w), QVector4D(hi.x, hi.y, hi.z, hi.w));
}

QVector<MeshSegment> Mesh3D::frontFacingCreaseEdges(const QDoubleMatrix4x4 &matrix) const
{
    QVector<MeshSegment> segments;
    walkMeshes(object(), [&](gxl3d::Mesh *mesh) {
        // Neighbouring faces share edges, so the set keeps each index once. It is made anew per
        // mesh because edge indices count within one mesh.
        std::set<int32_t> edges;
        const uint32_t faces = mesh->get_num_faces();
        for (uint32_t f = 0; f < faces; ++f) {
            uint32_t v[3] = {0, 0, 0};
            mesh->get_face_indices(f, v[0], v[1], v[2]);
            QVector3D p[3];
            for (int k = 0; k < 3; ++k) {
                const gxl3d::vec4 q = mesh->get_vertex_position(v[k]);
                p[k] = matrix.map(QVector3D(q.x, q.y, q.z));
            }
            // The sign of z tells the winding after the mapping. Corners (0,0), (1,0), (0,1) give
            // 1*1 - 0*0 = 1 and count as facing; with the last two swapped the result is -1. A
            // face seen edge-on or without area gives 0 and is left out. An edge between a facing
            // and a hidden face is still kept, through the facing one.
            if (QVector3D::crossProduct(p[1] - p[0], p[2] - p[0]).z() > 0.0f) {
                edges.insert(mesh->find_edge_by_vertices(int32_t(v[0]), int32_t(v[1])));
                edges.insert(mesh->find_edge_by_vertices(int32_t(v[1]), int32_t(v[2])));
                edges.insert(mesh->find_edge_by_vertices(int32_t(v[2]), int32_t(v[0])));
            }
        }
        for (int32_t e : edges) {
            // A negative index stands for no edge; cast to size_t it would become a huge one.
            if (e >= 0)
                appendEdge(mesh, size_t(e), &segments);
        }
    });
    return segments;
}

QVector<MeshSegment> Mesh3D::creaseEdges() const
{
    QVector<MeshSegment> segments;
    walkMeshes(object(), [&](gxl3d::Mesh *mesh) {
        const size_t count = mesh->get_num_edges();
        for (size_t e = 0; e < count; ++e)
            appendEdge(mesh, e, &segments);
    });
    return segments;
}

// --- Mesh2D --------------------------------------------------------------

Mesh2D::Mesh2D(gxl3d::Object *model) : MeshGeometry(orEmptyModel(model)), m_meshes(collectMeshes(root()))
{
}

Mesh2D::Mesh2D(const Mesh2D &other) : MeshGeometry(other)
{
    qLogMsg() << "Duplicating 2D geometry";
    // The base copy has cloned the tree, so the list must be gathered from the clone. Copying the
    // other's list would leave pointers into a tree this object does not own.
    m_meshes = collectMeshes(object());
}

Mesh2D::~Mesh2D() = default;

gxl3d::Mesh *Mesh2D::cloneAsUvMesh(gxl3d::Mesh *mesh)
{
    auto *clone = static_cast<gxl3d::Mesh *>(mesh->clone());
    if (!clone)
        return nullptr;
    // Edges are built while the clone still has its 3D positions; the loop below overwrites them.
    // A vertex at (3, 4, 5) with UV (0.25, 0.5) ends up at x 0.25, y 0.5.
    clone->build_edges(true);
    const uint32_t n = clone->get_num_vertices();
    for (uint32_t i = 0; i < n; ++i)
        clone->set_vertex_position(i, clone->get_vertex_uv(i, 0));
    return clone;
}

// A null target does nothing, while a null mesh3D clears the target. Only meshes directly below
// the root get a twin, and a mesh that cannot be cloned is skipped, which shifts the indices of
// those after it.
void Mesh2D::create(const QSharedDataPointer<Mesh3D> &mesh3D, QSharedDataPointer<Mesh2D> *target)
{
    if (!target)
        return;
    if (!mesh3D) {
        *target = QSharedDataPointer<Mesh2D>();
        return;
    }
    gxl3d::Object *root = mesh3D.constData()->object();
    auto *model = new gxl3d::Model;
    const int n = root ? root->get_num_children() : 0;
    for (int i = 0; i < n; ++i) {
        if (gxl3d::Mesh *mesh = asMesh(root->gxl3d::Node::get_child(i))) {
            if (gxl3d::Mesh *uv = cloneAsUvMesh(mesh))
                model->add_child(uv);
        }
    }
    model->update_bounding_box();
    *target = QSharedDataPointer<Mesh2D>(new Mesh2D(model));
}

gxl3d::Mesh *Mesh2D::mesh(int meshIndex) const
{
    return static_cast<gxl3d::Mesh *>(m_meshes.at(meshIndex));
}

// Reads the place in the layout, which is stored apart from the UV that uniqueVertexUv returns.
// Moving one leaves the other as it was, so an edit meant for both needs both setters.
QVector2D Mesh2D::uniqueVertexPosition(int meshIndex, int uniqueVertex) const
{
    const gxl3d::vec4 p = mesh(meshIndex)->get_unique_vertex_position(uint32_t(uniqueVertex));
    return QVector2D(p.x, p.y);
}

QVector2D Mesh2D::uniqueVertexUv(int meshIndex, int uniqueVertex, int channel) const
{
    const gxl3d::vec4 uv = mesh(meshIndex)->get_unique_vertex_uv(uint32_t(uniqueVertex), channel);
    return QVector2D(uv.x, uv.y);
}

void Mesh2D::setWeldedVertexPosition(int meshIndex, int uniqueVertex, const QPointF &position)
{
    mesh(meshIndex)->set_welded_vertex_position(uint32_t(uniqueVertex),
                                                gxl3d::vec4{float(position.x()), float(position.y()), 0.0f, 1.0f});
    markDirty();
}

void Mesh2D::setWeldedVertexUv(int meshIndex, int uniqueVertex, int channel, const QPointF &uv)
{
    mesh(meshIndex)->set_welded_vertex_uv(uint32_t(uniqueVertex),
                                          gxl3d::vec4{float(uv.x()), float(uv.y()), 0.0f, 1.0f}, channel);
}

// Expands a unique index into the raw vertices that share it, the kind of index
// Mesh3D::setVertexUv expects.
QVector<int> Mesh2D::weldedVertices(int meshIndex, int uniqueVertex) const
{
    QVector<int> list;
    for (uint32_t v : mesh(meshIndex)->get_welded_vertices(uint32_t(uniqueVertex)))
        list.append(int(v));
    return list;
}

QRectF Mesh2D::boundingRect() const
{
    // QRectF::united ignores a rectangle whose width and height are both zero, so a bare point
    // would be lost. With this side, vertices at (0, 0) and (1, 0.5) give a rectangle from (0, 0),
    // 1 + 2^-23 wide and 0.5 + 2^-23 high.
    constexpr double Side = 1.1920928955078125e-7;
    QRectF bounds;
    bool first = true;
    for (gxl3d::Object *object : m_meshes) {
        auto *mesh = static_cast<gxl3d::Mesh *>(object);
        const uint32_t n = mesh->get_num_vertices();
        for (uint32_t i = 0; i < n; ++i) {
            const gxl3d::vec4 p = mesh->get_vertex_position(i);
            const QRectF cell(QPointF(p.x, p.y), QSizeF(Side, Side));
            bounds = first ? cell : bounds.united(cell);
            first = false;
        }
    }
    // No vertex: the empty rectangle.
    return bounds;
}

// Resolves the hit against m_meshes, so the index it gives fits mesh() and the other accessors
// here.
bool Mesh2D::selectAtHit(const gxl3d::RayHit &hit, int mode, int &meshIndex, QVector<int> &vertices,
                         QVector<QVector<int>> *faceGroups, float threshold) const
{
    return selectElementsAtHit(hit, m_meshes, mode, meshIndex, vertices, threshold, faceGroups);
}
