#pragma once

#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/surfacehandle.h"

#include <QtGui/QPainterPath>

class GraphicsPolygonItem;

// The round handle of one vertex; its vertex index is kept in the item data
// (ItemDataKeys::Vertex). A vertex never lands exactly on one of its two
// neighbours.
class PolygonHandle : public SurfaceHandle
{
public:
    PolygonHandle(const QRectF &rect, GraphicsPolygonItem *owner, QGraphicsItem *parent);

    int index() const;
    void setIndex(int index);
    GraphicsPolygonItem *owner() const { return m_owner; }

    // Arrow keys move the vertex one view pixel (ten with Alt) and commit.
    void handleKeyPressEvent(QKeyEvent *event) override;

protected:
    void keyPressEvent(QKeyEvent *event) override { handleKeyPressEvent(event); }
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

    GraphicsPolygonItem *m_owner = nullptr;
};

// The editing item of free polygons and triangles, and the base of the mask,
// quad mask and line items. On the stage side it edits the surface's
// positions, on the UV side its input polygon; the vertex count is the
// document's. The item sits at the surface's centre; its polygon holds the
// vertices in item coordinates, one PolygonHandle per vertex.
class GraphicsPolygonItem : public GraphicsSurfaceItemWithPolygon
{
public:
    GraphicsPolygonItem(QGraphicsItem *parent, bool uvSide, bool transformHandles = true);
    ~GraphicsPolygonItem() override;

    QRectF boundingRect() const override { return m_bounds; }
    QPainterPath shape() const override { return m_path; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    void updateFromModel() override;
    bool acceptsHandlePosition(QGraphicsItem *handle, const QPointF &scenePoint) const override;
    QSet<QGraphicsItem *> snappingHandles(bool movingWithItem) const override;
    bool allHandlesSelected() const override;
    bool anyHandleSelected() const override;
    QGraphicsItem *nextHandle(QGraphicsItem *handle) const override;
    QGraphicsItem *previousHandle(QGraphicsItem *handle) const override;
    void commitGeometry() override;
    void updateFromHandles() override;
    bool isValid() const override { return m_polygon.size() > 2; }
    void handleKeyPressEvent(QKeyEvent *event) override;
    QRectF outlineRect() const override { return m_sceneBounds; }
    void setPolygon(const QPolygonF &polygon) override;
    QPolygonF normalizedPolygon() const override;

    // Places the item at the surface's centre and its vertices from
    // normalised coordinates of the item's side.
    virtual void setNormalizedPolygon(const QPolygonF &polygon);
    virtual void updatePath();
    virtual PolygonHandle *createHandle();

    // Stores the vertices and the outline (the drawn path when not empty),
    // then rebuilds the path and the handles.
    void setPolygons(const QPolygonF &vertices, const QPolygonF &outline);
    // One handle per vertex: moved when the count matches, else recreated
    // (the handle selection is lost then).
    void rebuildHandles();
    const QVector<PolygonHandle *> &handles() const { return m_handles; }
    PolygonHandle *handle(int index) const { return m_handles.value(index, nullptr); }
    QPolygonF outline() const { return m_outline; }

protected:
    void keyPressEvent(QKeyEvent *event) override { handleKeyPressEvent(event); }
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
    // Pen and brush of the item's state (display-only, selected, locked).
    void choosePenAndBrush(QPainter *painter, const QStyleOptionGraphicsItem *option) const;
    // Moves the item by a step of the arrow keys; false for other keys.
    bool moveByArrowKey(QKeyEvent *event);

    QPolygonF m_outline;
    QPainterPath m_path;
    QRectF m_sceneBounds;
    QVector<PolygonHandle *> m_handles;
};

// Both points equal within 1e-12 in each coordinate.
bool samePoint(const QPointF &a, const QPointF &b);
