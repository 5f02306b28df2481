/*
 * Edits the mask embedded in a quad, its positions on the stage side or its UVs on the other, and
 * takes the surface index from the owning quad. Points come from the model through syncFromModel
 * into item coordinates, and go back through normalizedPolygon and commitGeometry into the
 * Document. An attached mask is stored in the quad's own square, so the way in applies the quad's
 * perspective and the way back its inverse. Edit mode 2 lets the mask take clicks and be moved as
 * a whole.
 */
#include "editor/items/graphicsquadmaskitem.h"

#include "core/log.h"
#include "core/qdoublematrix4x4.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/items/graphicsquaditem.h"
#include "editor/items/maskvertexedit.h"
#include "surfaces/quad.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

void QuadMaskHandle::handleKeyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && m_owner) {
        m_owner->handleKeyPressEvent(event);
        return;
    }
    PolygonHandle::handleKeyPressEvent(event);
}

// The mask never turns or scales on its own: it is built without the
// rotation and scale handles, pivot and label that it would only hide (each
// quad would carry six idle items more).
GraphicsQuadMaskItem::GraphicsQuadMaskItem(GraphicsQuadItem *owner, QGraphicsItem *parent, bool uvSide)
    : GraphicsPolygonItem(parent, uvSide, false)
    , m_owner(owner)
{
    setPolygon(QPolygonF());
    setHandlesVisible(false);
    setFlag(ItemStopsClickFocusPropagation, false);
    // With no accepted buttons, clicks pass to the items below until updateHandlesVisibility finds
    // mode 2.
    setAcceptedMouseButtons(Qt::NoButton);
}

GraphicsQuadMaskItem::~GraphicsQuadMaskItem() = default;

int GraphicsQuadMaskItem::surfaceIndex() const
{
    return m_owner ? m_owner->surfaceIndex() : -1;
}

void GraphicsQuadMaskItem::setEditMode(int mode)
{
    if (m_owner)
        m_owner->setEditMode(mode);
}

// The UV side never counts as attached, so its points are converted without the perspective.
bool GraphicsQuadMaskItem::isAttached() const
{
    Quad *q = m_owner ? m_owner->quad() : nullptr;
    return !m_uvSide && q && q->maskAttachedTo() != Quad::OverTheQuad;
}

PolygonHandle *GraphicsQuadMaskItem::createHandle()
{
    return new QuadMaskHandle(QRectF(-6, -6, 12, 12), this, handlesParent());
}

// --- Conversions ------------------------------------------------------------------------------

void GraphicsQuadMaskItem::syncFromModel()
{
    Quad *q = m_owner ? m_owner->quad() : nullptr;
    // Without a valid transform the polygons already set are kept.
    if (!q || !q->hasValidTransform())
        return;
    const bool attached = isAttached();
    const QSizeF stage = stageRect(true).size();
    const auto toItem = [&](const QPolygonF &points) {
        QPolygonF result;
        result.reserve(points.size());
        for (QPointF p : points) {
            // The perspective comes first, since it yields the normalized stage point that
            // normalizedToScenePoint starts from.
            if (attached)
                p = q->perspectiveTransform().map(p);
            result.append(mapFromScene(normalizedToScenePoint(p, stage, m_uvSide)));
        }
        return result;
    };
    const QPolygonF vertices = toItem(m_uvSide ? q->maskUvs() : q->maskPositions());
    const QPolygonF outline = toItem(m_uvSide ? q->maskInputOutline() : q->maskOutputOutline());
    setPolygons(vertices, outline);
}

// Undoes the conversion of syncFromModel: the base yields normalized points, and for an attached
// mask the inverse perspective takes them into the quad's square.
QPolygonF GraphicsQuadMaskItem::normalizedPolygon() const
{
    const QPolygonF points = GraphicsPolygonItem::normalizedPolygon();
    if (!isAttached())
        return points;
    // An attached mask lives in the quad's square; without a valid
    // perspective it has no place there, and nothing is committed.
    Quad *q = m_owner->quad();
    if (!q->hasValidTransform() || points.size() != m_polygon.size())
        return QPolygonF();
    QPolygonF local;
    local.reserve(points.size());
    for (const QPointF &p : points)
        local.append(q->inversePerspectiveTransform().map(p));
    return local;
}

// Takes points in the form normalizedPolygon returns, so those of an attached mask go forward
// through the perspective before the base gets them.
void GraphicsQuadMaskItem::setNormalizedPolygon(const QPolygonF &polygon)
{
    if (!isAttached()) {
        GraphicsPolygonItem::setNormalizedPolygon(polygon);
        return;
    }
    Quad *q = m_owner->quad();
    if (!q->hasValidTransform())
        return;
    QPolygonF mapped;
    for (const QPointF &p : polygon)
        mapped.append(q->perspectiveTransform().map(p));
    GraphicsPolygonItem::setNormalizedPolygon(mapped);
}

// --- Commits --------------------------------------------------------------------------------------

void GraphicsQuadMaskItem::commitGeometry()
{
    Document *d = document();
    if (!d)
        return;
    const QPolygonF points = normalizedPolygon();
    // Keeps the empty list that normalizedPolygon returns for lack of a valid perspective from
    // replacing a mask of, say, 4 vertices.
    if (points.size() != m_polygon.size())
        return;
    if (m_uvSide)
        d->setMaskUvs(surfaceIndex(), points);
    else
        d->setMaskPositions(surfaceIndex(), points);
}

// Handle i stands for vertex i. The bound on both counts leaves surplus vertices where they are,
// as with 5 vertices and 4 handles. setPolygon comes before the commit because commitGeometry
// works from the stored polygon.
void GraphicsQuadMaskItem::updateFromHandles()
{
    QPolygonF vertices = m_polygon;
    for (int i = 0; i < vertices.size() && i < m_handles.size(); ++i)
        vertices[i] = m_handles.at(i)->pos();
    setPolygon(vertices);
    if (document())
        commitGeometry();
}

// Moving the mask changes where its vertices lie in the scene while their item coordinates stay
// the same, so the new place has to be committed. Outside mode 2 a move is refused by answering
// with the current position.
QVariant GraphicsQuadMaskItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemPositionHasChanged) {
        updateFromHandles();
        return value;
    }
    if (change == ItemPositionChange)
        return editMode() == 2 ? value : QVariant(pos());
    return GraphicsPolygonItem::itemChange(change, value);
}

// --- Edit modes -------------------------------------------------------------------------------------

void GraphicsQuadMaskItem::updateHandlesVisibility()
{
    // The quad's row is the mask's: its handles show while the quad is selected.
    m_surfaceSelected = m_owner && m_owner->isSurfaceSelected();
    GraphicsSurfaceItem::updateHandlesVisibility();
    if (editMode() == 2) {
        setFlag(ItemStopsClickFocusPropagation, true);
        setAcceptedMouseButtons(Qt::LeftButton);
    } else {
        setFlag(ItemStopsClickFocusPropagation, false);
        setAcceptedMouseButtons(Qt::NoButton);
    }
    update();
}

// Adds and commits one vertex per press; the moves and the release then rewrite that last vertex.
// With 3 vertices, a press makes 4 and the rest of the drag leaves 4.
void GraphicsQuadMaskItem::creationMousePress(const QPointF &scenePoint)
{
    QPolygonF vertices = m_polygon;
    vertices.append(mapFromScene(scenePoint));
    setPolygon(vertices);
    commitGeometry();
}

void GraphicsQuadMaskItem::creationMouseRelease(const QPointF &scenePoint)
{
    // There must be a last vertex to move.
    if (m_polygon.isEmpty())
        return;
    QPolygonF vertices = m_polygon;
    vertices.last() = mapFromScene(scenePoint);
    setPolygon(vertices);
    commitGeometry();
}

void GraphicsQuadMaskItem::creationMouseMove(const QPointF &scenePoint)
{
    creationMouseRelease(scenePoint);
}

void GraphicsQuadMaskItem::validate()
{
    qLogMsg() << "virtual void GraphicsQuadMaskItem::validate()";
    setEditMode(0);
    QGuiApplication::restoreOverrideCursor();
}

// Vertices already placed stay, since each press committed its own. restoreOverrideCursor pops one
// cursor from the application's stack, so it has to pair with one that was set.
void GraphicsQuadMaskItem::cancel()
{
    qLogMsg() << "virtual void GraphicsQuadMaskItem::cancel()";
    QGuiApplication::restoreOverrideCursor();
    setEditMode(0);
}

void GraphicsQuadMaskItem::editDoubleClick(const QPointF &scenePoint, const QTransform &viewTransform)
{
    if (document())
        insertVertexAt(this, scenePoint, viewTransform);
}

void GraphicsQuadMaskItem::handleKeyPressEvent(QKeyEvent *event)
{
    qLogMsg() << "virtual void GraphicsQuadMaskItem::handleKeyPressEvent(QKeyEvent *)";
    const int mode = editMode();
    const int key = event->key();
    if (mode == 0 || (key != Qt::Key_Backspace && key != Qt::Key_Delete)) {
        event->ignore();
        GraphicsPolygonItem::handleKeyPressEvent(event);
        return;
    }
    removeVerticesByKey(this, mode, event, m_owner);
}

// --- Drawing -------------------------------------------------------------------------------------------

void GraphicsQuadMaskItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!isVisible() || !m_owner || !m_owner->isSurfaceSelected())
        return;
    const int mode = editMode();
    painter->setBrush(!m_locked && mode == 2 ? QBrush(QColor(11, 215, 11, 64)) : QBrush(Qt::NoBrush));
    QPen pen = cosmeticItemPen(QColor(11, 215, 11));
    pen.setDashPattern({ 6, 6 });
    painter->setPen(pen);
    // Mode 1 adds no closing edge; the other modes join the end of the outline to its start.
    if (mode != 1)
        m_path.closeSubpath();
    painter->drawPath(m_path);
}
