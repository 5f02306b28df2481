#pragma once

#include "editor/items/graphicsquaditem.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QGraphicsPixmapItem>

class GraphicsCircleItem;

// Moves the point where the circle's diagonals cross (its perspective
// centre); the corners stay on the circle. Kept R/8 inside the rim.
class CircleCenterHandle : public SurfaceHandle
{
public:
    CircleCenterHandle(const QRectF &rect, GraphicsCircleItem *owner, QGraphicsItem *parent);
    void adjustSelection() override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    GraphicsCircleItem *m_owner = nullptr;
};

// The picture beside the circle that turns its corners about the centre.
class CircleRotateHandle : public QGraphicsPixmapItem
{
public:
    CircleRotateHandle(GraphicsCircleItem *owner, QGraphicsItem *parent);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    const QPixmap &normalPixmap() const { return m_normalPixmap; }
    const QPixmap &selectedPixmap() const { return m_selectedPixmap; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    GraphicsCircleItem *m_owner = nullptr;
    QPointF m_lastPoint;
    QPixmap m_normalPixmap;
    QPixmap m_selectedPixmap;
};

// The item of a circle: a quad item that shows the circle through its four
// corners (180 points) and, on the stage side, a centre handle and a
// rotation handle. Geometry is worked out in the quad's local square, whose
// corners (-1, -1), (1, -1), (1, 1), (-1, 1) are the quad's corners 0 to 3;
// the circle has radius sqrt 2 there.
class GraphicsCircleItem : public GraphicsQuadItem
{
public:
    GraphicsCircleItem(QGraphicsItem *parent, bool uvSide);
    ~GraphicsCircleItem() override;

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void updateFromModel() override;
    void updateTransformHandles() override;
    void clearHandleSelection() override;
    void updatePath() override;
    QPolygonF extentPolygon() const override { return m_outline; }

    // The outline in item coordinates; empty on the UV side.
    QPolygonF outline() const { return m_outline; }
    // Sets the corners to a square turned by degrees about the centre, built
    // from corner 0; moves handles quietly and commits nothing.
    void rotateCorners(float degrees);
    CircleCenterHandle *centreHandle() const { return m_centreHandle; }
    CircleRotateHandle *rotateHandle3D() const { return m_rotateHandle3D; }

    // Local square to item coordinates and scene to local square; false
    // when the quad has no valid perspective.
    bool localToItem(const QPointF &local, QPointF *item) const;
    bool sceneToLocal(const QPointF &scene, QPointF *local) const;

private:
    void buildOutline();

    QPolygonF m_outline;
    CircleCenterHandle *m_centreHandle = nullptr;
    CircleRotateHandle *m_rotateHandle3D = nullptr;
};

// The signed angle in degrees from a to b (positive counter-clockwise with y
// upwards), in single precision like the cosine it comes from; the cosine
// is clamped to [-1, 1] so rounding never gives NaN.
float signedAngleDegrees(const QPointF &a, const QPointF &b);
