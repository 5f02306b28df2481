#pragma once

#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/surfacehandle.h"

#include <QtCore/QVector>
#include <QtGui/QPainterPath>

class GraphicsSurface3DItem;
class GraphicsSurface3DMeshItem;

// The handle of one mesh vertex of a 3D surface: on the stage side it stands
// on the vertex's projection, on the UV side on its UV point. A move commits
// the vertex through its 3D item; placing it on its vertex commits nothing.
class GraphicsSurface3DMeshHandle : public SurfaceHandle
{
public:
    GraphicsSurface3DMeshHandle(const QRectF &rect, GraphicsSurface3DMeshItem *meshItem, bool snapTarget);

    GraphicsSurface3DMeshItem *meshItem() const { return m_meshItem; }
    void setVertexIndex(int vertex);
    int vertexIndex() const;
    // Onto the mesh item's point of its vertex, without geometry notifications.
    void syncPosition();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    GraphicsSurface3DMeshItem *m_meshItem = nullptr;
};

// Vertices of one mesh (one child object of the model) of a 3D surface, each
// shown by a handle: either the hover preview of a pick (drawn as an outline
// with a translucent fill) or a member of the 3D item's mesh selection. The
// item never moves itself: a move, rotation or scale asked of it moves its
// handles instead, each committing its vertex.
class GraphicsSurface3DMeshItem : public GraphicsSurfaceItemWithPolygon
{
public:
    GraphicsSurface3DMeshItem(const QColor &color, GraphicsSurface3DItem *owner, bool uvSide, QGraphicsItem *parent);
    ~GraphicsSurface3DMeshItem() override;

    QRectF boundingRect() const override { return m_meshBounds; }
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    bool allHandlesSelected() const override;
    bool anyHandleSelected() const override;
    QGraphicsItem *nextHandle(QGraphicsItem *handle) const override;
    QGraphicsItem *previousHandle(QGraphicsItem *handle) const override;
    void updateFromHandles() override {}
    QRectF outlineRect() const override { return m_sceneBounds; }
    void setPolygon(const QPolygonF &) override {}
    QPolygonF normalizedPolygon() const override { return QPolygonF(); }

    GraphicsSurface3DItem *owner() const { return m_owner; }
    void setMeshIndex(int meshIndex);
    int meshIndex() const;
    // Rebuild from a pick: vertices, or faces (each a list of vertices).
    // Existing handles are reused in order; spare ones are deleted.
    void setVertices(const QVector<int> &vertices);
    void setFaces(const QVector<QVector<int>> &faces);
    // Adds a vertex unless held; returns its place in vertexIndexes.
    int addVertex(int vertex);
    void addFace(const QVector<int> &face);
    // The preview outline (only while hover is set).
    void rebuildPath();
    // Every handle back on its vertex, then the outline.
    void resync();
    QPointF vertexItemPoint(int vertex) const;

    bool isHover() const { return m_hover; }
    void setHover(bool hover) { m_hover = hover; }
    void setItemColor(const QColor &color);
    const QVector<int> &vertexIndexes() const { return m_vertexIndexes; }
    const QVector<GraphicsSurface3DMeshHandle *> &handles() const { return m_handles; }
    const QVector<QVector<GraphicsSurface3DMeshHandle *>> &faces() const { return m_faces; }
    const QPainterPath &path() const { return m_path; }

protected:
    friend class GraphicsSurface3DMeshHandle;
    void mousePressEvent(QGraphicsSceneMouseEvent *) override {}
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    // The handle at place n (reused or new) set on vertex v, and bounds grown.
    GraphicsSurface3DMeshHandle *placeHandle(int n, int vertex);
    void trimHandles();
    // Every handle's position mapped by the transform (each move commits).
    void transformHandles(const QTransform &transform);

    GraphicsSurface3DItem *m_owner = nullptr;
    QVector<int> m_vertexIndexes;
    QVector<GraphicsSurface3DMeshHandle *> m_handles;
    QVector<QVector<GraphicsSurface3DMeshHandle *>> m_faces;
    bool m_hover = false;
    QPainterPath m_path;
    QRectF m_meshBounds;
    QRectF m_sceneBounds;
};
