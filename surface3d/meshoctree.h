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

// The spatial index of one Mesh3D: the triangles of the model's meshes filed
// in a five-level octree (at most 32 x 32 x 32 leaf cells) over the model's
// bounding box scaled into the unit cube. A triangle goes down into the
// children it meets, but it stays in a cell that it crosses from side to side
// (its bounds span the cell on two axes), and a cell keeps its triangles
// undivided when dividing would more than double their references (as for
// copies of one triangle, which every child would get again). So the cells
// hold at most 2^5 references a triangle, whatever the triangles' sizes, and
// a query tests the triangles of every cell it passes, inner ones included.
// Every change marks it dirty and the next query rebuilds it. Main (GL)
// thread only, but for a model still being loaded on a worker thread, which
// builds its octree there.
class MeshOctree
{
public:
    static constexpr int Levels = 5;
    static constexpr int CellsPerAxis = 1 << Levels;

    explicit MeshOctree(gxl3d::Object *model = nullptr);
    // The cells of `other` over the meshes of `model`, a clone of other's
    // model (the same meshes in the same order and places).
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
    // How many face references the cells hold (as the cells stand, without
    // a rebuild); for measurement.
    size_t leafReferenceCount() const;
    // How many cells there are below the root (as they stand); for
    // measurement.
    size_t cellCount() const;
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
    // occupied cells of one level (those some face meets, wherever it is
    // filed), and one leaf cell with the faces that meet it.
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
    // A face on its way down the build, with its corners in the frame of the
    // cell it is in.
    struct Entry
    {
        FaceRef ref;
        Vec3d tri[3];
    };
    struct Build;

    void clear();
    bool rebuild(const std::function<bool(float done)> &progress);
    bool divide(Build &build, Cell &cell, std::vector<Entry> &entries, int level);
    void traverse(Query &q, const Cell &node, int level, const double *t0, const double *t1, const double *centre,
                  double size, int cx, int cy, int cz);
    void testCell(Query &q, const Cell &cell, int level, int cx, int cy, int cz);
    bool faceInOctree(const FaceRef &ref, Vec3d tri[3]) const;
    void collectCells(const Vec3d tri[3], int level, int cx, int cy, int cz, QList<QVector3D> *cells);
    void markOccupied(const Cell *cell, std::vector<Entry> inherited, int level, int target, int cx, int cy,
                      int cz, std::vector<Vec3d> *centres);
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
    // The occupied cells of the level last drawn, kept until the next
    // rebuild: the view is drawn at every frame.
    int m_drawnDepth = -1;
    int m_drawnBuild = -1;
    std::vector<Vec3d> m_drawnCentres;
};
