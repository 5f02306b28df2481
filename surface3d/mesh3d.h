#pragma once

#include "surface3d/meshgeometry.h"
#include "surface3d/vec3d.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QPair>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QVector>
#include <QtGui/QVector2D>
#include <QtGui/QVector3D>
#include <QtGui/QVector4D>

#include <memory>

class MeshOctree;

// Two ends of a mesh edge.
using MeshSegment = QPair<QVector3D, QVector3D>;

// The loaded geometry of one 3D mesh file: the engine's model tree with its
// meshes and the octree over them. Shared implicitly between the mesh file
// entry and the 3D surfaces that start from it; a holder about to change it
// detaches first, so edits never reach other holders. A copy clones the
// tree and starts a new octree, built at its first query.
class Mesh3D : public MeshGeometry
{
public:
    // Takes the model (an empty one when none is given).
    explicit Mesh3D(gxl3d::Object *model = nullptr);
    Mesh3D(const Mesh3D &other);
    ~Mesh3D();

    MeshOctree *octree() const { return m_octree.get(); }

    void drawOctree(int depth) const;
    void drawOctreeCell(const float *cell) const;
    // The leaf cells one face occupies; rebuilds the octree.
    QList<QVector3D> cellsOfFace(int meshIndex, int faceIndex) const;
    bool intersectRay(const Vec3d &origin, const Vec3d &direction, gxl3d::RayHit &hit) const;
    // The engine's picker over the whole tree; the record's `found`.
    bool pick(const gxl3d::Ray &ray, gxl3d::RayHit &hit) const;
    bool selectAtHit(const gxl3d::RayHit &hit, int mode, int &meshIndex, QVector<int> &vertices,
                     QVector<QVector<int>> *faceGroups, float threshold) const;

    // Reads through the octree's write access: the next query rebuilds it.
    QVector3D uniqueVertexPosition(int meshIndex, int uniqueVertex) const;
    // A mesh to change; the next octree query rebuilds.
    gxl3d::Mesh *mesh(int meshIndex);
    void setWeldedVertexPosition(int meshIndex, int uniqueVertex, const QVector3D &position);
    void setVertexUv(int meshIndex, int vertex, int channel, const QVector2D &uv);
    // UV channel 0 of the other tree's meshes, child by child; the trees have
    // the same shape.
    void copyUvsFrom(const MeshGeometry &other);
    QPair<QVector4D, QVector4D> boundingBox() const;
    // The visible edges of the faces turned towards the viewer under the matrix.
    QVector<MeshSegment> frontFacingCreaseEdges(const QDoubleMatrix4x4 &matrix) const;
    QVector<MeshSegment> creaseEdges() const;

private:
    std::unique_ptr<MeshOctree> m_octree;
};

// The UV-layout twin of a Mesh3D: the same meshes with every vertex placed at
// its first texture coordinate.
class Mesh2D : public MeshGeometry
{
public:
    // Takes the model (an empty one when none is given).
    explicit Mesh2D(gxl3d::Object *model = nullptr);
    // Logs "Duplicating geometry", then "Duplicating 2D geometry".
    Mesh2D(const Mesh2D &other);
    ~Mesh2D();

    // Builds the UV twin of mesh3D into target, releasing target's previous value.
    static void create(const QSharedDataPointer<Mesh3D> &mesh3D, QSharedDataPointer<Mesh2D> *target);
    // A clone of the mesh with its edges built and its positions set to its UVs.
    static gxl3d::Mesh *cloneAsUvMesh(gxl3d::Mesh *mesh);

    int meshCount() const { return m_meshes.size(); }
    gxl3d::Mesh *mesh(int meshIndex) const;
    QVector2D uniqueVertexPosition(int meshIndex, int uniqueVertex) const;
    QVector2D uniqueVertexUv(int meshIndex, int uniqueVertex, int channel) const;
    void setWeldedVertexPosition(int meshIndex, int uniqueVertex, const QPointF &position);
    void setWeldedVertexUv(int meshIndex, int uniqueVertex, int channel, const QPointF &uv);
    QVector<int> weldedVertices(int meshIndex, int uniqueVertex) const;
    // The union of 2^-23 squares at every vertex; empty without vertices.
    QRectF boundingRect() const;
    bool selectAtHit(const gxl3d::RayHit &hit, int mode, int &meshIndex, QVector<int> &vertices,
                     QVector<QVector<int>> *faceGroups, float threshold) const;

private:
    QVector<gxl3d::Object *> m_meshes;
};

Q_DECLARE_METATYPE(QSharedDataPointer<Mesh3D>)
