#include "editor/items/graphicssurfaceitemkinds.h"

#include "editor/graphicsscene.h"

namespace {

// The outline colours of the kinds.
const QColor k3DColor(0, 230, 200);

} // namespace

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

