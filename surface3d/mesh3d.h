#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QSharedData>
#include <QtCore/QSharedDataPointer>

// The loaded geometry of one 3D mesh file, shared implicitly between the mesh
// file entry and the 3D surfaces that start from it; a holder about to change
// it detaches first, so edits never reach other holders.
// The geometry itself (the engine's model tree and its octree) comes with the
// 3D engine; until then a mesh carries no geometry.
class Mesh3D : public QSharedData
{
public:
    Mesh3D() = default;
    Mesh3D(const Mesh3D &other);
    ~Mesh3D();
};

// The UV-layout twin of a Mesh3D: the same meshes with every vertex placed at
// its first texture coordinate.
class Mesh2D : public QSharedData
{
public:
    Mesh2D() = default;
    Mesh2D(const Mesh2D &other);
    ~Mesh2D();

    // Builds the UV twin of mesh3D into target, releasing target's previous value.
    static void create(const QSharedDataPointer<Mesh3D> &mesh3D, QSharedDataPointer<Mesh2D> *target);
};

Q_DECLARE_METATYPE(QSharedDataPointer<Mesh3D>)
