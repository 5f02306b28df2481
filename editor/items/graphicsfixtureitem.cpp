/*
 * Edits the area of the input picture that a fixture samples, as a four-cornered polygon on the UV
 * side. The positions of the corner handles are the source for every edit: updateFromHandles
 * copies them into the polygon, and commitGeometry writes that polygon to the document in
 * normalised coordinates. In the other direction updateFromModel reads the fixture's UVs and
 * places item, polygon and handles without notifications, so that loading does not commit. On the
 * stage side the polygon and the handle list stay empty, and most methods rely on that or return
 * early.
 */
#include "editor/items/graphicsfixtureitem.h"

#include "core/geometry.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "fixtures/fixture.h"

#include <QtGui/QKeyEvent>

#include <cmath>

namespace {

const QColor kFixtureColor(255, 51, 0, 255);

bool samePoint(const QPointF &a, const QPointF &b)
{
    // Far tighter than a pixel, so in practice only a point lying exactly on a corner counts as
    // the same. The limit is checked for each coordinate separately.
    return std::abs(a.x() - b.x()) <= 1e-12 && std::abs(a.y() - b.y()) <= 1e-12;
}

} // namespace

// --- FixtureHandle ------------------------------------------------------------------------------------

FixtureHandle::FixtureHandle(const QRectF &rect, GraphicsFixtureItem *owner, QGraphicsItem *parent, bool keepsRectangle)
    : QuadHandle<GraphicsFixtureItem>(rect, owner, parent, keepsRectangle)
{
}

// --- GraphicsFixtureItem --------------------------------------------------------------------------------

GraphicsFixtureItem::GraphicsFixtureItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsSurfaceItemWithPolygon(kFixtureColor, parent, uvSide, true)
{
    // Virtual calls made in this constructor run this class's versions, even while a derived item
    // is being built.
    if (!uvSide) {
        setPolygon(QPolygonF());
        setHandlesVisible(false);
        return;
    }
    // A unit square in item coordinates serves as a placeholder until updateFromModel brings the
    // real area.
    setPolygon(QPolygonF({ QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1) }));
    const QPolygonF corners = polygon();
    for (int i = 0; i < 4; ++i) {
        auto *handle = new FixtureHandle(QRectF(-15, -15, 30, 30), this, m_outerHandleGroup, true);
        handle->setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations);
        handle->setHandleIndex(i);
        handle->setPos(corners.at(i));
        m_handles.append(handle);
    }
    // Notifications are switched on only after all four corners exist and are in place. A corner
    // that keeps the rectangle moves its neighbours, which must not happen while they are still
    // being set up.
    for (FixtureHandle *handle : qAsConst(m_handles))
        handle->setFlag(ItemSendsGeometryChanges, true);
}

GraphicsFixtureItem::~GraphicsFixtureItem() = default;

Fixture *GraphicsFixtureItem::fixture() const
{
    // Null when the item has no surface or the surface is not a fixture, so callers test the
    // result.
    return dynamic_cast<Fixture *>(surface());
}

// --- Model to item ------------------------------------------------------------------------------------------

void GraphicsFixtureItem::updateFromModel()
{
    // With geometry notifications off, moving the item to match the model does not reach
    // itemChange and so does not write the same area back to the document.
    const GraphicsItemFlags saved = flags();
    setFlag(ItemSendsGeometryChanges, false);
    if (m_uvSide) {
        if (Fixture *f = fixture())
            setNormalizedPolygon(f->uvs());
    }
    setFlags(saved);
    // Not the polygon base's: its generic outline would give the stage side
    // an outline it does not have.
    GraphicsSurfaceItem::updateFromModel();
}

void GraphicsFixtureItem::setNormalizedPolygon(const QPolygonF &polygon)
{
    if (!m_uvSide)
        return;
    // The item is moved first because its coordinates depend on its position; a polygon converted
    // before the move would end up displaced by it.
    setPosQuietly(mapToParent(pivotPoint()));
    setPolygon(polygonFromNormalized(polygon));
    const QPolygonF local = this->polygon();
    // Stops at the shorter of the two lists, so a polygon with fewer than four points leaves the
    // remaining handles where they are.
    for (int j = 0; j < m_handles.size() && j < local.size(); ++j)
        m_handles.at(j)->setPosQuietly(local.at(j));
    updateTransformHandles();
}

// --- Shape ----------------------------------------------------------------------------------------------------

void GraphicsFixtureItem::setPolygon(const QPolygonF &polygon)
{
    // Path, bounds and label position are derived from the polygon, so they are refreshed here on
    // every change of it.
    GraphicsSurfaceItemWithPolygon::setPolygon(polygon);
    updatePath();
    updateNameLabelPosition();
}

void GraphicsFixtureItem::updatePath()
{
    // boundingRect returns the cached m_bounds, so the scene has to be told before that value
    // changes.
    prepareGeometryChange();
    QPainterPath path;
    path.addPolygon(polygon());
    m_path = path;
    m_bounds = polygon().boundingRect();
    m_sceneBounds = mapToScene(polygon()).boundingRect();
}

QVector<QLineF> GraphicsFixtureItem::gridLines() const
{
    QVector<QLineF> lines;
    const QPolygonF p = polygon();
    const Fixture *f = fixture();
    // Corner 2 is not read below: the step along one edge is reused on the opposite one, which
    // treats the area as a parallelogram.
    if (p.size() < 4 || !f)
        return lines;
    const int w = f->definitionWidth();
    const int h = f->definitionHeight();
    const QPointF p0 = p.at(0);
    const QPointF p1 = p.at(1);
    const QPointF p3 = p.at(3);
    // Only inner lines are listed, one fewer than the columns. With w = 4, p0 = (0, 0) and p1 =
    // (8, 0) the step is (2, 0) and the lines start at x = 2, 4 and 6. The test also keeps a width
    // of 0 out of the division.
    if (w > 1) {
        const QPointF s = (p1 - p0) / w;
        for (int k = 1; k < w; ++k)
            lines.append(QLineF(p0 + k * s, p3 + k * s));
    }
    if (h > 1) {
        const QPointF t = (p3 - p0) / h;
        for (int k = 1; k < h; ++k)
            lines.append(QLineF(p0 + k * t, p1 + k * t));
    }
    return lines;
}

bool GraphicsFixtureItem::showsGrid() const
{
    if (polygon().isEmpty())
        return false;
    const Document *d = document();
    if (d && d->alwaysShowFixtureGrid())
        return true;
    // Unless the document asks for the grid on every fixture, it appears only on a fixture that is
    // selected by itself.
    return m_surfaceSelected && !isInMultiSelectionGroup();
}

void GraphicsFixtureItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    if (polygon().isEmpty())
        return;
    QColor color = m_color;
    // The item's colour may carry its own alpha, so it is made opaque here and the fill gets its
    // transparency separately.
    color.setAlpha(255);
    QColor penColor;
    QBrush brush(Qt::NoBrush);
    if (m_displayOnly) {
        penColor = QColor(193, 193, 193);
    } else if (m_surfaceSelected && m_locked) {
        penColor = color;
    } else if (m_surfaceSelected) {
        QColor fill = color;
        fill.setAlpha(120);
        brush = QBrush(fill);
        penColor = (option && (option->state & QStyle::State_Selected)) ? QColor(Qt::white) : color;
    } else if (m_locked) {
        penColor = Qt::blue;
    } else {
        penColor = QColor(255, 255, 255, 128);
    }
    painter->setPen(cosmeticItemPen(penColor));
    painter->setBrush(brush);
    painter->drawPolygon(polygon(), Qt::OddEvenFill);
    if (showsGrid()) {
        const QVector<QLineF> lines = gridLines();
        if (!lines.isEmpty())
            painter->drawLines(lines);
    }
}

// --- Item to model ---------------------------------------------------------------------------------------------

QPolygonF GraphicsFixtureItem::normalizedPolygon() const
{
    // A stage of zero width or height has no normalised coordinates: the
    // polygon base answers an empty polygon, which is never committed.
    return GraphicsSurfaceItemWithPolygon::normalizedPolygon();
}

void GraphicsFixtureItem::commitGeometry()
{
    if (!m_uvSide || !m_committing)
        return;
    Document *d = document();
    const QPolygonF uvs = normalizedPolygon();
    // An empty polygon means there is no usable stage size; writing it would wipe out the
    // fixture's area.
    if (!d || uvs.isEmpty())
        return;
    d->setUvs(surfaceIndex(), uvs);
}

void GraphicsFixtureItem::rebuildFromCorners()
{
    QPolygonF corners = polygon();
    corners.resize(m_handles.size());
    for (int i = 0; i < m_handles.size(); ++i)
        corners[i] = m_handles.at(i)->pos();
    setPolygon(corners);
}

void GraphicsFixtureItem::updateFromHandles()
{
    if (!m_uvSide)
        return;
    // Runs after handles have moved. The polygon has to be rebuilt before the commit, or the area
    // from before the move would be written.
    updateTransformHandles();
    rebuildFromCorners();
    commitGeometry();
}

QVariant GraphicsFixtureItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Only the notifications sent after a change are used, because during the earlier ones the
    // item still has its old placement. Committing before the base call lets it find the document
    // up to date, and the second commit takes in anything changed during that call.
    if ((change == ItemPositionHasChanged || change == ItemRotationHasChanged || change == ItemScaleHasChanged)
        && document()) {
        commitGeometry();
        const QVariant result = GraphicsSurfaceItemWithPolygon::itemChange(change, value);
        commitGeometry();
        return result;
    }
    return GraphicsSurfaceItemWithPolygon::itemChange(change, value);
}

// --- Handles ------------------------------------------------------------------------------------------------------

void GraphicsFixtureItem::updateHandlesVisibility()
{
    GraphicsSurfaceItemWithPolygon::updateHandlesVisibility();
    update();
}

bool GraphicsFixtureItem::acceptsHandlePosition(QGraphicsItem *, const QPointF &scenePoint) const
{
    // The handle being moved is not exempt: its own present position is refused as well. With no
    // corners, as on the stage side, every point is accepted.
    for (FixtureHandle *corner : m_handles) {
        if (samePoint(corner->scenePos(), scenePoint))
            return false;
    }
    return true;
}

QSet<QGraphicsItem *> GraphicsFixtureItem::snappingHandles(bool) const
{
    QSet<QGraphicsItem *> result;
    for (FixtureHandle *handle : m_handles)
        result.insert(handle);
    return result;
}

void GraphicsFixtureItem::clearHandleSelection()
{
    for (FixtureHandle *handle : qAsConst(m_handles))
        handle->setSelected(false);
}

bool GraphicsFixtureItem::allHandlesSelected() const
{
    // An empty list counts as all selected, while anyHandleSelected answers false for it.
    for (FixtureHandle *handle : m_handles) {
        if (!handle->isSelected())
            return false;
    }
    return true;
}

bool GraphicsFixtureItem::anyHandleSelected() const
{
    for (FixtureHandle *handle : m_handles) {
        if (handle->isSelected())
            return true;
    }
    return false;
}

QGraphicsItem *GraphicsFixtureItem::nextHandle(QGraphicsItem *handle) const
{
    const int n = m_handles.size();
    if (!m_uvSide || n == 0)
        return nullptr;
    for (int i = 0; i < n; ++i) {
        if (m_handles.at(i) == handle)
            return m_handles.at((i + 1) % n);
    }
    // A null or foreign handle starts the round at corner 0.
    return m_handles.at(0);
}

QGraphicsItem *GraphicsFixtureItem::previousHandle(QGraphicsItem *handle) const
{
    const int n = m_handles.size();
    if (!m_uvSide || n == 0)
        return nullptr;
    for (int i = 0; i < n; ++i) {
        // Adding n before the modulo keeps the index positive: from corner 0 it gives (0 - 1 + 4)
        // % 4 = 3, where -1 % 4 would be -1 in C++.
        if (m_handles.at(i) == handle)
            return m_handles.at((i - 1 + n) % n);
    }
    // A null or foreign handle leads to corner n - 2, which is 2 of 4. The second modulo keeps the
    // index at 0 when n is 1, where n - 2 is negative.
    return m_handles.at(((n - 2) % n + n) % n);
}

// --- Keys ---------------------------------------------------------------------------------------------------------

void GraphicsFixtureItem::handleKeyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    Document *d = document();
    if (key == Qt::Key_Home && m_uvSide && d) {
        // The upright, unscaled area is one step: the polygon is not written
        // on the way, so that undoing it gives back the area it had.
        m_committing = false;
        applyRotation(0.0);
        applyScale(1.0);
        // Must be switched on again before leaving, or no later edit of this item would reach the
        // document.
        m_committing = true;
        const double r = d->mediaRatioForSurface(surface());
        // Full height, with the width centred on 0.5. A ratio of 0.5 gives x from 0.25 to 0.75, 1
        // gives 0 to 1, and 2 gives -0.5 to 1.5, beyond the picture on both sides.
        const double x0 = 0.5 - r / 2.0;
        const QPolygonF uvs({ QPointF(x0, 0), QPointF(x0 + r, 0), QPointF(x0 + r, 1), QPointF(x0, 1) });
        setNormalizedPolygon(uvs);
        // setNormalizedPolygon moves everything quietly and commits nothing, so the area is
        // written explicitly.
        d->setUvs(surfaceIndex(), uvs);
        event->accept();
        return;
    }
    if (moveByArrowKey(event))
        return;
    GraphicsSurfaceItemWithPolygon::handleKeyPressEvent(event);
}
