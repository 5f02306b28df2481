#pragma once

#include "surfaces/polygon.h"

class Quad;
class Surface;

// Maps a quad's mask between its positions and its UV points through the
// quad's single perspective mapping: for the mask, "output" is the quad's mesh
// space. The surface outlives the delegate (it owns the mask that holds it).
class SurfaceProjectionDelegate : public K4::PolygonProtocol
{
public:
    explicit SurfaceProjectionDelegate(Surface *surface) : m_surface(surface) {}
    ~SurfaceProjectionDelegate() override;

    // Both write out[i] for each point of `in` that `out` has room for and
    // never resize `out`.
    bool mapToOutput(const QPolygonF &in, QPolygonF *out) override;
    bool mapToInput(const QPolygonF &in, QPolygonF *out) override;

private:
    Surface *m_surface = nullptr;
};

// A protocol that maps by interpolating over a grid.
class InterpolationDelegate : public K4::PolygonProtocol
{
public:
    ~InterpolationDelegate() override;
};

// Maps a quad's mask cell by cell through the quad's drawn warping mesh, so
// that the mask follows the warp. A point outside the mesh maps to (0, 0);
// where cells overlap, the candidate nearest to the point already in `out`
// wins.
class MeshProjectionDelegate : public InterpolationDelegate
{
public:
    explicit MeshProjectionDelegate(Quad *quad) : m_quad(quad) {}
    ~MeshProjectionDelegate() override;

    bool mapToOutput(const QPolygonF &in, QPolygonF *out) override;
    bool mapToInput(const QPolygonF &in, QPolygonF *out) override;
    // The 15 points cutting the edge into sixteenths, ends excluded, so that
    // the mask's outline bends with the warp.
    QPolygonF boundaryPolygon(const QPointF &from, const QPointF &to) override;

private:
    bool map(const QPolygonF &in, QPolygonF *out, bool toMesh);

    Quad *m_quad = nullptr;
};
