// The calibration links of the 3D surface item (stage side): one link item per
// link of the surface, in link order, under linkContainer, and the hover link
// that offers the vertex under the cursor as a new link. The UV-side item has
// no link container; every operation here does nothing there.

#include "editor/items/graphicssurface3ditem.h"

#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/items/graphics3d2dlink.h"
#include "surface3d/surface3d.h"

#include <QtWidgets/QGraphicsSceneHoverEvent>

#include <algorithm>

namespace {

// The new link is offered within 90 % of the 12-pixel pick tolerance.
constexpr float LinkPickShare = 0.9f;
constexpr int PickPixels = 12;
// Surface3D::pickMesh: single vertices.
constexpr int PickVertices = 1;

} // namespace

void GraphicsSurface3DItem::createHoverLink()
{
    if (!m_linkContainer || m_hoverLink)
        return;
    m_hoverLink = new Graphics3D2DLink(this, m_linkContainer);
    m_hoverLink->setIndex(-1);
    setHoverLinkVisible(false);
}

void GraphicsSurface3DItem::setHoverLinkVisible(bool visible)
{
    if (!m_hoverLink || m_hoverLink->isVisibleTo(m_hoverLink->parentItem()) == visible)
        return;
    m_hoverLink->setVisible(visible);
    // The renderer highlights the current link exactly while the hover link shows.
    if (Surface3D *surface = surface3D())
        surface->setCurrentLinkActive(visible);
}

void GraphicsSurface3DItem::calibrationHover(QGraphicsSceneHoverEvent *event)
{
    auto *graphicsScene = dynamic_cast<GraphicsScene *>(scene());
    Surface3D *surface = surface3D();
    if (!graphicsScene || !surface || !m_hoverLink)
        return;
    setSelected(true);
    const QPointF point = graphicsScene->mapToNormalized(event->scenePos());
    const float tolerance = LinkPickShare * graphicsScene->viewPixelsToNormalized(PickPixels);
    int mesh = -1;
    QVector<int> vertices;
    // A vertex that has its link already is not offered again.
    if (surface->pickMesh(point, PickVertices, &mesh, &vertices, nullptr, tolerance) && !vertices.isEmpty()
        && !surface->hasLink(mesh, vertices.first())) {
        const QVector3D projected = surface->transformedVertex(mesh, vertices.first());
        m_hoverLink->setVertex(mesh, vertices.first(), normalizedToItemPoint(projected.toPointF()));
        setHoverLinkVisible(true);
        return;
    }
    setHoverLinkVisible(false);
}

namespace {

// The link item takes link i of the surface: its target and the vertex's
// current projection, both from normalised stage coordinates into the item.
void applyLink(GraphicsSurface3DItem *item, Graphics3D2DLink *linkItem, const Surface3DLink &link)
{
    const QPointF projected = link.projectedPoint().toPointF();
    linkItem->setLink(link.meshIndex(), link.vertexIndex(), item->normalizedToItemPoint(projected),
                      item->normalizedToItemPoint(link.point2D()));
}

} // namespace

void GraphicsSurface3DItem::updateLinkItem(int linkIndex)
{
    Surface3D *surface = surface3D();
    if (!m_linkContainer || !surface || linkIndex < 0 || linkIndex >= surface->links().size())
        return;
    if (linkIndex >= m_links.size()) {
        insertLinkItem(linkIndex);
        return;
    }
    applyLink(this, m_links.at(linkIndex), surface->links().at(linkIndex));
}

void GraphicsSurface3DItem::updateLinkItems()
{
    for (int i = 0; i < m_links.size(); ++i)
        updateLinkItem(i);
}

void GraphicsSurface3DItem::insertLinkItem(int linkIndex)
{
    Surface3D *surface = surface3D();
    if (!m_linkContainer || !surface || linkIndex < 0 || linkIndex >= surface->links().size())
        return;
    setHoverLinkVisible(false);
    // The scene keeps the items in the surface's link order; an index past
    // the items made so far goes to the end.
    const int at = std::min(linkIndex, int(m_links.size()));
    auto *linkItem = new Graphics3D2DLink(this, m_linkContainer);
    linkItem->setIndex(at);
    applyLink(this, linkItem, surface->links().at(linkIndex));
    m_links.insert(at, linkItem);
    renumberLinkItems();
    linkItem->show();
    linkItem->pointCross()->setSelected(true);
    // The arrow keys nudge the new link at once.
    linkItem->takeKeyboard();
}

void GraphicsSurface3DItem::removeLinkItem(int linkIndex)
{
    if (linkIndex < 0 || linkIndex >= m_links.size())
        return;
    Graphics3D2DLink *linkItem = m_links.takeAt(linkIndex);
    prepareGeometryChange();
    delete linkItem;
    renumberLinkItems();
    updateNameLabelPosition();
}

void GraphicsSurface3DItem::renumberLinkItems()
{
    for (int i = 0; i < m_links.size(); ++i)
        m_links.at(i)->setIndex(i);
}

void GraphicsSurface3DItem::commitLink(int linkIndex, bool fullCalibration)
{
    auto *graphicsScene = dynamic_cast<GraphicsScene *>(scene());
    Document *document = graphicsScene ? graphicsScene->document() : nullptr;
    if (!document)
        return;
    Graphics3D2DLink *linkItem = nullptr;
    if (linkIndex == -1)
        linkItem = m_hoverLink;
    else if (linkIndex >= 0 && linkIndex < m_links.size())
        linkItem = m_links.at(linkIndex);
    if (!linkItem)
        return;
    const QPointF point = graphicsScene->mapToNormalized(linkItem->pointCross()->scenePos());
    if (linkIndex == -1)
        document->addSurface3DLink(surfaceIndex(), linkItem->meshIndex(), linkItem->vertexIndex(), point);
    else
        document->pushUpdateSurface3DLink(surfaceIndex(), linkIndex, point, fullCalibration);
}

void GraphicsSurface3DItem::syncLinkItems()
{
    Surface3D *surface = surface3D();
    if (!m_linkContainer || !surface)
        return;
    const int count = surface->links().size();
    for (int i = 0; i < count; ++i)
        updateLinkItem(i);
    while (m_links.size() > count)
        removeLinkItem(m_links.size() - 1);
}

void GraphicsSurface3DItem::clearLinkItems()
{
    if (!m_links.isEmpty()) {
        prepareGeometryChange();
        qDeleteAll(m_links);
        m_links.clear();
    }
    setHoverLinkVisible(false);
}
