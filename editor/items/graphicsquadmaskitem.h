#pragma once

#include "editor/items/graphicspolygonitem.h"

class GraphicsQuadItem;

// A vertex handle of a quad's mask: Backspace and Delete go to the mask.
class QuadMaskHandle : public PolygonHandle
{
public:
    using PolygonHandle::PolygonHandle;
    void handleKeyPressEvent(QKeyEvent *event) override;
};

// The editing item of the mask embedded in a quad, a child of the quad's
// item. It has no row of its own: it writes the quad's mask
// (Document::setMaskPositions, Document::setMaskUvs). The quad item hands it
// the drawing (edit mode 1) and point editing (edit mode 2) calls. A mask
// attached to the quad is kept in the quad's local square on the stage side,
// converted through the quad's perspective.
class GraphicsQuadMaskItem : public GraphicsPolygonItem
{
public:
    GraphicsQuadMaskItem(GraphicsQuadItem *owner, QGraphicsItem *parent, bool uvSide);
    ~GraphicsQuadMaskItem() override;

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int surfaceIndex() const override;
    void updateHandlesVisibility() override;
    void creationMousePress(const QPointF &scenePoint) override;
    void creationMouseRelease(const QPointF &scenePoint) override;
    void creationMouseMove(const QPointF &scenePoint) override;
    void validate() override;
    void cancel() override;
    void editDoubleClick(const QPointF &scenePoint, const QTransform &viewTransform) override;
    void commitGeometry() override;
    void updateFromHandles() override;
    void handleKeyPressEvent(QKeyEvent *event) override;
    QPolygonF normalizedPolygon() const override;
    void setNormalizedPolygon(const QPolygonF &polygon) override;
    PolygonHandle *createHandle() override;
    void setEditMode(int mode) override;

    // Takes the mask's vertices and outline from the quad.
    void syncFromModel();
    GraphicsQuadItem *owner() const { return m_owner; }
    // Stage side and the mask follows the quad's corners.
    bool isAttached() const;

protected:
    void keyPressEvent(QKeyEvent *event) override { handleKeyPressEvent(event); }
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    GraphicsQuadItem *m_owner = nullptr;
};
