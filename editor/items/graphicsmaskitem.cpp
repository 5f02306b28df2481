#include "editor/items/graphicsmaskitem.h"

#include "core/geometry.h"
#include "core/log.h"
#include "document/document.h"
#include "editor/graphicsscene.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>

#include <algorithm>

QVector<int> verticesToRemove(int editMode, const QVector<bool> &selected)
{
    QVector<int> indices;
    const int n = selected.size();
    if (editMode == 1) {
        if (n > 0)
            indices.append(n - 1);
    } else if (editMode == 2) {
        for (int i = n - 1; i >= 0; --i) {
            if (selected.at(i))
                indices.append(i);
        }
        if (n - indices.size() <= 2)
            indices.clear();
    }
    return indices;
}

bool vertexToInsert(const QPolygonF &polygon, const QPointF &q, double tolerance, int *index, QPointF *point)
{
    const int n = polygon.size();
    for (int i = 0; i < n; ++i) {
        QPointF nearest;
        const double d = distanceToSegment(q, QLineF(polygon.at(i), polygon.at((i + 1) % n)), &nearest);
        if (d < tolerance) {
            *index = i + 1;
            *point = nearest;
            return true;
        }
    }
    return false;
}

GraphicsMaskItem::GraphicsMaskItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsPolygonItem(parent, uvSide, true)
{
    if (uvSide) {
        setPolygon(QPolygonF());
        setHandlesVisible(false);
        setFlag(ItemIsMovable, false);
    }
}

void GraphicsMaskItem::updateFromModel()
{
    if (m_uvSide)
        return;
    GraphicsPolygonItem::updateFromModel();
}

void GraphicsMaskItem::updateHandlesVisibility()
{
    GraphicsPolygonItem::updateHandlesVisibility();
    if (editMode() != 0)
        setHandlesVisible(false);
    else
        setHandlesVisible(!m_uvSide);
    update();
}

void GraphicsMaskItem::creationMousePress(const QPointF &scenePoint)
{
    if (m_uvSide)
        return;
    QPolygonF vertices = m_polygon;
    vertices.append(mapFromScene(scenePoint));
    setPolygon(vertices);
    commitGeometry();
}

void GraphicsMaskItem::creationMouseRelease(const QPointF &scenePoint)
{
    if (m_uvSide)
        return;
    QPolygonF vertices = m_polygon;
    if (!vertices.isEmpty())
        vertices.last() = mapFromScene(scenePoint);
    setPolygon(vertices);
    commitGeometry();
}

void GraphicsMaskItem::creationMouseMove(const QPointF &scenePoint)
{
    creationMouseRelease(scenePoint);
}

void GraphicsMaskItem::validate()
{
    qLogMsg() << "virtual void GraphicsMaskItem::validate()";
    setEditMode(0);
    updateTransformHandles();
    if (document() && !m_uvSide)
        commitGeometry();
    QGuiApplication::restoreOverrideCursor();
}

void GraphicsMaskItem::cancel()
{
    qLogMsg() << "virtual void GraphicsMaskItem::cancel()";
    QGuiApplication::restoreOverrideCursor();
    setEditMode(0);
}

void GraphicsMaskItem::editDoubleClick(const QPointF &scenePoint, const QTransform &viewTransform)
{
    if (!document() || m_uvSide || viewTransform.m11() == 0.0)
        return;
    int index = -1;
    QPointF point;
    if (!vertexToInsert(m_polygon, mapFromScene(scenePoint), 10.0 / viewTransform.m11(), &index, &point))
        return;
    QPolygonF vertices = m_polygon;
    vertices.insert(index, point);
    setSelected(true);
    setPolygon(vertices);
    commitGeometry();
    if (PolygonHandle *h = handle(index))
        h->setSelected(true);
    updateTransformHandles();
}

void GraphicsMaskItem::translateBy(const QPointF &delta)
{
    if (!m_uvSide)
        GraphicsPolygonItem::translateBy(delta);
}

void GraphicsMaskItem::rotateAround(const QPointF &sceneCentre, double degrees)
{
    if (!m_uvSide)
        GraphicsPolygonItem::rotateAround(sceneCentre, degrees);
}

void GraphicsMaskItem::scaleAround(const QPointF &centre, double factor)
{
    if (!m_uvSide)
        GraphicsPolygonItem::scaleAround(centre, factor);
}

void GraphicsMaskItem::handleKeyPressEvent(QKeyEvent *event)
{
    const int mode = editMode();
    const int key = event->key();
    if (mode == 0 || (key != Qt::Key_Backspace && key != Qt::Key_Delete)) {
        GraphicsPolygonItem::handleKeyPressEvent(event);
        return;
    }
    QVector<bool> selected;
    for (PolygonHandle *h : qAsConst(m_handles))
        selected.append(h->isSelected());
    const QVector<int> indices = verticesToRemove(mode, selected);
    // The key is taken even when nothing can go: passed on, it would reach
    // the scene, which removes the selected surfaces, the mask being edited
    // among them.
    event->accept();
    if (indices.isEmpty())
        return;
    setSelected(true);
    for (PolygonHandle *h : qAsConst(m_handles))
        h->setSelected(false);
    QPolygonF vertices = m_polygon;
    for (int i : indices)
        vertices.remove(i);
    setPolygon(vertices);
    commitGeometry();
    if (mode != 2)
        return;
    Document *d = document();
    if (d && d->selectionModel())
        d->selectionModel()->select(d->index(surfaceIndex(), 0), QItemSelectionModel::ClearAndSelect);
    setSurfaceSelected(true);
    setEditMode(2);
    const int k = *std::min_element(indices.begin(), indices.end());
    const int m = m_polygon.size();
    if (m > 0) {
        if (PolygonHandle *h = handle((k + 1) % m))
            h->setSelected(true);
    }
}
