/*
 * Edits a circle seen in perspective by working in the flat square its quad maps from and
 * converting points between scene, square and item. Dragging the centre or the rotation picture
 * computes new corner points in that square, moves the corner handles quietly and then calls
 * updateFromHandles to commit them. In the other direction, updateFromModel rebuilds the outline
 * and puts the extra handles back in place. The conversions need a quad with a valid transform;
 * without one they return false and leave the output point untouched, so the result or the
 * transform has to be checked before the point is used.
 */
#include "editor/items/graphicscircleitem.h"

#include "core/geometry.h"
#include "core/qdoublematrix4x4.h"
#include "editor/graphicsscene.h"
#include "surfaces/circle.h"

#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QVector2D>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QStyleOptionGraphicsItem>

#include <cmath>

namespace {

// The circle runs through the corners of the local square, and (1, 1) lies sqrt(1 + 1) from the
// centre. The outline uses the double, the ray intersections the float.
const double kSqrt2 = 1.4142135623730951;
const float kRadius = 1.4142135f;

QPixmap handlePixmap(const QString &resource, const QIcon &sizes)
{
    // The size comes from a separate icon so that both pictures of the rotation handle are asked
    // for at the same size; 21 x 21 serves when that icon lists no sizes.
    const QList<QSize> available = sizes.availableSizes(QIcon::Normal, QIcon::Off);
    const QSize size = available.isEmpty() ? QSize(21, 21) : available.first();
    const QIcon icon(resource);
    return icon.pixmap(icon.actualSize(size));
}

} // namespace

float signedAngleDegrees(const QPointF &a, const QPointF &b)
{
    // A zero vector stays zero when normalised, which makes the cosine 0 and the angle 90, so
    // callers have to rule it out themselves. From (1, 0) to (0, 1) the result is +90, and
    // QTransform::rotate with that angle carries the first direction onto the second. Opposite
    // vectors give +180.
    const QVector2D u = QVector2D(a).normalized();
    const QVector2D v = QVector2D(b).normalized();
    const float cosine = qBound(-1.0f, QVector2D::dotProduct(u, v), 1.0f);
    float angle = float(std::acos(cosine) * 57.29577951308232);
    if (v.x() * u.y() - v.y() * u.x() > 0)
        angle = -angle;
    return angle;
}

// --- CircleCenterHandle -----------------------------------------------------------------------

CircleCenterHandle::CircleCenterHandle(const QRectF &rect, GraphicsCircleItem *owner, QGraphicsItem *parent)
    : SurfaceHandle(rect, owner, parent, false)
    , m_owner(owner)
{
}

void CircleCenterHandle::adjustSelection()
{
    if (isSelected() && m_owner && m_owner->anyHandleSelected())
        setSelected(false);
}

QVariant CircleCenterHandle::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (!m_owner)
        return SurfaceHandle::itemChange(change, value);
    if (change == ItemPositionChange) {
        // Everything here is measured in scene coordinates. r runs from the middle of the rim's
        // bounding box to the nearest point of the rim, so the margin of a strongly tilted circle
        // follows its narrow side. With r = 80, a position outside the rim or less than 10 inside
        // it is replaced by the point 10 from the nearest rim point n, towards the middle.
        const QPolygonF rim = m_owner->mapToScene(m_owner->outline());
        if (rim.size() > 2) {
            const QPointF k = rim.boundingRect().center();
            const double r = std::abs(signedDistanceToPolygon(k, rim));
            QPointF n;
            const double d = signedDistanceToPolygon(m_owner->mapToScene(value.toPointF()), rim, &n);
            if (d > -r / 8.0)
                return QVariant(m_owner->mapFromScene(n + normalizedVector(k - n) * (r / 8.0)));
        }
        return value;
    }
    if (change == ItemPositionHasChanged) {
        QPointF local;
        // Without a local square no corner can be worked out, so the corners stay as they are.
        if (!m_owner->sceneToLocal(scenePos(), &local))
            return SurfaceHandle::itemChange(change, value);
        const QPointF c(float(local.x()), float(local.y()));
        const float sx = c.x() > 0 ? 1.0f : -1.0f;
        const float sy = c.y() > 0 ? 1.0f : -1.0f;
        const QPointF dir(c.x() + sx, c.y() + sy);
        const QPointF p1 = intersectRayCircle(QPointF(0, 0), dir, kRadius);
        const QPointF p2 = intersectRayCircle(QPointF(0, 0), -dir, kRadius);
        const QPointF p3 = intersectRayCircle(c, QPointF(-p1.y(), p1.x()), kRadius);
        const QPointF p4 = intersectRayCircle(c, QPointF(p1.y(), -p1.x()), kRadius);
        const QPointF corners[4] = { p1, p3, p2, p4 };
        // Index of the corner in the same quadrant as c, which is the one p1 replaces. For c =
        // (0.3, 0.2) it is 2 + 0 = 2, the corner (1, 1); for c = (-0.3, 0.2) it is 2 + 1 = 3, the
        // corner (-1, 1). The array continues in corner order from there, wrapping after 3.
        const int k0 = (c.y() > 0 ? 2 : 0) + (sx * sy != 1.0f ? 1 : 0);
        float sum = 0.0f;
        // The old corner positions are read in a loop of their own, because the next loop
        // overwrites them.
        for (int k = 0; k < 4; ++k) {
            QPointF old;
            if (m_owner->sceneToLocal(m_owner->cornerHandle((k0 + k) % 4)->scenePos(), &old))
                sum += signedAngleDegrees(old, corners[k]);
        }
        for (int k = 0; k < 4; ++k) {
            QPointF itemPoint;
            if (m_owner->localToItem(corners[k], &itemPoint))
                m_owner->cornerHandle((k0 + k) % 4)->setPosQuietly(itemPoint);
        }
        m_owner->updateFromHandles();
        // The corners are turned back by the mean angle they moved, in the
        // new quad's square, and committed again, so that the document holds
        // what the view shows (a quiet turn alone would leave them apart).
        m_owner->rotateCorners(sum / 4.0f);
        m_owner->updateFromHandles();
    }
    return SurfaceHandle::itemChange(change, value);
}

// --- CircleRotateHandle -----------------------------------------------------------------------

CircleRotateHandle::CircleRotateHandle(GraphicsCircleItem *owner, QGraphicsItem *parent)
    : QGraphicsPixmapItem(parent)
    , m_owner(owner)
{
    const QIcon sizes(QStringLiteral(":rotate3D.png"));
    m_normalPixmap = handlePixmap(QStringLiteral(":rotate3D.png"), sizes);
    m_selectedPixmap = handlePixmap(QStringLiteral(":rotate3DSel.png"), sizes);
    setPixmap(m_normalPixmap);
    // Centres the picture on the item's position, so that updateTransformHandles can place its
    // middle directly.
    setOffset(-m_normalPixmap.width() / 2.0, -m_normalPixmap.height() / 2.0);
    setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
    // Not movable: a drag turns the corners instead, and updateTransformHandles then puts the
    // picture where it belongs. Ignoring transformations keeps its size the same at every zoom.
    setFlags(ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations);
}

void CircleRotateHandle::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    // Focus is required as well as selection, because mouseReleaseEvent clears only the focus; the
    // normal picture returns on release even if the item stays selected.
    const bool held = (option->state & QStyle::State_Selected) && (option->state & QStyle::State_HasFocus);
    painter->drawPixmap(offset(), held ? m_selectedPixmap : m_normalPixmap);
}

void CircleRotateHandle::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Kept in scene coordinates, since each committed step redefines the local square and a stored
    // local point would be out of date at the next move.
    m_lastPoint = event->scenePos();
    // Without Ctrl, the base handler clears the scene's selection before selecting this item, so
    // the owner has to be selected afterwards or it would lose its selection again.
    QGraphicsItem::mousePressEvent(event);
    if (m_owner)
        m_owner->setSelected(true);
}

void CircleRotateHandle::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    const QPointF p = event->scenePos();
    QPointF a;
    QPointF b;
    // A point exactly on the centre has no direction, so that step is skipped. The last point
    // still advances below, and the next step is measured from there.
    if (m_owner && m_owner->sceneToLocal(m_lastPoint, &a) && m_owner->sceneToLocal(p, &b)
        && vectorLength(a) > 0.0 && vectorLength(b) > 0.0) {
        m_owner->rotateCorners(signedAngleDegrees(a, b));
        m_owner->updateFromHandles();
    }
    m_lastPoint = p;
    QGraphicsItem::mouseMoveEvent(event);
}

void CircleRotateHandle::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    clearFocus();
    QGraphicsItem::mouseReleaseEvent(event);
}

// --- GraphicsCircleItem ----------------------------------------------------------------------

GraphicsCircleItem::GraphicsCircleItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsQuadItem(parent, uvSide)
{
    // The UV side gets neither extra handle, so both pointers stay null there. They are created
    // together, which is why testing the centre handle is enough for both later on.
    if (uvSide)
        return;
    m_centreHandle = new CircleCenterHandle(QRectF(-15, -15, 30, 30), this, m_outerHandleGroup);
    m_centreHandle->setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations
        | ItemSendsGeometryChanges);
    m_rotateHandle3D = new CircleRotateHandle(this, m_outerHandleGroup);
}

GraphicsCircleItem::~GraphicsCircleItem() = default;

bool GraphicsCircleItem::localToItem(const QPointF &local, QPointF *item) const
{
    Quad *q = quad();
    if (!q || !q->hasValidTransform())
        return false;
    const QSizeF stage = stageRect(true).size();
    *item = mapFromScene(normalizedToScenePoint(q->perspectiveTransform().map(local), stage, false));
    return true;
}

bool GraphicsCircleItem::sceneToLocal(const QPointF &scene, QPointF *local) const
{
    Quad *q = quad();
    const QSizeF stage = stageRect(true).size();
    // A stage without width or height has no normalised coordinates to convert to.
    if (!q || !q->hasValidTransform() || stage.width() == 0.0 || stage.height() == 0.0)
        return false;
    *local = q->inversePerspectiveTransform().map(scenePointToNormalized(scene, stage, false));
    return true;
}

void GraphicsCircleItem::updateFromModel()
{
    // The outline is stored in item coordinates, so it is built after the base update; a change of
    // the item's placement made there would otherwise leave it displaced.
    GraphicsQuadItem::updateFromModel();
    buildOutline();
    updateTransformHandles();
}

void GraphicsCircleItem::buildOutline()
{
    if (m_uvSide)
        return;
    // Must come before the bounds change, so that the scene can drop the area the item used to
    // cover.
    prepareGeometryChange();
    m_outline.clear();
    Quad *q = quad();
    if (q && q->hasValidTransform()) {
        // Steps of 2 degrees give 180 points. Each is mapped through the perspective on its own,
        // so the result is the true projected curve and not an ellipse fitted to the corners.
        for (int a = 0; a < 360; a += 2) {
            const double rad = a * M_PI / 180.0;
            QPointF p;
            localToItem(QPointF(kSqrt2 * std::cos(rad), kSqrt2 * std::sin(rad)), &p);
            m_outline.append(p);
        }
    } else {
        // Without a valid perspective the plain quad stands in for the circle.
        m_outline = polygon();
    }
    QPainterPath path;
    path.addPolygon(m_outline);
    m_path = path;
    m_bounds = path.boundingRect();
    m_sceneBounds = mapToScene(m_outline).boundingRect();
}

void GraphicsCircleItem::updatePath()
{
    // The circle reaches beyond the quad's edges, so the scene bounds are taken from the outline
    // after the base call. With no outline, as on the UV side, the base result stands.
    GraphicsQuadItem::updatePath();
    if (!m_outline.isEmpty())
        m_sceneBounds = mapToScene(m_outline).boundingRect();
}

void GraphicsCircleItem::updateTransformHandles()
{
    if (!m_uvSide && m_centreHandle) {
        prepareGeometryChange();
        QPointF centre;
        // The image of the local centre is the point where the quad's diagonals cross; under
        // perspective it generally differs from the middle of the outline.
        if (localToItem(QPointF(0, 0), &centre))
            m_centreHandle->setPosQuietly(centre);
        auto *circle = dynamic_cast<Circle *>(quad());
        GraphicsScene *s = graphicsScene();
        if (circle && s) {
            const QPointF a = mapFromScene(s->mapFromNormalized(circle->leftEdgePoint()));
            // Measures 20 view pixels in item units, which keeps the gap to the picture the same
            // on screen at any zoom.
            const QPointF v0 = mapFromScene(s->mapViewPointToScene(QPoint(0, 0)));
            const QPointF v1 = mapFromScene(s->mapViewPointToScene(QPoint(20, 0)));
            const double l = vectorLength(v1 - v0);
            const GraphicsItemFlags saved = m_rotateHandle3D->flags();
            m_rotateHandle3D->setFlag(ItemSendsGeometryChanges, false);
            // Relies on the centre handle having been placed above. With the centre at (100, 50),
            // the left edge at (60, 50) and l = 10, the picture goes to (50, 50).
            m_rotateHandle3D->setPos(a + normalizedVector(a - m_centreHandle->pos()) * l);
            m_rotateHandle3D->setFlags(saved);
        }
    }
    GraphicsQuadItem::updateTransformHandles();
}

void GraphicsCircleItem::clearHandleSelection()
{
    if (m_centreHandle)
        m_centreHandle->setSelected(false);
    GraphicsQuadItem::clearHandleSelection();
}

void GraphicsCircleItem::rotateCorners(float degrees)
{
    QPointF p;
    if (!sceneToLocal(cornerHandle(0)->scenePos(), &p))
        return;
    QTransform t;
    t.rotate(degrees, Qt::ZAxis);
    const QPointF q = t.map(p);
    // Corners 1 to 3 are quarter turns of the turned corner 0, so their own former positions play
    // no part. With q = (-1, -1) they become (1, -1), (1, 1) and (-1, 1), matching the order of
    // the quad's corners.
    const QPointF corners[4] = { q, QPointF(-q.y(), q.x()), -q, QPointF(q.y(), -q.x()) };
    for (int i = 0; i < 4; ++i) {
        QPointF itemPoint;
        if (localToItem(corners[i], &itemPoint))
            cornerHandle(i)->setPosQuietly(itemPoint);
    }
}

void GraphicsCircleItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const QColor color(11, 215, 243, 255);
    QColor pen;
    QBrush brush(Qt::NoBrush);
    // The order of the tests is the priority: display-only wins over selection and lock, and only
    // a selected, unlocked circle is filled.
    if (m_displayOnly) {
        pen = QColor(193, 193, 193, 255);
    } else if (!m_surfaceSelected) {
        pen = m_locked ? QColor(Qt::blue) : QColor(255, 255, 255, 128);
    } else if (m_locked) {
        pen = color;
    } else {
        brush = QBrush(QColor(11, 215, 243, 64));
        pen = (option->state & QStyle::State_Selected) ? QColor(255, 255, 255, 255) : color;
    }
    painter->setPen(cosmeticItemPen(pen));
    painter->setBrush(brush);
    const QPolygonF c = polygon();
    if (m_uvSide) {
        if (c.size() == 4) {
            QPolygonF closed = c;
            closed.append(c.first());
            painter->drawPolyline(closed);
            // Here the ellipse is inscribed in the rectangle spanned by corners 0 and 2, whereas
            // on the stage side the circle passes through the corners.
            painter->drawEllipse(QRectF(c.at(0), QSizeF(c.at(2).x() - c.at(0).x(), c.at(2).y() - c.at(0).y())));
        }
        return;
    }
    if (m_surfaceSelected && c.size() == 4) {
        painter->drawLine(c.at(0), c.at(2));
        painter->drawLine(c.at(1), c.at(3));
    }
    painter->drawPolygon(m_outline);
}
