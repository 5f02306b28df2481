/*
 * Edits the four corners of a quad surface, on the stage or on its UV side, and hosts two child
 * items, one for the warp grid and one for the mask. Document changes flow through
 * applyNormalizedPolygon, which places the item, its corners and, when asked, both children;
 * handle and item movements flow back through commitGeometry. Point-by-point drawing calls are
 * passed on to the mask item, while handle queries are split between the corners and the grid. The
 * outline comes from the grid while warping is on, so the grid has to be refreshed before the
 * path.
 */
#include "editor/items/graphicsquaditem.h"

#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicsmeshitem.h"
#include "editor/items/graphicsquadmaskitem.h"
#include "surfaces/quad.h"

#include <QtGui/QKeyEvent>

#include <cmath>

namespace {

const QColor kQuadColor(11, 215, 243, 255);

// Both sets run round the perimeter in the same order, so an index names the same corner on either
// side. They differ in range: 0 to 1 for UVs, -1 to 1 on the stage.
QPolygonF initialCorners(bool uvSide)
{
    if (uvSide)
        return QPolygonF({ QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1) });
    return QPolygonF({ QPointF(-1, -1), QPointF(1, -1), QPointF(1, 1), QPointF(-1, 1) });
}

} // namespace

// Returns false only for keys other than the arrows; true means the event has been accepted, even
// if nothing moved. The array e holds four indices into p: e[0] to e[1] gives the direction of
// Left and Right, e[2] to e[3] that of Up and Down.
bool moveCornerByKey(SurfaceHandle *handle, QGraphicsItem *owner, const QPolygonF &p, const int *e, QKeyEvent *event)
{
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Up && key != Qt::Key_Right && key != Qt::Key_Down)
        return false;
    // One scene unit is the fallback when the handle has no scene or no view has the focus.
    // Otherwise the focused view's zoom decides, so that a key press moves the corner by about one
    // pixel on screen.
    double step = 1.0;
    if (QGraphicsScene *s = handle->scene()) {
        for (QGraphicsView *view : s->views()) {
            if (!view->hasFocus())
                continue;
            if (auto *graphicsView = qobject_cast<GraphicsView *>(view))
                step = graphicsView->pixelsToSceneSize(QSize(1, 1)).width();
            break;
        }
    }
    // Alt does not enlarge the step here, unlike for polygon vertices; it swaps the scene axes for
    // the directions of the quad's edges. If the edge from e[0] to e[1] points straight down,
    // Right moves the corner down.
    if (event->modifiers() & Qt::AltModifier) {
        // Without four corners there are no edges to follow, so the key is used up without a move.
        if (p.size() < 4) {
            event->accept();
            return true;
        }
        const QPointF u = normalizedVector(p.at(e[1]) - p.at(e[0])) * step;
        const QPointF v = normalizedVector(p.at(e[3]) - p.at(e[2])) * step;
        QPointF position = handle->pos();
        switch (key) {
        case Qt::Key_Left: position -= u; break;
        case Qt::Key_Right: position += u; break;
        case Qt::Key_Up: position -= v; break;
        default: position += v; break;
        }
        handle->setPos(position);
    } else {
        QPointF scene = handle->scenePos();
        switch (key) {
        case Qt::Key_Left: scene.rx() -= step; break;
        case Qt::Key_Right: scene.rx() += step; break;
        case Qt::Key_Up: scene.ry() -= step; break;
        default: scene.ry() += step; break;
        }
        // The step was made in scene coordinates, while the handle's position is given in those of
        // the owner.
        handle->setPos(owner->mapFromScene(scene));
    }
    event->accept();
    return true;
}

void GraphicsQuadHandle::adjustSelection()
{
    GraphicsMeshItem *mesh = m_owner ? m_owner->meshItem() : nullptr;
    // Corners and grid points are not meant to be selected together; when both are, the corner
    // gives way.
    if (isSelected() && mesh && mesh->anyHandleSelected())
        setSelected(false);
}

GraphicsQuadItem::GraphicsQuadItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsSurfaceItemWithPolygon(kQuadColor, parent, uvSide, true)
{
    // Reaches updatePath before the mesh item exists. That works only because updatePath touches
    // the mesh after document() and warps() have both held, so keep that test ahead of any use of
    // it.
    setPolygon(initialCorners(uvSide));
    const QPolygonF corners = polygon();
    for (int i = 0; i < 4; ++i) {
        auto *handle = new GraphicsQuadHandle(QRectF(-15, -15, 30, 30), this, m_outerHandleGroup, uvSide);
        handle->setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations);
        handle->setHandleIndex(i);
        handle->setPos(corners.at(i));
        m_handles[size_t(i)] = handle;
    }
    // Switched on once all four handles are in place, so that positioning them above triggers no
    // itemChange while the array is still incomplete.
    for (GraphicsQuadHandle *handle : m_handles)
        handle->setFlag(ItemSendsGeometryChanges, true);
    m_meshItem = new GraphicsMeshItem(this, this, uvSide);
    m_meshItem->hide();
    m_maskItem = new GraphicsQuadMaskItem(this, this, uvSide);
    m_maskItem->setHandlesInEditModeOnly(true);
    m_maskItem->hide();
}

void GraphicsQuadItem::refreshMaskItem()
{
    m_maskItem->syncFromModel();
    update();
}

// The quad's own corners exist from construction, so the mask is the part that gets drawn point by
// point. This and the following creation calls therefore go straight to the mask item.
void GraphicsQuadItem::creationMousePress(const QPointF &scenePoint)
{
    m_maskItem->creationMousePress(scenePoint);
}

void GraphicsQuadItem::creationMouseRelease(const QPointF &scenePoint)
{
    m_maskItem->creationMouseRelease(scenePoint);
}

void GraphicsQuadItem::creationMouseMove(const QPointF &scenePoint)
{
    m_maskItem->creationMouseMove(scenePoint);
}

void GraphicsQuadItem::validate()
{
    m_maskItem->validate();
}

void GraphicsQuadItem::cancel()
{
    m_maskItem->cancel();
}

void GraphicsQuadItem::editDoubleClick(const QPointF &scenePoint, const QTransform &viewTransform)
{
    m_maskItem->editDoubleClick(scenePoint, viewTransform);
}

// Answers for the mask being drawn, not for the shape of the quad.
bool GraphicsQuadItem::isValid() const
{
    return m_maskItem->isValid();
}

GraphicsQuadItem::~GraphicsQuadItem() = default;

Quad *GraphicsQuadItem::quad() const
{
    // Null when the item has no surface or its surface is of another type; callers have to test
    // for it.
    return dynamic_cast<Quad *>(surface());
}

bool GraphicsQuadItem::warps() const
{
    const Quad *q = quad();
    return q && q->isWarpingEnabled();
}

// --- Model to item -----------------------------------------------------------------------------

void GraphicsQuadItem::applyNormalizedPolygon(const QPolygonF &corners, bool refreshChildren)
{
    // Anything but four corners leaves the item as it was.
    if (corners.size() != 4)
        return;
    // The position comes first because the corners are converted to item coordinates next, and
    // these are relative to it. The handles are then set quietly, so the model's values do not
    // come back as an edit.
    setPosQuietly(mapToParent(pivotPoint()));
    setPolygon(polygonFromNormalized(corners));
    const QPolygonF local = polygon();
    for (int i = 0; i < 4; ++i)
        m_handles[size_t(i)]->setPosQuietly(local.at(i));
    // Placing every grid point is the costly part, which is why meshElementChanged passes false
    // while the corners stand still.
    if (refreshChildren && warps())
        m_meshItem->updateHandles();
    if (refreshChildren && m_maskItem)
        m_maskItem->syncFromModel();
    updateTransformHandles();
}

void GraphicsQuadItem::syncPolygonFromModel()
{
    Quad *q = quad();
    if (!q)
        return;
    applyNormalizedPolygon(m_uvSide ? q->uvs() : q->positions(), true);
}

void GraphicsQuadItem::updateFromModel()
{
    const GraphicsItemFlags saved = flags();
    // Keeps itemChange from committing while the model's values are being applied. The flags are
    // restored before the base class takes over.
    setFlag(ItemSendsGeometryChanges, false);
    if (Quad *q = quad()) {
        if (m_uvSide) {
            setNormalizedPolygon(q->uvs());
        } else {
            setNormalizedPolygon(q->positions());
            // Applies to the stage side only; UV corners keep the mode they have.
            setRectangleMode(!q->isPerspective());
        }
    }
    if (Quad *q = quad()) {
        // Covers a mask that was switched off while its item still holds vertices. With the mask
        // enabled this branch does nothing.
        if (m_maskItem && !q->isMaskEnabled() && !m_maskItem->polygon().isEmpty())
            m_maskItem->syncFromModel();
    }
    setFlags(saved);
    GraphicsSurfaceItem::updateFromModel();
}

void GraphicsQuadItem::meshSettingsChanged()
{
    // The grid handles must match the new mesh before the corners are synced, since that step
    // places them when warping is on. setPolygon builds the path before the grid points are moved,
    // so updatePath has to run once more afterwards.
    m_meshItem->rebuildHandles();
    syncPolygonFromModel();
    updatePath();
    updateHandlesVisibility();
}

void GraphicsQuadItem::meshElementChanged(int column, int row)
{
    m_meshItem->updateHandle(column, row);
    // One grid point seldom moves the corners; only when they moved does the
    // whole grid need placing again (a drag reports every point it moves).
    if (Quad *q = quad()) {
        const QPolygonF corners = polygonFromNormalized(m_uvSide ? q->uvs() : q->positions());
        // A differing count already settles the question and skips the loop, so polygon().at(i) is
        // never read out of range. The tolerance of 1e-9 absorbs rounding from the conversion to
        // item coordinates.
        bool moved = corners.size() != polygon().size();
        for (int i = 0; !moved && i < corners.size(); ++i)
            moved = std::abs(corners.at(i).x() - polygon().at(i).x()) > 1e-9
                || std::abs(corners.at(i).y() - polygon().at(i).y()) > 1e-9;
        applyNormalizedPolygon(m_uvSide ? q->uvs() : q->positions(), moved);
    }
    // When the grid was placed anew above, the path made by setPolygon still shows the old points;
    // this call picks up the final ones.
    updatePath();
}

void GraphicsQuadItem::setRectangleMode(bool on)
{
    // One handle stands for all four, because the mode is only ever set on them together here.
    if (m_handles[0]->rectangleMode() == on)
        return;
    for (GraphicsQuadHandle *handle : m_handles)
        handle->setRectangleMode(on);
}

// --- Shape ------------------------------------------------------------------------------------------

void GraphicsQuadItem::setPolygon(const QPolygonF &polygon)
{
    GraphicsSurfaceItemWithPolygon::setPolygon(polygon);
    updatePath();
}

void GraphicsQuadItem::updatePath()
{
    prepareGeometryChange();
    QPainterPath path;
    if (document() && warps())
        path = m_meshItem->shape();
    // A warped quad whose grid yields no shape still needs something to draw and hit, so the plain
    // corners step in. The bounds below come from the corners in either case.
    if (path.isEmpty())
        path.addPolygon(polygon());
    m_path = path;
    m_bounds = polygon().boundingRect();
    m_sceneBounds = mapToScene(polygon()).boundingRect();
    updateNameLabelPosition();
}

void GraphicsQuadItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    QColor color = m_color;
    color.setAlpha(255);
    QColor penColor;
    QBrush brush(Qt::NoBrush);
    if (m_displayOnly) {
        penColor = QColor(193, 193, 193);
    } else if (m_surfaceSelected && m_locked) {
        penColor = color;
    } else if (m_surfaceSelected) {
        QColor fill = color;
        fill.setAlpha(64);
        brush = QBrush(fill);
        penColor = (option->state & QStyle::State_Selected) ? QColor(Qt::white) : color;
    } else if (m_locked) {
        penColor = Qt::blue;
    } else {
        penColor = QColor(255, 255, 255, 128);
    }
    painter->setPen(cosmeticItemPen(penColor));
    painter->setBrush(brush);
    if (document() && warps()) {
        const QPainterPath grid = m_meshItem->shape();
        painter->drawPath(grid);
        // An unselected warped quad shows its grid alone. A selected one also gets the frame
        // through its corners, without a brush, so that the translucent fill is not laid on twice.
        if (!m_surfaceSelected && !grid.isEmpty())
            return;
        painter->setBrush(Qt::NoBrush);
    }
    painter->drawPolygon(polygon());
}

// --- Item to model ------------------------------------------------------------------------------------

QPolygonF GraphicsQuadItem::normalizedPolygon() const
{
    // A stage of zero width or height has no normalised coordinates; the
    // item coordinates would be committed as if they were, so nothing is.
    return GraphicsSurfaceItemWithPolygon::normalizedPolygon();
}

void GraphicsQuadItem::commitGeometry()
{
    Document *d = document();
    const QPolygonF corners = normalizedPolygon();
    if (!d || corners.size() != 4)
        return;
    // The document records corners that did not move as a step of their own,
    // which would split a grid point's drag (its handle's steps also rebuild
    // the corners) into one entry per move: unchanged corners are not sent.
    if (Quad *q = quad()) {
        const QPolygonF current = m_uvSide ? q->uvs() : q->positions();
        // A stored polygon without four corners can't be compared and counts as changed, so the
        // new corners are sent.
        bool same = current.size() == 4;
        for (int i = 0; same && i < 4; ++i)
            same = std::abs(current.at(i).x() - corners.at(i).x()) <= 1e-12
                && std::abs(current.at(i).y() - corners.at(i).y()) <= 1e-12;
        if (same)
            return;
    }
    if (m_uvSide)
        d->setUvs(surfaceIndex(), corners);
    else
        d->setPositions(surfaceIndex(), corners);
}

void GraphicsQuadItem::updateFromHandles()
{
    updateTransformHandles();
    QPolygonF corners = polygon();
    // Guarantees four writable entries whatever the polygon held before. The handles then
    // overwrite them all, and setPolygon must store the result before commitGeometry reads it.
    corners.resize(4);
    for (int i = 0; i < 4; ++i)
        corners[i] = m_handles[size_t(i)]->pos();
    setPolygon(corners);
    if (document())
        commitGeometry();
}

QVariant GraphicsQuadItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // updateFromModel clears the flag that makes Qt send these notifications, so what arrives here
    // with a document is taken as an edit to commit.
    if ((change == ItemPositionHasChanged || change == ItemRotationHasChanged || change == ItemScaleHasChanged)
        && document())
        commitGeometry();
    return GraphicsSurfaceItemWithPolygon::itemChange(change, value);
}

// --- Handles -------------------------------------------------------------------------------------------

void GraphicsQuadItem::updateHandlesVisibility()
{
    GraphicsSurfaceItemWithPolygon::updateHandlesVisibility();
    Quad *q = quad();
    // The grid needs a selected, unlocked surface with warping on and a valid transform, and on
    // the UV side the grid option too. The mask below does not depend on the lock, but is hidden
    // on the UV side when it is attached over the quad.
    const bool gridVisible = q && m_surfaceSelected && !m_locked && q->isWarpingEnabled() && q->hasValidTransform()
        && (!m_uvSide || q->showUvGrid());
    m_meshItem->setVisible(gridVisible);
    const bool maskVisible = q && q->isMaskEnabled() && m_surfaceSelected
        && (!m_uvSide || q->maskAttachedTo() != Quad::OverTheQuad);
    if (m_maskItem) {
        m_maskItem->setVisible(maskVisible);
        m_maskItem->updateHandlesVisibility();
    }
    update();
}

bool GraphicsQuadItem::acceptsHandlePosition(QGraphicsItem *handle, const QPointF &scenePoint) const
{
    if (m_meshItem->ownsHandle(handle))
        return m_meshItem->acceptsHandlePosition(static_cast<MeshHandle *>(handle), scenePoint);
    // Unlike a free polygon, which checks only the two neighbours, a corner here is compared with
    // all four, because two corners in one place leave the quad without a proper shape.
    for (GraphicsQuadHandle *corner : m_handles) {
        const QPointF p = corner->scenePos();
        if (std::abs(p.x() - scenePoint.x()) <= 1e-12 && std::abs(p.y() - scenePoint.y()) <= 1e-12)
            return false;
    }
    return true;
}

QSet<QGraphicsItem *> GraphicsQuadItem::snappingHandles(bool withCorners) const
{
    QSet<QGraphicsItem *> result;
    Quad *q = quad();
    // Corners are offered when the grid can't be used, either because warping is off or because
    // the mesh still awaits its rebuild. With a usable grid they join its points only on request,
    // so withCorners makes no difference for a plain quad.
    const bool corners = !(q && q->isWarpingEnabled() && !q->isMeshRebuildPending()) || withCorners;
    if (q && q->isWarpingEnabled() && !q->isMeshRebuildPending())
        result = m_meshItem->snappingHandles(false);
    if (corners) {
        for (GraphicsQuadHandle *handle : m_handles)
            result.insert(handle);
    }
    return result;
}

void GraphicsQuadItem::editModeChanged()
{
    m_meshItem->setSelected(false);
    GraphicsSurfaceItemWithPolygon::editModeChanged();
}

void GraphicsQuadItem::clearHandleSelection()
{
    for (GraphicsQuadHandle *handle : m_handles)
        handle->setSelected(false);
    m_meshItem->clearHandleSelection();
}

bool GraphicsQuadItem::allHandlesSelected() const
{
    for (GraphicsQuadHandle *handle : m_handles) {
        if (!handle->isSelected())
            return false;
    }
    return m_meshItem->allHandlesSelected();
}

bool GraphicsQuadItem::anyHandleSelected() const
{
    for (GraphicsQuadHandle *handle : m_handles) {
        if (handle->isSelected())
            return true;
    }
    return m_meshItem->anyHandleSelected();
}

QGraphicsItem *GraphicsQuadItem::nextHandle(QGraphicsItem *handle) const
{
    if (!handle)
        return nullptr;
    if (m_meshItem->ownsHandle(handle))
        return m_meshItem->nextHandle(handle);
    for (int i = 0; i < 4; ++i) {
        // Next runs against the index order, so corner 0 leads to 3 and 3 to 2, while
        // previousHandle goes from 0 to 1. Adding 3 instead of subtracting 1 keeps the index from
        // becoming -1 at corner 0.
        if (m_handles[size_t(i)] == handle)
            return m_handles[size_t((i + 3) % 4)];
    }
    return nullptr;
}

QGraphicsItem *GraphicsQuadItem::previousHandle(QGraphicsItem *handle) const
{
    if (!handle)
        return nullptr;
    if (m_meshItem->ownsHandle(handle))
        return m_meshItem->previousHandle(handle);
    for (int i = 0; i < 4; ++i) {
        if (m_handles[size_t(i)] == handle)
            return m_handles[size_t((i + 1) % 4)];
    }
    return nullptr;
}

// --- Keys ---------------------------------------------------------------------------------------------------

void GraphicsQuadItem::handleKeyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // During point-by-point editing the delete keys belong to the mask item and must not reach the
    // general key handling below.
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && editMode() != 0) {
        m_maskItem->handleKeyPressEvent(event);
        return;
    }
    if (moveByArrowKey(event))
        return;
    Document *d = document();
    if (key == Qt::Key_Home && m_uvSide && d) {
        // Rotation and scale are reset first, because the corners are placed through the item's
        // transform afterwards.
        applyRotation(0.0);
        applyScale(1.0);
        const double r = d->mediaRatioForSurface(surface());
        // Full height, with the width set by the media ratio and centred on 0.5. A ratio of 2
        // gives x from -0.5 to 1.5, a ratio of 0.5 gives 0.25 to 0.75, and 1 fills exactly 0 to 1.
        const QPolygonF corners({ QPointF(0.5 - r / 2, 0), QPointF(0.5 + r / 2, 0), QPointF(0.5 + r / 2, 1),
            QPointF(0.5 - r / 2, 1) });
        setNormalizedPolygon(corners);
        // Sends the computed corners themselves, free of the rounding that a trip through item
        // coordinates would add.
        d->setUvs(surfaceIndex(), corners);
        event->accept();
        return;
    }
    GraphicsSurfaceItemWithPolygon::handleKeyPressEvent(event);
}
