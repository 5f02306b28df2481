/*
 * Keeps a polygon surface on screen and in the document in step, with one handle per vertex. Model
 * changes arrive through updateFromModel, which turns normalised points into item coordinates and
 * hands them to setPolygons, the one place that stores the vertices and then refreshes path,
 * handles and label. Edits run the other way: a moved handle ends in updateFromHandles, a moved,
 * rotated or scaled item in itemChange, and both finish in commitGeometry. The model path switches
 * geometry notifications off so that a refresh is not committed back as an edit.
 */
#include "editor/items/graphicspolygonitem.h"

#include "core/geometry.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "surfaces/polygon.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyleOptionGraphicsItem>

#include <cmath>

namespace {

const QColor kPolygonColor(11, 215, 243, 255);

} // namespace

// The tolerance is absolute, not relative: from coordinates of 8192 upwards neighbouring doubles
// lie further apart than 1e-12, so there the test amounts to exact equality.
bool samePoint(const QPointF &a, const QPointF &b)
{
    return std::abs(a.x() - b.x()) <= 1e-12 && std::abs(a.y() - b.y()) <= 1e-12;
}

// --- PolygonHandle ----------------------------------------------------------------------------

PolygonHandle::PolygonHandle(const QRectF &rect, GraphicsPolygonItem *owner, QGraphicsItem *parent)
    : SurfaceHandle(rect, owner, parent, true)
    , m_owner(owner)
{
}

int PolygonHandle::index() const
{
    return data(ItemDataKeys::Vertex).toInt();
}

void PolygonHandle::setIndex(int index)
{
    setData(ItemDataKeys::Vertex, index);
}

QVariant PolygonHandle::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Returning pos() makes Qt keep the old position in place of the proposed one, and the base
    // class never sees the refused move. A lone vertex is its own neighbour, hence the comparison
    // with this.
    if (change == ItemPositionChange && m_owner) {
        const QPointF p = value.toPointF();
        auto *next = m_owner->nextHandle(this);
        auto *previous = m_owner->previousHandle(this);
        // Two equal neighbouring vertices leave an edge without direction.
        if ((next && next != this && samePoint(p, next->pos()))
            || (previous && previous != this && samePoint(p, previous->pos())))
            return pos();
    }
    return SurfaceHandle::itemChange(change, value);
}

void PolygonHandle::handleKeyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (m_owner && (key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down)) {
        double step = arrowKeyStep();
        if (event->modifiers() & Qt::AltModifier)
            step *= 10.0;
        QPointF offset;
        switch (key) {
        case Qt::Key_Left: offset = QPointF(-step, 0); break;
        case Qt::Key_Up: offset = QPointF(0, -step); break;
        case Qt::Key_Right: offset = QPointF(step, 0); break;
        default: offset = QPointF(0, step); break;
        }
        // The offset is added in scene coordinates and only then mapped to the item, so a key
        // moves the vertex along the scene axes even when the item is rotated. setPos still passes
        // through itemChange, which drops a step that would land on a neighbour.
        setPos(m_owner->mapFromScene(scenePos() + offset));
        m_owner->updateFromHandles();
        event->accept();
        return;
    }
    event->ignore();
    SurfaceHandle::handleKeyPressEvent(event);
}

// --- GraphicsPolygonItem ----------------------------------------------------------------------

GraphicsPolygonItem::GraphicsPolygonItem(QGraphicsItem *parent, bool uvSide, bool transformHandles)
    : GraphicsSurfaceItemWithPolygon(kPolygonColor, parent, uvSide, transformHandles)
{
    // Virtual calls made here resolve to this class, but an empty polygon creates no handles, so a
    // derived createHandle still gets to make every handle later.
    setPolygon(QPolygonF());
}

GraphicsPolygonItem::~GraphicsPolygonItem() = default;

void GraphicsPolygonItem::setPolygon(const QPolygonF &polygon)
{
    // The empty outline also drops one set earlier; the drawn path then follows the vertices
    // again.
    setPolygons(polygon, QPolygonF());
}

void GraphicsPolygonItem::setPolygons(const QPolygonF &vertices, const QPolygonF &outline)
{
    prepareGeometryChange();
    m_polygon = vertices;
    m_outline = outline;
    updatePath();
    rebuildHandles();
    updateNameLabelPosition();
}

// Leaves handles and label alone. The bounds come from the vertices even when an outline is drawn,
// and the scene rectangle holds for the item's transform at the time of the call.
void GraphicsPolygonItem::updatePath()
{
    prepareGeometryChange();
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addPolygon(m_outline.isEmpty() ? m_polygon : m_outline);
    m_path = path;
    m_bounds = m_polygon.boundingRect();
    m_sceneBounds = mapToScene(m_polygon).boundingRect();
}

PolygonHandle *GraphicsPolygonItem::createHandle()
{
    return new PolygonHandle(QRectF(-6, -6, 12, 12), this, handlesParent());
}

void GraphicsPolygonItem::rebuildHandles()
{
    const int n = m_polygon.size();
    // With an unchanged count the handle objects survive, and with them selection and focus, which
    // a running drag depends on. The quiet setter is used because the vertices are already stored.
    if (m_handles.size() == n) {
        for (int i = 0; i < n; ++i)
            m_handles.at(i)->setPosQuietly(m_polygon.at(i));
        return;
    }
    const QVector<PolygonHandle *> old = m_handles;
    // Emptied before the old handles are deleted, so that code called during their destruction
    // finds no dangling pointers in the list.
    m_handles.clear();
    // Deleting selected handles would report selection changes half-way.
    QGraphicsScene *s = scene();
    const bool blocked = s ? s->blockSignals(true) : false;
    qDeleteAll(old);
    if (s)
        s->blockSignals(blocked);
    m_handles.resize(n);
    for (int i = 0; i < n; ++i) {
        PolygonHandle *h = createHandle();
        h->setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations);
        h->setIndex(i);
        h->setPos(m_polygon.at(i));
        m_handles[i] = h;
    }
    // Notifications go on only after the list is complete. During the loop above it still holds
    // null entries, and Qt sends no position changes for an item without this flag.
    for (PolygonHandle *h : qAsConst(m_handles))
        h->setFlag(ItemSendsGeometryChanges, true);
}

// --- Model to item ------------------------------------------------------------------------------

void GraphicsPolygonItem::updateFromModel()
{
    // Without the flag Qt does not report position changes to itemChange, which would otherwise
    // commit the model's own values back to the document. The saved flags return before the base
    // class update runs.
    const GraphicsItemFlags saved = flags();
    setFlag(ItemSendsGeometryChanges, false);
    if (auto *polygon = dynamic_cast<K4::Polygon *>(surface()))
        setNormalizedPolygon(m_uvSide ? polygon->polygonUvs() : polygon->positions());
    setFlags(saved);
    GraphicsSurfaceItem::updateFromModel();
}

void GraphicsPolygonItem::setNormalizedPolygon(const QPolygonF &polygon)
{
    // The item has to be in place first: mapFromScene below depends on its position, so vertices
    // mapped earlier would be off by the distance the item moves.
    setPosQuietly(mapToParent(pivotPoint()));
    const QSizeF stage = stageRect(true).size();
    QPolygonF local;
    local.reserve(polygon.size());
    for (const QPointF &p : polygon)
        local.append(mapFromScene(normalizedToScenePoint(p, stage, m_uvSide)));
    setPolygon(local);
    for (int j = 0; j < m_handles.size() && j < local.size(); ++j)
        m_handles.at(j)->setPosQuietly(local.at(j));
    updateTransformHandles();
}

// --- Item to model ------------------------------------------------------------------------------

QPolygonF GraphicsPolygonItem::normalizedPolygon() const
{
    // A stage of zero width or height has no normalised form: the base gives
    // nothing and nothing is committed.
    return GraphicsSurfaceItemWithPolygon::normalizedPolygon();
}

void GraphicsPolygonItem::commitGeometry()
{
    Document *d = document();
    if (!d)
        return;
    const QPolygonF points = normalizedPolygon();
    // A point list of another length, such as the empty one from a stage without area, must not
    // replace the vertices in the document.
    if (points.size() != m_polygon.size())
        return;
    if (m_uvSide)
        d->setPolygonUvs(surfaceIndex(), points);
    else
        d->setPositions(surfaceIndex(), points);
}

// Here the handles are the source and the stored polygon follows them. setPolygon has to come
// before the commit, which reads the polygon and not the handles.
void GraphicsPolygonItem::updateFromHandles()
{
    updateTransformHandles();
    QPolygonF vertices = m_polygon;
    for (int i = 0; i < vertices.size() && i < m_handles.size(); ++i)
        vertices[i] = m_handles.at(i)->pos();
    setPolygon(vertices);
    if (document())
        commitGeometry();
}

QVariant GraphicsPolygonItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // These changes leave the vertices untouched in item coordinates but move them on the stage,
    // so the normalised points have to be committed anew.
    if ((change == ItemPositionHasChanged || change == ItemRotationHasChanged || change == ItemScaleHasChanged)
        && document())
        commitGeometry();
    return GraphicsSurfaceItemWithPolygon::itemChange(change, value);
}

// --- Handles ------------------------------------------------------------------------------------

bool GraphicsPolygonItem::acceptsHandlePosition(QGraphicsItem *handle, const QPointF &scenePoint) const
{
    auto *vertex = dynamic_cast<PolygonHandle *>(handle);
    const int n = m_handles.size();
    if (!vertex || n == 0 || !m_handles.contains(vertex))
        return true;
    // Only the two neighbours matter, so a vertex may lie on one further away. With four vertices,
    // index 0 is checked against 3 and 1; adding n keeps the left operand of % from going
    // negative.
    const int i = vertex->index();
    return !samePoint(scenePoint, m_handles.at((i + n - 1) % n)->scenePos())
        && !samePoint(scenePoint, m_handles.at((i + n + 1) % n)->scenePos());
}

QSet<QGraphicsItem *> GraphicsPolygonItem::snappingHandles(bool) const
{
    QSet<QGraphicsItem *> result;
    // Tests the ancestors as well, so an item inside a hidden parent offers no snap points.
    if (!isVisibleTo(nullptr))
        return result;
    for (PolygonHandle *h : m_handles)
        result.insert(h);
    return result;
}

bool GraphicsPolygonItem::allHandlesSelected() const
{
    // Outside mode 0 the answers are fixed, here true and in anyHandleSelected false, whatever the
    // handles' real state. In mode 0 an item without handles also counts as fully selected.
    if (editMode() != 0)
        return true;
    for (PolygonHandle *h : m_handles) {
        if (!h->isSelected())
            return false;
    }
    return true;
}

bool GraphicsPolygonItem::anyHandleSelected() const
{
    if (editMode() != 0)
        return false;
    for (PolygonHandle *h : m_handles) {
        if (h->isSelected())
            return true;
    }
    return false;
}

QGraphicsItem *GraphicsPolygonItem::nextHandle(QGraphicsItem *handle) const
{
    const int n = m_handles.size();
    // A foreign or null handle casts to null, is not found and yields null. Otherwise the order
    // wraps: with four vertices 3 is followed by 0, and previousHandle leads from 0 back to 3.
    const int i = m_handles.indexOf(static_cast<PolygonHandle *>(dynamic_cast<PolygonHandle *>(handle)));
    return (n == 0 || i < 0) ? nullptr : m_handles.at((i + 1) % n);
}

QGraphicsItem *GraphicsPolygonItem::previousHandle(QGraphicsItem *handle) const
{
    const int n = m_handles.size();
    const int i = m_handles.indexOf(static_cast<PolygonHandle *>(dynamic_cast<PolygonHandle *>(handle)));
    return (n == 0 || i < 0) ? nullptr : m_handles.at((i - 1 + n) % n);
}

// --- Keys -----------------------------------------------------------------------------------------

bool GraphicsPolygonItem::moveByArrowKey(QKeyEvent *event)
{
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Up && key != Qt::Key_Right && key != Qt::Key_Down)
        return false;
    double step = arrowKeyStep();
    if (event->modifiers() & Qt::AltModifier)
        step *= 10.0;
    QPointF p = pos();
    switch (key) {
    case Qt::Key_Left: p.rx() -= step; break;
    case Qt::Key_Up: p.ry() -= step; break;
    case Qt::Key_Right: p.rx() += step; break;
    default: p.ry() += step; break;
    }
    // The step applies to the position in parent coordinates. No explicit commit is needed, as
    // itemChange does it once Qt reports the new position.
    setPos(p);
    event->accept();
    return true;
}

void GraphicsPolygonItem::handleKeyPressEvent(QKeyEvent *event)
{
    if (!moveByArrowKey(event))
        GraphicsSurfaceItemWithPolygon::handleKeyPressEvent(event);
}

// --- Drawing ----------------------------------------------------------------------------------------

void GraphicsPolygonItem::choosePenAndBrush(QPainter *painter, const QStyleOptionGraphicsItem *option) const
{
    QColor color = m_color;
    color.setAlpha(255);
    QColor fill = color;
    fill.setAlpha(64);
    QColor pen;
    QBrush brush(Qt::NoBrush);
    // The order of the tests sets the priority: display-only hides the other states, and a locked
    // surface gets no fill even when selected.
    if (m_displayOnly) {
        pen = QColor(193, 193, 193);
    } else if (m_surfaceSelected && m_locked) {
        pen = color;
    } else if (m_surfaceSelected) {
        pen = (option && (option->state & QStyle::State_Selected)) ? QColor(255, 255, 255) : color;
        brush = QBrush(fill, Qt::SolidPattern);
    } else if (m_locked) {
        pen = Qt::blue;
    } else {
        pen = QColor(255, 255, 255, 128);
    }
    painter->setPen(cosmeticItemPen(pen));
    painter->setBrush(brush);
}

void GraphicsPolygonItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    choosePenAndBrush(painter, option);
    if (editMode() == 1) {
        // Being drawn point by point: an open outline.
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(m_path);
        return;
    }
    // Adds the edge from the last vertex back to the first. The member itself is changed, but
    // later paints add no further edge because the path already ends at its start.
    m_path.closeSubpath();
    painter->drawPath(m_path);
}
