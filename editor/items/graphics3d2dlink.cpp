#include "editor/items/graphics3d2dlink.h"

#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicssurface3ditem.h"
#include "surface3d/surface3d.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPen>
#include <QtWidgets/QGraphicsEllipseItem>
#include <QtWidgets/QGraphicsSceneMouseEvent>

namespace {

// Data key 0 holds the link's index in the owner's list; -1 is the hover link.
constexpr int LinkIndexKey = 0;
// Alt moves ten times as far.
constexpr double AltFactor = 10.0;

// Selection carries the keyboard with it.
void followSelectionWithKeyboard(QGraphicsItem *item, QGraphicsItem::GraphicsItemChange change, const QVariant &value)
{
    if (change != QGraphicsItem::ItemSelectedHasChanged || !item->scene())
        return;
    if (value.toBool())
        item->grabKeyboard();
    else
        item->ungrabKeyboard();
}

} // namespace

// --- GraphicsCrossHandle -----------------------------------------------------------------------------

GraphicsCrossHandle::GraphicsCrossHandle(QGraphicsItem *parent) : QGraphicsItemGroup(parent)
{
    setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations);
    setRotation(rotation() + 45.0);
    // The hit area only: the surface's renderer draws the markers.
    m_ellipse = new QGraphicsEllipseItem(QRectF(-12, -12, 24, 24), this);
    QPen pen(Qt::transparent);
    pen.setCosmetic(true);
    m_ellipse->setPen(pen);
    m_ellipse->setBrush(Qt::NoBrush);
}

void GraphicsCrossHandle::press(QGraphicsSceneMouseEvent *event)
{
    QGraphicsItemGroup::mousePressEvent(event);
}

QVariant GraphicsCrossHandle::itemChange(GraphicsItemChange change, const QVariant &value)
{
    followSelectionWithKeyboard(this, change, value);
    return QGraphicsItemGroup::itemChange(change, value);
}

// --- Graphics3D2DLink --------------------------------------------------------------------------------

Graphics3D2DLink::Graphics3D2DLink(GraphicsSurface3DItem *owner, QGraphicsItem *parent)
    : QGraphicsItemGroup(parent), m_owner(owner)
{
    m_vertexCross = new GraphicsCrossHandle(this);
    m_pointCross = new GraphicsCrossHandle(this);
    m_pointCross->setFlag(ItemIsSelectable, true);
    setIndex(-1);
}

int Graphics3D2DLink::index() const
{
    return data(LinkIndexKey).toInt();
}

void Graphics3D2DLink::setIndex(int index)
{
    setData(LinkIndexKey, index);
}

void Graphics3D2DLink::setVertex(int meshIndex, int vertexIndex, const QPointF &point)
{
    m_meshIndex = meshIndex;
    m_vertexIndex = vertexIndex;
    m_vertexCross->setPos(point);
    m_pointCross->setPos(point);
    if (isHoverLink())
        updateCurrentLink();
}

void Graphics3D2DLink::setLink(int meshIndex, int vertexIndex, const QPointF &projected, const QPointF &target)
{
    m_meshIndex = meshIndex;
    m_vertexIndex = vertexIndex;
    m_pointCross->setPos(target);
    m_vertexCross->setPos(projected);
    if (isHoverLink())
        updateCurrentLink();
}

void Graphics3D2DLink::paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *)
{
}

void Graphics3D2DLink::updateCurrentLink()
{
    Surface3D *surface = m_owner ? m_owner->surface3D() : nullptr;
    auto *graphicsScene = dynamic_cast<GraphicsScene *>(scene());
    if (!surface || !graphicsScene)
        return;
    surface->setCurrentLink(m_meshIndex, m_vertexIndex, graphicsScene->mapToNormalized(m_pointCross->scenePos()));
}

double Graphics3D2DLink::nudgeStep() const
{
    if (!scene())
        return 1.0;
    const QList<QGraphicsView *> views = scene()->views();
    for (QGraphicsView *view : views) {
        if (!view->hasFocus())
            continue;
        if (auto *graphicsView = dynamic_cast<GraphicsView *>(view))
            return graphicsView->pixelsToSceneSize(QSize(1, 1)).width();
        return 1.0;
    }
    return 1.0;
}

void Graphics3D2DLink::removeLink(int i)
{
    Q_UNUSED(i)
}

void Graphics3D2DLink::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        if (m_owner) {
            m_owner->setSelected(true);
            const int i = index();
            if (i == -1)
                m_owner->setHoverLinkVisible(false);
            else if (i >= 0 && i < m_owner->links().size())
                removeLink(i);
        }
        event->accept();
        return;
    }
    QPointF step;
    double s = nudgeStep();
    if (event->modifiers() & Qt::AltModifier)
        s *= AltFactor;
    switch (key) {
    case Qt::Key_Left:
        step = QPointF(-s, 0);
        break;
    case Qt::Key_Up:
        step = QPointF(0, -s);
        break;
    case Qt::Key_Right:
        step = QPointF(s, 0);
        break;
    case Qt::Key_Down:
        step = QPointF(0, s);
        break;
    default:
        QGraphicsItemGroup::keyPressEvent(event);
        return;
    }
    m_pointCross->setPos(m_pointCross->pos() + step);
    if (m_owner)
        m_owner->commitLink(index(), true);
    event->accept();
}

void Graphics3D2DLink::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // The cross's own press selects it.
    m_pointCross->press(event);
    if (auto *graphicsScene = dynamic_cast<GraphicsScene *>(scene())) {
        graphicsScene->setDragOffset(m_pointCross->scenePos() - event->scenePos());
        graphicsScene->update();
    }
    event->accept();
    grabMouse();
}

void Graphics3D2DLink::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    auto *graphicsScene = dynamic_cast<GraphicsScene *>(scene());
    const QPointF offset = graphicsScene ? graphicsScene->dragOffset() : QPointF();
    const QPointF target = event->scenePos() + offset;
    m_pointCross->setPos(m_pointCross->pos() + m_pointCross->mapToParent(m_pointCross->mapFromScene(target))
                         - m_pointCross->mapToParent(QPointF()));
    if (isHoverLink())
        updateCurrentLink();
    else if (m_owner)
        m_owner->commitLink(index(), true);
    event->accept();
}

void Graphics3D2DLink::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (auto *graphicsScene = dynamic_cast<GraphicsScene *>(scene())) {
        graphicsScene->setDragOffset(QPointF());
        graphicsScene->update();
    }
    if (m_owner) {
        m_owner->setSelected(true);
        m_owner->commitLink(index(), true);
    }
    ungrabMouse();
    grabKeyboard();
    event->accept();
}

QVariant Graphics3D2DLink::itemChange(GraphicsItemChange change, const QVariant &value)
{
    followSelectionWithKeyboard(this, change, value);
    return QGraphicsItemGroup::itemChange(change, value);
}
