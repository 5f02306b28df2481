#pragma once

#include <QtCore/QSharedData>
#include <QtCore/QVector>
#include <QtGui/QPolygonF>
#include <QtGui/QVector4D>

class QColor;
class QDoubleMatrix4x4;
class QTransform;

namespace gxl3d {
class Mesh;
class Object;
class Renderer;
struct Ray;
struct RayHit;
} // namespace gxl3d

// The implicitly shared base of Mesh3D and Mesh2D: owns one engine model
// tree (a root whose children are meshes) and refreshes its bounding volumes
// lazily. Holders keep QSharedDataPointers and detach before changing a
// shared record; a copy clones the whole tree. Every tree drawn here carries
// the meshes' fixed-function flag, so it goes through client arrays.
// Main thread only (inside the view's GL context for drawing and release).
class MeshGeometry : public QSharedData
{
public:
    // Takes the tree (one reference owned).
    explicit MeshGeometry(gxl3d::Object *root);
    // Clones the other's tree; logs "Duplicating geometry".
    MeshGeometry(const MeshGeometry &other);
    ~MeshGeometry();
    MeshGeometry &operator=(const MeshGeometry &) = delete;

    // Frees the tree through the renderer of the last draw; the record holds
    // no tree afterwards and must not be drawn or queried.
    void releaseGLResources();

    // The root, its bounding volumes refreshed first when stale.
    gxl3d::Object *object() const;
    void render(bool faces, gxl3d::Renderer *renderer) const;
    void renderNormals(gxl3d::Renderer *renderer) const;
    void setColor(const QColor &color);
    // The positions or the first UV channel of every direct child mesh
    // through the transform's 4x4 matrix; no division by w.
    void transformPositions(const QTransform &transform);
    void transformUvs(const QTransform &transform);
    // The mean vertex position (w 1); (0, 0, 0, 1) without vertices.
    QVector4D centroid() const;
    // The bounds of the vertices mapped to 2D by the matrix.
    QPolygonF projectedBounds(const QDoubleMatrix4x4 &matrix) const;
    // The vertex within `radius` of the ray with the smallest distance from
    // the origin plus distance from the ray; fills the record (kind 1).
    bool pickVertex(const gxl3d::Ray &ray, gxl3d::RayHit &hit, float radius) const;

    bool isDirty() const { return m_dirty; }

protected:
    void markDirty() { m_dirty = true; }
    gxl3d::Object *root() const { return m_object; }

private:
    gxl3d::Object *m_object = nullptr;
    mutable bool m_dirty = true;
    mutable gxl3d::Renderer *m_renderer = nullptr;
};

// The meshes below root, depth first; a mesh's own children are not searched
// and root itself is never a candidate.
QVector<gxl3d::Object *> collectMeshes(gxl3d::Object *root);
void appendMeshes(QVector<gxl3d::Object *> &list, gxl3d::Object *root);

// The per-mesh steps of the transforms above (matrix: sixteen floats,
// column-major).
void transformMeshPositions(gxl3d::Mesh *mesh, const float *matrix);
void transformMeshUvs(gxl3d::Mesh *mesh, const float *matrix);

// Turns a pick into unique vertices to select. Modes: 0 automatic, 1
// vertices, 2 edges (the face group when no edge is near), 3 face groups.
bool selectElementsAtHit(const gxl3d::RayHit &hit, const QVector<gxl3d::Object *> &meshes, int mode, int &meshIndex,
                         QVector<int> &vertices, float threshold, QVector<QVector<int>> *faceGroups);
void selectFaceGroup(gxl3d::Mesh *mesh, int face, QVector<int> &vertices, QVector<QVector<int>> *faceGroups);
