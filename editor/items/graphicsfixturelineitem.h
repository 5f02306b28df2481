#pragma once

#include "editor/items/graphicsfixtureitem.h"

class GraphicsFixtureLineItem;

// An end of a fixture line. With Shift held the line turns in steps of 22.5
// degrees about the other end, keeping the dragged length; it then snaps to
// nothing else.
class GraphicsFixtureLineHandle : public FixtureHandle
{
public:
    GraphicsFixtureLineHandle(const QRectF &rect, GraphicsFixtureLineItem *owner, QGraphicsItem *parent);

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    GraphicsFixtureLineItem *m_line = nullptr;
};

// A fixture laid out as a straight band: two end handles and a width handle
// stand for the four corners, which stay hidden and follow from them. End 0
// is the middle of corners 1 and 2, end 1 the middle of corners 3 and 0; the
// edges 0-1 and 3-2 run along the line, so the definition's columns lie
// along it. Only on the UV side; on the stage side it is the inert fixture
// item.
class GraphicsFixtureLineItem : public GraphicsFixtureItem
{
public:
    GraphicsFixtureLineItem(QGraphicsItem *parent, bool uvSide);
    ~GraphicsFixtureLineItem() override;

    void updateTransformHandles() override;
    QSet<QGraphicsItem *> snappingHandles(bool movingWithItem) const override;
    float distanceTo(const QPointF &scenePoint) const override;
    void clearHandleSelection() override;
    bool allHandlesSelected() const override;
    bool anyHandleSelected() const override;
    void setItemWidth(double width) override;
    void setItemLength(double length) override;
    // Rebuilds the band from the ends at its current width and commits it.
    void updateFromHandles() override;
    void setNormalizedPolygon(const QPolygonF &polygon) override;

    GraphicsFixtureLineHandle *endHandle(int end) const { return m_endHandles.value(end); }
    WidthHandle *widthHandle() const { return m_widthHandle; }

private:
    // Corners 0 to 3 onto the scene points given, quietly.
    void placeCornersAtScene(const QPolygonF &scenePoints);

    QVector<GraphicsFixtureLineHandle *> m_endHandles;
    WidthHandle *m_widthHandle = nullptr;
};
