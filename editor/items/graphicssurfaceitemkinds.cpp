#include "editor/items/graphicssurfaceitemkinds.h"

#include "editor/graphicsscene.h"

namespace {

// The outline colours of the kinds.
const QColor kPolygonColor(120, 220, 80);
const QColor kMaskColor(255, 90, 90);
const QColor kLineColor(255, 170, 0);
const QColor kFixtureColor(230, 110, 255);
const QColor k3DColor(0, 230, 200);
const QColor kGroupColor(200, 200, 200);

} // namespace

// --- Quad kinds ------------------------------------------------------------------------------

GraphicsQuadLineItem::GraphicsQuadLineItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsQuadItem(parent, uvSide)
{
    m_color = kLineColor;
}

GraphicsCircleItem::GraphicsCircleItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsQuadItem(parent, uvSide)
{
}

// --- Polygons -------------------------------------------------------------------------------------

GraphicsPolygonItem::GraphicsPolygonItem(QGraphicsItem *parent, bool uvSide, bool last)
    : GraphicsSurfaceItemWithPolygon(kPolygonColor, parent, uvSide)
{
    Q_UNUSED(last)
}

GraphicsMaskItem::GraphicsMaskItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsPolygonItem(parent, uvSide)
{
    m_color = kMaskColor;
}

GraphicsLineItem::GraphicsLineItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsPolygonItem(parent, uvSide)
{
    m_color = kLineColor;
}

// --- Line containers ----------------------------------------------------------------------------------

GraphicsLineContainerItem::GraphicsLineContainerItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsSurfaceItemWithPolygon(kLineColor, parent, uvSide)
{
}

void GraphicsLineContainerItem::syncFromModel()
{
    if (editMode() != 0)
        return;
    GraphicsSurfaceItemWithPolygon::updateFromModel();
}

void GraphicsLineContainerItem::updateFromModel()
{
    syncFromModel();
}

void GraphicsLineContainerItem::removeLineItem(int lineId)
{
    Q_UNUSED(lineId)
    GraphicsSurfaceItemWithPolygon::updateFromModel();
}

void GraphicsLineContainerItem::updateShapePath()
{
    GraphicsSurfaceItemWithPolygon::updateFromModel();
}

// --- Fixtures ------------------------------------------------------------------------------------------

GraphicsFixtureItem::GraphicsFixtureItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsSurfaceItemWithPolygon(kFixtureColor, parent, uvSide)
{
}

GraphicsFixtureLineItem::GraphicsFixtureLineItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsFixtureItem(parent, uvSide)
{
}

// --- 3D surfaces ----------------------------------------------------------------------------------------

GraphicsSurface3DItem::GraphicsSurface3DItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsSurfaceItemWithPolygon(k3DColor, parent, uvSide)
{
}

void GraphicsSurface3DItem::setRotation3D(const QVector3D &rotation)
{
    m_rotation3D = rotation;
    update();
}

// The calibration links have no items yet: a change of them only refreshes
// the outline.
void GraphicsSurface3DItem::removeLinkItem(int)
{
    updateFromModel();
}

void GraphicsSurface3DItem::insertLinkItem(int)
{
    updateFromModel();
}

void GraphicsSurface3DItem::updateLinkItem(int)
{
    updateFromModel();
}

void GraphicsSurface3DItem::updateLinkItems()
{
    updateFromModel();
}

void GraphicsSurface3DItem::updateGeometryFromSurface()
{
    updateFromModel();
}

// --- Groups ------------------------------------------------------------------------------------------------

GraphicsSurfaceGroupItem::GraphicsSurfaceGroupItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsSurfaceItem(kGroupColor, parent, uvSide)
{
}

GraphicsSurfaceGroupItem::~GraphicsSurfaceGroupItem()
{
    const QList<GraphicsSurfaceItem *> members = m_members;
    for (GraphicsSurfaceItem *member : members)
        member->removeParentGroup(this);
    m_members.clear();
}

void GraphicsSurfaceGroupItem::addChildItem(GraphicsSurfaceItem *item)
{
    if (!item || item == this || m_members.contains(item))
        return;
    m_members.append(item);
    item->addParentGroup(this);
    recomputeGeometry();
}

void GraphicsSurfaceGroupItem::removeChildItem(GraphicsSurfaceItem *item, bool recompute)
{
    if (!m_members.removeAll(item))
        return;
    item->removeParentGroup(this);
    if (recompute)
        recomputeGeometry();
}

void GraphicsSurfaceGroupItem::setChildItems(const QSet<GraphicsSurfaceItem *> &items)
{
    const QList<GraphicsSurfaceItem *> members = m_members;
    for (GraphicsSurfaceItem *member : members) {
        if (!items.contains(member)) {
            removeChildItem(member, false);
            member->updateHandlesVisibility();
        }
    }
    for (GraphicsSurfaceItem *item : items)
        addChildItem(item);
    recomputeGeometry();
}

bool GraphicsSurfaceGroupItem::containsItem(const GraphicsSurfaceItem *item) const
{
    for (GraphicsSurfaceItem *member : m_members) {
        if (member == item)
            return true;
        if (auto *group = dynamic_cast<GraphicsSurfaceGroupItem *>(member)) {
            if (group->containsItem(item))
                return true;
        }
    }
    return false;
}

QPolygonF GraphicsSurfaceGroupItem::normalizedOutline() const
{
    return QPolygonF();
}

void GraphicsSurfaceGroupItem::updateFromModel()
{
    recomputeGeometry();
    const QVector<GraphicsSurfaceGroupItem *> groups = m_parentGroups;
    for (GraphicsSurfaceGroupItem *group : groups)
        group->updateFromModel();
}

void GraphicsSurfaceGroupItem::recomputeGeometry()
{
    QRectF sceneRect;
    for (GraphicsSurfaceItem *member : qAsConst(m_members))
        sceneRect |= member->outlineRect();
    setPolygon(sceneRect.isNull() ? QPolygonF() : mapFromScene(sceneRect));
    update();
}

QRectF GraphicsSurfaceGroupItem::outlineRect() const
{
    QRectF sceneRect;
    for (GraphicsSurfaceItem *member : m_members)
        sceneRect |= member->outlineRect();
    return sceneRect;
}
