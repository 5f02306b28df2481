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

} // namespace

// --- KeyboardGrab ------------------------------------------------------------------------------------

// The scene keeps its keyboard grabbers on a stack it does not show and tells
// an item only when it becomes or stops being the top one. The item lets go
// only while it is the top grabber, so it never lets go of a grab the scene
// has already dropped (on hiding it, or when one below it let go).
void KeyboardGrab::grab(QGraphicsItem *item)
{
    if (m_top || !item->scene() || !item->isVisible())
        return;
    item->grabKeyboard();
}

void KeyboardGrab::release(QGraphicsItem *item)
{
    if (m_top)
        item->ungrabKeyboard();
}

void KeyboardGrab::follow(QGraphicsItem *item, QGraphicsItem::GraphicsItemChange change, const QVariant &value)
{
    // Selection carries the keyboard with it.
    if (change != QGraphicsItem::ItemSelectedHasChanged)
        return;
    if (value.toBool())
        grab(item);
    else
        release(item);
}

bool KeyboardGrab::event(const QEvent *event)
{
    if (event->type() == QEvent::GrabKeyboard) {
        m_top = true;
        return true;
    }
    if (event->type() == QEvent::UngrabKeyboard) {
        m_top = false;
        return true;
    }
    return false;
}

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

bool GraphicsCrossHandle::sceneEvent(QEvent *event)
{
    // The grab is the cross's own: not handed on to the link like its other events.
    if (m_keyboard.event(event))
        return true;
    return QGraphicsItemGroup::sceneEvent(event);
}

void GraphicsCrossHandle::press(QGraphicsSceneMouseEvent *event)
{
    QGraphicsItemGroup::mousePressEvent(event);
}

QVariant GraphicsCrossHandle::itemChange(GraphicsItemChange change, const QVariant &value)
{
    m_keyboard.follow(this, change, value);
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

bool Graphics3D2DLink::sceneEvent(QEvent *event)
{
    if (m_keyboard.event(event))
        return true;
    return QGraphicsItemGroup::sceneEvent(event);
}

void Graphics3D2DLink::takeKeyboard()
{
    m_keyboard.grab(this);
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
    auto *graphicsScene = dynamic_cast<GraphicsScene *>(m_owner->scene());
    Document *document = graphicsScene ? graphicsScene->document() : nullptr;
    if (document)
        document->pushRemoveSurface3DLink(m_owner->surfaceIndex(), i);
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
    // The step is in scene units, whatever the scale of the items above.
    QGraphicsItem *parent = m_pointCross->parentItem();
    m_pointCross->setPos(parent->mapFromScene(m_pointCross->scenePos() + step));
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
    // A new link hides the hover link, which lets go of the mouse with it.
    if (scene() && scene()->mouseGrabberItem() == this)
        ungrabMouse();
    takeKeyboard();
    event->accept();
}

QVariant Graphics3D2DLink::itemChange(GraphicsItemChange change, const QVariant &value)
{
    m_keyboard.follow(this, change, value);
    return QGraphicsItemGroup::itemChange(change, value);
}
