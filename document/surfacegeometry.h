#pragma once

#include <QtCore/QPointF>
#include <QtCore/QVector>
#include <QtGui/QPolygonF>

class Surface;

// Every number that places a quad, a polygon surface, a line container, a
// 3D surface or a fixture (input side only) on both sides: its corners,
// points or anchors, its input frame, its warping grids and embedded mask
// (quads), its lines' input points and the anchors a save writes (line
// containers), and the three transform handles of each side, as they stand. An undo step that lets the views work geometry out
// from a moved handle records this before and after, and puts it back to the
// last bit instead of having it worked out again. Other kinds of surface have
// none (isKept() false). Main thread only.
struct SurfaceGeometry
{
    // The surface's geometry now; none for a null surface or another kind.
    static SurfaceGeometry of(Surface *surface);

    bool isKept() const { return m_kept; }
    // Equal to the last bit, point for point.
    bool operator==(const SurfaceGeometry &other) const;
    bool operator!=(const SurfaceGeometry &other) const { return !(*this == other); }
    // Equality to the last bit (Qt's point comparison allows round-off).
    static bool same(double a, double b);
    static bool same(const QPointF &a, const QPointF &b);
    static bool same(const QPolygonF &a, const QPolygonF &b);
    static bool sameLines(const QVector<QPolygonF> &a, const QVector<QPolygonF> &b);

    QPolygonF positions;
    QPolygonF uvs;
    QPolygonF polygonUvs;
    QPolygonF warpingPositions;
    QPolygonF warpingUvs;
    QPolygonF maskPositions;
    QPolygonF maskUvs;
    QVector<QPolygonF> lineUvs;
    QPolygonF savedAnchors;
    QPointF position;
    QPointF positionUv;
    double rotation = 0.0;
    double rotationUv = 0.0;
    double scale = 1.0;
    double scaleUv = 1.0;

private:
    bool m_kept = false;
};
