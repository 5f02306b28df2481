/*
 * Draws a surface of the document as a graphics item and carries changes both ways between the
 * two. Normalised points from the document are mapped through the scene into item coordinates and
 * kept as a polygon, which painting, hit testing and bounds read. The other way, a move, turn or
 * scale passes through itemChange, where it may be refused, snapped or held to an axis, and is
 * then committed to the UV or output side of the document. Quiet moves clear
 * ItemSendsGeometryChanges and so skip both steps. Scene, document and surface are looked up on
 * each call, so an item outside a GraphicsScene has none of them.
 */
#include "editor/items/graphicssurfaceitem.h"

#include "core/geometry.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicssurfaceitemkinds.h"
#include "editor/items/surfacehandle.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"
#include "surfaces/surface.h"

#include <QtCore/QSettings>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsSimpleTextItem>

#include <cmath>
#include <functional>

namespace {

// The largest float, held as a double. It marks a coordinate that carries no position: both
// coordinates in invalidPoint(), a single one in a Shift anchor whose axis is locked.
const double kFloatMax = 3.4028234663852886e38;

} // namespace

// Stands for "no anchor". The two signs differ, so a locked Shift anchor, which has positive
// kFloatMax in one coordinate, is not taken for it.
QPointF invalidPoint()
{
    return QPointF(kFloatMax, -kFloatMax);
}

bool isInvalidPoint(const QPointF &point)
{
    // Doubles of this size lie about 3.8e22 apart, so the tolerance amounts to an exact
    // comparison. Both coordinates must match.
    return std::abs(point.x() - kFloatMax) <= 1e-12 && std::abs(point.y() + kFloatMax) <= 1e-12;
}

QPen cosmeticItemPen(const QColor &color)
{
    // Width 0 and the cosmetic flag keep the line one pixel wide at any zoom.
    QPen pen(QBrush(color, Qt::SolidPattern), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

// --- Group and pivot ------------------------------------------------------------------------

GraphicsGroupItem::GraphicsGroupItem(QGraphicsItem *parent)
    : QGraphicsItem(parent)
{
}

PivotItem::PivotItem(QGraphicsItem *parent)
    : QGraphicsItem(parent)
{
    // Keeps the cross 10 pixels wide on screen, however far the view is zoomed in.
    setFlags(ItemIgnoresTransformations);
}

void PivotItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setPen(cosmeticItemPen(QColor(11, 215, 243, 255)));
    painter->setBrush(Qt::NoBrush);
    painter->drawLine(QPointF(-5, 0), QPointF(5, 0));
    painter->drawLine(QPointF(0, -5), QPointF(0, 5));
}

// Without ItemSendsGeometryChanges, Qt moves the item without asking or telling itemChange. The
// saved flags are put back whole, so an item that had the flag off keeps it off.
void PivotItem::setPosQuietly(const QPointF &pos)
{
    const GraphicsItemFlags saved = flags();
    setFlag(ItemSendsGeometryChanges, false);
    setPos(pos);
    setFlags(saved);
}

// --- Construction ----------------------------------------------------------------------------

GraphicsSurfaceItem::GraphicsSurfaceItem(const QColor &color, QGraphicsItem *parent, bool uvSide, bool createHandles)
    : QGraphicsItem(parent)
    , m_color(color)
    , m_shiftAnchor(invalidPoint())
    , m_uvSide(uvSide)
{
    // ItemSendsGeometryChanges is what makes setPos, setRotation and setScale reach itemChange,
    // and through it the document. Without it the item would move on screen only.
    setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemSendsGeometryChanges | ItemIsFocusScope);
    m_outerHandleGroup = new GraphicsGroupItem(this);
    m_outerHandleGroup->hide();
    // The inner group is a child of the outer one, so hiding the outer group hides both.
    // updateHandlesVisibility relies on this nesting.
    m_innerHandleGroup = new GraphicsGroupItem(m_outerHandleGroup);
    m_innerHandleGroup->hide();
    // An item built without these has no label, pivot, rotate or scale handle, which is why the
    // methods below test each pointer first.
    if (createHandles)
        createTransformHandles();
    m_surfaceIndex = -1;
}

GraphicsSurfaceItem::~GraphicsSurfaceItem()
{
    // The list shrinks while it is walked, so the first entry is read afresh each time. The loop
    // ends only if removeChildItem takes the group out of m_parentGroups. The derived part of the
    // item is already destroyed here, so virtual calls on it reach this class's versions.
    while (!m_parentGroups.isEmpty())
        m_parentGroups.first()->removeChildItem(this, true);
}

// The label hangs on the item itself, while the handles and the pivot hang on the outer group.
// Hiding the handles therefore leaves the label as it was.
void GraphicsSurfaceItem::createTransformHandles()
{
    m_nameLabel = new QGraphicsSimpleTextItem(QStringLiteral("Test"), this);
    m_nameLabel->setPen(cosmeticItemPen(Qt::white));
    m_nameLabel->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    m_nameLabel->setFlags(ItemIgnoresTransformations);
    m_nameLabel->setCacheMode(QGraphicsItem::ItemCoordinateCache);
    auto *shadow = new QGraphicsDropShadowEffect;
    shadow->setBlurRadius(0);
    shadow->setOffset(2, 2);
    m_nameLabel->setGraphicsEffect(shadow);
    m_nameLabel->hide();

    // The item's colour may be translucent; the handles take the same colour at full opacity.
    QColor opaque = m_color;
    opaque.setAlpha(255);
    m_rotateHandle = new RotateHandle(m_outerHandleGroup, this, opaque);
    m_scaleHandle = new ScaleHandle(m_outerHandleGroup, this, opaque);
    m_pivotItem = new PivotItem(m_outerHandleGroup);
}

// --- Context ---------------------------------------------------------------------------------

GraphicsScene *GraphicsSurfaceItem::graphicsScene() const
{
    // Null when the item is in no scene or in a scene of another class, so callers must test the
    // result.
    return qobject_cast<GraphicsScene *>(scene());
}

Document *GraphicsSurfaceItem::document() const
{
    GraphicsScene *s = graphicsScene();
    return s ? s->document() : nullptr;
}

Surface *GraphicsSurfaceItem::surface() const
{
    // An output item's row is an output row, not a document row.
    Document *d = document();
    if (!d || surfaceIndex() < 0 || type() == ItemTypes::Output)
        return nullptr;
    return d->surfaceAt(surfaceIndex());
}

QRectF GraphicsSurfaceItem::stageRect(bool withMediaRatio) const
{
    GraphicsScene *s = graphicsScene();
    return s ? s->stageRect(withMediaRatio) : QRectF();
}

// Runs fn with the document's undo bypass on, or plainly when there is no document. Calls must not
// be nested: the inner one would switch the bypass off for the rest of the outer one.
template <class Fn>
void GraphicsSurfaceItem::withUndoBypassed(Fn fn)
{
    Document *d = document();
    if (d)
        d->setUndoBypassed(true);
    fn();
    if (d)
        d->setUndoBypassed(false);
}

// Returns true only for the four arrow keys, and accepts the event then; for other keys the event
// is left untouched so the caller can go on with it.
bool GraphicsSurfaceItem::moveByArrowKey(QKeyEvent *event)
{
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Up && key != Qt::Key_Right && key != Qt::Key_Down)
        return false;
    double step = arrowKeyStep();
    // Alt makes the step ten times as long: with 0.5 scene units to a pixel, a press moves 0.5 and
    // Alt with it 5.
    if (event->modifiers() & Qt::AltModifier)
        step *= 10.0;
    QPointF p = pos();
    switch (key) {
    case Qt::Key_Left: p.rx() -= step; break;
    case Qt::Key_Right: p.rx() += step; break;
    case Qt::Key_Up: p.ry() -= step; break;
    default: p.ry() += step; break;
    }
    // This goes through itemChange, so snapping, blocking and the Shift constraint hold for the
    // keys too, and the result is committed.
    setPos(p);
    event->accept();
    return true;
}

// The width of one pixel of the focused view in scene units, so a key press moves about a pixel on
// screen at any zoom. Falls back to 1.0 without a scene, without a focused view, or when that view
// is not a GraphicsView.
double GraphicsSurfaceItem::arrowKeyStep() const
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

// --- Coordinates ----------------------------------------------------------------------------------

QPointF GraphicsSurfaceItem::normalizedToItemPoint(const QPointF &point) const
{
    GraphicsScene *s = graphicsScene();
    // Without a scene there is no stage to map by, and the point comes back unchanged, still
    // normalised.
    if (!s)
        return point;
    return mapFromScene(s->mapFromNormalized(point));
}

QPointF GraphicsSurfaceItem::itemPointToNormalized(const QPointF &point) const
{
    GraphicsScene *s = graphicsScene();
    if (!s)
        return point;
    return s->mapToNormalized(mapToScene(point));
}

QPolygonF GraphicsSurfaceItem::polygonToNormalized(const QPolygonF &polygon) const
{
    QPolygonF result;
    result.reserve(polygon.size());
    for (const QPointF &p : polygon)
        result.append(itemPointToNormalized(p));
    return result;
}

QPolygonF GraphicsSurfaceItem::polygonFromNormalized(const QPolygonF &polygon) const
{
    QPolygonF result;
    result.reserve(polygon.size());
    for (const QPointF &p : polygon)
        result.append(normalizedToItemPoint(p));
    return result;
}

QSizeF GraphicsSurfaceItem::itemSizeToNormalized(const QSizeF &size) const
{
    // Both ends of each side are mapped and subtracted, which removes the item's offset. Taking
    // lengths gives a size that is never negative, even when the item is rotated.
    const QPointF origin = itemPointToNormalized(QPointF(0, 0));
    return QSizeF(vectorLength(itemPointToNormalized(QPointF(size.width(), 0)) - origin),
        vectorLength(itemPointToNormalized(QPointF(0, size.height())) - origin));
}

// Moves the item without snapping, without the Shift constraint and without a commit to the
// document.
void GraphicsSurfaceItem::setPosQuietly(const QPointF &pos)
{
    const GraphicsItemFlags saved = flags();
    setFlag(ItemSendsGeometryChanges, false);
    setPos(pos);
    setFlags(saved);
}

QPointF GraphicsSurfaceItem::rotateHandleScenePos() const
{
    // A missing handle gives (0, 0), which a caller cannot tell from a handle at the scene origin.
    return m_rotateHandle ? m_rotateHandle->scenePos() : QPointF();
}

QPointF GraphicsSurfaceItem::scaleHandleScenePos() const
{
    return m_scaleHandle ? m_scaleHandle->scenePos() : QPointF();
}

QPointF GraphicsSurfaceItem::pivotScenePos() const
{
    return m_pivotItem ? m_pivotItem->scenePos() : QPointF();
}

void GraphicsSurfaceItem::deleteRotateHandle()
{
    delete m_rotateHandle;
    // Clearing the pointer matters: setHandlesVisible and updateTransformHandles skip a null
    // handle but would use a dangling one.
    m_rotateHandle = nullptr;
}

void GraphicsSurfaceItem::deleteScaleHandle()
{
    delete m_scaleHandle;
    m_scaleHandle = nullptr;
}

// --- Generic outline ------------------------------------------------------------------------------

QPolygonF GraphicsSurfaceItem::normalizedOutline() const
{
    Surface *s = surface();
    if (!s)
        return QPolygonF();
    // The UV side has one source for all kinds of surface; only the output side depends on the
    // class.
    if (m_uvSide)
        return s->uvs();
    if (auto *quad = dynamic_cast<Quad *>(s))
        return quad->positions();
    if (auto *polygon = dynamic_cast<K4::Polygon *>(s))
        return polygon->positions();
    if (auto *lines = dynamic_cast<LineContainer *>(s))
        return lines->positions();
    // Other kinds are outlined by their bounding box. Qt makes a closed polygon of it, with five
    // points of which the last repeats the first.
    return QPolygonF(s->boundingRect());
}

void GraphicsSurfaceItem::syncOutlineFromModel()
{
    // Without a scene the points would stay normalised and be stored as if they were item
    // coordinates, so the old polygon is kept instead.
    if (graphicsScene())
        setPolygon(polygonFromNormalized(normalizedOutline()));
}

void GraphicsSurfaceItem::setPolygon(const QPolygonF &polygon)
{
    // Must come before m_bounds changes, because the scene still needs the old bounds to find and
    // repaint the area the item leaves.
    prepareGeometryChange();
    m_polygon = polygon;
    m_bounds = polygon.boundingRect();
    updateNameLabelPosition();
}

QRectF GraphicsSurfaceItem::boundingRect() const
{
    return m_bounds;
}

// The whole interior takes clicks, not just the line. Where the outline crosses itself, the
// odd-even rule leaves doubly covered areas out, as in paint().
QPainterPath GraphicsSurfaceItem::shape() const
{
    QPainterPath path;
    path.addPolygon(m_polygon);
    path.closeSubpath();
    return path;
}

void GraphicsSurfaceItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (m_polygon.size() < 2)
        return;
    QColor pen = m_color;
    pen.setAlpha(m_displayOnly ? 96 : 255);
    // A locked item is drawn in half-transparent white, whatever its colour. Display-only goes
    // before locked and keeps the item's own colour, faded.
    if (m_locked && !m_displayOnly)
        pen = QColor(255, 255, 255, 128);
    painter->setPen(cosmeticItemPen(pen));
    // Either Qt's selection or the surface selection gives the fill; the two flags are set
    // separately.
    if (isSelected() || m_surfaceSelected) {
        QColor fill = m_color;
        fill.setAlpha(50);
        painter->setBrush(fill);
    } else {
        painter->setBrush(Qt::NoBrush);
    }
    painter->drawPolygon(m_polygon, Qt::OddEvenFill);
}

QRectF GraphicsSurfaceItem::outlineRect() const
{
    // The points are mapped first and the box taken after, which keeps it tight. A diamond with
    // diagonals of 2, turned by 45 degrees, gives a box of about 1.41; mapping its 2 by 2 bounds
    // instead would give 2.83.
    return mapToScene(m_polygon).boundingRect();
}

// --- Model to item ---------------------------------------------------------------------------------

void GraphicsSurfaceItem::updateFromModel()
{
    GraphicsScene *s = graphicsScene();
    // A copy, so that a change of membership during an update cannot disturb the loop.
    const QVector<GraphicsSurfaceGroupItem *> groups = m_parentGroups;
    for (GraphicsSurfaceGroupItem *group : groups) {
        // When the scene's deferGroupUpdate returns true, the group is not updated here. Without a
        // scene the group is updated at once.
        if (!s || !s->deferGroupUpdate(group))
            group->updateFromModel();
    }
    update();
}

// Called when the polygon changes and when the text changes, since each moves one of the two
// centres.
void GraphicsSurfaceItem::updateNameLabelPosition()
{
    if (m_nameLabel)
        m_nameLabel->setPos(boundingRect().center() - m_nameLabel->boundingRect().center());
}

void GraphicsSurfaceItem::setNameText(const QString &text)
{
    if (!m_nameLabel)
        return;
    m_nameLabel->setText(text);
    updateNameLabelPosition();
}

void GraphicsSurfaceItem::applyPosition(const QPointF &normalizedPoint)
{
    GraphicsScene *s = graphicsScene();
    if (!s)
        return;
    const QPointF scenePoint = s->mapFromNormalized(normalizedPoint);
    // setPos expects parent coordinates, hence the way from scene through item to parent. The move
    // itself triggers commitPosition, and the bypass must last until that is done.
    withUndoBypassed([&] { setPos(mapToParent(mapFromScene(scenePoint))); });
}

void GraphicsSurfaceItem::applyRotation(double degrees)
{
    // itemChange may still snap the angle or refuse the turn before it is committed.
    withUndoBypassed([&] { setRotation(degrees); });
}

void GraphicsSurfaceItem::applyScale(double factor)
{
    withUndoBypassed([&] { setScale(factor); });
}

// The delta is in parent coordinates, not scene coordinates; mouseMoveEvent converts before it
// calls this.
void GraphicsSurfaceItem::translateBy(const QPointF &delta)
{
    setPos(pos() + delta);
}

// Turning and scaling about a point do nothing unless a subclass overrides them.
void GraphicsSurfaceItem::rotateAround(const QPointF &, double) {}
void GraphicsSurfaceItem::scaleAround(const QPointF &, double) {}

// This class has a single uniform scale, so width and length both set that one factor, and the
// later call wins.
void GraphicsSurfaceItem::setItemWidth(double width)
{
    applyScale(width);
}

void GraphicsSurfaceItem::setItemLength(double length)
{
    applyScale(length);
}

void GraphicsSurfaceItem::commitGeometry() {}
void GraphicsSurfaceItem::updateFromHandles() {}
void GraphicsSurfaceItem::updateViewDependentGeometry()
{
    // The handles keep a distance measured in view pixels, so a change of zoom alone makes their
    // item positions stale.
    updateTransformHandles();
}

// --- Item to model -----------------------------------------------------------------------------------

void GraphicsSurfaceItem::commitPosition(const QPointF &parentPoint)
{
    GraphicsScene *s = graphicsScene();
    Document *d = document();
    if (!s || !d)
        return;
    // Normalised coordinates divide by the stage height: a stage of zero
    // size has no normalised position to commit.
    const QSizeF stage = s->stageRect(true).size();
    if (stage.width() == 0.0 || stage.height() == 0.0)
        return;
    // itemChange passes the new position in parent coordinates; it is taken into the item and on
    // to the scene before it is normalised.
    const QPointF n = s->mapToNormalized(mapToScene(mapFromParent(parentPoint)));
    if (m_uvSide)
        d->setPositionUv(surfaceIndex(), n);
    else
        d->setPosition(surfaceIndex(), n);
}

void GraphicsSurfaceItem::commitRotation(double degrees)
{
    Document *d = document();
    if (!d)
        return;
    if (m_uvSide)
        d->setRotationUv(surfaceIndex(), degrees);
    else
        d->setRotation(surfaceIndex(), degrees);
}

void GraphicsSurfaceItem::commitScale(double factor)
{
    Document *d = document();
    if (!d)
        return;
    if (m_uvSide)
        d->setScaleUv(surfaceIndex(), factor);
    else
        d->setScale(surfaceIndex(), factor);
}

// --- Handles ----------------------------------------------------------------------------------------------

QGraphicsItem *GraphicsSurfaceItem::handlesParent() const
{
    return m_innerHandleGroup;
}

QGraphicsItem *GraphicsSurfaceItem::handlesGroup() const
{
    return m_innerHandleGroup;
}

// Acts on each handle by itself. A handle shown here still stays unseen while the outer group is
// hidden.
void GraphicsSurfaceItem::setHandlesVisible(bool visible)
{
    if (m_rotateHandle)
        m_rotateHandle->setVisible(visible);
    if (m_scaleHandle)
        m_scaleHandle->setVisible(visible);
    if (m_pivotItem)
        m_pivotItem->setVisible(visible);
}

QPointF GraphicsSurfaceItem::pivotPoint() const
{
    Surface *s = surface();
    GraphicsScene *sc = graphicsScene();
    // Without a surface or a scene the item's own origin stands in, here and in the two handle
    // points below.
    if (!s || !sc)
        return QPointF();
    return mapFromScene(sc->mapFromNormalized(s->center(m_uvSide)));
}

QPointF GraphicsSurfaceItem::rotateHandlePoint() const
{
    Surface *s = surface();
    GraphicsScene *sc = graphicsScene();
    if (!s || !sc)
        return QPointF();
    return mapFromScene(sc->mapFromNormalized(s->rightEdgePoint(m_uvSide)));
}

QPointF GraphicsSurfaceItem::scaleHandlePoint() const
{
    Surface *s = surface();
    GraphicsScene *sc = graphicsScene();
    if (!s || !sc)
        return QPointF();
    return mapFromScene(sc->mapFromNormalized(s->bottomEdgePoint(m_uvSide)));
}

// Places the pivot on the surface's centre and each handle a little outside its edge point, on the
// line from the pivot through that point.
void GraphicsSurfaceItem::updateTransformHandles()
{
    prepareGeometryChange();
    const QPointF pivot = pivotPoint();
    if (m_pivotItem)
        m_pivotItem->setPosQuietly(pivot);
    GraphicsScene *s = graphicsScene();
    float reach = 0.0f;
    if (s) {
        // Converts 20 view pixels to item units; subtracting two mapped points cancels the scroll
        // position. For an unscaled item at zoom 2 the reach is 10, at zoom 0.5 it is 40.
        const QPointF a = mapFromScene(s->mapViewPointToScene(QPoint(0, 0)));
        const QPointF b = mapFromScene(s->mapViewPointToScene(QPoint(20, 0)));
        reach = float(vectorLength(b - a));
    }
    if (m_rotateHandle) {
        const QPointF a = rotateHandlePoint();
        m_rotateHandle->setPivot(pivot);
        // With the pivot at (0, 0), an edge point at (50, 0) and a reach of 10, the handle lands
        // at (60, 0).
        m_rotateHandle->setPosQuietly(a + normalizedVector(a - pivot) * reach);
    }
    if (m_scaleHandle) {
        const QPointF a = scaleHandlePoint();
        m_scaleHandle->setPivot(pivot);
        m_scaleHandle->setPosQuietly(a + normalizedVector(a - pivot) * reach);
    }
}

bool GraphicsSurfaceItem::isInMultiSelectionGroup() const
{
    GraphicsScene *s = graphicsScene();
    GraphicsSurfaceGroupItem *group = s ? s->selectionGroupItem() : nullptr;
    // The selection group must not count itself as a member, or it would hide its own handles.
    // Members of nested groups do count.
    return group && group != this && group->containsItem(this);
}

// Two conditions stack: the handles' parent follows the edit mode or the multi-selection, the
// outer group follows lock, selection and interactivity. An inner group set visible on a locked
// item stays unseen, because the outer one is hidden.
void GraphicsSurfaceItem::updateHandlesVisibility()
{
    const bool inMultiSelection = isInMultiSelectionGroup();
    if (QGraphicsItem *parent = handlesParent()) {
        if (handlesInEditModeOnly())
            parent->setVisible(editMode() != 0);
        else
            parent->setVisible(!inMultiSelection);
    }
    GraphicsScene *s = graphicsScene();
    const bool nonInteractive = s && s->isNonInteractive();
    if (m_locked || !m_surfaceSelected || nonInteractive)
        m_outerHandleGroup->hide();
    else
        m_outerHandleGroup->setVisible(!inMultiSelection);
    update();
}

void GraphicsSurfaceItem::setSurfaceSelected(bool selected)
{
    // Comes before the early return, so selecting an already selected item gives it the focus
    // back. If a handle below the item has the focus, it keeps it.
    if (selected && !hasFocusInSubtree(this))
        setFocus(Qt::OtherFocusReason);
    if (selected == m_surfaceSelected)
        return;
    m_surfaceSelected = selected;
    updateHandlesVisibility();
}

void GraphicsSurfaceItem::setLocked(bool locked)
{
    m_locked = locked;
    // This also repaints the item, which the changed pen colour of a locked item needs.
    updateHandlesVisibility();
}

void GraphicsSurfaceItem::setDisplayOnly(bool displayOnly)
{
    m_displayOnly = displayOnly;
    update();
}

void GraphicsSurfaceItem::setHandlesInEditModeOnly(bool only)
{
    if (only == m_handlesInEditModeOnly)
        return;
    m_handlesInEditModeOnly = only;
    updateHandlesVisibility();
}

bool GraphicsSurfaceItem::acceptsHandlePosition(QGraphicsItem *, const QPointF &) const
{
    return true;
}

QSet<QGraphicsItem *> GraphicsSurfaceItem::snappingHandles(bool) const
{
    return QSet<QGraphicsItem *>();
}

float GraphicsSurfaceItem::distanceTo(const QPointF &scenePoint) const
{
    // Measured to the item's origin, not to its outline or its nearest edge.
    return float(vectorLength(scenePos() - scenePoint));
}

void GraphicsSurfaceItem::editModeChanged()
{
    clearHandleSelection();
}

void GraphicsSurfaceItem::clearHandleSelection()
{
    clearHandleSelectionRecursive();
}

void GraphicsSurfaceItem::clearHandleSelectionRecursive()
{
    // A lambda cannot call itself by name, so it is held in a std::function and captured by
    // reference. Only descendants are deselected; the item's own selection stays.
    const std::function<void(QGraphicsItem *)> deselect = [&deselect](QGraphicsItem *item) {
        const QList<QGraphicsItem *> children = item->childItems();
        for (QGraphicsItem *child : children) {
            deselect(child);
            child->setSelected(false);
        }
    };
    deselect(this);
}

bool GraphicsSurfaceItem::allHandlesSelected() const
{
    // With no selectable handles of its own, this class answers "all" with true and "any" with
    // false. Subclasses with handles need to override both.
    return true;
}

bool GraphicsSurfaceItem::anyHandleSelected() const
{
    return false;
}

QGraphicsItem *GraphicsSurfaceItem::nextHandle(QGraphicsItem *) const
{
    return nullptr;
}

QGraphicsItem *GraphicsSurfaceItem::previousHandle(QGraphicsItem *) const
{
    return nullptr;
}

// --- Edit modes ----------------------------------------------------------------------------------------------

int GraphicsSurfaceItem::editMode() const
{
    const Surface *s = surface();
    // Without a surface the mode is 0, the value that validate and cancel return to and that hides
    // handles shown in edit mode only.
    return s ? s->editMode() : 0;
}

// The mode is not stored in the item: it is written to the document, and editMode() reads it from
// the surface.
void GraphicsSurfaceItem::setEditMode(int mode)
{
    if (Document *d = document())
        d->setEditMode(surfaceIndex(), mode);
}

void GraphicsSurfaceItem::validate()
{
    // Takes off one override cursor; Qt ignores the call when none is set.
    QGuiApplication::restoreOverrideCursor();
    setEditMode(0);
}

void GraphicsSurfaceItem::cancel()
{
    QGuiApplication::restoreOverrideCursor();
    setEditMode(0);
}

void GraphicsSurfaceItem::creationMousePress(const QPointF &) {}
void GraphicsSurfaceItem::creationMouseRelease(const QPointF &) {}
void GraphicsSurfaceItem::creationMouseMove(const QPointF &) {}
void GraphicsSurfaceItem::editDoubleClick(const QPointF &, const QTransform &) {}

// --- Keys -------------------------------------------------------------------------------------------------------

void GraphicsSurfaceItem::updateShiftAnchor(const QPointF &point)
{
    GraphicsScene *s = graphicsScene();
    // The point becomes the anchor only while Shift is down and only if it differs from the
    // present anchor. Giving the same point twice in a row therefore clears the anchor, and the
    // next constrained move starts from the item's position.
    if (s && s->isShiftPressed()
        && (std::abs(m_shiftAnchor.x() - point.x()) > 1e-12 || std::abs(m_shiftAnchor.y() - point.y()) > 1e-12))
        m_shiftAnchor = point;
    else
        m_shiftAnchor = invalidPoint();
}

void GraphicsSurfaceItem::handleKeyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Shift)
        applyShiftAnchorRule();
    // Ignoring the event lets Qt pass it on to the parent item, even after Shift has been dealt
    // with.
    event->ignore();
}

void GraphicsSurfaceItem::handleKeyReleaseEvent(QKeyEvent *event)
{
    event->ignore();
}

void GraphicsSurfaceItem::keyPressEvent(QKeyEvent *event)
{
    // Forwards to the virtual handler, so a subclass changes key handling by overriding that one.
    handleKeyPressEvent(event);
}

void GraphicsSurfaceItem::keyReleaseEvent(QKeyEvent *event)
{
    handleKeyReleaseEvent(event);
}

// --- Mouse and item changes -------------------------------------------------------------------------------------

void GraphicsSurfaceItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    GraphicsScene *s = graphicsScene();
    if (s && s->blockAffineModification()) {
        event->ignore();
        return;
    }
    if (s) {
        // Remembers where the item's origin lies relative to the cursor, so that the item does not
        // jump to the cursor on the first move.
        s->setDragOffset(scenePos() - event->scenePos());
        s->update();
    }
    applyShiftAnchorRule();
    event->accept();
    QGraphicsItem::mousePressEvent(event);
}

void GraphicsSurfaceItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    GraphicsScene *s = graphicsScene();
    if (!(event->buttons() & Qt::LeftButton) || !(flags() & ItemIsMovable) || !s) {
        event->ignore();
        return;
    }
    const QList<QGraphicsItem *> selection = s->selectedItems();
    int movedSurfaces = 0;
    for (QGraphicsItem *item : selection) {
        // Handles are marked as moving before anything moves, and stay marked until their owner
        // has been updated.
        if (auto *handle = dynamic_cast<SurfaceHandle *>(item))
            handle->setMoving(true);
        else if ((item->flags() & ItemIsMovable) && dynamic_cast<GraphicsSurfaceItem *>(item))
            ++movedSurfaces;
    }
    // Several surfaces dragged together move in one step each time.
    const Document::GeometryStepScope step(document(), movedSurfaces > 1);
    // The scene distance still to go. With the origin at (100, 50) and a press at (110, 60) the
    // offset is (-10, -10); a cursor at (115, 60) then gives (5, 0).
    const QPointF delta = event->scenePos() + s->dragOffset() - scenePos();
    for (QGraphicsItem *item : selection) {
        if (!(item->flags() & ItemIsMovable))
            continue;
        // Subtracting the mapped zero point leaves only rotation and scale, as a distance needs.
        // Under a parent scaled by 2, a scene delta of (10, 0) becomes (5, 0).
        const QPointF d = item->mapToParent(item->mapFromScene(delta)) - item->mapToParent(item->mapFromScene(QPointF(0, 0)));
        // Surfaces move through translateBy, so that a subclass such as a group can move its
        // members instead of itself.
        if (auto *surfaceItem = dynamic_cast<GraphicsSurfaceItem *>(item))
            surfaceItem->translateBy(d);
        else
            item->setPos(item->pos() + d);
        if (item->flags() & ItemIsSelectable)
            item->setSelected(true);
    }
    // A second pass, so that an owner with several selected handles sees all of them in their new
    // places.
    for (QGraphicsItem *item : selection) {
        if (auto *handle = dynamic_cast<SurfaceHandle *>(item)) {
            if (GraphicsSurfaceItem *owner = handle->item())
                owner->updateFromHandles();
            handle->setMoving(false);
        }
    }
    // Measured again from where the item really is. If snapping or Shift held it back, the next
    // delta counts from there and not from where the cursor had asked it to be.
    s->setDragOffset(scenePos() - event->scenePos());
    s->update();
}

void GraphicsSurfaceItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (GraphicsScene *s = graphicsScene()) {
        s->setDragOffset(QPointF(0, 0));
        s->update();
    }
    QGraphicsItem::mouseReleaseEvent(event);
}

QVariant GraphicsSurfaceItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    GraphicsScene *s = graphicsScene();
    const bool blocked = s && s->blockAffineModification();
    switch (change) {
    case ItemPositionChange: {
        // Returning the present position makes Qt drop the move, so ItemPositionHasChanged does
        // not follow and nothing is committed.
        if (blocked)
            return pos();
        // While the scene is snapped, the requested position is dropped and the item shifts by the
        // snap offset from where it is now.
        if (s && s->isSnapped())
            return mapToParent(mapFromScene(scenePos() + s->snapOffset()));
        if (!s || !s->isShiftPressed()) {
            m_shiftAnchor = invalidPoint();
            return value;
        }
        // The tolerance is given in pixels and converted, so the drag needed to lock an axis is
        // the same on screen at any zoom.
        const double tolerance = s->edgeConstraintTolerance() * s->pixelsToSceneSize();
        QPointF p = value.toPointF();
        // The first constrained move starts from the position the item still has before this
        // change.
        if (isInvalidPoint(m_shiftAnchor))
            m_shiftAnchor = pos();
        const QPointF a = m_shiftAnchor;
        // The axis with the larger offset from the anchor stays free and the other is pinned; a
        // tie goes to the horizontal.
        if (std::abs(p.y() - a.y()) > std::abs(p.x() - a.x())) {
            // Past the tolerance the axis is locked: the free coordinate becomes kFloatMax, so its
            // offset wins each later comparison. With an anchor of (100, 100) and a tolerance of
            // 5, (102, 103) gives (100, 103) without a lock; (101, 110) locks, and (150, 112) then
            // still gives (100, 112).
            if (std::abs(p.y() - a.y()) > tolerance)
                m_shiftAnchor.setY(kFloatMax);
            p.setX(a.x());
        } else {
            if (std::abs(p.x() - a.x()) > tolerance)
                m_shiftAnchor.setX(kFloatMax);
            p.setY(a.y());
        }
        return p;
    }
    case ItemPositionHasChanged:
        // The value here is the position after snapping and constraint, not the one first asked
        // for.
        commitPosition(value.toPointF());
        break;
    case ItemSelectedHasChanged:
        if (value.toBool())
            updateTransformHandles();
        break;
    case ItemRotationChange:
        if (blocked)
            return rotation();
        applyShiftAnchorRule();
        return s ? s->snapAngle(value.toDouble()) : value;
    case ItemRotationHasChanged:
        commitRotation(value.toDouble());
        break;
    case ItemScaleChange:
        if (blocked)
            return scale();
        return value;
    case ItemScaleHasChanged:
        commitScale(value.toDouble());
        break;
    default:
        break;
    }
    return QGraphicsItem::itemChange(change, value);
}

// --- Groups --------------------------------------------------------------------------------------------------

void GraphicsSurfaceItem::addParentGroup(GraphicsSurfaceGroupItem *group)
{
    // Records only the item's side of the link. Null is ignored and a group is kept once, so one
    // removal is enough.
    if (group && !m_parentGroups.contains(group))
        m_parentGroups.append(group);
}

void GraphicsSurfaceItem::removeParentGroup(GraphicsSurfaceGroupItem *group)
{
    m_parentGroups.removeAll(group);
}

// --- Items with a polygon ---------------------------------------------------------------------------------------

GraphicsSurfaceItemWithPolygon::GraphicsSurfaceItemWithPolygon(const QColor &color, QGraphicsItem *parent, bool uvSide,
    bool createHandles)
    : GraphicsSurfaceItem(color, parent, uvSide, createHandles)
{
}

void GraphicsSurfaceItemWithPolygon::updateFromModel()
{
    // The polygon must be renewed first: the base call updates the parent groups, which should
    // find the new outline in place.
    syncOutlineFromModel();
    GraphicsSurfaceItem::updateFromModel();
}

QRectF GraphicsSurfaceItemWithPolygon::outlineRect() const
{
    return mapToScene(m_polygon).boundingRect();
}

QPolygonF GraphicsSurfaceItemWithPolygon::normalizedPolygon() const
{
    const QSizeF stage = stageRect(true).size();
    // Normalising divides by the stage size, so a stage without width or height gives an empty
    // polygon.
    if (stage.width() == 0.0 || stage.height() == 0.0)
        return QPolygonF();
    QPolygonF result;
    for (const QPointF &p : mapToScene(m_polygon))
        result.append(scenePointToNormalized(p, stage, m_uvSide));
    return result;
}

void GraphicsSurfaceItemWithPolygon::rotateAround(const QPointF &sceneCentre, double degrees)
{
    QTransform t;
    // Qt applies these to a point from the last to the first: centre to origin, turn, and back.
    // About (10, 0) by 90 degrees, (20, 0) goes to (10, 10).
    t.translate(sceneCentre.x(), sceneCentre.y());
    t.rotate(degrees);
    t.translate(-sceneCentre.x(), -sceneCentre.y());
    const QPointF p = t.map(scenePos());
    // The shift of the origin is quiet and commits no position; only the rotation on the next line
    // reaches the document.
    setPosQuietly(mapToParent(mapFromScene(p)));
    applyRotation(rotation() + degrees);
}

void GraphicsSurfaceItemWithPolygon::scaleAround(const QPointF &centre, double factor)
{
    // The centre is combined with pos(), so it must be in parent coordinates. With a centre of
    // (10, 0) and a factor of 2, an item at (30, 0) moves to (50, 0). Unlike in rotateAround, this
    // move is committed.
    setPos(centre + factor * (pos() - centre));
    // The factor is relative to the present scale: 2 on an item at 1.5 gives 3.
    applyScale(scale() * factor);
}

// Writes the mapped outline to the document and leaves m_polygon as it is. An empty outline, a
// missing document or an empty stage ends it without a change.
void GraphicsSurfaceItemWithPolygon::commitTransformedPolygon(const QTransform &transform)
{
    const QPolygonF poly = polygon();
    Document *d = document();
    if (poly.isEmpty() || !d)
        return;
    // The transform works in item coordinates, because it is applied before the points are mapped
    // to the scene.
    const QPolygonF mapped = transform.map(poly);
    const QSizeF size = stageRect(true).size();
    if (size.width() == 0.0 || size.height() == 0.0)
        return;
    QPolygonF points;
    for (const QPointF &p : mapToScene(mapped))
        points.append(scenePointToNormalized(p, size, m_uvSide));
    if (m_uvSide) {
        // On the UV side polygons have a setter of their own; on the output side one setter serves
        // all kinds.
        if (dynamic_cast<K4::Polygon *>(surface()))
            d->setPolygonUvs(surfaceIndex(), points);
        else
            d->setUvs(surfaceIndex(), points);
    } else {
        d->setPositions(surfaceIndex(), points);
    }
}

// --- Free functions -----------------------------------------------------------------------------------------------

bool isSelfOrDescendantSelected(const QGraphicsItem *item)
{
    // Null counts as not selected. The search goes depth first and stops at the first selected
    // item.
    if (!item)
        return false;
    if (item->isSelected())
        return true;
    const QList<QGraphicsItem *> children = item->childItems();
    for (const QGraphicsItem *child : children) {
        if (isSelfOrDescendantSelected(child))
            return true;
    }
    return false;
}

// Walks up from candidate, so the order of the arguments matters: true when item is candidate
// itself or one of its ancestors. A null candidate gives false.
bool isSelfOrAncestor(const QGraphicsItem *item, const QGraphicsItem *candidate)
{
    for (const QGraphicsItem *p = candidate; p; p = p->parentItem()) {
        if (p == item)
            return true;
    }
    return false;
}

// Looks below the item as well, because the focus is often on a handle; setSurfaceSelected uses
// this to avoid taking it away.
bool hasFocusInSubtree(const QGraphicsItem *item)
{
    if (!item)
        return false;
    if (item->hasFocus())
        return true;
    const QList<QGraphicsItem *> children = item->childItems();
    for (const QGraphicsItem *child : children) {
        if (hasFocusInSubtree(child))
            return true;
    }
    return false;
}
