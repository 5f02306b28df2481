#pragma once

#include "editor/items/graphicsquaditem.h"
#include "editor/items/graphicssurfaceitem.h"

#include <QtCore/QList>
#include <QtGui/QVector3D>

// The editing items of the surface kinds, as far as the scenes need them: each
// shows its surface's outline in its own colour and takes the scene's calls.

class GraphicsQuadLineItem : public GraphicsQuadItem
{
public:
    GraphicsQuadLineItem(QGraphicsItem *parent, bool uvSide);
};

class GraphicsCircleItem : public GraphicsQuadItem
{
public:
    GraphicsCircleItem(QGraphicsItem *parent, bool uvSide);
};

// Free polygons and triangles.
class GraphicsPolygonItem : public GraphicsSurfaceItemWithPolygon
{
public:
    GraphicsPolygonItem(QGraphicsItem *parent, bool uvSide, bool last = true);
};

class GraphicsMaskItem : public GraphicsPolygonItem
{
public:
    GraphicsMaskItem(QGraphicsItem *parent, bool uvSide);
};

// One line of a line container.
class GraphicsLineItem : public GraphicsPolygonItem
{
public:
    GraphicsLineItem(QGraphicsItem *parent, bool uvSide);
};

class GraphicsLineContainerItem : public GraphicsSurfaceItemWithPolygon
{
public:
    enum { Type = ItemTypes::LineContainer };
    GraphicsLineContainerItem(QGraphicsItem *parent, bool uvSide);
    int type() const override { return Type; }

    // Rebuilds the outline unless the item is being edited.
    void syncFromModel();
    void updateFromModel() override;
    void removeLineItem(int lineId);
    void updateShapePath();
};

class GraphicsFixtureItem : public GraphicsSurfaceItemWithPolygon
{
public:
    enum { Type = ItemTypes::Fixture };
    GraphicsFixtureItem(QGraphicsItem *parent, bool uvSide);
    int type() const override { return Type; }
};

class GraphicsFixtureLineItem : public GraphicsFixtureItem
{
public:
    GraphicsFixtureLineItem(QGraphicsItem *parent, bool uvSide);
};

class GraphicsSurface3DItem : public GraphicsSurfaceItemWithPolygon
{
public:
    GraphicsSurface3DItem(QGraphicsItem *parent, bool uvSide);

    void setRotation3D(const QVector3D &rotation);
    QVector3D rotation3D() const { return m_rotation3D; }
    void removeLinkItem(int linkIndex);
    void insertLinkItem(int linkIndex);
    void updateLinkItem(int linkIndex);
    void updateLinkItems();
    void updateGeometryFromSurface();

private:
    QVector3D m_rotation3D;
};

// The item of a group row, and the scene's multi-selection group (row -1).
// Its members are items of the scene, not Qt children; its outline bounds
// theirs.
class GraphicsSurfaceGroupItem : public GraphicsSurfaceItem
{
public:
    GraphicsSurfaceGroupItem(QGraphicsItem *parent, bool uvSide);
    ~GraphicsSurfaceGroupItem() override;

    bool isGroupItem() const override { return true; }
    void updateFromModel() override;
    QRectF outlineRect() const override;

    // Adds an item unless it is a member already.
    void addChildItem(GraphicsSurfaceItem *item);
    void removeChildItem(GraphicsSurfaceItem *item, bool recomputeGeometry);
    // Members become exactly the set.
    void setChildItems(const QSet<GraphicsSurfaceItem *> &items);
    // A member, or a member of a group nested in it.
    bool containsItem(const GraphicsSurfaceItem *item) const;
    const QList<GraphicsSurfaceItem *> &childItemList() const { return m_members; }

protected:
    QPolygonF normalizedOutline() const override;

private:
    void recomputeGeometry();

    QList<GraphicsSurfaceItem *> m_members;
};
