// Snapping of dragged handles onto other items' handles, the stage corners and
// the crossings of a ratio-preserving output's diagonal with other edges, and
// the selection group that follows the selection.
#include "editor/graphicsscene.h"

#include "core/geometry.h"
#include "core/log.h"
#include "document/document.h"
#include "editor/items/graphicsoutputitem.h"
#include "editor/items/graphicsquaditem.h"
#include "editor/items/graphicssurfacegroupitem.h"
#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/surfacehandle.h"

#include <QtCore/QLineF>
#include <QtWidgets/QGraphicsSceneMouseEvent>

#include <limits>
#include <vector>

namespace {

const double kNoSnap = std::numeric_limits<double>::max();

double squaredLength(const QPointF &v)
{
    return v.x() * v.x() + v.y() * v.y();
}

QPolygonF rectCorners(const QRectF &r)
{
    return QPolygonF({ r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft() });
}

} // namespace

// --- State ------------------------------------------------------------------------------------

void GraphicsScene::setSnapping(bool snapping)
{
    m_snappingState = snapping ? 1 : 0;
}

void GraphicsScene::setShiftPressed(bool pressed)
{
    m_shiftPressed = pressed;
    if (pressed)
        suspendSnapping();
    else
        resumeSnapping();
}

void GraphicsScene::suspendSnapping()
{
    if (m_snappingState == 0 || m_snappingState == 1)
        m_snappingState += 2;
}

void GraphicsScene::resumeSnapping()
{
    if (m_snappingState >= 2)
        m_snappingState -= 2;
}

void GraphicsScene::handleHoverEnter()
{
    if (m_snappingState == 0 || m_snappingState == 1)
        m_snappingState += 2;
}

void GraphicsScene::handleHoverLeave()
{
    if (m_snappingState == 2 || m_snappingState == 3)
        m_snappingState -= 2;
}

double GraphicsScene::snapAngle(double degrees) const
{
    return m_shiftPressed ? roundToMultiple(degrees, 22.5) : degrees;
}

// --- Rebuild ------------------------------------------------------------------------------------

void GraphicsScene::invalidateSnappingHandles()
{
    m_snappingHandlesDirty = true;
    calculateSnappingHandlesIfDirty();
}

void GraphicsScene::invalidateSnappingHandles(int row)
{
    for (GraphicsSurfaceItem *item : qAsConst(m_selectedSurfaceItems)) {
        if (item && item->surfaceIndex() == row) {
            invalidateSnappingHandles();
            return;
        }
    }
}

void GraphicsScene::clearEdgeIntersectionHandles()
{
    qDeleteAll(m_edgeIntersectionHandles);
    m_edgeIntersectionHandles.clear();
}

void GraphicsScene::calculateSnappingHandlesIfDirty()
{
    // The selection group step may ask for one more pass once it changed the
    // group's members; a loop instead of recursion.
    bool again = m_snappingHandlesDirty;
    while (again) {
        again = false;
        const bool blocked = blockSignals(true);
        qLogMsg() << "void GraphicsScene::calculateSnappingHandlesIfDirty()" << objectName();
        m_snappingHandlesDirty = false;

        // Every handle of an item selected means the item; some handles of a
        // selected item mean those handles alone. An item being drawn or
        // point-edited keeps the user's own choice of vertices.
        const QList<QGraphicsItem *> before = selectedItems();
        for (QGraphicsItem *selected : before) {
            auto *item = dynamic_cast<GraphicsSurfaceItem *>(selected);
            if (!item || !item->isSelected() || item->editMode() != 0)
                continue;
            if (item->allHandlesSelected()) {
                item->deselectChildren();
                item->setSelected(true);
            } else if (item->anyHandleSelected()) {
                item->setSelected(false);
            }
        }
        for (QGraphicsItem *selected : selectedItems()) {
            if (auto *handle = dynamic_cast<SurfaceHandle *>(selected))
                handle->adjustSelection();
        }

        m_selectedHandles.clear();
        m_selectedSurfaceItems.clear();
        m_movingHandles.clear();
        const QList<QGraphicsItem *> selection = selectedItems();
        for (QGraphicsItem *selected : selection) {
            if (auto *handle = dynamic_cast<SurfaceHandle *>(selected)) {
                m_selectedHandles.unite(handle->movedHandles());
            } else if (auto *item = dynamic_cast<GraphicsSurfaceItem *>(selected)) {
                m_movingHandles.unite(item->snappingHandles(true));
                m_selectedSurfaceItems.insert(item);
            }
        }

        // What the others offer. A quad corner never lands on its own quad
        // (it would fold it); a polygon vertex may land on another vertex of
        // its polygon.
        m_targetHandles.clear();
        for (GraphicsSurfaceItem *item : qAsConst(m_surfaceItems)) {
            if (!item || !item->isVisible())
                continue;
            if (m_selectionGroupItem && m_selectionGroupItem->containsItem(item))
                continue;
            bool ownCornerMoves = false;
            const QSet<QGraphicsItem *> own = item->snappingHandles(true);
            for (QGraphicsItem *handle : own) {
                if (m_selectedHandles.contains(handle) && dynamic_cast<GraphicsQuadHandle *>(handle)) {
                    ownCornerMoves = true;
                    break;
                }
            }
            if (!ownCornerMoves)
                m_targetHandles.unite(item->snappingHandles(false));
        }
        for (GraphicsOutputItem *item : qAsConst(m_outputItems)) {
            if (!item)
                continue;
            bool ownMoves = false;
            const QSet<QGraphicsItem *> own = item->snappingHandles(true);
            for (QGraphicsItem *handle : own) {
                if (m_selectedHandles.contains(handle)) {
                    ownMoves = true;
                    break;
                }
            }
            if (!ownMoves)
                m_targetHandles.unite(item->snappingHandles(false));
        }
        m_selectedHandles.subtract(m_movingHandles);
        m_movingHandles.unite(m_selectedHandles);
        m_targetHandles.subtract(m_movingHandles);

        rebuildEdgeIntersections();

        if (!m_suppressGroupUpdate)
            updateSelectionGroup(&again);

        blockSignals(blocked);
        qLogMsg() << " Exiting " << "void GraphicsScene::calculateSnappingHandlesIfDirty()" << objectName();
    }
}

void GraphicsScene::rebuildEdgeIntersections()
{
    clearEdgeIntersectionHandles();
    if (m_selectedHandles.size() != 1)
        return;
    auto *handle = dynamic_cast<OutputHandle *>(*m_selectedHandles.cbegin());
    auto *owner = handle && handle->item() && handle->item()->type() == ItemTypes::Output
        ? static_cast<GraphicsOutputItem *>(handle->item())
        : nullptr;
    if (!owner || !owner->outputPreservesRatio())
        return;

    // The corner slides along the output's centre-to-corner line: the points
    // where that line crosses an edge, between its ends, are worth landing on.
    const QLineF diagonal(owner->scenePos(), handle->scenePos());
    const auto addCrossings = [this, &diagonal](const QPolygonF &corners) {
        for (int k = 0; k < 4; ++k) {
            const QLineF edge(corners.at(k), corners.at((k + 1) % 4));
            QPointF crossing;
            if (diagonal.intersects(edge, &crossing) == QLineF::NoIntersection)
                continue;
            const double t = projectionParameter(crossing, edge);
            if (t <= 0.0 || t >= 1.0)
                continue;
            auto *point = new OutputHandle(QRectF(-15, -15, 30, 30), nullptr, nullptr);
            point->setPos(crossing);
            m_edgeIntersectionHandles.insert(point);
        }
    };
    for (GraphicsOutputItem *other : qAsConst(m_outputItems)) {
        if (!other || other == owner)
            continue;
        const QVector<OutputHandle *> &corners = other->cornerHandles();
        if (corners.size() < 4)
            continue;
        QPolygonF points;
        for (int k = 0; k < 4; ++k)
            points.append(corners.at(k)->scenePos());
        addCrossings(points);
    }
    addCrossings(rectCorners(m_stageSizeRect));
}

void GraphicsScene::updateSelectionGroup(bool *rebuildAgain)
{
    if (!m_selectionGroupItem)
        return;
    m_selectedSurfaceItems.remove(m_selectionGroupItem);
    if (m_document && m_document->isSelectionMode(Document::OutputsSelectionMode)) {
        if (m_selectionGroupItem->isVisible())
            m_selectionGroupItem->hide();
        return;
    }
    QSet<GraphicsSurfaceItem *> wanted;
    if (m_selectedSurfaceItems.size() > 1 && (!m_editedItem || m_editedItem->editMode() == 0))
        wanted = m_selectedSurfaceItems;
    const QList<GraphicsSurfaceItem *> &current = m_selectionGroupItem->childItemList();
    const QSet<GraphicsSurfaceItem *> currentSet(current.begin(), current.end());
    if (wanted == currentSet)
        return;
    m_selectionGroupItem->setChildItems(wanted);
    if (wanted.isEmpty()) {
        m_selectionGroupItem->hide();
    } else {
        m_selectionGroupItem->show();
        m_selectionGroupItem->deselectChildren();
    }
    m_snappingHandlesDirty = true;
    *rebuildAgain = true;
}

// --- Search ---------------------------------------------------------------------------------------

double GraphicsScene::nearestSnapTarget(const QSet<QGraphicsItem *> &targets, const QPointF &displacement,
    QPointF *offset) const
{
    // Positions and owners are gathered once per search, not once per pair;
    // the owner's veto, the costliest test, is asked only of a pair that would
    // win.
    struct Target {
        QPointF pos;
        SurfaceHandle *handle;
    };
    std::vector<Target> candidates;
    candidates.reserve(size_t(targets.size()));
    for (QGraphicsItem *target : targets) {
        auto *t = dynamic_cast<SurfaceHandle *>(target);
        if (t && t->isSnapTarget())
            candidates.push_back({ target->scenePos(), t });
    }
    double best = kNoSnap;
    for (QGraphicsItem *moving : qAsConst(m_movingHandles)) {
        auto *m = dynamic_cast<SurfaceHandle *>(moving);
        auto *group = m ? dynamic_cast<GraphicsSurfaceGroupItem *>(m->item()) : nullptr;
        const QPointF from = moving->scenePos();
        const QPointF p = from + displacement;
        for (const Target &t : candidates) {
            const double d = squaredLength(p - t.pos);
            if (!(d < best))
                continue;
            if (group && t.handle->item() && group->containsItem(t.handle->item()))
                continue;
            // A handle held on a target is already there: its item's veto of
            // points taken by its own handles does not apply to the handle
            // itself.
            if (m && t.pos != from && !m->acceptsPosition(t.pos))
                continue;
            best = d;
            *offset = t.pos - from;
        }
    }
    return best;
}

double GraphicsScene::findSnapOffset(const QPointF &displacement)
{
    if (m_snappingState != 1)
        return kNoSnap;
    calculateSnappingHandlesIfDirty();

    double best = nearestSnapTarget(m_targetHandles, displacement, &m_snapOffset);

    if (!m_edgeIntersectionHandles.isEmpty()) {
        QSet<QGraphicsItem *> crossings;
        for (OutputHandle *h : qAsConst(m_edgeIntersectionHandles))
            crossings.insert(h);
        QPointF offset;
        const double d = nearestSnapTarget(crossings, displacement, &offset);
        if (d < best) {
            best = d;
            m_snapOffset = offset;
        }
    }

    // The stage corners are offered to every moving handle, whatever its item.
    const QPolygonF corners = rectCorners(m_isUvScene ? stageRectangleItemRect() : m_stageSizeRect);
    for (QGraphicsItem *moving : qAsConst(m_movingHandles)) {
        const QPointF from = moving->scenePos();
        const QPointF p = from + displacement;
        for (const QPointF &corner : corners) {
            const double d = squaredLength(p - corner);
            if (d < best) {
                best = d;
                m_snapOffset = corner - from;
            }
        }
    }
    return best;
}

bool GraphicsScene::snapDrag(QGraphicsSceneMouseEvent *event)
{
    const QPointF pointer = event->scenePos();
    const QPointF displacement = m_snapped ? pointer - m_snapAnchor : pointer - event->lastScenePos();
    const QPointF heldOffset = m_snapOffset;
    const double distance = findSnapOffset(displacement);
    const double pixel = pixelsToSceneSize();
    const double threshold = m_sqrtSnappingDistance * pixel * pixel;
    if (!m_snapped && distance < threshold) {
        m_snapped = true;
        // The anchor is where the pointer would have put the handles had they
        // not jumped: later displacements measured from it give the handles'
        // free position however long the snapping step was.
        m_snapAnchor = pointer + m_snapOffset - displacement;
        return false;
    }
    if (m_snapped && distance < 1.2 * threshold) {
        // Held: the handles stay where they are; the offset found is measured
        // from there and must not move them again.
        m_snapOffset = heldOffset;
        return true;
    }
    m_snapped = false;
    return false;
}
