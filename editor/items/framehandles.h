#pragma once

#include "editor/items/surfacehandle.h"

#include <array>
#include <functional>

class QGraphicsScene;

// What the frames of four corner handles (line containers, groups) and their
// scale handles share.

// The scene step of an arrow key, `step` long; a null point for other keys.
bool isArrowKey(int key);
QPointF arrowKeyOffset(int key, double step);

// Keeps a rectangular frame rectangular while corner i moves: each neighbour
// not being moved itself goes to the foot of the perpendicular from corner i
// onto the line through the opposite corner and that neighbour.
void keepRightAngles(const std::array<SurfaceHandle *, 4> &corners, int i);

// A press on a distorted frame first has it refitted (refit()); the pointer
// is moved by as much as the pressed handle moved in the first view of the
// scene, so the drag goes on from under the pointer.
void refitKeepingPointer(QGraphicsItem *handle, QGraphicsScene *scene, const std::function<void()> &refit);

// Scales its item uniformly about a pivot taken at the press: the factor is
// the pointer's distance from the pivot relative to the item's scale at the
// press, handed on as steps since the last one. A pointer past the pivot
// scales nothing; a press on the pivot (within 1e-9) is refused.
class PivotScaleHandle : public ScaleHandle
{
public:
    using ScaleHandle::ScaleHandle;
    bool isDragging() const { return m_dragging; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void releaseDrag() override;

    // The pivot in scene coordinates.
    virtual QPointF scenePivot() const = 0;
    // Scales by `step` about the scene point `pivot`.
    virtual void scaleStep(const QPointF &pivot, double step) = 0;
    // At each release (or lost grab), before the drag ends.
    virtual void dragFinished() {}

private:
    QPointF m_pivot;
    double m_lastFactor = 1.0;
    double m_ratio = 0.0;
    bool m_dragging = false;
};
