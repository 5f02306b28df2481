#pragma once

#include "editor/items/graphicscircleitem.h"
#include "editor/items/graphicsfixtureitem.h"
#include "editor/items/graphicsfixturelineitem.h"
#include "editor/items/graphicslinecontaineritem.h"
#include "editor/items/graphicslineitem.h"
#include "editor/items/graphicsmaskitem.h"
#include "editor/items/graphicspolygonitem.h"
#include "editor/items/graphicsquaditem.h"
#include "editor/items/graphicsquadlineitem.h"
#include "editor/items/graphicssurfacegroupitem.h"
#include "editor/items/graphicssurfaceitem.h"

#include <QtCore/QList>
#include <QtGui/QVector3D>

// The editing items of the surface kinds, as far as the scenes need them: each
// shows its surface's outline in its own colour and takes the scene's calls.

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

