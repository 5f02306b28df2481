#pragma once

#include "editor/items/graphicspolygonitem.h"

// The editing item of a free mask: a polygon item that is drawn point by
// point (edit mode 1), gets vertices inserted by a double click and removed
// with Backspace or Delete (edit mode 2). In the UV scene it is empty and
// inert: a mask has no input geometry.
class GraphicsMaskItem : public GraphicsPolygonItem
{
public:
    GraphicsMaskItem(QGraphicsItem *parent, bool uvSide);

    void updateFromModel() override;
    // Only the stage's item writes the points: the input scene's item is
    // empty and would commit no points at all.
    void commitGeometry() override;
    void updateHandlesVisibility() override;
    void creationMousePress(const QPointF &scenePoint) override;
    void creationMouseRelease(const QPointF &scenePoint) override;
    void creationMouseMove(const QPointF &scenePoint) override;
    void validate() override;
    void cancel() override;
    void editDoubleClick(const QPointF &scenePoint, const QTransform &viewTransform) override;
    void translateBy(const QPointF &delta) override;
    void rotateAround(const QPointF &sceneCentre, double degrees) override;
    void scaleAround(const QPointF &centre, double factor) override;
    void handleKeyPressEvent(QKeyEvent *event) override;

protected:
    void keyPressEvent(QKeyEvent *event) override { handleKeyPressEvent(event); }
};
