#pragma once

#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/framehandles.h"

#include <QtGui/QPainterPath>

class GraphicsLineContainerItem;
class GraphicsLineItem;
class LineContainer;

// True when the four corners make a convex quadrilateral: the corner angles
// (arc cosines of the unit edge vectors' dot products, single precision)
// sum to 2 pi within 1e-5. Concave and folded quadrilaterals sum to less; a
// quadrilateral with an edge of zero length has no angle there and is not
// convex either.
bool isConvexQuad(const QPolygonF &quad);

// A corner of a line container's frame. A drag keeps the frame's right
// angles (the neighbours follow, the opposite corner stays); with Alt on
// the stage side the corner moves alone and the lines warp in perspective.
class LineContainerHandle : public SurfaceHandle
{
public:
    LineContainerHandle(const QRectF &rect, GraphicsLineContainerItem *container, QGraphicsItem *parent);

    void handleKeyPressEvent(QKeyEvent *event) override;
    bool freeCornerMode() const { return m_freeCornerMode; }

protected:
    void keyPressEvent(QKeyEvent *event) override { handleKeyPressEvent(event); }
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    GraphicsLineContainerItem *m_container = nullptr;
    bool m_freeCornerMode = false;
};

// Scales every line of the container about the centre of the lines.
class LineContainerScaleHandle : public PivotScaleHandle
{
public:
    LineContainerScaleHandle(QGraphicsItem *parent, GraphicsLineContainerItem *container, const QColor &color);

protected:
    QPointF scenePivot() const override;
    void scaleStep(const QPointF &pivot, double step) override;

private:
    GraphicsLineContainerItem *m_container = nullptr;
};

// The item of a line container. It owns one GraphicsLineItem per line (they
// draw and edit the lines) and adds a frame of four corner handles fitted to
// the lines, a scale handle, drawing new lines (edit mode 1), removing
// selected lines (edit mode 2) and the commit of the container's anchors
// when the whole item moves, turns or scales.
class GraphicsLineContainerItem : public GraphicsSurfaceItemWithPolygon
{
public:
    enum { Type = ItemTypes::LineContainer };

    GraphicsLineContainerItem(QGraphicsItem *parent, bool uvSide);
    ~GraphicsLineContainerItem() override;

    QRectF boundingRect() const override { return m_linesBounds; }
    QPainterPath shape() const override { return m_shapePath; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

    void updateFromModel() override;
    void setSurfaceSelected(bool selected) override;
    QPointF pivotPoint() const override { return m_linesBounds.center(); }
    QPointF rotateHandlePoint() const override;
    QPointF scaleHandlePoint() const override;
    void updateHandlesVisibility() override;
    void creationMousePress(const QPointF &scenePoint) override;
    void creationMouseRelease(const QPointF &scenePoint) override;
    void creationMouseMove(const QPointF &scenePoint) override;
    void validate() override;
    void cancel() override;
    void editDoubleClick(const QPointF &, const QTransform &) override {}
    bool acceptsHandlePosition(QGraphicsItem *handle, const QPointF &scenePoint) const override;
    QSet<QGraphicsItem *> snappingHandles(bool movingWithItem) const override;
    void editModeChanged() override;
    void clearHandleSelection() override;
    bool allHandlesSelected() const override;
    bool anyHandleSelected() const override;
    QGraphicsItem *nextHandle(QGraphicsItem *handle) const override;
    QGraphicsItem *previousHandle(QGraphicsItem *handle) const override;
    void scaleAround(const QPointF &centre, double factor) override;
    void commitGeometry() override;
    void updateFromHandles() override;
    bool isValid() const override;
    void handleKeyPressEvent(QKeyEvent *event) override;
    QRectF outlineRect() const override { return m_linesSceneBounds; }
    void setPolygon(const QPolygonF &polygon) override;
    QPolygonF extentPolygon() const override;
    QPolygonF normalizedPolygon() const override;
    void commitTransformedPolygon(const QTransform &transform) override;

    void setNormalizedPolygon(const QPolygonF &anchors);
    void updateBounds();
    // Rebuilds after the lines changed, unless the item is pushing a
    // transform into them itself.
    void syncFromModel();
    void lineAdded(int lineId);
    void lineRemoved(int lineId);
    void removeLineItem(int lineId) { lineRemoved(lineId); }
    // Gathers the lines' outlines into the shape when they changed.
    void updateShapeIfDirty();
    void updateShapePath() { updateShapeIfDirty(); }

    LineContainer *lineContainer() const;
    const QVector<GraphicsLineItem *> &lineItems() const { return m_lineItems; }
    LineContainerHandle *cornerHandle(int i) const { return m_cornerHandles.value(i, nullptr); }
    QPolygonF referenceQuad() const { return m_referenceQuad; }
    bool isDistorted() const { return m_distorted; }
    void setDistorted(bool distorted) { m_distorted = distorted; }

protected:
    void keyPressEvent(QKeyEvent *event) override { handleKeyPressEvent(event); }
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    void syncLineItems();
    // Remove Lines: true when the key was used for it.
    bool removeSelectedLines();

    QPainterPath m_shapePath;
    bool m_shapeDirty = true;
    QRectF m_linesBounds;
    QRectF m_linesSceneBounds;
    bool m_updatingLines = false;
    bool m_handlesFrozen = false;
    bool m_removingLine = false;
    bool m_distorted = false;
    QVector<LineContainerHandle *> m_cornerHandles;
    QPolygonF m_referenceQuad;
    QVector<GraphicsLineItem *> m_lineItems;
};
