/*
 * Treats a quad as a thick straight line whose four corners are derived from two ends and a width.
 * After a model change the ends and the width handle are placed on edge middles of the polygon. An
 * edit runs the other way: quadLineCorners computes the corners, and the base class's
 * updateFromHandles carries on from them. The width has no field of its own; dragging an end reads
 * it back from the hidden corners.
 */
#include "editor/items/graphicsquadlineitem.h"

#include "core/geometry.h"
#include "editor/graphicsscene.h"
#include "surfaces/quad.h"

#include <cmath>

// With a = (0, 0), b = (10, 0) and width 4, d is (1, 0) and h is (0, -2), giving (10, -2), (0,
// -2), (0, 2), (10, 2). The order matters: placeEnds relies on corners 1 and 2 lying around a, and
// on 3 and 0 lying around b.
QPolygonF quadLineCorners(const QPointF &a, const QPointF &b, double width)
{
    // normalizedVector of a zero vector is left to the helper's convention;
    // a zero direction is spelled out here so no corner becomes NaN.
    const QPointF v = b - a;
    const double length = vectorLength(v);
    const QPointF d = length > 0.0 ? v / length : QPointF(0, 0);
    const QPointF n(d.y(), -d.x());
    const QPointF h = n * (width / 2.0);
    return QPolygonF({ b + h, a + h, a - h, b - h });
}

// --- GraphicsQuadLineHandle ------------------------------------------------------------------

GraphicsQuadLineHandle::GraphicsQuadLineHandle(const QRectF &rect, GraphicsQuadLineItem *owner, QGraphicsItem *parent)
    : GraphicsQuadHandle(rect, owner, parent, false)
    , m_line(owner)
{
}

// Runs before the move, and the returned point replaces the proposed one. Rebuilding it from
// distance and angle to the other end lets snapping change the angle alone: from (0, 0), a
// proposed (30, 40) has distance 50, and an angle snapped to 45 degrees gives about (35.4, 35.4).
QVariant GraphicsQuadLineHandle::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemPositionChange && m_line) {
        const int end = handleIndex();
        const QPointF o = m_line->lineHandle(1 - end)->pos();
        const QPointF v = value.toPointF() - o;
        const double r = vectorLength(v);
        double a = std::atan2(v.y(), v.x()) * 57.29577951308232;
        if (GraphicsScene *s = m_line->graphicsScene())
            a = s->snapAngle(a);
        const double rad = a / 57.29577951308232;
        return QVariant(o + r * QPointF(std::cos(rad), std::sin(rad)));
    }
    // Bypasses the SurfaceHandle and QuadHandle versions, so their reactions to a change do not
    // run for a line end.
    return QGraphicsEllipseItem::itemChange(change, value);
}

// --- GraphicsQuadLineItem ---------------------------------------------------------------------

GraphicsQuadLineItem::GraphicsQuadLineItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsQuadItem(parent, uvSide)
{
    setHandlesVisible(false);
    for (int i = 0; i < 4; ++i) {
        cornerHandle(i)->hide();
        cornerHandle(i)->setFlag(ItemIsSelectable, false);
    }
    const QPolygonF corners = polygon();
    for (int i = 0; i < 2; ++i) {
        auto *handle = new GraphicsQuadLineHandle(QRectF(-15, -15, 30, 30), this, m_outerHandleGroup);
        handle->setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations);
        handle->setHandleIndex(i);
        handle->setPos((corners.at(2 * i) + corners.at(2 * i + 1)) / 2.0);
        m_lineHandles[size_t(i)] = handle;
    }
    // Switched on only now because itemChange reads the position of the other end, which does not
    // exist yet while the first handle is being placed.
    for (GraphicsQuadLineHandle *handle : m_lineHandles)
        handle->setFlag(ItemSendsGeometryChanges, true);
    QColor opaque = m_color;
    opaque.setAlpha(255);
    m_widthHandle = new WidthHandle(m_outerHandleGroup, this, opaque);
    m_widthHandle->setPosQuietly((corners.at(2) + corners.at(3)) / 2.0);
}

GraphicsQuadLineItem::~GraphicsQuadLineItem() = default;

void GraphicsQuadLineItem::placeEnds()
{
    const QPolygonF c = polygon();
    if (c.size() != 4 || !m_lineHandles[0])
        return;
    m_lineHandles[0]->setPosQuietly((c.at(1) + c.at(2)) / 2.0);
    m_lineHandles[1]->setPosQuietly((c.at(3) + c.at(0)) / 2.0);
}

void GraphicsQuadLineItem::updateFromModel()
{
    GraphicsQuadItem::updateFromModel();
    placeEnds();
    updateTransformHandles();
}

void GraphicsQuadLineItem::updateTransformHandles()
{
    GraphicsQuadItem::updateTransformHandles();
    const QPolygonF c = polygon();
    if (m_widthHandle && c.size() == 4)
        m_widthHandle->setPosQuietly((c.at(2) + c.at(3)) / 2.0);
}

QSet<QGraphicsItem *> GraphicsQuadLineItem::snappingHandles(bool withCorners) const
{
    QSet<QGraphicsItem *> result = GraphicsQuadItem::snappingHandles(withCorners);
    for (GraphicsQuadLineHandle *handle : m_lineHandles)
        result.insert(handle);
    return result;
}

float GraphicsQuadLineItem::distanceTo(const QPointF &scenePoint) const
{
    return float(distanceToLine(scenePoint, QLineF(m_lineHandles[0]->scenePos(), m_lineHandles[1]->scenePos())));
}

// The width is measured from corners 1 and 2 before the loop overwrites them: (0, -2) and (0, 2)
// give h = 2, so a width of 4.
void GraphicsQuadLineItem::updateFromHandles()
{
    const double h = vectorLength((cornerHandle(1)->pos() - cornerHandle(2)->pos()) / 2.0);
    const QPolygonF c = quadLineCorners(m_lineHandles[0]->pos(), m_lineHandles[1]->pos(), 2.0 * h);
    for (int i = 0; i < 4; ++i)
        cornerHandle(i)->setPosQuietly(c.at(i));
    GraphicsQuadItem::updateFromHandles();
}

void GraphicsQuadLineItem::setItemWidth(double width)
{
    const QPolygonF c = quadLineCorners(m_lineHandles[0]->scenePos(), m_lineHandles[1]->scenePos(), width);
    for (int i = 0; i < 4; ++i) {
        GraphicsQuadHandle *corner = cornerHandle(i);
        corner->setPosQuietly(corner->parentItem()->mapFromScene(c.at(i)));
    }
    GraphicsQuadItem::updateFromHandles();
}

// The middle stays fixed: ends at x = 0 and x = 10 with length 20 go to -5 and 15. Coinciding ends
// have no direction, so both stay at the middle.
void GraphicsQuadLineItem::setItemLength(double length)
{
    const QPointF a = m_lineHandles[0]->scenePos();
    const QPointF b = m_lineHandles[1]->scenePos();
    const double l = vectorLength(b - a);
    const QPointF d = l > 0.0 ? (b - a) / l : QPointF(0, 0);
    const QPointF m = (a + b) / 2.0;
    m_lineHandles[0]->setPosQuietly(m_lineHandles[0]->parentItem()->mapFromScene(m - d * (length / 2.0)));
    m_lineHandles[1]->setPosQuietly(m_lineHandles[1]->parentItem()->mapFromScene(m + d * (length / 2.0)));
    updateFromHandles();
}
