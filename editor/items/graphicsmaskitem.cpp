/*
 * Edits a mask's outline on the stage and ignores edits on the UV side. Drawing, double clicks and
 * transforms change the polygon held by the base class, and commitGeometry passes it on to the
 * document. Drawing ends in validate or cancel, both of which return to edit mode 0 and take back
 * the override cursor.
 */
#include "editor/items/graphicsmaskitem.h"

#include "core/log.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/items/maskvertexedit.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>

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

void GraphicsMaskItem::commitGeometry()
{
    if (m_uvSide)
        return;
    GraphicsPolygonItem::commitGeometry();
}

void GraphicsMaskItem::updateHandlesVisibility()
{
    // The base runs first so that the visibility chosen here has the last word: handles show only
    // in edit mode 0 and only on the stage.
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
    // The new point is the one that following moves and releases drag, since they replace the last
    // vertex.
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
    // The mode is left before the transform handles are updated, so that they are worked out for
    // edit mode 0.
    setEditMode(0);
    updateTransformHandles();
    if (document() && !m_uvSide)
        commitGeometry();
    QGuiApplication::restoreOverrideCursor();
}

void GraphicsMaskItem::cancel()
{
    // Vertices already placed stay, because each press and move has committed them.
    qLogMsg() << "virtual void GraphicsMaskItem::cancel()";
    QGuiApplication::restoreOverrideCursor();
    setEditMode(0);
}

void GraphicsMaskItem::editDoubleClick(const QPointF &scenePoint, const QTransform &viewTransform)
{
    if (!document() || m_uvSide)
        return;
    const int index = insertVertexAt(this, scenePoint, viewTransform);
    // A negative index means that no vertex was inserted, so there is nothing to select.
    if (index < 0)
        return;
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
    // Backspace and Delete remove vertices only while an edit mode is active; in mode 0 they go to
    // the base class like other keys.
    if (mode == 0 || (key != Qt::Key_Backspace && key != Qt::Key_Delete)) {
        GraphicsPolygonItem::handleKeyPressEvent(event);
        return;
    }
    removeVerticesByKey(this, mode, event, nullptr);
}
