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

// The vertices Backspace or Delete removes from a polygon of `count` vertices
// in an edit mode, highest first: the last one while it is drawn (mode 1),
// the selected ones while its points are edited (mode 2) unless fewer than 3
// would remain.
QVector<int> verticesToRemove(int editMode, const QVector<bool> &selected);

// The vertex a double click inserts: the nearest point of the first edge
// (closing edge included) closer than the tolerance to q, as index i + 1.
// False when no edge is that close.
bool vertexToInsert(const QPolygonF &polygon, const QPointF &q, double tolerance, int *index, QPointF *point);
