/*
 * Keeps four-cornered frames rectangular and runs their uniform scaling drags. A press fixes the
 * pivot and the scale per unit of distance, moves pass relative steps to scaleStep, and
 * releaseDrag ends the drag. The free functions keep no state between calls.
 */
#include "editor/items/framehandles.h"

#include "core/geometry.h"
#include "editor/items/graphicssurfaceitem.h"

#include <QtGui/QCursor>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsView>

bool isArrowKey(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down;
}

QPointF arrowKeyOffset(int key, double step)
{
    switch (key) {
    case Qt::Key_Left: return QPointF(-step, 0);
    case Qt::Key_Up: return QPointF(0, -step);
    case Qt::Key_Right: return QPointF(step, 0);
    case Qt::Key_Down: return QPointF(0, step);
    default: return QPointF();
    }
}

void keepRightAngles(const std::array<SurfaceHandle *, 4> &corners, int i)
{
    // The two neighbours of each corner; the opposite one is (i + 2) mod 4.
    static const int kNeighbours[4][2] = { { 1, 3 }, { 0, 2 }, { 3, 1 }, { 2, 0 } };
    const QPointF p = corners.at(i)->pos();
    const QPointF o = corners.at((i + 2) % 4)->pos();
    for (int k = 0; k < 2; ++k) {
        SurfaceHandle *n = corners.at(kNeighbours[i][k]);
        if (n->isMoving())
            continue;
        QPointF foot;
        // With corners (0,0), (10,0), (10,10), (0,10), moving corner 0 to (-2,-3) puts corner 1 at
        // (10,-3) and corner 3 at (-2,10).
        distanceToLine(p, QLineF(o, n->pos()), &foot);
        n->setPosQuietly(foot);
    }
}

void refitKeepingPointer(QGraphicsItem *handle, QGraphicsScene *scene, const std::function<void()> &refit)
{
    QGraphicsView *view = scene && !scene->views().isEmpty() ? scene->views().first() : nullptr;
    // Without a view both points stay null, so the pointer is left alone.
    const QPoint g0 = view ? view->viewport()->mapToGlobal(view->mapFromScene(handle->scenePos())) : QPoint();
    refit();
    const QPoint g1 = view ? view->viewport()->mapToGlobal(view->mapFromScene(handle->scenePos())) : QPoint();
    if (g1 != g0)
        QCursor::setPos(QCursor::pos() + (g1 - g0));
}

void PivotScaleHandle::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Cleared before the early returns, so moves after a refused press scale nothing.
    m_dragging = false;
    if (!m_item)
        return;
    m_pivot = scenePivot();
    const double distance = vectorLength(scenePos() - m_pivot);
    // On the pivot (an empty or flat frame) there is no distance to scale by.
    if (distance <= 1e-9) {
        event->ignore();
        return;
    }
    beginDrag(event);
    m_ratio = m_item->scale() / distance;
    m_lastFactor = 1.0;
    m_dragging = true;
    event->accept();
}

void PivotScaleHandle::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QPointF u0 = m_pressScenePos - m_pivot;
    const QPointF u1 = event->scenePos() - m_grabOffset - m_pivot;
    // Beyond a right angle from the press direction the last factor stays, and scaling resumes
    // from it.
    if (QPointF::dotProduct(u0, u1) > 0) {
        const double f = vectorLength(u1) * m_ratio;
        if (f > 0.0 && f != m_lastFactor) {
            // At scale 1, pressed 50 from the pivot, distances 100 then 150 give factors 2 and 3,
            // so steps 2 and 1.5.
            scaleStep(m_pivot, f / m_lastFactor);
            m_lastFactor = f;
        }
    }
    QGraphicsItem::mouseMoveEvent(event);
}

void PivotScaleHandle::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    releaseDrag();
    QGraphicsItem::mouseReleaseEvent(event);
}

void PivotScaleHandle::releaseDrag()
{
    // Runs even if no drag began; during one, isDragging() is still true here.
    dragFinished();
    if (m_dragging)
        endDrag();
    m_dragging = false;
}
