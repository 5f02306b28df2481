#include "surface3d/mesh3d.h"

Mesh3D::Mesh3D(const Mesh3D &other) : QSharedData(other)
{
}

Mesh3D::~Mesh3D() = default;

Mesh2D::Mesh2D(const Mesh2D &other) : QSharedData(other)
{
}

Mesh2D::~Mesh2D() = default;

void Mesh2D::create(const QSharedDataPointer<Mesh3D> &mesh3D, QSharedDataPointer<Mesh2D> *target)
{
    if (!target)
        return;
    if (!mesh3D) {
        *target = QSharedDataPointer<Mesh2D>();
        return;
    }
    *target = QSharedDataPointer<Mesh2D>(new Mesh2D);
}
