#pragma once

#include "editor/items/graphicsquaditem.h"

#include <array>

class GraphicsQuadLineItem;

// An end of a quad line. Dragged, it keeps its distance to the other end
// while Shift turns the line in steps of 22.5 degrees; it does not snap.
class GraphicsQuadLineHandle : public GraphicsQuadHandle
{
public:
    GraphicsQuadLineHandle(const QRectF &rect, GraphicsQuadLineItem *owner, QGraphicsItem *parent);

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    GraphicsQuadLineItem *m_line = nullptr;
};

// A quad used as a thick straight line: two end handles and a width handle
// stand for the four corners, which always follow from them. With A and B
// the ends, d the unit vector from A to B, n = (d.y, -d.x) and w the width,
// the corners are B + n w/2, A + n w/2, A - n w/2, B - n w/2.
class GraphicsQuadLineItem : public GraphicsQuadItem
{
public:
    GraphicsQuadLineItem(QGraphicsItem *parent, bool uvSide);
    ~GraphicsQuadLineItem() override;

    void updateTransformHandles() override;
    QSet<QGraphicsItem *> snappingHandles(bool withCorners) const override;
    float distanceTo(const QPointF &scenePoint) const override;
    void setItemWidth(double width) override;
    void setItemLength(double length) override;
    void updateFromHandles() override;
    void updateFromModel() override;

    GraphicsQuadLineHandle *lineHandle(int end) const { return m_lineHandles.at(size_t(end)); }
    WidthHandle *widthHandle() const { return m_widthHandle; }

private:
    // Ends onto the middles of the corner edges 1-2 and 3-0.
    void placeEnds();

    std::array<GraphicsQuadLineHandle *, 2> m_lineHandles{};
    WidthHandle *m_widthHandle = nullptr;
};

// The corners of a line from a to b of width w (see GraphicsQuadLineItem).
// Coinciding ends give no direction: every corner falls on the ends.
QPolygonF quadLineCorners(const QPointF &a, const QPointF &b, double width);
