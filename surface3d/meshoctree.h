#pragma once

#include "surface3d/vec3d.h"

#include <QtCore/QList>
#include <QtCore/QVector>
#include <QtGui/QVector3D>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace gxl3d {
class Object;
struct RayHit;
} // namespace gxl3d

// Triangle against the closed cube [-0.5, 0.5]^3 (Voorhies' test with the
// tolerance 1e-4).
bool triangleOverlapsUnitCube(const Vec3d &a, const Vec3d &b, const Vec3d &c);
bool pointInTriangle(const Vec3d &q, const Vec3d &a, const Vec3d &b, const Vec3d &c);
// The ray o + t d against the triangle (a, b, c) by Cramer's rule; *t is the
// ray parameter of the hit.
bool rayTriangleIntersection(const Vec3d &o, const Vec3d &d, const Vec3d &a, const Vec3d &b, const Vec3d &c,
                             double *t);

// The spatial index of one Mesh3D: every triangle of the model's meshes filed
// in the leaves of a five-level octree (32 x 32 x 32 cells) over the model's
// bounding box scaled into the unit cube. Every change marks it dirty and the
// next query rebuilds it. Main (GL) thread only, but for a model still being
// loaded on a worker thread, which builds its octree there.
class MeshOctree
{
public:
    static constexpr int Levels = 5;
    static constexpr int CellsPerAxis = 1 << Levels;

    explicit MeshOctree(gxl3d::Object *model = nullptr);
    // The cells of `other` over the meshes of `model`, a clone of other's
    // model (the same meshes in the same order and places). The two share
    // the cells until either files the faces again.
    MeshOctree(const MeshOctree &other, gxl3d::Object *model);
    ~MeshOctree();
    MeshOctree(const MeshOctree &) = delete;
    MeshOctree &operator=(const MeshOctree &) = delete;

    void setModel(gxl3d::Object *model);
    // Rebuilds the cells when dirty.
    void update();
    // The same, telling the share of the faces filed (0 to 1) now and then;
    // when that returns false the cells are dropped, the tree stays dirty and
    // the result is false.
    bool update(const std::function<bool(float done)> &progress);
    bool isDirty() const { return m_dirty; }
    void markDirty() { m_dirty = true; }
    // How many rebuilds ran; for measurement.
    int rebuildCount() const { return m_rebuilds; }
    // How many face references the leaves hold (as the cells stand, without
    // a rebuild); for measurement.
    size_t leafReferenceCount() const;
    // How many cells all octrees of the process have made so far; for
    // measurement.
    static qint64 cellsMade();

    // A copy of the mesh list.
    QVector<gxl3d::Object *> meshes() const { return m_meshes; }
    // The list itself, for a caller about to change the meshes: marks dirty.
    QVector<gxl3d::Object *> &meshes()
    {
        m_dirty = true;
        return m_meshes;
    }

    // The nearest face the ray (model coordinates) meets in front of its
    // origin; fills the record (kind 3) and returns true when there is one.
    bool intersectRay(const Vec3d &origin, const Vec3d &direction, gxl3d::RayHit &hit);

    // Debugging views: the leaf cells of one face (logged as it goes), the
    // occupied cells of one level, and one leaf cell with its faces.
    QList<QVector3D> cellsOfFace(int meshIndex, int faceIndex);
    void drawDepth(int depth);
    void drawCell(const float *cell);

    Vec3d translation() const { return m_translation; }
    double scale() const { return m_scale; }

private:
    struct FaceRef
    {
        int32_t mesh = 0;
        int32_t face = 0;
    };
    struct Cell;
    using Children = std::array<std::unique_ptr<Cell>, 8>;
    struct Cell
    {
        Children children;
        std::vector<FaceRef> faces;
    };
    struct Query;

    void clear();
    static void copyCells(Children &to, const Children &from);
    // Makes the cells this octree's own before they change.
    void detachCells();
    bool rebuild(const std::function<bool(float done)> &progress);
    void insert(Children &children, const Vec3d tri[3], int level, const FaceRef &ref);
    bool traverse(Query &q, const Cell &node, int level, const double *t0, const double *t1, const double *centre,
                  double size, int cx, int cy, int cz);
    bool testLeaf(Query &q, const Cell &leaf, int cx, int cy, int cz);
    void collectCells(Children &children, const Vec3d tri[3], int level, int cx, int cy, int cz,
                      QList<QVector3D> *cells);
    void drawLevel(const Children &children, int level, int depth, const Vec3d &centre, double size);
    Vec3d toOctree(const Vec3d &p) const { return (p + m_translation) * m_scale; }

    // Never null; shared with copies until a rebuild files into a new root.
    std::shared_ptr<Cell> m_root;
    Vec3d m_translation;
    double m_scale = 1.0;
    bool m_dirty = true;
    // False when the model has no extent: no cell then, and every query misses.
    bool m_hasExtent = false;
    int m_rebuilds = 0;
    QVector<gxl3d::Object *> m_meshes;
};
