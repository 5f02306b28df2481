// Picking, vertex and UV edits and the edge lines of a 3D surface.

#include "surface3d/surface3d.h"

#include "core/geometry.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/scene/object.h"
#include "engine3d/scene/raypicker.h"
#include "surface3d/meshoctree.h"

#include <QtGui/QTransform>

#include <algorithm>
#include <cfloat>

namespace {

QVector3D toVector(const gxl3d::vec4 &v)
{
    return QVector3D(v.x, v.y, v.z);
}

gxl3d::vec4 point4(const QVector3D &v)
{
    return gxl3d::vec4{v.x(), v.y(), v.z(), 1.0f};
}

// With w = 0 a matrix turns and scales the vector but does not translate it, as a ray direction
// needs; point4 uses w = 1 for positions.
gxl3d::vec4 direction4(const QVector3D &v)
{
    return gxl3d::vec4{v.x(), v.y(), v.z(), 0.0f};
}

Vec3d toVec3d(const QVector3D &v)
{
    return Vec3d(v.x(), v.y(), v.z());
}

} // namespace

// Guards the per-vertex reads and edits below. The pair must exist in the 3D mesh and, when a UV
// layout is present, in the layout too, because a UV edit writes to both under the same indices.
bool Surface3D::hasVertex(int meshIndex, int vertexIndex) const
{
    if (!hasMesh() || meshIndex < 0 || vertexIndex < 0)
        return false;
    const MeshOctree &octree = *m_mesh3D.constData()->octree();
    const QVector<gxl3d::Object *> meshes = octree.meshes();
    if (meshIndex >= meshes.size())
        return false;
    const auto *mesh = static_cast<const gxl3d::Mesh *>(meshes.at(meshIndex));
    // Negative indices were turned away above, so the cast to size_t cannot wrap round to a huge
    // value.
    if (size_t(vertexIndex) >= mesh->get_num_welded_vertices())
        return false;
    if (!m_mesh2D)
        return true;
    const Mesh2D *layout = m_mesh2D.constData();
    return meshIndex < layout->meshCount() && size_t(vertexIndex) < layout->mesh(meshIndex)->get_num_welded_vertices();
}

// The result is in stage space. An unknown vertex gives the zero vector, which can also be a real
// position, so only hasVertex tells the two apart.
QVector3D Surface3D::transformedVertex(int meshIndex, int vertexIndex)
{
    if (!hasVertex(meshIndex, vertexIndex))
        return QVector3D();
    return modelToStage().map(m_mesh3D.constData()->uniqueVertexPosition(meshIndex, vertexIndex));
}

// Gives the vertex's place in the layout, the space setVertexUv takes its argument in, and not the
// mapped texture coordinate that setVertexUv stores.
QPointF Surface3D::vertexUv(int meshIndex, int vertexIndex) const
{
    if (!m_mesh2D || !hasVertex(meshIndex, vertexIndex))
        return QPointF();
    return m_mesh2D.constData()->uniqueVertexPosition(meshIndex, vertexIndex).toPointF();
}

// The position comes in stage space and goes into the mesh in model space, through the inverse of
// the current placement.
void Surface3D::setVertexPosition(int meshIndex, int vertexIndex, const QVector3D &position)
{
    // Edits replayed from a file may name vertices the mesh does not have.
    if (!hasVertex(meshIndex, vertexIndex))
        return;
    updateInverseTransform3D();
    const QVector3D model = m_inverse3D.map(position);
    m_mesh3D->setWeldedVertexPosition(meshIndex, vertexIndex, model);
    // The record keeps the stage position, not the model one, so a replay maps it through the
    // placement in force at that time. A second edit of the same vertex replaces the first.
    m_meshModifications.insert(qMakePair(meshIndex, vertexIndex), position);
    m_outlineDirty = true;
    refreshLights();
}

// Moves a vertex of the UV layout and carries the change into the texture coordinates of both
// meshes, so the model shows the image part now under the layout vertex.
void Surface3D::setVertexUv(int meshIndex, int vertexIndex, const QPointF &uv)
{
    if (!m_mesh2D || !hasVertex(meshIndex, vertexIndex))
        return;
    QTransform map;
    // Maps the origin quad onto the current UV quad, corner by corner. With an origin of
    // (0,0)-(1,1) and UVs of (0,0)-(0.5,0.5), a uv of (0.4, 0.8) becomes (0.2, 0.4). It is
    // computed before the origin quad is replaced below.
    QTransform::quadToQuad(m_originUvs, m_uvs, map);
    m_mesh2D->setWeldedVertexPosition(meshIndex, vertexIndex, uv);
    const QPointF mapped = map.map(uv);
    m_mesh2D->setWeldedVertexUv(meshIndex, vertexIndex, 0, mapped);
    // The indices come from the layout but address the 3D mesh in the loop, so both meshes must
    // number their vertices alike.
    const QVector<int> twins = m_mesh2D.constData()->weldedVertices(meshIndex, vertexIndex);
    for (int twin : twins)
        m_mesh3D->setVertexUv(meshIndex, twin, 0, QVector2D(mapped));
    const QRectF bounds = m_mesh2D.constData()->boundingRect();
    QPolygonF layout;
    // The four corners are listed by hand because quadToQuad accepts only polygons of exactly four
    // points, while a QPolygonF built from a rectangle is closed and has five. The corner order
    // decides which corner maps to which.
    layout << bounds.topLeft() << bounds.topRight() << bounds.bottomRight() << bounds.bottomLeft();
    setOriginUvs(layout);
    m_uvsModifications.insert(qMakePair(meshIndex, vertexIndex), uv);
}

// Forgets the recorded edits only; vertices already moved stay where they are.
void Surface3D::clearModifications()
{
    m_meshModifications.clear();
    m_uvsModifications.clear();
}

void Surface3D::applyModifications()
{
    applyMeshModifications();
    applyUvsModifications();
}

void Surface3D::applyMeshModifications()
{
    // A copy: setVertexPosition writes into the map being walked.
    const MeshModifications edits = m_meshModifications;
    for (auto it = edits.constBegin(); it != edits.constEnd(); ++it)
        setVertexPosition(it.key().first, it.key().second, it.value());
}

void Surface3D::applyUvsModifications()
{
    // A copy again, as setVertexUv inserts into m_uvsModifications.
    const UvsModifications edits = m_uvsModifications;
    for (auto it = edits.constBegin(); it != edits.constEnd(); ++it)
        setVertexUv(it.key().first, it.key().second, it.value());
}

// Casts a ray through a stage point and selects what it meets. meshIndex and vertices must not be
// null; they are left untouched when there is no mesh or the ray misses the unit sphere.
bool Surface3D::pickMesh(const QPointF &point, int mode, int *meshIndex, QVector<int> *vertices,
    QVector<QVector<int>> *faceGroups, float tolerance)
{
    if (!hasMesh())
        return false;
    const bool calibrated = isCalibrated();
    // Two depths on the same stage point give the ray once mapped back to model space. A
    // calibrated view looks towards growing z (-10 to -9), any other towards falling z (10 to 9).
    const float z0 = calibrated ? -10.0f : 10.0f;
    const float z1 = calibrated ? -9.0f : 9.0f;
    updateInverseTransform3D();
    const QPointF p(float(point.x()), float(point.y()));
    const QVector3D a = m_inverse3D.map(QVector3D(float(p.x()), float(p.y()), z0));
    const QVector3D b = m_inverse3D.map(QVector3D(float(p.x()), float(p.y()), z1));
    const QVector3D direction = (b - a).normalized();

    // Every model is normalised into the unit cube about the origin, which
    // the unit sphere encloses: a ray missing it cannot hit the model.
    QVector3D nearHit;
    QVector3D farHit;
    if (!intersectRaySphere(a, direction, &nearHit, &farHit, 1.0f))
        return false;

    gxl3d::Ray ray;
    ray.origin = point4(nearHit);
    ray.direction = direction4(direction);
    gxl3d::RayHit hit;
    hit.origin = ray.origin;
    hit.direction = ray.direction;
    hit.found = false;
    hit.distance = FLT_MAX;
    hit.stop_at_first = false;
    hit.kind = 3;

    const Mesh3D *mesh = m_mesh3D.constData();
    // Wireframe only: the vertices show through the faces, so a vertex near
    // the ray wins over the face in front of it.
    if (m_renderMode == Wireframe) {
        if (!mesh->pickVertex(ray, hit, tolerance))
            mesh->pick(ray, hit);
    } else if (!mesh->pick(ray, hit)) {
        // With faces drawn, a vertex is tried only when the ray misses them all, for instance just
        // outside the silhouette.
        mesh->pickVertex(ray, hit, tolerance);
    }
    int index = -1;
    const bool selected = mesh->selectAtHit(hit, mode, index, *vertices, faceGroups, tolerance);
    *meshIndex = index;
    return selected;
}

// The point is already in layout coordinates, so no placement is undone: the ray drops from z = 10
// straight down the Z axis.
bool Surface3D::pickUvLayout(const QPointF &point, int *meshIndex, QVector<int> *vertices,
    QVector<QVector<int>> *faceGroups, float tolerance)
{
    if (!m_mesh2D || !m_mesh2D.constData()->object())
        return false;
    gxl3d::Ray ray;
    ray.origin = gxl3d::vec4{float(point.x()), float(point.y()), 10.0f, 1.0f};
    ray.direction = gxl3d::vec4{0.0f, 0.0f, -1.0f, 0.0f};
    gxl3d::RayHit hit;
    hit.origin = ray.origin;
    hit.direction = ray.direction;
    hit.found = false;
    hit.distance = FLT_MAX;
    // Faces of a UV layout do not overlap: the first one met is the one.
    hit.stop_at_first = true;
    gxl3d::RayPicker picker;
    picker.pick(ray, m_mesh2D.constData()->object(), hit);
    hit.kind = 3;
    int index = -1;
    const bool selected = m_mesh2D.constData()->selectAtHit(hit, 0, index, *vertices, faceGroups, tolerance);
    *meshIndex = index;
    return selected;
}

QVector<QVector3D> Surface3D::octreeCellsOfFace(int meshIndex, int faceIndex) const
{
    if (!hasMesh())
        return {};
    return m_mesh3D.constData()->cellsOfFace(meshIndex, faceIndex).toVector();
}

// Walks each crease edge in samples, tests every sample for visibility with a ray, and returns the
// visible stretches as stage lines. One edge can give several lines or none.
QVector<QLineF> Surface3D::projectedEdgeLines() const
{
    if (!hasMesh())
        return {};
    // The placement caches are refreshed on the way; the surface itself does
    // not change.
    auto *self = const_cast<Surface3D *>(this);
    const QDoubleMatrix4x4 toStage = self->modelToStage();
    const Mesh3D *mesh = m_mesh3D.constData();
    const QVector<MeshSegment> segments = mesh->frontFacingCreaseEdges(toStage);
    const QDoubleMatrix4x4 toModel = toStage.inverted();

    const bool calibrated = isCalibrated();
    QVector3D eye;
    QVector3D towardsViewer;
    if (calibrated) {
        // The camera's centre in model space.
        const double *m = toModel.constData();
        // The fourth column is a homogeneous point, so its w has to be divided out.
        const double w = m[15];
        eye = QVector3D(float(m[12] / w), float(m[13] / w), float(m[14] / w));
    } else {
        const double *m = toModel.constData();
        // The third column is the stage's +Z axis in model space, the side an uncalibrated view
        // looks from. The factor 10 drops out in the normalisation.
        towardsViewer = QVector3D(float(10.0 * m[8]), float(10.0 * m[9]), float(10.0 * m[10])).normalized();
    }

    QVector<QLineF> lines;
    auto stagePoint = [&toStage](const QVector3D &s) {
        const QVector3D q = toStage.map(s);
        return QPointF(q.x(), q.y());
    };
    for (const MeshSegment &segment : segments) {
        const QVector3D a = segment.first;
        const QVector3D b = segment.second;
        bool open = false;
        QPointF start;
        QPointF end;
        // 101 samples from t = 0; t is stepped in double and kept in float.
        for (float t = 0.0f; t <= 1.0f; t = float(double(t) + 0.01)) {
            const QVector3D s = a + t * (b - a);
            Vec3d origin;
            Vec3d direction;
            if (calibrated) {
                origin = toVec3d(eye);
                direction = toVec3d((s - eye).normalized());
            } else {
                origin = toVec3d(s + towardsViewer);
                direction = toVec3d(-towardsViewer);
            }
            gxl3d::RayHit hit;
            // The ray must meet the mesh at the sample itself, to within 1e-4. A hit 0.2 in front
            // of it means that another face covers it; a miss counts as hidden too.
            const bool visible
                = mesh->intersectRay(origin, direction, hit) && (toVector(hit.point) - s).length() <= 1e-4f;
            if (visible) {
                if (!open) {
                    start = stagePoint(s);
                    open = true;
                }
                // The end moves along with each visible sample until a hidden one closes the line.
                // Samples visible for t up to 0.3 and again from 0.6 give two lines.
                end = stagePoint(s);
            } else if (open) {
                lines.append(QLineF(start, end));
                open = false;
            }
        }
        // A stretch still visible at the last sample has no hidden one after it to close it.
        if (open)
            lines.append(QLineF(start, end));
    }
    return lines;
}

// Narrows a face hit to a vertex, an edge or a face group, in that order, and appends to vertices
// without clearing it. A hit with no mesh returns true and adds nothing.
bool Surface3D::refinePick(const gxl3d::RayHit &hit, const QVector<gxl3d::Object *> &meshes, int &meshIndex,
    QVector<int> &vertices, QVector<QVector<int>> *faceGroups, float radius)
{
    if (!hit.found)
        return false;
    gxl3d::Mesh *mesh = hit.mesh;
    meshIndex = int(meshes.indexOf(mesh));
    if (!mesh)
        return true;

    uint32_t fa = 0, fb = 0, fc = 0;
    mesh->get_face(size_t(hit.face), &fa, &fb, &fc);
    const int u[3] = {mesh->unique_vertex_index(int32_t(fa)), mesh->unique_vertex_index(int32_t(fb)),
        mesh->unique_vertex_index(int32_t(fc))};
    const QVector3D corner[3] = {toVector(mesh->get_unique_vertex_position(uint32_t(u[0]))),
        toVector(mesh->get_unique_vertex_position(uint32_t(u[1]))),
        toVector(mesh->get_unique_vertex_position(uint32_t(u[2])))};
    const QVector3D p = toVector(hit.point);

    int nearCount = 0;
    int nearVertex[3] = {-1, -1, -1};
    for (int k = 0; k < 3; ++k) {
        if ((corner[k] - p).length() < radius)
            nearVertex[nearCount++] = u[k];
    }
    // With a radius of 0.1, corner distances of 0.05, 0.5 and 0.6 select the vertex; 0.05, 0.08
    // and 0.6 select the edge between the two near corners; three distances below 0.1 single out
    // neither and lead to the face group.
    if (nearCount == 1) {
        vertices.append(nearVertex[0]);
        return true;
    }

    int edgeFirst = -1;
    int edgeSecond = -1;
    if (nearCount == 2) {
        edgeFirst = nearVertex[0];
        edgeSecond = nearVertex[1];
    } else if (nearCount == 0) {
        auto lineDistance = [&p](const QVector3D &from, const QVector3D &to) {
            const QVector3D edge = to - from;
            // The parallelogram's area over its base is the distance to the infinite line: for an
            // edge (0,0,0)-(4,0,0) and p = (1, 0.5, 0), 2 / 4 = 0.5.
            return QVector3D::crossProduct(p - from, edge).length() / edge.length();
        };
        const float dAB = lineDistance(corner[0], corner[1]);
        const float dBC = lineDistance(corner[1], corner[2]);
        const float dCA = lineDistance(corner[2], corner[0]);
        if (dAB < radius && dAB < std::min(dCA, dBC)) {
            edgeFirst = u[0];
            edgeSecond = u[1];
        } else if (dBC < radius && dBC < dCA) {
            edgeFirst = u[1];
            edgeSecond = u[2];
        } else if (dCA < radius) {
            // No comparison is needed here: the two tests above failed, so a CA distance within
            // the radius is no larger than the others.
            edgeFirst = u[2];
            edgeSecond = u[0];
        }
    }
    if (edgeFirst >= 0) {
        const int32_t edge = mesh->find_edge(uint32_t(edgeFirst), uint32_t(edgeSecond));
        // An edge that is missing or not visible is not selectable by itself, and the pick falls
        // through to its face group.
        if (edge >= 0 && mesh->is_edge_visible(size_t(edge))) {
            uint32_t first = 0, second = 0;
            mesh->get_edge(size_t(edge), first, second);
            vertices.append(mesh->unique_vertex_index(int32_t(first)));
            vertices.append(mesh->unique_vertex_index(int32_t(second)));
            return true;
        }
    }
    selectFaceGroup(mesh, int(hit.face), vertices, faceGroups);
    return true;
}
