#include "editor/items/graphicssurface3ditem.h"

#include <QtWidgets/QGraphicsSceneHoverEvent>

// The calibration links have no items yet: the operations keep the outline
// in line and offer no hover link.

void GraphicsSurface3DItem::createHoverLink() {}

void GraphicsSurface3DItem::calibrationHover(QGraphicsSceneHoverEvent *) {}

void GraphicsSurface3DItem::syncLinkItems() {}

void GraphicsSurface3DItem::clearLinkItems() {}

void GraphicsSurface3DItem::setHoverLinkVisible(bool) {}

void GraphicsSurface3DItem::updateLinkItem(int)
{
    updateFromModel();
}

void GraphicsSurface3DItem::updateLinkItems()
{
    updateFromModel();
}

void GraphicsSurface3DItem::insertLinkItem(int)
{
    updateFromModel();
}

void GraphicsSurface3DItem::removeLinkItem(int)
{
    updateFromModel();
}

void GraphicsSurface3DItem::renumberLinkItems() {}

void GraphicsSurface3DItem::commitLink(int, bool) {}
