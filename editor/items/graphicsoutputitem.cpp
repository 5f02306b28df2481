/*
 * Draws one output's frame on the stage and lets the user reshape it by four corner handles or the
 * arrow keys. Data runs both ways: updateFromModel pulls scale and corners from the Output into
 * the polygon and handles, while updateFromHandles and the commit methods push edits to the
 * OutputModel. A moved handle is first limited against the opposite corner, then drags its two
 * neighbours along, so the frame stays a rectangle in item coordinates. The item keeps no pointer
 * to its Output but looks it up by surface index, so callers must cope with null. The handles'
 * order is the polygon's corner order.
 */
#include "editor/items/graphicsoutputitem.h"

#include "core/geometry.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsscene.h"
#include "outputs/output.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QVector2D>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsSimpleTextItem>

#include <cmath>

namespace {

const QColor kOutputColor(255, 249, 0);

// The neighbour of each corner that takes a moved corner's y, and the one
// that takes its x.
const int kTakesY[4] = { 1, 0, 3, 2 };
// For example, when corner 0 moves to (-2, -3), corner 1 takes y = -3 and corner 3 takes x = -2;
// corner 2, diagonally opposite, stays where it is.
const int kTakesX[4] = { 3, 2, 1, 0 };
// Alt moves: u from corner a to b (left to right edge), v from e to f
// (bottom to top edge).
const int kAltAxes[4][4] = { { 0, 1, 3, 0 }, { 0, 1, 2, 1 }, { 3, 2, 2, 1 }, { 3, 2, 3, 0 } };

} // namespace

// --- OutputHandle -----------------------------------------------------------------------------

OutputHandle::OutputHandle(const QRectF &rect, GraphicsSurfaceItemWithPolygon *owner, QGraphicsItem *parent)
    : SurfaceHandle(rect, owner, parent, true)
{
}

// The type check is what makes the static_cast valid; a handle with no item, or with an item of
// another type, gives null.
GraphicsOutputItem *OutputHandle::outputItem() const
{
    return m_item && m_item->type() == ItemTypes::Output ? static_cast<GraphicsOutputItem *>(m_item) : nullptr;
}

QVariant OutputHandle::itemChange(GraphicsItemChange change, const QVariant &value)
{
    GraphicsOutputItem *owner = outputItem();
    const int corner = handleIndex();
    // The size check matters during construction: setFlags on a handle already leads here, before
    // all four handles exist to be looked up below.
    if (!owner || corner < 0 || corner > 3 || owner->cornerHandles().size() != 4)
        return SurfaceHandle::itemChange(change, value);
    const QVector<OutputHandle *> &handles = owner->cornerHandles();
    if (change == ItemPositionChange) {
        // The diagonally opposite corner is the fixed reference for the limits below. pos() still
        // returns the old position at this stage, so c tells which side of o the corner started
        // on.
        const QPointF o = handles.at((corner + 2) % 4)->pos();
        const QPointF c = pos();
        // The base class adjusts the proposed position first; the limits of the output are applied
        // to its result and so have the last word.
        QPointF r = SurfaceHandle::itemChange(change, value).toPointF();
        const Output *output = owner->output();
        // One scene unit in item units; a scale of 0 (or an unusable one) has
        // no inverse, and the minimum extent stays one unit.
        const double scale = output ? output->scale() : 1.0;
        // At a scale of 4, for example, m is 0.25 item units, which shows as one scene unit.
        const double m = (scale > 0.0 && std::isfinite(1.0 / scale)) ? 1.0 / scale : 1.0;
        if (output && output->preserveRatio()) {
            // Keeping the corner on the line from the item's origin through its old position
            // changes x and y by the same factor, so the proportions hold.
            QPointF foot;
            distanceToLine(r, QLineF(QPointF(0, 0), c), &foot);
            r = foot;
        }
        // The corner may not reach or cross the opposite one. With o.x = 1, c.x = -1 and m = 0.5,
        // x ends at 0.5 at most. If both already share an x, neither branch applies and x is not
        // limited.
        if (o.x() > c.x())
            r.setX(std::min(r.x(), o.x() - m));
        else if (o.x() < c.x())
            r.setX(std::max(r.x(), o.x() + m));
        if (o.y() > c.y())
            r.setY(std::min(r.y(), o.y() - m));
        else if (o.y() < c.y())
            r.setY(std::max(r.y(), o.y() + m));
        return r;
    }
    if (change == ItemPositionHasChanged) {
        const QPointF q = value.toPointF();
        // The neighbours are adjusted before the base class hears of the change, so it meets
        // corners that already form a rectangle. A neighbour that is itself being moved keeps its
        // own position.
        OutputHandle *takesY = handles.at(kTakesY[corner]);
        OutputHandle *takesX = handles.at(kTakesX[corner]);
        if (!takesY->isMoving())
            takesY->setPosQuietly(QPointF(takesY->pos().x(), q.y()));
        if (!takesX->isMoving())
            takesX->setPosQuietly(QPointF(q.x(), takesX->pos().y()));
    }
    return SurfaceHandle::itemChange(change, value);
}

void OutputHandle::mouseReleaseEvent(QGraphicsSceneMouseEvent *)
{
    // The drag ends here too: a drag offset left behind would throw the
    // next press of an item or handle off by the last grab.
    if (GraphicsScene *s = itemScene()) {
        s->setDragOffset(QPointF(0, 0));
        s->update();
    }
    clearFocus();
}

void OutputHandle::handleKeyPressEvent(QKeyEvent *event)
{
    GraphicsOutputItem *owner = outputItem();
    if (!owner)
        return;
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Up && key != Qt::Key_Right && key != Qt::Key_Down) {
        SurfaceHandle::handleKeyPressEvent(event);
        return;
    }
    const double d = arrowKeyStep();
    // With Alt the corner steps along the frame's own edges, without Alt along the scene axes,
    // which differ once the output is rotated.
    if (event->modifiers() & Qt::AltModifier) {
        const QPolygonF p = owner->polygon();
        const int corner = qBound(0, handleIndex(), 3);
        if (p.size() < 4)
            return;
        const int *axes = kAltAxes[corner];
        // For corner 1 of the initial square, u is (1, 0) * d and v is (0, -1) * d. An edge of
        // zero length normalizes to a null vector, so the keys for that direction leave the corner
        // in place.
        const QVector2D u = QVector2D(p.at(axes[1]) - p.at(axes[0])).normalized() * float(d);
        const QVector2D v = QVector2D(p.at(axes[3]) - p.at(axes[2])).normalized() * float(d);
        QPointF position = pos();
        // v points from the bottom edge to the top edge (item y grows
        // downwards): Up moves the corner towards the top, Down towards the
        // bottom, as on the quads and as the arrows read on screen.
        switch (key) {
        case Qt::Key_Left: position -= u.toPointF(); break;
        case Qt::Key_Right: position += u.toPointF(); break;
        case Qt::Key_Up: position += v.toPointF(); break;
        default: position -= v.toPointF(); break;
        }
        // setPos passes through itemChange, so key steps obey the same limits as drags and move
        // the neighbours too.
        setPos(position);
    } else {
        QPointF scene = scenePos();
        switch (key) {
        case Qt::Key_Left: scene.rx() -= d; break;
        case Qt::Key_Right: scene.rx() += d; break;
        case Qt::Key_Up: scene.ry() -= d; break;
        default: scene.ry() += d; break;
        }
        // The step is made in scene coordinates and mapped back, so it has the same length and
        // direction on the stage whatever the item's scale and rotation.
        setPos(owner->mapFromScene(scene));
    }
    event->accept();
}

// --- GraphicsOutputItem ------------------------------------------------------------------------

GraphicsOutputItem::GraphicsOutputItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsSurfaceItemWithPolygon(kOutputColor, parent, uvSide, true)
{
    setPolygon(QPolygonF({ QPointF(-1, -1), QPointF(1, -1), QPointF(1, 1), QPointF(-1, 1) }));
    const QPolygonF corners = polygon();
    for (int i = 0; i < 4; ++i) {
        auto *handle = new OutputHandle(QRectF(-15, -15, 30, 30), this, m_outerHandleGroup);
        handle->setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations);
        handle->setHandleIndex(i);
        handle->setPos(corners.at(i));
        m_handles.append(handle);
    }
    // Position notifications start only now, when all four handles are in place; turned on
    // earlier, the setPos calls above would run the corner limits against an unfinished set.
    for (OutputHandle *handle : qAsConst(m_handles))
        handle->setFlag(ItemSendsGeometryChanges, true);
}

Output *GraphicsOutputItem::output() const
{
    // Looked up afresh on each call; a missing document, model or index gives null.
    Document *d = document();
    OutputModel *model = d ? d->outputModel() : nullptr;
    return model ? model->outputs().value(m_surfaceIndex, nullptr) : nullptr;
}

bool GraphicsOutputItem::outputPreservesRatio() const
{
    const Output *o = output();
    return o && o->preserveRatio();
}

void GraphicsOutputItem::updateFromModel()
{
    const GraphicsItemFlags saved = flags();
    // Without geometry notifications, applying the model's values is not taken for a move by the
    // user. The saved flags come back afterwards, whether or not an output was found.
    setFlag(ItemSendsGeometryChanges, false);
    if (Output *o = output()) {
        applyScale(o->scale());
        setNormalizedPolygon(o->stagePolygon());
    }
    setFlags(saved);
    GraphicsSurfaceItem::updateFromModel();
}

void GraphicsOutputItem::setNormalizedPolygon(const QPolygonF &polygon)
{
    // The item's origin is moved onto the pivot before the corners are converted and the handles
    // placed on them.
    setPosQuietly(mapToParent(pivotPoint()));
    setPolygon(polygonFromNormalized(polygon));
    const QPolygonF corners = this->polygon();
    // A polygon with fewer than four corners leaves the remaining handles where they were.
    for (int i = 0; i < 4 && i < corners.size(); ++i)
        m_handles.at(i)->setPosQuietly(corners.at(i));
    updateTransformHandles();
}

void GraphicsOutputItem::setPolygon(const QPolygonF &polygon)
{
    // The copy is skipped when the argument already shares its data with m_polygon; the path,
    // bounds and label are refreshed in either case.
    if (!polygon.isSharedWith(m_polygon))
        m_polygon = polygon;
    updatePath();
    updateNameLabelPosition();
}

void GraphicsOutputItem::updatePath()
{
    // Must come before m_bounds changes, since the scene still needs the old rectangle to update
    // its index and repaint the area left behind.
    prepareGeometryChange();
    m_path = QPainterPath();
    m_path.addPolygon(m_polygon);
    m_bounds = m_polygon.boundingRect();
    // Computed with the item's transform at this moment; moving the item does not by itself
    // refresh it here.
    m_sceneBounds = mapToScene(m_polygon).boundingRect();
}

QPolygonF GraphicsOutputItem::normalizedPolygon() const
{
    // Without a scene there is no stage to normalize against, so the result is empty.
    GraphicsScene *s = graphicsScene();
    if (!s)
        return QPolygonF();
    QPolygonF result;
    for (const QPointF &p : mapToScene(m_polygon))
        result.append(s->mapToNormalized(p));
    return result;
}

QPointF GraphicsOutputItem::pivotPoint() const
{
    const Output *o = output();
    return o ? o->localCenter() : QPointF(0, 0);
}

QPointF GraphicsOutputItem::rotateHandlePoint() const
{
    const Output *o = output();
    GraphicsScene *s = graphicsScene();
    return o && s ? mapFromScene(s->mapFromNormalized(o->rightEdgeCenter())) : QPointF();
}

QPointF GraphicsOutputItem::scaleHandlePoint() const
{
    const Output *o = output();
    GraphicsScene *s = graphicsScene();
    return o && s ? mapFromScene(s->mapFromNormalized(o->topEdgeCenter())) : QPointF();
}

void GraphicsOutputItem::updateHandlesVisibility()
{
    GraphicsSurfaceItemWithPolygon::updateHandlesVisibility();
    if (m_nameLabel)
        m_nameLabel->setVisible(!m_locked);
    update();
}

bool GraphicsOutputItem::acceptsHandlePosition(QGraphicsItem *, const QPointF &scenePoint) const
{
    // A point already taken by a corner is refused, with a tolerance of 1e-12 on both axes. The
    // handle argument is ignored, so the moving handle's own position counts as taken as well.
    for (OutputHandle *handle : m_handles) {
        const QPointF p = handle->scenePos();
        if (std::abs(p.x() - scenePoint.x()) <= 1e-12 && std::abs(p.y() - scenePoint.y()) <= 1e-12)
            return false;
    }
    return true;
}

QSet<QGraphicsItem *> GraphicsOutputItem::snappingHandles(bool) const
{
    QSet<QGraphicsItem *> result;
    for (OutputHandle *handle : m_handles)
        result.insert(handle);
    return result;
}

QGraphicsItem *GraphicsOutputItem::nextHandle(QGraphicsItem *handle) const
{
    const int n = m_handles.size();
    const int i = m_handles.indexOf(dynamic_cast<OutputHandle *>(handle));
    // Next means one index lower, wrapping from 0 to 3: (0 - 1 + 4) % 4 = 3. An item that is not
    // one of these corners casts to null or is not found, and gives null.
    return (i < 0 || n == 0) ? nullptr : m_handles.at((i - 1 + n) % n);
}

QGraphicsItem *GraphicsOutputItem::previousHandle(QGraphicsItem *handle) const
{
    const int n = m_handles.size();
    const int i = m_handles.indexOf(dynamic_cast<OutputHandle *>(handle));
    return (i < 0 || n == 0) ? nullptr : m_handles.at((i + 1) % n);
}

void GraphicsOutputItem::updateFromHandles()
{
    // Needs all four handles, as they are read by index without a check.
    updateTransformHandles();
    QPolygonF corners = m_polygon;
    corners.resize(4);
    for (int i = 0; i < 4; ++i)
        corners[i] = m_handles.at(i)->pos();
    setPolygon(corners);
    // Taken before the size goes to the model, so nothing that change does to the item can alter
    // the centre committed at the end.
    const QPointF centre = mapToParent(corners.boundingRect().center());
    // Edge lengths rather than bounds: corners (-2, -1), (2, -1), (2, 1) give w = 4 and h = 2.
    const double w = vectorLength(corners.at(1) - corners.at(0));
    const double h = vectorLength(corners.at(1) - corners.at(2));
    const QSizeF size = itemSizeToNormalized(QSizeF(w, h));
    Document *d = document();
    // The size goes to the selected outputs, whereas commitPosition below addresses only the
    // output at m_surfaceIndex.
    if (OutputModel *model = d ? d->outputModel() : nullptr)
        model->setSelectedOutputsSize(size.width(), size.height());
    commitPosition(centre);
}

void GraphicsOutputItem::handleKeyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Up && key != Qt::Key_Right && key != Qt::Key_Down) {
        GraphicsSurfaceItemWithPolygon::handleKeyPressEvent(event);
        return;
    }
    double d = arrowKeyStep();
    // On the whole item Alt means a step ten times as long, unlike on a corner handle, where it
    // changes the direction.
    if (event->modifiers() & Qt::AltModifier)
        d *= 10.0;
    QPointF p = pos();
    switch (key) {
    case Qt::Key_Left: p.rx() -= d; break;
    case Qt::Key_Right: p.rx() += d; break;
    case Qt::Key_Up: p.ry() -= d; break;
    default: p.ry() += d; break;
    }
    setPos(p);
    event->accept();
}

void GraphicsOutputItem::commitPosition(const QPointF &parentPoint)
{
    GraphicsScene *s = graphicsScene();
    Document *d = document();
    OutputModel *model = d ? d->outputModel() : nullptr;
    if (!s || !model)
        return;
    const QSizeF stage = s->stageRect(true).size();
    // A stage without width or height offers no usable normalized coordinates, so the model is
    // left untouched.
    if (stage.width() == 0.0 || stage.height() == 0.0)
        return;
    // The point travels from parent to item to scene coordinates and is then normalized to the
    // stage.
    model->changeOutputPosition(m_surfaceIndex, s->mapToNormalized(mapToScene(mapFromParent(parentPoint))));
}

void GraphicsOutputItem::commitRotation(double degrees)
{
    Document *d = document();
    if (OutputModel *model = d ? d->outputModel() : nullptr)
        model->changeOutputRotation(m_surfaceIndex, degrees);
}

void GraphicsOutputItem::commitScale(double factor)
{
    Document *d = document();
    if (OutputModel *model = d ? d->outputModel() : nullptr)
        model->changeOutputScale(m_surfaceIndex, factor);
}

// --- Painting ----------------------------------------------------------------------------------

QRectF GraphicsOutputItem::fittedRect(const QRectF &bounds, const QSizeF &picture, bool keepRatio, bool whole)
{
    if (!keepRatio || picture.height() == 0.0 || picture.width() == 0.0)
        return bounds;
    const double x = bounds.x(), y = bounds.y(), w = bounds.width(), h = bounds.height();
    const double pw = picture.width(), ph = picture.height();
    // Compares the width the picture would have at full height with the width available. For
    // bounds of 100 x 50, a 200 x 50 picture would need 200, so it becomes 100 x 25 at y = 12.5; a
    // 40 x 40 one becomes 50 x 50 at x = 25.
    if (pw * h / ph > w) {
        double height = ph * w / pw;
        // Only the size is rounded; the centred offset may still be fractional.
        if (whole)
            height = qRound(height);
        return QRectF(x, y + h / 2 - height / 2, whole ? qRound(w) : w, height);
    }
    double width = pw * h / ph;
    if (whole)
        width = qRound(width);
    return QRectF(x + w / 2 - width / 2, y, width, whole ? qRound(h) : h);
}

void GraphicsOutputItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const Output *o = output();
    if (!m_backgroundPixmap.isNull() && o && o->backgroundOpacity() > 0.0 && m_backgroundPixmap.height() != 0) {
        const QRectF target = fittedRect(m_bounds, m_backgroundPixmap.size(), keepBackgroundRatio, false);
        const QPainter::CompositionMode mode = painter->compositionMode();
        // Behind what the stage drew: shows only where the stage is transparent.
        painter->setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter->setOpacity(o->backgroundOpacity());
        painter->drawPixmap(target, m_backgroundPixmap, QRectF(m_backgroundPixmap.rect()));
        painter->setCompositionMode(mode);
    }
    // Cancels the background's opacity so that the outline is drawn at full strength.
    painter->setOpacity(1.0);
    QColor opaque = m_color;
    opaque.setAlpha(255);
    // Selection wins over the lock: a locked output that is selected still shows its own colour
    // and fill, and the pale outline appears only when it is locked and unselected.
    if (m_surfaceSelected || isSelected()) {
        QColor fill = m_color;
        fill.setAlpha(50);
        painter->setBrush(fill);
        painter->setPen(cosmeticItemPen(opaque));
    } else {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(cosmeticItemPen(m_locked ? QColor(255, 255, 255, 128) : opaque));
    }
    painter->drawPolygon(m_polygon, Qt::OddEvenFill);
}

void GraphicsOutputItem::drawMask(QPainter *painter)
{
    if (!painter || m_maskPixmap.isNull() || maskOpacity <= 0.0 || m_maskPixmap.height() == 0)
        return;
    const QRectF target = fittedRect(m_bounds, m_maskPixmap.size(), keepMaskRatio, true);
    painter->save();
    // Item coordinates: the outline lies where the output is on the stage.
    painter->setTransform(sceneTransform(), true);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setOpacity(maskOpacity);
    painter->drawPixmap(target, m_maskPixmap, QRectF(m_maskPixmap.rect()));
    painter->restore();
}
