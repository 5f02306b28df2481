#pragma once

#include "editor/items/graphicspolygonitem.h"

class GraphicsLineContainerItem;
class GraphicsLineItem;
class Line;

// A point of a line; the end point's handle carries an arrowhead pointing
// from the start to the end.
class LineHandle : public PolygonHandle
{
public:
    LineHandle(const QRectF &rect, GraphicsLineItem *owner, QGraphicsItem *parent, bool isFirst);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void handleKeyPressEvent(QKeyEvent *event) override;
    bool isFirst() const { return m_isFirst; }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    GraphicsLineItem *m_line = nullptr;
    bool m_isFirst = false;
};

// One line of a line container, a child of the container's item. Its two
// points are kept in the container's line space (the square from -1 to 1,
// mapped onto the stage by the container's perspective) on the stage side
// and in plain UV coordinates on the UV side. Row, scene and edit mode are
// the container's.
class GraphicsLineItem : public GraphicsPolygonItem
{
public:
    GraphicsLineItem(GraphicsLineContainerItem *container, QGraphicsItem *parent, bool uvSide);
    ~GraphicsLineItem() override;

    QRectF boundingRect() const override { return m_strokeBounds; }
    QPainterPath shape() const override { return m_strokePath; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    void updateFromModel() override;
    void updateTransformHandles() override {}
    int surfaceIndex() const override;
    int editMode() const override;
    void updateHandlesVisibility() override;
    void creationMousePress(const QPointF &scenePoint) override;
    void creationMouseRelease(const QPointF &scenePoint) override;
    void creationMouseMove(const QPointF &scenePoint) override;
    void validate() override;
    void cancel() override;
    void editDoubleClick(const QPointF &, const QTransform &) override {}
    bool acceptsHandlePosition(QGraphicsItem *handle, const QPointF &scenePoint) const override;
    void translateBy(const QPointF &delta) override;
    void updateFromHandles() override;
    void commitGeometry() override;
    bool isValid() const override { return m_polygon.size() == 2; }
    void handleKeyPressEvent(QKeyEvent *event) override;
    QRectF outlineRect() const override { return m_strokeSceneBounds; }
    QPolygonF normalizedPolygon() const override;
    void commitTransformedPolygon(const QTransform &transform) override;
    void setNormalizedPolygon(const QPolygonF &polygon) override;
    void updatePath() override;
    PolygonHandle *createHandle() override;

    void setLineIndex(int index);
    int lineIndex() const { return m_lineIndex; }
    Line *line() const { return m_line; }
    GraphicsLineContainerItem *container() const { return m_container; }
    // Re-reads the line's points without moving the item.
    void syncFromLine();
    // Selected lines and their handles are raised above the others.
    void updateZValues();

protected:
    void keyPressEvent(QKeyEvent *event) override { handleKeyPressEvent(event); }
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    bool hasValidTransform() const;

    GraphicsLineContainerItem *m_container = nullptr;
    QPainterPath m_strokePath;
    QRectF m_strokeBounds;
    QRectF m_strokeSceneBounds;
    int m_lineIndex = -1;
    Line *m_line = nullptr;
};
