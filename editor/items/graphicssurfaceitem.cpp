#include "editor/items/graphicssurfaceitem.h"

#include "core/geometry.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/items/graphicssurfaceitemkinds.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"
#include "surfaces/surface.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QGraphicsSimpleTextItem>

namespace {

QPen outlinePen(const QColor &color)
{
    QPen pen(QBrush(color, Qt::SolidPattern), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

GraphicsSurfaceItem::GraphicsSurfaceItem(const QColor &color, QGraphicsItem *parent, bool uvSide)
    : QGraphicsItem(parent)
    , m_color(color)
    , m_uvSide(uvSide)
{
    // Not movable: dragging comes with the editing handles, which write the
    // moves into the document.
    setFlags(ItemIsSelectable | ItemIsFocusable | ItemSendsGeometryChanges | ItemIsFocusScope);

    m_nameLabel = new QGraphicsSimpleTextItem(QStringLiteral("Test"), this);
    m_nameLabel->setPen(outlinePen(Qt::white));
    m_nameLabel->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    m_nameLabel->setFlags(ItemIgnoresTransformations);
    m_nameLabel->setCacheMode(QGraphicsItem::ItemCoordinateCache);
    auto *shadow = new QGraphicsDropShadowEffect;
    shadow->setBlurRadius(0);
    shadow->setOffset(2, 2);
    m_nameLabel->setGraphicsEffect(shadow);
    m_nameLabel->hide();
    m_surfaceIndex = -1;
}

GraphicsSurfaceItem::~GraphicsSurfaceItem()
{
    while (!m_parentGroups.isEmpty())
        m_parentGroups.first()->removeChildItem(this, true);
}

// --- Context ---------------------------------------------------------------------------------

GraphicsScene *GraphicsSurfaceItem::graphicsScene() const
{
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
    if (!d || m_surfaceIndex < 0 || type() == QGraphicsItem::UserType + 5)
        return nullptr;
    return d->surfaceAt(m_surfaceIndex);
}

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

// --- Geometry ------------------------------------------------------------------------------------

QPointF GraphicsSurfaceItem::normalizedToItemPoint(const QPointF &point) const
{
    GraphicsScene *s = graphicsScene();
    if (!s)
        return point;
    return mapFromScene(normalizedToScenePoint(point, s->stageRect(true).size(), s->isUvScene()));
}

QPointF GraphicsSurfaceItem::itemPointToNormalized(const QPointF &point) const
{
    GraphicsScene *s = graphicsScene();
    if (!s)
        return point;
    return scenePointToNormalized(mapToScene(point), s->stageRect(true).size(), s->isUvScene());
}

QPolygonF GraphicsSurfaceItem::normalizedOutline() const
{
    Surface *s = surface();
    if (!s)
        return QPolygonF();
    if (m_uvSide)
        return s->uvs();
    if (auto *quad = dynamic_cast<Quad *>(s))
        return quad->positions();
    if (auto *polygon = dynamic_cast<K4::Polygon *>(s))
        return polygon->positions();
    if (auto *lines = dynamic_cast<LineContainer *>(s))
        return lines->positions();
    return QPolygonF(s->boundingRect());
}

void GraphicsSurfaceItem::setPolygon(const QPolygonF &polygon)
{
    prepareGeometryChange();
    m_polygon = polygon;
    m_bounds = polygon.boundingRect();
    if (m_nameLabel)
        m_nameLabel->setPos(m_bounds.center() - m_nameLabel->boundingRect().center());
}

void GraphicsSurfaceItem::syncFromModel()
{
    if (graphicsScene()) {
        const QPolygonF outline = normalizedOutline();
        QPolygonF local;
        local.reserve(outline.size());
        for (const QPointF &p : outline)
            local.append(normalizedToItemPoint(p));
        setPolygon(local);
    }
    const QVector<GraphicsSurfaceGroupItem *> groups = m_parentGroups;
    for (GraphicsSurfaceGroupItem *group : groups)
        group->syncFromModel();
    update();
}

QRectF GraphicsSurfaceItem::boundingRect() const
{
    return m_bounds;
}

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
    if (m_locked && !m_displayOnly)
        pen = QColor(255, 255, 255, 128);
    painter->setPen(outlinePen(pen));
    if (isSelected() || m_editing) {
        QColor fill = m_color;
        fill.setAlpha(50);
        painter->setBrush(fill);
    } else {
        painter->setBrush(Qt::NoBrush);
    }
    painter->drawPolygon(m_polygon, Qt::OddEvenFill);
}

QRectF GraphicsSurfaceItem::fitRect() const
{
    return mapToScene(m_polygon).boundingRect();
}

void GraphicsSurfaceItem::setNameText(const QString &text)
{
    if (!m_nameLabel)
        return;
    m_nameLabel->setText(text);
    m_nameLabel->setPos(m_bounds.center() - m_nameLabel->boundingRect().center());
}

// --- Model to item -----------------------------------------------------------------------------------

void GraphicsSurfaceItem::setNormalizedPosition(const QPointF &position)
{
    GraphicsScene *s = graphicsScene();
    if (!s)
        return;
    const QPointF scenePoint = normalizedToScenePoint(position, s->stageRect(true).size(), s->isUvScene());
    withUndoBypassed([&] { setPos(parentItem() ? parentItem()->mapFromScene(scenePoint) : scenePoint); });
}

void GraphicsSurfaceItem::setItemRotation(double degrees)
{
    withUndoBypassed([&] { setRotation(degrees); });
}

void GraphicsSurfaceItem::setItemScale(double scale)
{
    withUndoBypassed([&] { setScale(scale); });
}

void GraphicsSurfaceItem::commitGeometry() {}
void GraphicsSurfaceItem::commitHandlePositions() {}

QVariant GraphicsSurfaceItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    GraphicsScene *s = graphicsScene();
    if (s && s->blockAffineModification()) {
        if (change == ItemPositionChange)
            return pos();
        if (change == ItemRotationChange)
            return rotation();
        if (change == ItemScaleChange)
            return scale();
    }
    return QGraphicsItem::itemChange(change, value);
}

// --- State ------------------------------------------------------------------------------------------------

void GraphicsSurfaceItem::setEditing(bool editing)
{
    if (editing && !isSelfOrAncestor(this, scene() ? scene()->focusItem() : nullptr))
        setFocus(Qt::OtherFocusReason);
    if (editing == m_editing)
        return;
    m_editing = editing;
    updateHandlesVisibility();
}

void GraphicsSurfaceItem::setLocked(bool locked)
{
    m_locked = locked;
    updateHandlesVisibility();
}

void GraphicsSurfaceItem::setDisplayOnly(bool displayOnly)
{
    m_displayOnly = displayOnly;
    update();
}

void GraphicsSurfaceItem::setHandlesOnlyInEditMode(bool only)
{
    if (only == m_handlesOnlyInEditMode)
        return;
    m_handlesOnlyInEditMode = only;
    updateHandlesVisibility();
}

bool GraphicsSurfaceItem::anyHandleSelected() const
{
    return false;
}

bool GraphicsSurfaceItem::allHandlesSelected() const
{
    return true;
}

void GraphicsSurfaceItem::updateHandlesVisibility()
{
    update();
}

void GraphicsSurfaceItem::updateViewDependentGeometry() {}

void GraphicsSurfaceItem::resetHandleSelection()
{
    deselectChildren();
}

void GraphicsSurfaceItem::deselectChildren()
{
    const std::function<void(QGraphicsItem *)> deselect = [&deselect](QGraphicsItem *item) {
        const QList<QGraphicsItem *> children = item->childItems();
        for (QGraphicsItem *child : children) {
            deselect(child);
            child->setSelected(false);
        }
    };
    deselect(this);
}

// --- Edit modes ------------------------------------------------------------------------------------------

int GraphicsSurfaceItem::editMode() const
{
    const Surface *s = surface();
    return s ? s->editMode() : 0;
}

void GraphicsSurfaceItem::setEditMode(int mode)
{
    if (Document *d = document())
        d->setEditMode(m_surfaceIndex, mode);
}

void GraphicsSurfaceItem::validate()
{
    QGuiApplication::restoreOverrideCursor();
    setEditMode(0);
}

void GraphicsSurfaceItem::cancel()
{
    QGuiApplication::restoreOverrideCursor();
    setEditMode(0);
}

void GraphicsSurfaceItem::creationPress(const QPointF &) {}
void GraphicsSurfaceItem::creationRelease(const QPointF &) {}
void GraphicsSurfaceItem::creationMove(const QPointF &) {}
void GraphicsSurfaceItem::editModeDoubleClick(const QPointF &, const QTransform &) {}

bool GraphicsSurfaceItem::acceptsSnapTarget(QGraphicsItem *, const QPointF &) const
{
    return true;
}

QSet<QGraphicsItem *> GraphicsSurfaceItem::snappingHandles(bool) const
{
    return QSet<QGraphicsItem *>();
}

QGraphicsItem *GraphicsSurfaceItem::nextHandle(QGraphicsItem *) const
{
    return nullptr;
}

QGraphicsItem *GraphicsSurfaceItem::previousHandle(QGraphicsItem *) const
{
    return nullptr;
}

void GraphicsSurfaceItem::handleKeyPressEvent(QKeyEvent *event)
{
    event->ignore();
}

void GraphicsSurfaceItem::handleKeyReleaseEvent(QKeyEvent *event)
{
    event->ignore();
}

void GraphicsSurfaceItem::keyPressEvent(QKeyEvent *event)
{
    handleKeyPressEvent(event);
}

void GraphicsSurfaceItem::keyReleaseEvent(QKeyEvent *event)
{
    handleKeyReleaseEvent(event);
}

// --- Groups --------------------------------------------------------------------------------------------------

void GraphicsSurfaceItem::addParentGroup(GraphicsSurfaceGroupItem *group)
{
    if (group && !m_parentGroups.contains(group))
        m_parentGroups.append(group);
}

void GraphicsSurfaceItem::removeParentGroup(GraphicsSurfaceGroupItem *group)
{
    m_parentGroups.removeAll(group);
}

GraphicsSurfaceItemWithPolygon::GraphicsSurfaceItemWithPolygon(const QColor &color, QGraphicsItem *parent, bool uvSide)
    : GraphicsSurfaceItem(color, parent, uvSide)
{
}

// --- Free functions ---------------------------------------------------------------------------------------------

bool isItemOrDescendantSelected(const QGraphicsItem *item)
{
    if (!item)
        return false;
    if (item->isSelected())
        return true;
    const QList<QGraphicsItem *> children = item->childItems();
    for (const QGraphicsItem *child : children) {
        if (isItemOrDescendantSelected(child))
            return true;
    }
    return false;
}

bool isSelfOrAncestor(const QGraphicsItem *item, const QGraphicsItem *candidate)
{
    for (const QGraphicsItem *p = candidate; p; p = p->parentItem()) {
        if (p == item)
            return true;
    }
    return false;
}
