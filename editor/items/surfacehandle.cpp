/*
 * Lets the user reshape a surface item on the stage by dragging or pressing keys on small child
 * items. Point handles go through the scene: a press stores the grab offset there, each move
 * shifts the selected movable items, itemChange() bends the proposed position to a snap or a Shift
 * axis lock, and the owners then rebuild from their handles. Picture handles stay where the owner
 * puts them and instead turn the pointer's position about a pivot into a rotation, scale or width
 * applied to the owner. Their drags run between beginDrag() and endDrag(), which must pair up
 * because snapping is suspended in between.
 */
#include "editor/items/surfacehandle.h"

#include "core/geometry.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicssurfaceitem.h"

#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmapCache>
#include <QtGui/QVector2D>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QStyleOptionGraphicsItem>

#include <cmath>

namespace {

// The largest float, put into one coordinate of the Shift anchor to hold an axis lock: no real
// position differs from the anchor by more along the other axis.
const double kFloatMax = 3.4028234663852886e38;

} // namespace

// --- SurfaceHandle ----------------------------------------------------------------------------

SurfaceHandle::SurfaceHandle(const QRectF &rect, GraphicsSurfaceItem *item, QGraphicsItem *parent, bool snapTarget)
    : QGraphicsEllipseItem(rect, parent)
    , m_item(item)
    , m_shiftAnchor(0, 0)
    , m_snapTarget(snapTarget)
{
}

// The owner's scene comes first; a handle without an owner falls back to the scene it sits in, and
// the result is null if that is not a GraphicsScene.
GraphicsScene *SurfaceHandle::itemScene() const
{
    return m_item ? m_item->graphicsScene() : qobject_cast<GraphicsScene *>(scene());
}

// One pixel of the focused view expressed in scene units, so a key step looks equally long at any
// zoom. Without a scene, a focused view or a GraphicsView the step is 1.0 scene unit.
double SurfaceHandle::arrowKeyStep() const
{
    QGraphicsScene *s = scene();
    if (!s)
        return 1.0;
    const QList<QGraphicsView *> views = s->views();
    for (QGraphicsView *view : views) {
        if (!view->hasFocus())
            continue;
        if (auto *graphicsView = qobject_cast<GraphicsView *>(view))
            return graphicsView->pixelsToSceneSize(QSize(1, 1)).width();
        return 1.0;
    }
    return 1.0;
}

// Alpha is forced to 255 so that the outline stays visible on a translucent item. The base paint
// is not called, so Qt's dashed selection frame does not appear; white marks the selection
// instead.
void SurfaceHandle::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    QColor color = m_item ? m_item->color() : QColor(11, 215, 243);
    color.setAlpha(255);
    painter->setPen(cosmeticItemPen((option->state & QStyle::State_Selected) ? QColor(Qt::white) : color));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(rect());
}

QSet<QGraphicsItem *> SurfaceHandle::movedHandles()
{
    return QSet<QGraphicsItem *>{ this };
}

void SurfaceHandle::setHandleIndex(int index)
{
    setData(ItemDataKeys::HandleIndex, index);
}

// Reads 0 when no index was ever set, which cannot be told from a real index 0.
int SurfaceHandle::handleIndex() const
{
    return data(ItemDataKeys::HandleIndex).toInt();
}

// With the flag off, setPos() does not reach itemChange(), so neither a snap nor an axis lock can
// alter the position given. The flag is on afterwards, whatever it was before.
void SurfaceHandle::setPosQuietly(const QPointF &pos)
{
    setFlag(ItemSendsGeometryChanges, false);
    setPos(pos);
    setFlag(ItemSendsGeometryChanges, true);
}

bool SurfaceHandle::acceptsPosition(const QPointF &scenePoint) const
{
    return m_item ? m_item->acceptsHandlePosition(const_cast<SurfaceHandle *>(this), scenePoint) : true;
}

// With Shift down, a new point becomes the anchor. If the anchor is already there (within 1e-12 on
// both axes), or Shift is up, it turns invalid, and anchorForMove() picks a fresh one at the next
// constrained move.
void SurfaceHandle::updateShiftAnchor(const QPointF &scenePoint)
{
    GraphicsScene *s = itemScene();
    if (s && s->isShiftPressed()
        && (std::abs(m_shiftAnchor.x() - scenePoint.x()) > 1e-12
            || std::abs(m_shiftAnchor.y() - scenePoint.y()) > 1e-12))
        m_shiftAnchor = scenePoint;
    else
        m_shiftAnchor = invalidPoint();
}

// Fills in a missing anchor lazily. Called from itemChange(), before the move takes effect,
// scenePos() is still the old position, so the lock starts from where the handle stood.
QPointF SurfaceHandle::anchorForMove()
{
    if (isInvalidPoint(m_shiftAnchor)) {
        GraphicsScene *s = itemScene();
        if (s && s->isShiftPressed())
            m_shiftAnchor = scenePos();
    }
    return m_shiftAnchor;
}

void SurfaceHandle::handleKeyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Shift)
        updateShiftAnchor(scenePos());
    // Ignored even when Shift was handled, so that the key travels on to the parent items.
    event->ignore();
}

void SurfaceHandle::handleKeyReleaseEvent(QKeyEvent *event)
{
    event->ignore();
}

void SurfaceHandle::keyPressEvent(QKeyEvent *event)
{
    handleKeyPressEvent(event);
}

void SurfaceHandle::keyReleaseEvent(QKeyEvent *event)
{
    handleKeyReleaseEvent(event);
}

void SurfaceHandle::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (GraphicsScene *s = itemScene()) {
        // Handle minus pointer: a handle at (100, 50) grabbed at (103, 52) stores (-3, -2). With
        // the pointer at (113, 52), the move handler gets (-3, -2) + (113, 52) - (100, 50) = (10,
        // 0).
        s->setDragOffset(scenePos() - event->scenePos());
        s->update();
    }
    updateShiftAnchor(scenePos());
    m_pressConstraintPoints = constraintPoints();
    QGraphicsItem::mousePressEvent(event);
}

void SurfaceHandle::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    GraphicsScene *s = itemScene();
    if (!(event->buttons() & Qt::LeftButton) || !(flags() & ItemIsMovable) || !s) {
        event->ignore();
        return;
    }
    // The offset stays as set at the press: the handle keeps following the
    // mouse at the grab offset, and a snap or axis lock is worked out afresh
    // at each step.
    const QPointF delta = s->dragOffset() + event->scenePos() - scenePos();
    const QList<QGraphicsItem *> selection = s->selectedItems();
    // All selected handles are flagged before the first one moves, so the flag holds throughout
    // the position changes below.
    for (QGraphicsItem *item : selection) {
        if (auto *handle = dynamic_cast<SurfaceHandle *>(item))
            handle->m_moving = true;
    }
    for (QGraphicsItem *item : selection) {
        if (!(item->flags() & ItemIsMovable))
            continue;
        // Turns the scene delta into the parent's coordinates. Subtracting the mapped origin
        // cancels the translation and leaves rotation and scale: under a parent scaled by 2, a
        // delta of (10, 0) becomes (5, 0).
        const QPointF d = item->mapToParent(item->mapFromScene(delta)) - item->mapToParent(item->mapFromScene(QPointF(0, 0)));
        // A handle that does not move with the selection moves only when it is selected alone;
        // items of other kinds always follow.
        auto *handle = dynamic_cast<SurfaceHandle *>(item);
        if (!handle || handle->movesWithSelection() || selection.size() == 1)
            item->setPos(item->pos() + d);
        if (item->flags() & ItemIsSelectable)
            item->setSelected(true);
    }
    // A separate pass, so that each owner reads its handles after the whole selection has moved
    // rather than halfway through. The moving flag is still set during the owner's update.
    for (QGraphicsItem *item : selection) {
        if (auto *handle = dynamic_cast<SurfaceHandle *>(item)) {
            if (handle->m_item)
                handle->m_item->updateFromHandles();
            handle->m_moving = false;
        }
    }
}

void SurfaceHandle::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (GraphicsScene *s = itemScene()) {
        s->setDragOffset(QPointF(0, 0));
        s->update();
    }
    QGraphicsItem::mouseReleaseEvent(event);
}

// Replaces a proposed position, in parent coordinates, before Qt applies it. A snap takes
// precedence over the Shift lock and ignores the proposal: it starts from the current scene
// position.
QVariant SurfaceHandle::itemChange(GraphicsItemChange change, const QVariant &value)
{
    GraphicsScene *s = itemScene();
    if (change != ItemPositionChange || !m_item || !s)
        return QGraphicsEllipseItem::itemChange(change, value);
    if (s->isSnapped())
        return mapToParent(mapFromScene(scenePos() + s->snapOffset()));
    if (!s->isShiftPressed()) {
        m_shiftAnchor = invalidPoint();
        return value;
    }
    const double tolerance = s->edgeConstraintTolerance() * s->pixelsToSceneSize();
    // The proposed position is in the parent's coordinates; the item's
    // mapping stands for it, the handle groups carrying no transform.
    QPointF p = m_item->mapToScene(value.toPointF());
    const QPointF a = anchorForMove();
    // The axis with the larger offset from the anchor wins, and the lock becomes firm past the
    // tolerance. With anchor (0, 0) and tolerance 5, a move to (3, 8) gives (0, 8) and sets the
    // anchor's y to kFloatMax; a later (50, 2) still gives (0, 2). This relies on isInvalidPoint()
    // not rejecting an anchor with one such coordinate.
    if (std::abs(p.y() - a.y()) > std::abs(p.x() - a.x())) {
        p.setX(a.x());
        if (std::abs(p.y() - a.y()) > tolerance)
            m_shiftAnchor.setY(kFloatMax);
    } else {
        p.setY(a.y());
        if (std::abs(p.x() - a.x()) > tolerance)
            m_shiftAnchor.setX(kFloatMax);
    }
    return m_item->mapFromScene(p);
}

// --- Picture handles -----------------------------------------------------------------------------

namespace {

struct HandlePictures {
    QPixmap plain;
    QPixmap tinted;
};

// The picture of a resource and its tint by a colour, kept in Qt's pixmap
// cache: every surface item of both views carries such handles, and a
// project of thousands of surfaces read and tinted the file for each of
// them. Main thread only.
HandlePictures handlePictures(const QString &resource, const QColor &color)
{
    const QString plainKey = QStringLiteral("korvalite-handle:") + resource;
    const QString tintedKey = plainKey + QLatin1Char(':') + QString::number(color.rgba(), 16);
    HandlePictures pictures;
    // Both must be found, since the cache may drop either entry on its own at any time; otherwise
    // both are made again.
    if (QPixmapCache::find(plainKey, &pictures.plain) && QPixmapCache::find(tintedKey, &pictures.tinted))
        return pictures;
    const QIcon icon(resource);
    const QList<QSize> sizes = icon.availableSizes();
    const QSize size = sizes.isEmpty() ? QSize(21, 21) : sizes.first();
    pictures.plain = icon.pixmap(icon.actualSize(size));
    // Gives 32-bit pixels that can be read as QRgb, with colours not premultiplied by alpha, so
    // each channel can be scaled on its own.
    QImage image = pictures.plain.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            // Multiplies the channels: white takes the tint colour, black stays black, and a red
            // of 200 under a tint red of 128 becomes 100. The alpha is the picture's own; the
            // tint's is not used.
            line[x] = qRgba(int(qRed(c) * color.redF()), int(qGreen(c) * color.greenF()), int(qBlue(c) * color.blueF()),
                qAlpha(c));
        }
    }
    pictures.tinted = QPixmap::fromImage(image);
    QPixmapCache::insert(plainKey, pictures.plain);
    QPixmapCache::insert(tintedKey, pictures.tinted);
    return pictures;
}

} // namespace

TransformHandle::TransformHandle(QGraphicsItem *parent, GraphicsSurfaceItem *item, const QColor &color,
    const QString &resource)
    : QGraphicsPixmapItem(parent)
    , m_item(item)
{
    const HandlePictures pictures = handlePictures(resource, color);
    m_plainPixmap = pictures.plain;
    m_tintedPixmap = pictures.tinted;
    setPixmap(m_tintedPixmap);
    // Centres the picture on the item's origin, so pos() is the middle of the picture.
    setOffset(-m_tintedPixmap.width() / 2.0, -m_tintedPixmap.height() / 2.0);
    setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
    setFlags(ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations);
}

// The untinted picture shows while the handle is both selected and focused; endDrag() clears the
// focus, which brings the tint back.
void TransformHandle::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const bool held = (option->state & QStyle::State_Selected) && (option->state & QStyle::State_HasFocus);
    painter->drawPixmap(offset(), held ? m_plainPixmap : m_tintedPixmap);
}

// Restores the saved flags, so a handle that sent no geometry changes before does not start to.
void TransformHandle::setPosQuietly(const QPointF &pos)
{
    const GraphicsItemFlags saved = flags();
    setFlag(ItemSendsGeometryChanges, false);
    setPos(pos);
    setFlags(saved);
}

GraphicsScene *TransformHandle::itemScene() const
{
    return m_item ? m_item->graphicsScene() : nullptr;
}

// The pivot is kept in the parent's coordinates, hence the detour through the item's own.
QPointF TransformHandle::pivotScenePos() const
{
    return mapToScene(mapFromParent(m_pivot));
}

// Records the press state that the move handlers measure from. The grab offset is pointer minus
// handle, the opposite sign to SurfaceHandle's, and is subtracted from later pointer positions.
void TransformHandle::beginDrag(QGraphicsSceneMouseEvent *event)
{
    if (GraphicsScene *s = itemScene()) {
        s->handleHoverEnter();
        s->suspendSnapping();
    }
    m_grabOffset = event->scenePos() - scenePos();
    m_pressScenePos = scenePos();
    m_held = true;
}

void TransformHandle::endDrag()
{
    m_held = false;
    if (GraphicsScene *s = itemScene()) {
        s->resumeSnapping();
        s->handleHoverLeave();
    }
    clearFocus();
}

// The mouse grab can be lost without a release event; ending the drag here keeps snapping from
// staying suspended.
bool TransformHandle::sceneEvent(QEvent *event)
{
    // After a release the drag has ended already.
    if (event->type() == QEvent::UngrabMouse && m_held)
        releaseDrag();
    return QGraphicsPixmapItem::sceneEvent(event);
}

RotateHandle::RotateHandle(QGraphicsItem *parent, GraphicsSurfaceItem *item, const QColor &color)
    : TransformHandle(parent, item, color, QStringLiteral(":rotateSel.png"))
{
}

void RotateHandle::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    beginDrag(event);
    m_startRotation = m_item ? m_item->rotation() : 0.0;
    QGraphicsItem::mousePressEvent(event);
    // The base press can clear the selection in favour of this handle, so the owner is selected
    // again after it.
    if (m_item)
        m_item->setSelected(true);
}

// Works from the rotation and position at the press, not from the last step, so rounding does not
// build up over a drag.
void RotateHandle::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!m_item)
        return;
    const QPointF c = pivotScenePos();
    const QVector2D s = QVector2D(m_pressScenePos - c).normalized();
    const QVector2D m = QVector2D(event->scenePos() - m_grabOffset - c).normalized();
    if (s == m)
        return;
    // Negative when the pointer has turned clockwise on screen, y pointing down. From s = (1, 0)
    // to m = (0, 1) it is -1, the angle becomes -90, and the rotation applied is the start plus
    // 90.
    const float cross = m.x() * s.y() - m.y() * s.x();
    // Rounding can push the product of two unit vectors just past 1, for which acos() would return
    // NaN.
    const float cosine = qBound(-1.0f, QVector2D::dotProduct(s, m), 1.0f);
    double angle = std::acos(double(cosine)) * 180.0 / M_PI;
    if (cross < 0)
        angle = -angle;
    m_item->applyRotation(m_startRotation - angle);
    QGraphicsItem::mouseMoveEvent(event);
}

void RotateHandle::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    releaseDrag();
    QGraphicsItem::mouseReleaseEvent(event);
}

void RotateHandle::keyPressEvent(QKeyEvent *event)
{
    if (!m_item)
        return;
    GraphicsScene *s = itemScene();
    const bool shift = (s && s->isShiftPressed()) || (event->modifiers() & Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool down = event->key() == Qt::Key_Down;
        // Down turns forwards and Up backwards: from 30 degrees, a plain Down gives 31 and a plain
        // Up 29.
        if (shift)
            m_item->applyRotation(stepToMultiple(down, m_item->rotation(), 22.5));
        else
            m_item->applyRotation(m_item->rotation() + (down ? 1.0 : -1.0));
        break;
    }
    case Qt::Key_Home:
        m_item->applyRotation(0.0);
        break;
    default:
        break;
    }
}

ScaleHandle::ScaleHandle(QGraphicsItem *parent, GraphicsSurfaceItem *item, const QColor &color)
    : TransformHandle(parent, item, color, QStringLiteral(":resizeSel.png"))
{
}

void ScaleHandle::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    const double distance = vectorLength(scenePos() - pivotScenePos());
    // On the pivot there is no distance to scale by (the item is flat or the
    // anchor sits on its centre): the press is refused rather than dividing
    // by zero.
    m_dragging = m_item && distance > 1e-9;
    if (!m_dragging) {
        event->ignore();
        return;
    }
    beginDrag(event);
    // Scale per unit of distance from the pivot: a scale of 2 gripped at distance 50 gives 0.04,
    // so dragging out to 75 gives 3.
    m_scalePerLength = m_item->scale() / distance;
    QGraphicsItem::mousePressEvent(event);
    m_item->setSelected(true);
}

void ScaleHandle::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QPointF c = pivotScenePos();
    const QVector2D s(m_pressScenePos - c);
    const QVector2D m(event->scenePos() - m_grabOffset - c);
    // At a right angle to the grip direction or beyond the pivot the last scale stays, so a drag
    // cannot mirror the item. Only the distance counts: from (50, 0) to (30, 40) the length is
    // still 50 and the scale unchanged.
    if (QVector2D::dotProduct(s, m) > 0)
        m_item->applyScale(double(m.length()) * m_scalePerLength);
    QGraphicsItem::mouseMoveEvent(event);
}

void ScaleHandle::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    releaseDrag();
    QGraphicsItem::mouseReleaseEvent(event);
}

// A refused press never began a drag, so endDrag() is skipped and snapping is not resumed without
// having been suspended.
void ScaleHandle::releaseDrag()
{
    if (m_dragging)
        endDrag();
    m_dragging = false;
}

WidthHandle::WidthHandle(QGraphicsItem *parent, GraphicsSurfaceItem *item, const QColor &color)
    : TransformHandle(parent, item, color, QStringLiteral(":resizeSel.png"))
{
}

void WidthHandle::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    beginDrag(event);
    QGraphicsItem::mousePressEvent(event);
    if (m_item)
        m_item->setSelected(true);
}

void WidthHandle::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    // The width is twice the distance to the item, so 12 units away gives 24. Apart from the grab
    // offset nothing from the press is used, and each move stands alone.
    if (m_item)
        m_item->setItemWidth(2.0 * m_item->distanceTo(event->scenePos() - m_grabOffset));
    QGraphicsItem::mouseMoveEvent(event);
}

void WidthHandle::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    releaseDrag();
    QGraphicsItem::mouseReleaseEvent(event);
}
