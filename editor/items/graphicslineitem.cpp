/*
 * Turns the editing of single lines in a container into document calls, and the stored points back
 * into handles and a drawn outline. On the stage side stored points pass through the container's
 * perspective in setNormalizedPolygon or syncFromLine; edits return through normalizedPolygon,
 * which applies the inverse, and commitGeometry, which hands them to the document. Surface row and
 * edit mode are asked from the container, not kept here. setLineIndex has to run first: with no
 * index updatePath builds no outline and commitGeometry returns early.
 */
#include "editor/items/graphicslineitem.h"

#include "core/geometry.h"
#include "core/log.h"
#include "core/qdoublematrix4x4.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/items/graphicslinecontaineritem.h"
#include "surfaces/line.h"
#include "surfaces/lines/linecontainer.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyleOptionGraphicsItem>
#include <QtWidgets/QWidget>

#include <cmath>

// --- LineHandle ---------------------------------------------------------------------------------

LineHandle::LineHandle(const QRectF &rect, GraphicsLineItem *owner, QGraphicsItem *parent, bool isFirst)
    : PolygonHandle(rect, owner, parent)
    , m_line(owner)
    , m_isFirst(isFirst)
{
}

// Only the end point gets the arrowhead, and only once both handles exist, since the direction is
// taken from their two positions.
void LineHandle::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    PolygonHandle::paint(painter, option, widget);
    if (m_isFirst || !m_line || !m_line->handle(0) || !m_line->handle(1))
        return;
    const QPointF p0 = m_line->handle(0)->pos();
    const QPointF p1 = m_line->handle(1)->pos();
    // The triangle below is built with its tip at the top of the handle, so a quarter turn is
    // added to the line's angle. For a line running right, atan2 gives 0, the painter turns by 90
    // degrees and the tip at (0, -6) lands on (6, 0), pointing along the line.
    const double a = std::atan2(p1.y() - p0.y(), p1.x() - p0.x()) + M_PI / 2.0;
    const QTransform saved = painter->transform();
    painter->rotate(a * 180.0 / M_PI);
    const QRectF r = rect();
    const QPointF apex(r.x() + r.width() * 0.5, r.y());
    const QPointF centre = r.center();
    // The other two corners are the tip turned by 120 degrees either way about the centre, which
    // makes the triangle equilateral: for a rectangle from -6 to 6 they lie near (5.2, 3) and
    // (-5.2, 3).
    QTransform plus;
    plus.translate(centre.x(), centre.y());
    plus.rotate(120.0);
    plus.translate(-centre.x(), -centre.y());
    QTransform minus;
    minus.translate(centre.x(), centre.y());
    minus.rotate(-120.0);
    minus.translate(-centre.x(), -centre.y());
    painter->setBrush(QBrush(painter->pen().color(), Qt::SolidPattern));
    painter->drawPolygon(QPolygonF({ plus.map(apex), apex, minus.map(apex) }));
    painter->setTransform(saved);
}

QVariant LineHandle::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // The notice after the change is used because updateZValues asks which items are selected and
    // must see the new state.
    if (change == ItemSelectedHasChanged && m_line)
        m_line->updateZValues();
    return PolygonHandle::itemChange(change, value);
}

// Deleting acts on the line, not on one of its points, so these two keys go through the line to
// the container; other keys keep the usual handle behaviour.
void LineHandle::handleKeyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && m_line) {
        m_line->handleKeyPressEvent(event);
        return;
    }
    PolygonHandle::handleKeyPressEvent(event);
}

// --- GraphicsLineItem ---------------------------------------------------------------------------

GraphicsLineItem::GraphicsLineItem(GraphicsLineContainerItem *container, QGraphicsItem *parent, bool uvSide)
    : GraphicsPolygonItem(parent, uvSide, false)
    , m_container(container)
{
    setPolygon(QPolygonF());
    setHandlesInEditModeOnly(true);
}

GraphicsLineItem::~GraphicsLineItem() = default;

int GraphicsLineItem::surfaceIndex() const
{
    return m_container ? m_container->surfaceIndex() : -1;
}

int GraphicsLineItem::editMode() const
{
    return m_container ? m_container->editMode() : 0;
}

// Also vouches for the pointers: callers use m_container->lineContainer() without a null check
// once this has returned true.
bool GraphicsLineItem::hasValidTransform() const
{
    LineContainer *lines = m_container ? m_container->lineContainer() : nullptr;
    return lines && lines->hasValidTransform();
}

// Index and line pointer are cached together. Neither follows later changes in the container, so
// this has to be called again whenever the lines are renumbered or replaced.
void GraphicsLineItem::setLineIndex(int index)
{
    m_lineIndex = index;
    LineContainer *lines = m_container ? m_container->lineContainer() : nullptr;
    m_line = lines ? lines->lineAt(index) : nullptr;
}

PolygonHandle *GraphicsLineItem::createHandle()
{
    // The role is fixed when the handle is made: while the list is empty or its first entry is
    // null, the new handle is the start point, afterwards an end point with an arrowhead.
    const bool first = m_handles.isEmpty() || !m_handles.first();
    return new LineHandle(QRectF(-6, -6, 12, 12), this, handlesParent(), first);
}

// --- Model to item ----------------------------------------------------------------------------------

void GraphicsLineItem::updateFromModel()
{
    const GraphicsItemFlags saved = flags();
    // With geometry notices off, a position change made while loading does not arrive in
    // itemChange as ItemPositionHasChanged, where it would be committed back to the document. The
    // flags are restored before the base update runs.
    setFlag(ItemSendsGeometryChanges, false);
    if (m_line)
        setNormalizedPolygon(m_uvSide ? m_line->polygonUvs() : m_line->positions());
    updatePath();
    setFlags(saved);
    GraphicsSurfaceItem::updateFromModel();
}

void GraphicsLineItem::syncFromLine()
{
    // The perspective must be valid on the UV side too, although the UV points are not mapped
    // through it.
    if (!m_line || !hasValidTransform())
        return;
    const QSizeF stage = stageRect(true).size();
    const QDoubleMatrix4x4 &matrix = m_container->lineContainer()->perspectiveTransform();
    QPolygonF local;
    // The points are converted to item coordinates at the item's present position and given to
    // setPolygon directly, which is how the item itself stays where it is.
    for (const QPointF &p : m_uvSide ? m_line->polygonUvs() : m_line->positions())
        local.append(mapFromScene(normalizedToScenePoint(m_uvSide ? p : matrix.map(p), stage, m_uvSide)));
    setPolygon(local);
}

void GraphicsLineItem::setNormalizedPolygon(const QPolygonF &polygon)
{
    if (m_uvSide) {
        GraphicsPolygonItem::setNormalizedPolygon(polygon);
        return;
    }
    // Without a valid perspective the item keeps the polygon it had.
    if (!hasValidTransform())
        return;
    const QDoubleMatrix4x4 &matrix = m_container->lineContainer()->perspectiveTransform();
    QPolygonF mapped;
    for (const QPointF &p : polygon)
        mapped.append(matrix.map(p));
    GraphicsPolygonItem::setNormalizedPolygon(mapped);
}

// The inverse of setNormalizedPolygon. An empty result means that the points could not be
// converted; commitGeometry recognises it by the differing size.
QPolygonF GraphicsLineItem::normalizedPolygon() const
{
    const QPolygonF points = GraphicsPolygonItem::normalizedPolygon();
    if (m_uvSide)
        return points;
    // Without a valid perspective the points have no place in line space:
    // nothing is committed rather than item coordinates.
    if (!hasValidTransform() || points.size() != m_polygon.size())
        return QPolygonF();
    const QDoubleMatrix4x4 &inverse = m_container->lineContainer()->inversePerspectiveTransform();
    QPolygonF result;
    for (const QPointF &p : points)
        result.append(inverse.map(p));
    return result;
}

void GraphicsLineItem::updatePath()
{
    // A line that is set implies a container, because setLineIndex finds lines only through
    // m_container; that is why it is used unchecked below.
    if (m_lineIndex < 0 || !m_line)
        return;
    // Must come before the bounds change, as boundingRect returns m_strokeBounds and the scene
    // needs to be told while the old value still holds.
    prepareGeometryChange();
    m_strokePath = QPainterPath();
    const QSizeF stage = stageRect(true).size();
    LineContainer *lines = m_container->lineContainer();
    const QPolygonF outline = m_uvSide ? m_line->inputOutline() : m_line->outputOutline();
    QPolygonF local;
    for (const QPointF &p : outline) {
        const QPointF n = (m_uvSide || !lines) ? p : lines->perspectiveTransform().map(p);
        local.append(mapFromScene(normalizedToScenePoint(n, stage, m_uvSide)));
    }
    m_strokePath.addPolygon(local);
    m_strokePath.closeSubpath();
    m_strokeBounds = m_strokePath.boundingRect();
    m_strokeSceneBounds = mapToScene(m_strokePath).boundingRect();
}

// --- Item to model ----------------------------------------------------------------------------------

void GraphicsLineItem::commitGeometry()
{
    Document *d = document();
    if (!d || m_lineIndex < 0)
        return;
    const QPolygonF points = normalizedPolygon();
    // Refuses a failed conversion, so a line with two points is not overwritten by an empty one.
    if (points.size() != m_polygon.size())
        return;
    if (m_uvSide)
        d->setLineUvs(surfaceIndex(), m_lineIndex, points);
    else
        d->setLinePositions(surfaceIndex(), m_lineIndex, points);
}

void GraphicsLineItem::updateFromHandles()
{
    // Starts from a copy of the polygon, so points that have no handle yet keep their place.
    QPolygonF points = m_polygon;
    for (int i = 0; i < points.size() && i < m_handles.size(); ++i)
        points[i] = m_handles.at(i)->pos();
    setPolygon(points);
    if (document())
        commitGeometry();
}

void GraphicsLineItem::commitTransformedPolygon(const QTransform &transform)
{
    const QPolygonF mapped = transform.map(m_polygon);
    if (mapped.size() != m_polygon.size())
        return;
    setPolygon(mapped);
    if (document())
        commitGeometry();
}

void GraphicsLineItem::translateBy(const QPointF &delta)
{
    // Both handles are moved before the single update, so the line is committed once with its two
    // points in place and not with one moved and one old point.
    for (PolygonHandle *h : qAsConst(m_handles))
        h->setPosQuietly(h->pos() + delta);
    updateFromHandles();
}

QVariant GraphicsLineItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    switch (change) {
    case ItemSelectedChange:
        // At this stage value holds the state about to be set, so the document is told the new
        // selection and not the present one.
        if (Document *d = document())
            d->selectLine(surfaceIndex(), m_lineIndex, value.toBool());
        break;
    case ItemSelectedHasChanged:
        updateZValues();
        break;
    case ItemPositionHasChanged:
        updateFromHandles();
        return value;
    default:
        break;
    }
    return GraphicsPolygonItem::itemChange(change, value);
}

void GraphicsLineItem::updateZValues()
{
    // With the container at 10, an unselected line and its handles lie at 11; once the line or one
    // of its handles is selected, the line goes to 12 and its handles to 13.
    const double z = m_container ? m_container->zValue() : 0.0;
    const bool raised = isSelfOrDescendantSelected(this);
    setZValue(z + (raised ? 2 : 1));
    for (PolygonHandle *h : qAsConst(m_handles))
        h->setZValue(z + (raised ? 3 : 1));
}

void GraphicsLineItem::updateHandlesVisibility()
{
    // On the UV side only the line with index 0 is shown.
    setVisible(!m_uvSide || m_lineIndex == 0);
    const bool editing = editMode() != 0;
    m_outerHandleGroup->setVisible(editing);
    m_innerHandleGroup->setVisible(editing);
    // Lines can be clicked only in edit mode 2. In the other modes they accept no mouse button, so
    // a press passes on to the items beneath.
    if (editMode() == 2) {
        setFlag(ItemIsSelectable, true);
        setFlag(ItemStopsClickFocusPropagation, true);
        setAcceptedMouseButtons(Qt::LeftButton);
        updateZValues();
    } else {
        setFlag(ItemIsSelectable, false);
        setFlag(ItemStopsClickFocusPropagation, false);
        setAcceptedMouseButtons(Qt::NoButton);
    }
    update();
}

bool GraphicsLineItem::acceptsHandlePosition(QGraphicsItem *handle, const QPointF &scenePoint) const
{
    if (editMode() == 0)
        return false;
    return GraphicsPolygonItem::acceptsHandlePosition(handle, scenePoint);
}

// --- Drawing a line ---------------------------------------------------------------------------------

void GraphicsLineItem::creationMousePress(const QPointF &scenePoint)
{
    // Each press appends a point, and moves and releases then drag that last point. Every step is
    // committed, so the document also sees the line while it still has one point and isValid is
    // false.
    QPolygonF points = m_polygon;
    points.append(mapFromScene(scenePoint));
    setPolygon(points);
    commitGeometry();
}

void GraphicsLineItem::creationMouseRelease(const QPointF &scenePoint)
{
    if (m_polygon.isEmpty())
        return;
    QPolygonF points = m_polygon;
    points.last() = mapFromScene(scenePoint);
    setPolygon(points);
    commitGeometry();
}

void GraphicsLineItem::creationMouseMove(const QPointF &scenePoint)
{
    creationMouseRelease(scenePoint);
}

void GraphicsLineItem::validate()
{
    qLogMsg() << "virtual void GraphicsLineItem::validate()";
    if (document())
        commitGeometry();
}

void GraphicsLineItem::cancel()
{
    // Nothing is rolled back here: points committed while drawing stay in the document.
    qLogMsg() << "virtual void GraphicsLineItem::cancel()";
}

void GraphicsLineItem::handleKeyPressEvent(QKeyEvent *event)
{
    if (m_container)
        m_container->handleKeyPressEvent(event);
}

// --- Painting -------------------------------------------------------------------------------------------

void GraphicsLineItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const bool containerSelected = m_container && m_container->isSurfaceSelected();
    // In the views only the lines of a selected container show; a rendering
    // of the scene into a picture always has them.
    if (!containerSelected && dynamic_cast<QWidget *>(painter->device()))
        return;
    // White remains only when a picture is rendered with the container unselected; red for a
    // selected line or handle takes precedence over the container's yellow.
    QColor pen(255, 255, 255);
    if (isSelfOrDescendantSelected(this))
        pen = QColor(255, 0, 0);
    else if (containerSelected)
        pen = QColor(255, 215, 11);
    painter->setPen(cosmeticItemPen(pen));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(m_strokePath);
}
