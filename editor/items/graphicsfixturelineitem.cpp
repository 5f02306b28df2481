/*
 * Edits a fixture as a line with two end handles and a width, on top of the four-cornered area it
 * inherits. The corner handles are hidden but still hold the area: an edit computes them from the
 * ends and the width, and the base class then rebuilds and commits the polygon. When the area
 * comes from the model, the ends are computed from the corners instead.
 */
#include "editor/items/graphicsfixturelineitem.h"

#include "core/geometry.h"
#include "editor/graphicsscene.h"

#include <QtWidgets/QGraphicsView>

#include <cmath>

namespace {

// The unit vector of v in single precision; zero for a zero vector.
QPointF unitVector(const QPointF &v)
{
    const float x = float(v.x());
    const float y = float(v.y());
    const float l = std::sqrt(x * x + y * y);
    // Dividing by a zero length would give NaN, which would spread into every corner computed from
    // the result.
    if (l == 0.0f)
        return QPointF(0, 0);
    return QPointF(double(x / l), double(y / l));
}

} // namespace

// --- GraphicsFixtureLineHandle ---------------------------------------------------------------------------

GraphicsFixtureLineHandle::GraphicsFixtureLineHandle(const QRectF &rect, GraphicsFixtureLineItem *owner,
    QGraphicsItem *parent)
    : FixtureHandle(rect, owner, parent, false)
    , m_line(owner)
{
}

QVariant GraphicsFixtureLineHandle::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // With Shift held, the end turns about the other end in steps chosen by the scene, keeping its
    // distance. With the other end at (0, 0) and a requested (30, 40), l is 50 and the angle about
    // 53.1 degrees; if that snaps to 45, the handle goes to about (35.4, 35.4). The result is
    // returned directly, so the base class does not handle this change.
    GraphicsScene *s = m_line ? m_line->graphicsScene() : nullptr;
    if (change == ItemPositionChange && s && s->isShiftPressed()) {
        GraphicsFixtureLineHandle *other = m_line->endHandle(handleIndex() == 0 ? 1 : 0);
        if (other && other != this) {
            const QPointF o = other->pos();
            const QPointF v = value.toPointF() - o;
            const float l = std::sqrt(float(v.x()) * float(v.x()) + float(v.y()) * float(v.y()));
            const float a = float(std::atan2(float(v.y()), float(v.x())) * 57.29577951308232);
            const double snapped = s->snapAngle(double(a)) * 0.017453292519943295;
            return QVariant(o + double(l) * QPointF(std::cos(snapped), std::sin(snapped)));
        }
    }
    return FixtureHandle::itemChange(change, value);
}

// --- GraphicsFixtureLineItem ---------------------------------------------------------------------------------

GraphicsFixtureLineItem::GraphicsFixtureLineItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsFixtureItem(parent, uvSide)
{
    if (!uvSide)
        return;
    // The corners are hidden, not removed, because rebuildFromCorners still reads the polygon from
    // their positions.
    setHandlesVisible(false);
    for (FixtureHandle *corner : qAsConst(m_handles))
        corner->hide();
    const QPolygonF c = polygon();
    for (int i = 0; i < 2; ++i) {
        auto *handle = new GraphicsFixtureLineHandle(QRectF(-15, -15, 30, 30), this, m_outerHandleGroup);
        handle->setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations);
        handle->setHandleIndex(i);
        // End 0 is the middle of the edge between corners 1 and 2, end 1 the middle of the edge
        // between corners 3 and 0. Every method below that links ends and corners depends on this
        // pairing.
        handle->setPos(i == 0 ? (c.at(1) + c.at(2)) / 2.0 : (c.at(3) + c.at(0)) / 2.0);
        m_endHandles.append(handle);
    }
    for (GraphicsFixtureLineHandle *handle : qAsConst(m_endHandles))
        handle->setFlag(ItemSendsGeometryChanges, true);
    QColor opaque = m_color;
    opaque.setAlpha(255);
    m_widthHandle = new WidthHandle(m_outerHandleGroup, this, opaque);
}

GraphicsFixtureLineItem::~GraphicsFixtureLineItem() = default;

void GraphicsFixtureLineItem::setNormalizedPolygon(const QPolygonF &polygon)
{
    if (!m_uvSide)
        return;
    // The base call places the corners, so the middles can be taken only after it.
    GraphicsFixtureItem::setNormalizedPolygon(polygon);
    if (m_endHandles.size() != 2 || m_handles.size() != 4)
        return;
    m_endHandles.at(0)->setPosQuietly((m_handles.at(1)->pos() + m_handles.at(2)->pos()) / 2.0);
    m_endHandles.at(1)->setPosQuietly((m_handles.at(3)->pos() + m_handles.at(0)->pos()) / 2.0);
}

void GraphicsFixtureLineItem::updateTransformHandles()
{
    if (!m_uvSide)
        return;
    GraphicsFixtureItem::updateTransformHandles();
    // The width handle is created last in the constructor and does not exist on the stage side.
    if (!m_widthHandle || m_handles.size() != 4)
        return;
    const QPointF p = pivotPoint();
    // The handle sits outside the long edge between corners 2 and 3, 20 view pixels away at any
    // zoom. With the pivot at (50, 10), the edge's middle at (50, 20) and 20 pixels equal to 10
    // item units, it goes to (50, 30). Without a view the gap is 0 and it lies on the edge.
    const QPointF m = (m_handles.at(2)->pos() + m_handles.at(3)->pos()) / 2.0;
    float d = 0.0f;
    if (GraphicsScene *s = graphicsScene()) {
        if (!s->views().isEmpty()) {
            const QPointF a = mapFromScene(s->mapViewPointToScene(QPoint(0, 0)));
            const QPointF b = mapFromScene(s->mapViewPointToScene(QPoint(20, 0)));
            d = float(vectorLength(b - a));
        }
    }
    m_widthHandle->setPosQuietly(m + double(d) * unitVector(m - p));
}

QSet<QGraphicsItem *> GraphicsFixtureLineItem::snappingHandles(bool movingWithItem) const
{
    QSet<QGraphicsItem *> result = GraphicsFixtureItem::snappingHandles(movingWithItem);
    for (GraphicsFixtureLineHandle *handle : m_endHandles)
        result.insert(handle);
    return result;
}

float GraphicsFixtureLineItem::distanceTo(const QPointF &scenePoint) const
{
    if (m_endHandles.size() != 2)
        return GraphicsFixtureItem::distanceTo(scenePoint);
    // Measured from the centre line in scene coordinates, so a point inside a wide strip but off
    // its middle still has a distance above zero.
    return float(distanceToLine(scenePoint, QLineF(m_endHandles.at(0)->scenePos(), m_endHandles.at(1)->scenePos())));
}

void GraphicsFixtureLineItem::clearHandleSelection()
{
    // The corners need no clearing, since Qt does not keep hidden items selected.
    for (GraphicsFixtureLineHandle *handle : qAsConst(m_endHandles))
        handle->setSelected(false);
}

bool GraphicsFixtureLineItem::allHandlesSelected() const
{
    for (GraphicsFixtureLineHandle *handle : m_endHandles) {
        if (!handle->isSelected())
            return false;
    }
    return true;
}

bool GraphicsFixtureLineItem::anyHandleSelected() const
{
    for (GraphicsFixtureLineHandle *handle : m_endHandles) {
        if (handle->isSelected())
            return true;
    }
    return false;
}

void GraphicsFixtureLineItem::placeCornersAtScene(const QPolygonF &scenePoints)
{
    // Expects four corner handles and four points in corner order; the caller checks the handles,
    // as at() does not handle a bad index.
    for (int i = 0; i < 4; ++i) {
        FixtureHandle *corner = m_handles.at(i);
        corner->setPosQuietly(corner->parentItem()->mapFromScene(scenePoints.at(i)));
    }
}

void GraphicsFixtureLineItem::updateFromHandles()
{
    if (!m_uvSide || m_endHandles.size() != 2 || m_handles.size() != 4)
        return;
    // Half the present width, read from the corners before they are moved, so that dragging an end
    // keeps the width.
    const float h = float(vectorLength(m_handles.at(1)->pos() - m_handles.at(2)->pos())) / 2.0f;
    const QPointF e0 = m_endHandles.at(0)->pos();
    const QPointF e1 = m_endHandles.at(1)->pos();
    const QPointF u = unitVector(e1 - e0);
    // A quarter turn of the direction, scaled to half the width. With e0 = (10, 2), e1 = (0, 2)
    // and h = 2, u is (-1, 0) and n is (0, 2), which puts corners 0 to 3 at (0, 4), (10, 4), (10,
    // 0) and (0, 0).
    const QPointF n = double(h) * QPointF(u.y(), -u.x());
    m_handles.at(0)->setPosQuietly(e1 + n);
    m_handles.at(1)->setPosQuietly(e0 + n);
    m_handles.at(2)->setPosQuietly(e0 - n);
    m_handles.at(3)->setPosQuietly(e1 - n);
    GraphicsFixtureItem::updateFromHandles();
}

void GraphicsFixtureLineItem::setItemWidth(double width)
{
    if (!m_uvSide || m_endHandles.size() != 2 || m_handles.size() != 4)
        return;
    // Works in scene coordinates, so the width is in scene units whatever the item's own scale.
    const QPointF e0 = m_endHandles.at(0)->scenePos();
    const QPointF e1 = m_endHandles.at(1)->scenePos();
    const QPointF u = unitVector(e1 - e0);
    const QPointF n = (width / 2.0) * QPointF(u.y(), -u.x());
    placeCornersAtScene(QPolygonF({ e1 + n, e0 + n, e0 - n, e1 - n }));
    // The base version is enough here, because the corners already have their final places and the
    // ends do not move.
    GraphicsFixtureItem::updateFromHandles();
}

void GraphicsFixtureLineItem::setItemLength(double length)
{
    if (!m_uvSide || m_endHandles.size() != 2)
        return;
    const QPointF e0 = m_endHandles.at(0)->scenePos();
    const QPointF e1 = m_endHandles.at(1)->scenePos();
    // The middle stays fixed and both ends move. Ends at (0, 0) and (10, 0) with a length of 20 go
    // to (-5, 0) and (15, 0). Ends that coincide give no direction and stay together.
    const QPointF c = (e0 + e1) / 2.0;
    const QPointF u = unitVector(e1 - e0);
    GraphicsFixtureLineHandle *a = m_endHandles.at(0);
    GraphicsFixtureLineHandle *b = m_endHandles.at(1);
    a->setPosQuietly(a->parentItem()->mapFromScene(c - (length / 2.0) * u));
    b->setPosQuietly(b->parentItem()->mapFromScene(c + (length / 2.0) * u));
    // This class's own version is needed, so that the corners follow the new ends at the present
    // width before the commit.
    updateFromHandles();
}
