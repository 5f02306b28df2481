/*
 * Shows a set of lines as one surface with a four-corner frame and turns gestures on that frame
 * into changes of the lines. Edits leave by two routes: a move, turn or scale of the item itself
 * commits four anchors, while a frame warp or the scale handle gives each line item a transform to
 * commit. Changes come back through updateFromModel, which matches the line items to the model's
 * lines and refits bounds, frame and handles. The flags m_updatingLines, m_handlesFrozen and
 * m_removingLine keep the two directions from answering each other, so they have to stay set
 * around the loops they guard.
 */
#include "editor/items/graphicslinecontaineritem.h"

#include "core/geometry.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicslineitem.h"
#include "surfaces/line.h"
#include "surfaces/lines/linecontainer.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QVector2D>
#include <QtWidgets/QGraphicsSceneMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor kContainerColor(11, 215, 243, 255);
// Two corners closer than this in both axes make a degenerate frame.
const double kCornerTolerance = 0.002048;

// A transform of the container's coordinates expressed in those of a line
// item (a child placed without rotation or scale).
QTransform inChildCoordinates(const QGraphicsItem *child, const QTransform &t)
{
    // QTransform products apply the left factor first: out to the container's coordinates, through
    // t, and back. With the child at (10, 0) and t doubling about the origin, the child's point
    // (1, 0) becomes 11, then 22, then 12.
    const QPointF o = child->pos();
    return QTransform::fromTranslate(o.x(), o.y()) * t * QTransform::fromTranslate(-o.x(), -o.y());
}

std::array<SurfaceHandle *, 4> frameOf(const GraphicsLineContainerItem *container)
{
    return { container->cornerHandle(0), container->cornerHandle(1), container->cornerHandle(2),
        container->cornerHandle(3) };
}

bool cornersTooClose(const QPointF &a, const QPointF &b)
{
    // Both axes have to be close: two corners one above the other share an x and are still a good
    // edge.
    return std::abs(a.x() - b.x()) < kCornerTolerance && std::abs(a.y() - b.y()) < kCornerTolerance;
}

} // namespace

// Adds up the angles at the four corners and compares them with a full turn. Each angle is
// measured as at most 180 degrees, so a dent or a crossing makes the sum fall short: a square
// gives 4 x 90 = 360, a bow tie with the square's corners 4 x 45 = 180. Either winding passes, and
// so does a corner lying straight between its neighbours.
bool isConvexQuad(const QPolygonF &quad)
{
    if (quad.size() != 4)
        return false;
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const QPointF c = quad.at(i);
        const QVector2D u(quad.at((i + 1) % 4) - c);
        const QVector2D v(quad.at((i + 3) % 4) - c);
        // A corner lying on its neighbour has no angle there, and a null vector can't be
        // normalized.
        if (u.isNull() || v.isNull())
            return false;
        // Rounding can push the product just past 1 or -1, where acos gives NaN.
        const float cosine = qBound(-1.0f, QVector2D::dotProduct(u.normalized(), v.normalized()), 1.0f);
        sum += std::acos(cosine);
    }
    return std::abs(double(sum) - 2.0 * M_PI) <= 1e-5;
}

// --- LineContainerHandle ------------------------------------------------------------------------

LineContainerHandle::LineContainerHandle(const QRectF &rect, GraphicsLineContainerItem *container, QGraphicsItem *parent)
    : SurfaceHandle(rect, container, parent, true)
    , m_container(container)
{
}

// Alt chooses, for the whole drag, between moving one corner freely and keeping the frame
// rectangular; the UV side has only the second.
void LineContainerHandle::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_container && (event->modifiers() & Qt::AltModifier)) {
        m_freeCornerMode = !m_container->isUvSide();
    } else {
        m_freeCornerMode = false;
    }
    // A rectangular drag can't start from a skewed frame, so the distorted state is dropped and
    // the frame refitted to the lines first. This comes before the base's press handling, which
    // then starts from the refitted corner.
    if (m_container && !m_freeCornerMode && m_container->isDistorted()) {
        m_container->setDistorted(false);
        refitKeepingPointer(this, scene(), [this] { m_container->updateFromModel(); });
    }
    SurfaceHandle::mousePressEvent(event);
}

void LineContainerHandle::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    GraphicsScene *s = itemScene();
    if (!(event->buttons() & Qt::LeftButton) || !(flags() & ItemIsMovable) || !s || !m_container) {
        event->ignore();
        return;
    }
    // The drag offset is taken off the handle's own scene position, so the corner keeps its
    // distance from the pointer instead of jumping to it.
    const QPointF d = mapFromScene(event->scenePos()) - mapFromScene(scenePos() - s->dragOffset());
    // Subtracting the mapped origin cancels the translation and leaves a pure vector in the
    // parent's coordinates, the ones pos() uses.
    const QPointF step = mapToParent(d) - mapToParent(QPointF(0, 0));
    if (m_freeCornerMode) {
        m_container->setDistorted(true);
        setPos(pos() + step);
    } else {
        // The move passes through itemChange, which may refuse it. The other corners are therefore
        // fitted afterwards, from where this one really ended up.
        setPos(pos() + step);
        keepRightAngles(frameOf(m_container), handleIndex());
    }
    m_container->updateFromHandles();
    update();
}

// Refuses a position that would break the frame by answering with the present one, so the corner
// stays put. The frame is tested with the proposed place for this corner and the current places of
// the other three; the check waits until the fourth corner exists.
QVariant LineContainerHandle::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemPositionChange && m_container && m_container->cornerHandle(3)) {
        QPolygonF frame;
        for (int k = 0; k < 4; ++k)
            frame.append(k == handleIndex() ? value.toPointF() : m_container->cornerHandle(k)->pos());
        // All six pairs are compared, diagonals included, as opposite corners can meet too.
        for (int a = 0; a < 4; ++a) {
            for (int b = a + 1; b < 4; ++b) {
                if (cornersTooClose(frame.at(a), frame.at(b)))
                    return pos();
            }
        }
        if (!isConvexQuad(frame))
            return pos();
    }
    return SurfaceHandle::itemChange(change, value);
}

// Arrow keys move a corner by the same two rules as a drag, with Alt freeing it on the stage side.
// Other keys go to the base.
void LineContainerHandle::handleKeyPressEvent(QKeyEvent *event)
{
    if (!m_container)
        return;
    const int key = event->key();
    if (!isArrowKey(key)) {
        SurfaceHandle::handleKeyPressEvent(event);
        return;
    }
    const QPointF offset = arrowKeyOffset(key, arrowKeyStep());
    GraphicsScene *s = itemScene();
    if (event->modifiers() & Qt::AltModifier) {
        m_freeCornerMode = !(s && s->isUvScene());
    } else {
        m_freeCornerMode = false;
    }
    if (m_freeCornerMode) {
        m_container->setDistorted(true);
        setPos(pos() + offset);
    } else {
        setPos(pos() + offset);
        keepRightAngles(frameOf(m_container), handleIndex());
    }
    event->accept();
}

// --- LineContainerScaleHandle -----------------------------------------------------------------------

LineContainerScaleHandle::LineContainerScaleHandle(QGraphicsItem *parent, GraphicsLineContainerItem *container,
    const QColor &color)
    : PivotScaleHandle(parent, container, color)
    , m_container(container)
{
}

// The pivot is mapped afresh on each call, since a refit moves the item's origin and with it the
// local coordinates.
QPointF LineContainerScaleHandle::scenePivot() const
{
    return m_container->mapToScene(m_container->pivotPoint());
}

void LineContainerScaleHandle::scaleStep(const QPointF &pivot, double step)
{
    m_container->scaleAround(pivot, step);
}

// --- GraphicsLineContainerItem: construction ------------------------------------------------------------

GraphicsLineContainerItem::GraphicsLineContainerItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsSurfaceItemWithPolygon(kContainerColor, parent, uvSide, true)
{
    // The base's scale handle goes first, so that the one made here, which scales the lines about
    // the container's pivot, takes its place.
    deleteScaleHandle();
    m_scaleHandle = new LineContainerScaleHandle(m_outerHandleGroup, this, kContainerColor);
    // Starting anchors cover the full normalized range of each side: 0 to 1 for UVs, -1 to 1 on
    // the stage. Both lists run round the quad in the same corner order.
    const QPolygonF anchors = uvSide
        ? QPolygonF({ QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1) })
        : QPolygonF({ QPointF(-1, -1), QPointF(1, -1), QPointF(1, 1), QPointF(-1, 1) });
    m_polygon = anchors;
    for (int i = 0; i < 4; ++i) {
        auto *h = new LineContainerHandle(QRectF(-15, -15, 30, 30), this, m_outerHandleGroup);
        // ItemIgnoresTransformations keeps the 30 by 30 handle the same size on screen at any
        // zoom.
        h->setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations);
        h->setHandleIndex(i);
        h->setPos(anchors.at(i));
        m_cornerHandles.append(h);
    }
    // Geometry changes are reported only once all four corners stand in place, so the frame check
    // never judges a half-built frame.
    for (LineContainerHandle *h : qAsConst(m_cornerHandles))
        h->setFlag(ItemSendsGeometryChanges, true);
    setHandlesVisible(false);
    setHandlesInEditModeOnly(true);
}

GraphicsLineContainerItem::~GraphicsLineContainerItem() = default;

// Null when there is no surface or it is of another kind, so callers test the result.
LineContainer *GraphicsLineContainerItem::lineContainer() const
{
    return dynamic_cast<LineContainer *>(surface());
}

// --- Model to item --------------------------------------------------------------------------------------

void GraphicsLineContainerItem::updateFromModel()
{
    LineContainer *lines = lineContainer();
    QGraphicsScene *s = scene();
    if (m_uvSide && lines) {
        // The scene's signals are blocked so that deleting, hiding or showing items here isn't
        // announced as a change of selection by the user. Both ways out of this block restore the
        // former state.
        const bool blocked = s ? s->blockSignals(true) : false;
        // A container without texture has nothing to show on the UV side: its line items go and
        // the item hides. The return also skips the placing below.
        if (!lines->settings().textured) {
            while (!m_lineItems.isEmpty()) {
                GraphicsLineItem *item = m_lineItems.takeLast();
                item->setSurfaceSelected(false);
                delete item;
            }
            hide();
            if (s)
                s->blockSignals(blocked);
            return;
        }
        setVisible(lines->isVisible());
        if (s)
            s->blockSignals(blocked);
    }
    // With this flag off, moves made while fitting to the model don't reach itemChange, which
    // would commit them straight back. The former flags return once the polygon is set.
    const GraphicsItemFlags saved = flags();
    setFlag(ItemSendsGeometryChanges, false);
    const int n = lines ? lines->lineCount() : 0;
    bool removedSelected = false;
    while (m_lineItems.size() > n) {
        GraphicsLineItem *item = m_lineItems.takeLast();
        removedSelected = removedSelected || item->isSelected();
        delete item;
    }
    // If a selected line went, the last remaining one takes over the selection.
    if (removedSelected && !m_lineItems.isEmpty())
        m_lineItems.last()->setSelected(true);
    while (m_lineItems.size() < n) {
        auto *item = new GraphicsLineItem(this, this, m_uvSide);
        item->setSelected(false);
        item->setSurfaceSelected(false);
        m_lineItems.append(item);
    }
    // Items are matched to lines by place, so after trimming and growing each one is given its
    // index again.
    for (int i = 0; i < n; ++i) {
        m_lineItems.at(i)->setLineIndex(i);
        m_lineItems.at(i)->updateHandlesVisibility();
    }
    if (lines)
        setNormalizedPolygon(m_uvSide ? lines->uvs() : lines->positions());
    setFlags(saved);
    GraphicsSurfaceItem::updateFromModel();
}

// Skipped while the container itself is committing line by line: a refit then would work from a
// mix of changed and unchanged lines. The committing methods call updateFromModel themselves after
// their loop.
void GraphicsLineContainerItem::syncFromModel()
{
    if (m_updatingLines)
        return;
    prepareGeometryChange();
    updateFromModel();
    updateBounds();
    updateNameLabelPosition();
}

// The index isn't needed, as updateFromModel compares counts and renumbers all the items.
void GraphicsLineContainerItem::lineAdded(int)
{
    updateFromModel();
}

// Deletes the item of exactly this line, where updateFromModel would trim from the end and could
// take an item whose line still exists. The others keep their state.
void GraphicsLineContainerItem::lineRemoved(int lineId)
{
    // The loop runs over a copy because the member list shrinks inside it.
    const QVector<GraphicsLineItem *> items = m_lineItems;
    for (GraphicsLineItem *item : items) {
        if (item->lineIndex() == lineId) {
            m_lineItems.removeAll(item);
            // Makes validate return at once should it be called while the item is being destroyed.
            m_removingLine = true;
            delete item;
            m_removingLine = false;
        }
    }
    for (GraphicsLineItem *item : qAsConst(m_lineItems)) {
        if (item->lineIndex() > lineId)
            item->setLineIndex(item->lineIndex() - 1);
    }
    updateBounds();
    GraphicsSurfaceItem::updateFromModel();
}

// Places everything twice. The first pass finds the lines' bounds, from which the new origin is
// taken; the second works out the local coordinates again from that origin, leaving the scene
// positions as they were.
void GraphicsLineContainerItem::setNormalizedPolygon(const QPolygonF &anchors)
{
    const QSizeF stage = stageRect(true).size();
    const auto place = [&] {
        QPolygonF local;
        for (const QPointF &p : anchors)
            local.append(mapFromScene(normalizedToScenePoint(p, stage, m_uvSide)));
        setPolygon(local);
        syncLineItems();
        updateBounds();
    };
    // The item stands at the centre of the lines as the new anchors place
    // them, not as they were: a move of the item written after this (a
    // redone "Move Surface") then finds it where the move left it and moves
    // nothing again.
    place();
    // With no lines, or with bounds that have no width or no height, the lines give no usable
    // centre and the base's pivot serves.
    const QPointF reference = m_linesBounds.width() > 0 && m_linesBounds.height() > 0
        ? pivotPoint()
        : GraphicsSurfaceItem::pivotPoint();
    setPosQuietly(mapToParent(reference));
    // mapFromScene depends on the item's position, so the polygon and line items from the first
    // pass are out of date by now.
    place();
}

void GraphicsLineContainerItem::syncLineItems()
{
    for (GraphicsLineItem *item : qAsConst(m_lineItems))
        item->syncFromLine();
    setHandlesVisible(!m_lineItems.isEmpty());
}

void GraphicsLineContainerItem::setPolygon(const QPolygonF &polygon)
{
    m_polygon = polygon;
    updateBounds();
}

// Recomputes the extent of the lines and everything that hangs on it: the frame corners, the
// reference quad, the cached shape and the positions of label and handles. During a commit loop it
// does nothing, as the lines are then only partly changed.
void GraphicsLineContainerItem::updateBounds()
{
    if (m_updatingLines)
        return;
    prepareGeometryChange();
    QPolygonF points;
    for (GraphicsLineItem *item : qAsConst(m_lineItems)) {
        Line *line = item->line();
        const double w = line ? double(line->width()) : 0.0;
        const QPolygonF vertices = item->polygon();
        for (int i = 0; i < vertices.size(); ++i) {
            // The handle's position is preferred to the stored vertex, so the bounds follow a
            // handle that is being dragged.
            const QPointF p = item->handle(i) ? item->handle(i)->pos() : vertices.at(i);
            // A square of the line's width around each vertex covers the band in any direction. A
            // line from (0, 0) to (100, 0) with width 10 gives bounds from (-5, -5) to (105, 5).
            for (const QPointF &o : { QPointF(-w / 2, -w / 2), QPointF(-w / 2, w / 2), QPointF(w / 2, -w / 2),
                     QPointF(w / 2, w / 2) })
                points.append(item->mapToParent(p + o));
        }
    }
    m_linesBounds = points.isEmpty() ? QRectF() : points.boundingRect();
    // The points are mapped one by one before boxing; mapping the local box instead would give too
    // large a result for a rotated item.
    m_linesSceneBounds = points.isEmpty() ? QRectF() : mapToScene(points).boundingRect();
    // The reference quad has to match the corners just set, because updateFromHandles measures the
    // next drag against it. While frozen, both are left to that method.
    if (!m_handlesFrozen && m_cornerHandles.size() == 4) {
        const QRectF r = m_linesBounds;
        const QPointF corners[4] = { r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft() };
        m_referenceQuad.clear();
        for (int i = 0; i < 4; ++i) {
            m_cornerHandles.at(i)->setPosQuietly(corners[i]);
            m_referenceQuad.append(corners[i]);
        }
    }
    // The path is only emptied here; updateShapeIfDirty fills it again when it is needed.
    m_shapePath = QPainterPath();
    m_shapeDirty = true;
    updateNameLabelPosition();
    updateTransformHandles();
}

void GraphicsLineContainerItem::updateShapeIfDirty()
{
    LineContainer *lines = lineContainer();
    // Returns with the dirty flag still set, so the shape is built once texturing is on again.
    if (m_uvSide && lines && !lines->settings().textured)
        return;
    if (!m_shapeDirty)
        return;
    m_shapeDirty = false;
    for (GraphicsLineItem *item : qAsConst(m_lineItems))
        m_shapePath.addPath(item->mapToParent(item->shape()));
}

// The lines' end points without their width, at most two for each line; a line still being drawn
// may add fewer.
QPolygonF GraphicsLineContainerItem::extentPolygon() const
{
    QPolygonF points;
    for (GraphicsLineItem *item : m_lineItems) {
        const QPolygonF p = item->polygon();
        for (int i = 0; i < p.size() && i < 2; ++i)
            points.append(item->mapToParent(p.at(i)));
    }
    return points;
}

// Middle of the right edge of the bounds; the scale handle sits at the middle of the top edge. For
// bounds from (-5, -5) to (105, 5) these are (105, 0) and (50, -5).
QPointF GraphicsLineContainerItem::rotateHandlePoint() const
{
    const QRectF r = m_linesBounds;
    return QPointF(r.x() + r.width(), r.y() + r.height() / 2.0);
}

QPointF GraphicsLineContainerItem::scaleHandlePoint() const
{
    const QRectF r = m_linesBounds;
    return QPointF(r.x() + r.width() / 2.0, r.y());
}

// --- Frame warp, scaling -------------------------------------------------------------------------------

void GraphicsLineContainerItem::updateFromHandles()
{
    QPolygonF q;
    for (LineContainerHandle *h : qAsConst(m_cornerHandles))
        q.append(h->pos());
    QTransform t;
    // A frame that isn't convex, or a reference quad without area, has no usable transform; the
    // lines then stay as they are.
    if (!isConvexQuad(q) || !QTransform::quadToQuad(m_referenceQuad, q, t))
        return;
    // Corners are remembered in scene coordinates because updateFromModel below may move the
    // item's origin, which would make their local positions wrong.
    QVector<QPointF> scenePositions;
    for (LineContainerHandle *h : qAsConst(m_cornerHandles))
        scenePositions.append(h->scenePos());
    // Freezing keeps updateBounds from pulling the corners back onto the upright box round the
    // lines, which would undo a free corner in mid-drag.
    m_handlesFrozen = true;
    m_updatingLines = true;
    for (GraphicsLineItem *item : qAsConst(m_lineItems))
        item->commitTransformedPolygon(inChildCoordinates(item, t));
    m_updatingLines = false;
    updateFromModel();
    // The corners as put back become the new reference, so the next step applies only the further
    // movement and not the whole drag again.
    m_referenceQuad.clear();
    for (int i = 0; i < m_cornerHandles.size(); ++i) {
        m_cornerHandles.at(i)->setPosQuietly(mapFromScene(scenePositions.at(i)));
        m_referenceQuad.append(m_cornerHandles.at(i)->pos());
    }
    m_handlesFrozen = false;
}

// Takes the centre in scene coordinates. QTransform calls take effect on a point in reverse order:
// with c at (10, 0) and factor 2, the point (15, 0) becomes 5, then 10, then 20.
void GraphicsLineContainerItem::scaleAround(const QPointF &centre, double factor)
{
    const QPointF c = mapFromScene(centre);
    QTransform t;
    t.translate(c.x(), c.y());
    t.scale(factor, factor);
    t.translate(-c.x(), -c.y());
    commitTransformedPolygon(t);
}

// Applies one transform to all the lines, then fits once at the end. Unlike a frame warp it leaves
// the corners unfrozen, so the frame closes round the lines again.
void GraphicsLineContainerItem::commitTransformedPolygon(const QTransform &transform)
{
    m_updatingLines = true;
    for (GraphicsLineItem *item : qAsConst(m_lineItems))
        item->commitTransformedPolygon(inChildCoordinates(item, transform));
    m_updatingLines = false;
    prepareGeometryChange();
    updateFromModel();
    updateBounds();
    updateNameLabelPosition();
}

// --- Drawing lines -------------------------------------------------------------------------------------------

void GraphicsLineContainerItem::creationMousePress(const QPointF &scenePoint)
{
    if (m_uvSide)
        return;
    LineContainer *lines = lineContainer();
    Document *d = document();
    if (!lines || !d)
        return;
    const int count = lines->lineCount();
    if (count == 0 || lines->lineAt(count - 1)->positions().size() == 2)
        d->addLine(surfaceIndex());
    // The last item is looked up after addLine, so the new line's item has to be in the list by
    // then.
    if (!m_lineItems.isEmpty())
        m_lineItems.last()->creationMousePress(scenePoint);
}

void GraphicsLineContainerItem::creationMouseRelease(const QPointF &scenePoint)
{
    if (m_uvSide || m_lineItems.isEmpty())
        return;
    GraphicsLineItem *last = m_lineItems.last();
    Line *line = last->line();
    Document *d = document();
    // A click without a drag leaves two points that nearly coincide, and such a line is removed
    // unless it is the only one. Points (0.1, 0.1) and (0.1001, 0.1001) differ by 0.0002 in sum
    // and go; at (0.1002, 0.1002) the sum is 0.0004 and the line stays.
    if (editMode() == 1 && line && d && m_lineItems.size() >= 2) {
        const QPolygonF p = line->positions();
        if (p.size() == 2 && std::abs(p.at(0).x() - p.at(1).x()) + std::abs(p.at(0).y() - p.at(1).y()) < 0.0003) {
            d->removeLine(surfaceIndex(), last->lineIndex());
            // Neither the item nor its line may be touched after the removal, hence the return.
            return;
        }
    }
    last->creationMouseRelease(scenePoint);
}

void GraphicsLineContainerItem::creationMouseMove(const QPointF &scenePoint)
{
    if (m_uvSide || m_lineItems.isEmpty())
        return;
    m_lineItems.last()->creationMouseMove(scenePoint);
}

// Ends editing and settles the last line: kept with two points, cancelled with fewer. On the UV
// side without texture the lines are left alone.
void GraphicsLineContainerItem::validate()
{
    if (m_removingLine)
        return;
    setEditMode(0);
    LineContainer *lines = lineContainer();
    if (!(m_uvSide && lines && !lines->settings().textured) && !m_lineItems.isEmpty()) {
        GraphicsLineItem *last = m_lineItems.last();
        if (last->polygon().size() == 2)
            last->validate();
        else
            last->cancel();
    }
    QGuiApplication::restoreOverrideCursor();
}

void GraphicsLineContainerItem::cancel()
{
    setEditMode(0);
    QGuiApplication::restoreOverrideCursor();
    if (!m_lineItems.isEmpty()) {
        if (Document *d = document())
            d->removeLine(surfaceIndex(), m_lineItems.last()->lineIndex());
    }
    GraphicsSurfaceItemWithPolygon::cancel();
}

// On the stage the last line needs both its points; the UV side only mirrors lines and has nothing
// to complete.
bool GraphicsLineContainerItem::isValid() const
{
    if (m_uvSide)
        return true;
    return !m_lineItems.isEmpty() && m_lineItems.last()->polygon().size() == 2;
}

// --- Keys ------------------------------------------------------------------------------------------------------

bool GraphicsLineContainerItem::removeSelectedLines()
{
    LineContainer *lines = lineContainer();
    Document *d = document();
    if (!lines || !d || lines->lineCount() < 2)
        return false;
    QVector<int> ids;
    for (GraphicsLineItem *item : qAsConst(m_lineItems)) {
        if (isSelfOrDescendantSelected(item))
            ids.append(item->lineIndex());
    }
    if (ids.size() == lines->lineCount())
        ids.removeFirst();
    // Highest index first, so a removal never shifts the indices still to come.
    std::sort(ids.begin(), ids.end(), std::greater<int>());
    if (ids.isEmpty())
        return false;
    d->beginMacro(QStringLiteral("Remove Lines"));
    int next = ids.first() + 1;
    while (ids.contains(next))
        ++next;
    // Past the end, the search turns back to the nearest line that stays. Removing 1 and 3 of four
    // lines starts at 4, passes 3 and stops at 2.
    while (next >= 0 && (next >= lines->lineCount() || ids.contains(next)))
        --next;
    // Focus and selection move before the removals, while next still matches the item list.
    if (next >= 0 && next < m_lineItems.size()) {
        m_lineItems.at(next)->setFocus(Qt::OtherFocusReason);
        m_lineItems.at(next)->setSelected(true);
    }
    for (int id : qAsConst(ids))
        d->removeLine(surfaceIndex(), id);
    d->endMacro();
    return true;
}

void GraphicsLineContainerItem::handleKeyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const int mode = editMode();
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && mode != 0) {
        // Taken in both edit modes, even when no line can go: passed on, the
        // key would make the scene remove the container being edited.
        event->accept();
        if (mode == 2)
            removeSelectedLines();
        return;
    }
    Document *d = document();
    if (key == Qt::Key_Home && m_uvSide && d && scene()) {
        applyRotation(0.0);
        applyScale(1.0);
        // Resets the UVs to the full height and a centred width of r: with r = 1.5 the anchors run
        // from x = -0.25 to 1.25.
        const double r = d->mediaRatioForSurface(surface());
        const QPolygonF anchors({ QPointF(0.5 - r / 2, 0), QPointF(0.5 + r / 2, 0), QPointF(0.5 + r / 2, 1),
            QPointF(0.5 - r / 2, 1) });
        setNormalizedPolygon(anchors);
        // Written explicitly, as setNormalizedPolygon only places the item and commits nothing.
        d->setUvs(surfaceIndex(), anchors);
        return;
    }
    if (isArrowKey(key)) {
        double step = arrowKeyStep();
        if (event->modifiers() & Qt::AltModifier)
            step *= 10.0;
        // setPos reaches itemChange, which commits the anchors, so no commit is needed here.
        setPos(pos() + arrowKeyOffset(key, step));
        event->accept();
        return;
    }
    GraphicsSurfaceItemWithPolygon::handleKeyPressEvent(event);
}

// --- Selection, visibility, snapping ------------------------------------------------------------------------------

void GraphicsLineContainerItem::setSurfaceSelected(bool selected)
{
    if (selected == m_surfaceSelected)
        return;
    if (selected)
        setSelected(true);
    GraphicsSurfaceItemWithPolygon::setSurfaceSelected(selected);
    Document *d = document();
    if (editMode() != 0) {
        if (d)
            d->clearLineSelection(surfaceIndex());
        for (GraphicsLineItem *item : qAsConst(m_lineItems)) {
            if (d && isSelfOrDescendantSelected(item))
                d->selectLine(surfaceIndex(), item->lineIndex(), true);
            item->setSurfaceSelected(selected);
        }
    } else {
        for (GraphicsLineItem *item : qAsConst(m_lineItems)) {
            item->setSelected(false);
            item->setSurfaceSelected(false);
        }
        if (d)
            d->clearLineSelection(surfaceIndex());
    }
}

void GraphicsLineContainerItem::updateHandlesVisibility()
{
    if (!handlesParent() || !scene())
        return;
    setHandlesVisible(!m_lineItems.isEmpty());
    GraphicsScene *s = graphicsScene();
    const bool nonInteractive = s && s->isNonInteractive();
    // The handle group shows only for a selected, unlocked container in an interactive scene, and
    // not within a multiple selection.
    if (m_locked || !m_surfaceSelected || nonInteractive)
        m_outerHandleGroup->hide();
    else
        m_outerHandleGroup->setVisible(!isInMultiSelectionGroup());
    for (GraphicsLineItem *item : qAsConst(m_lineItems))
        item->updateHandlesVisibility();
    update();
}

QSet<QGraphicsItem *> GraphicsLineContainerItem::snappingHandles(bool) const
{
    QSet<QGraphicsItem *> result;
    if (editMode() != 0) {
        for (GraphicsLineItem *item : m_lineItems)
            result.unite(item->snappingHandles(false));
        return result;
    }
    // One selected corner empties the whole set: the other corners may move along with it and
    // would be no fixed targets.
    for (LineContainerHandle *h : m_cornerHandles) {
        if (h->isSelected())
            return QSet<QGraphicsItem *>();
        result.insert(h);
    }
    return result;
}

// Compares in scene coordinates with all four corners, whichever handle is asking.
bool GraphicsLineContainerItem::acceptsHandlePosition(QGraphicsItem *, const QPointF &scenePoint) const
{
    for (LineContainerHandle *h : m_cornerHandles) {
        if (cornersTooClose(scenePoint, h->scenePos()))
            return false;
    }
    return true;
}

void GraphicsLineContainerItem::editModeChanged()
{
    for (GraphicsLineItem *item : qAsConst(m_lineItems))
        item->setSelected(false);
    GraphicsSurfaceItemWithPolygon::editModeChanged();
}

void GraphicsLineContainerItem::clearHandleSelection()
{
    for (LineContainerHandle *h : qAsConst(m_cornerHandles))
        h->setSelected(false);
    for (GraphicsLineItem *item : qAsConst(m_lineItems))
        item->clearHandleSelection();
}

// Only the four frame corners count here, not the handles of the lines.
bool GraphicsLineContainerItem::allHandlesSelected() const
{
    for (LineContainerHandle *h : m_cornerHandles) {
        if (!h->isSelected())
            return false;
    }
    return true;
}

bool GraphicsLineContainerItem::anyHandleSelected() const
{
    for (LineContainerHandle *h : m_cornerHandles) {
        if (h->isSelected())
            return true;
    }
    return false;
}

QGraphicsItem *GraphicsLineContainerItem::nextHandle(QGraphicsItem *handle) const
{
    // Adding 3 modulo 4 steps back through the corner indices, 0, 3, 2, 1; previousHandle adds 1
    // and so undoes it.
    if (auto *corner = dynamic_cast<LineContainerHandle *>(handle))
        return m_cornerHandles.value((corner->handleIndex() + 3) % 4, nullptr);
    const int n = m_lineItems.size();
    for (int k = 0; k < n; ++k) {
        GraphicsLineItem *line = m_lineItems.at(k);
        const int i = line->handles().indexOf(dynamic_cast<PolygonHandle *>(handle));
        if (i < 0)
            continue;
        if (i == 0 && line->polygon().size() >= 2)
            return line->handle(1);
        // From the end of a line the walk goes to the start of the next, and from the last line
        // round to the first.
        return m_lineItems.at((k + 1) % n)->handle(0);
    }
    return nullptr;
}

QGraphicsItem *GraphicsLineContainerItem::previousHandle(QGraphicsItem *handle) const
{
    if (auto *corner = dynamic_cast<LineContainerHandle *>(handle))
        return m_cornerHandles.value((corner->handleIndex() + 1) % 4, nullptr);
    const int n = m_lineItems.size();
    for (int k = 0; k < n; ++k) {
        GraphicsLineItem *line = m_lineItems.at(k);
        const int i = line->handles().indexOf(dynamic_cast<PolygonHandle *>(handle));
        if (i < 0)
            continue;
        if (i != 0)
            return line->handle(0);
        return m_lineItems.at((k - 1 + n) % n)->handle(1);
    }
    return nullptr;
}

// --- Committing the anchors ------------------------------------------------------------------------------------

QVariant GraphicsLineContainerItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // These changes are reported after they have taken effect, so the anchors are computed from
    // the new geometry. Without a document there is nothing to commit to.
    if ((change == ItemPositionHasChanged || change == ItemRotationHasChanged || change == ItemScaleHasChanged)
        && document())
        commitGeometry();
    return GraphicsSurfaceItemWithPolygon::itemChange(change, value);
}

QPolygonF GraphicsLineContainerItem::normalizedPolygon() const
{
    // Zero stage: no normalised form, nothing committed (the base's rule).
    return GraphicsSurfaceItemWithPolygon::normalizedPolygon();
}

void GraphicsLineContainerItem::commitGeometry()
{
    Document *d = document();
    if (!d)
        return;
    const QPolygonF anchors = normalizedPolygon();
    // Without a normalized form there aren't four anchors, and the model keeps the ones it has.
    if (anchors.size() != 4)
        return;
    if (m_uvSide) {
        // A hidden UV item may be one that updateFromModel has left unplaced, so its anchors
        // aren't written.
        if (isVisible())
            d->setUvs(surfaceIndex(), anchors);
    } else {
        d->setPositions(surfaceIndex(), anchors);
    }
}

void GraphicsLineContainerItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!m_surfaceSelected || m_cornerHandles.size() != 4)
        return;
    painter->setPen(cosmeticItemPen(kContainerColor));
    painter->setBrush(Qt::NoBrush);
    QPolygonF frame;
    // The frame is drawn from the handles and not from the bounds, so a skewed frame shows as it
    // is.
    for (LineContainerHandle *h : qAsConst(m_cornerHandles))
        frame.append(h->pos());
    painter->drawPolygon(frame);
}
