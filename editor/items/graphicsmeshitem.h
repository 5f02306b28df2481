#pragma once

#include "editor/items/graphicsitemtypes.h"
#include "editor/items/surfacehandle.h"

#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractGraphicsShapeItem>

class GraphicsQuadItem;
class Quad;

// The handle of one point of a quad's warping grid. Every reported move
// commits that point to the document (Document::setMeshPosition on the stage
// side, setMeshUv on the UV side); the document moves dependent points and
// reports each, and the grid item follows silently.
class MeshHandle : public SurfaceHandle
{
public:
    MeshHandle(const QPointF &pos, const QRectF &rect, GraphicsSurfaceItem *owner, class GraphicsMeshItem *meshItem,
        bool uvSide, QGraphicsItem *parent, bool snapTarget);

    QRectF boundingRect() const override { return m_shapeBounds; }
    QPainterPath shape() const override { return m_shapePath; }
    void handleKeyPressEvent(QKeyEvent *event) override;

    void setShapeRect(const QRectF &rect);
    void setGridIndex(int column, int row);
    int gridColumn() const { return data(ItemDataKeys::GridColumn).toInt(); }
    int gridRow() const { return data(ItemDataKeys::GridRow).toInt(); }
    QPair<int, int> gridIndex() const { return qMakePair(gridColumn(), gridRow()); }
    class GraphicsMeshItem *meshItem() const { return m_meshItem; }
    bool isUvSide() const { return m_uvSide; }

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override { handleKeyPressEvent(event); }
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

    // The stage-side bezier vertex this point belongs to, and its tangent line.
    class BezierLine *vertexLine() const;
    Quad *quad() const;
    bool bezierCells() const;

    class GraphicsMeshItem *m_meshItem = nullptr;
    bool m_uvSide = false;
    QRectF m_shapeBounds;
    QPainterPath m_shapePath;
};

// The handle of one bezier tangent point: an 8-pixel square, black while its
// vertex's tangents are linked, light grey otherwise. It stays put when
// several selected handles are dragged together.
class BezierHandle : public MeshHandle
{
public:
    using MeshHandle::MeshHandle;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    bool movesWithSelection() const override { return false; }
};

// The tangent lines of one bezier vertex; its children are the vertex's
// tangent handles, so they show only while the line shows.
class BezierLine : public QAbstractGraphicsShapeItem
{
public:
    BezierLine(QGraphicsItem *vertexHandle, QGraphicsItem *parent);
    QRectF boundingRect() const override { return m_bounds; }
    QPainterPath shape() const override { return m_path; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void updateLine();
    // While false, selection changes of the vertex's handles leave the line
    // shown or hidden as it is.
    bool followsSelection() const { return data(0).toBool(); }
    void setFollowsSelection(bool on) { setData(0, on); }

private:
    QGraphicsItem *m_vertexHandle = nullptr;
    QRectF m_bounds;
    QPainterPath m_path;
    QPolygonF m_points;
};

// The warping grid of a quad item: one handle per grid point, the grid
// lines, and on the stage side the quad's warped mesh as a white wireframe.
// With bezier cells on the stage side the grid has (3C + 1) x (3R + 1)
// points: vertices at multiples of 3, tangents with one index a multiple of
// 3, hidden inner control points elsewhere. The UV grid has (C + 1) x (R + 1)
// vertices and no tangents.
class GraphicsMeshItem : public QAbstractGraphicsShapeItem
{
public:
    enum { Type = ItemTypes::Mesh };
    using Key = QPair<int, int>;

    GraphicsMeshItem(GraphicsQuadItem *owner, QGraphicsItem *parent, bool uvSide);

    QRectF boundingRect() const override { return m_bounds; }
    QPainterPath shape() const override { return m_outline; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }
    virtual QGraphicsItem *nextHandle(QGraphicsItem *handle) const;
    virtual QGraphicsItem *previousHandle(QGraphicsItem *handle) const;

    void rebuildHandles();
    void updateHandles();
    void updateHandle(int column, int row);
    bool ownsHandle(const QGraphicsItem *item) const;
    bool acceptsHandlePosition(const MeshHandle *handle, const QPointF &scenePoint) const;
    QSet<QGraphicsItem *> snappingHandles(bool all) const;
    void clearHandleSelection();
    bool allHandlesSelected() const;
    bool anyHandleSelected() const;

    const QMap<Key, MeshHandle *> &handles() const { return m_handles; }
    const QMap<Key, BezierLine *> &lines() const { return m_lines; }
    MeshHandle *handleAt(int column, int row) const { return m_handles.value(Key(column, row), nullptr); }
    const QPainterPath &gridPath() const { return m_gridPath; }
    GraphicsQuadItem *owner() const { return m_owner; }
    bool isUvSide() const { return m_uvSide; }
    // Bezier cells on the stage side: tangents and a 3-times denser grid.
    bool bezierCells() const;
    // The grid point in item coordinates (both sides).
    QPointF gridPointToItem(int column, int row) const;
    // The bezier vertex (multiples of 3) a grid point belongs to.
    static int vertexOf(int n) { return ((n + 1) / 3) * 3; }

private:
    QGraphicsItem *neighbourHandle(QGraphicsItem *item, int direction) const;
    Quad *quad() const;
    // Grid width and height in points minus one.
    int gridWidth() const;
    int gridHeight() const;
    int step() const { return bezierCells() ? 3 : 1; }
    void clearPaths();
    void deleteAll();
    void rebuildPaths();
    void setGridPath(const QPainterPath &path);
    void setOutline(const QPainterPath &path);
    void addSegment(QPainterPath &path, const QPointF (&points)[4], bool newSubpath) const;
    void refreshLineOf(int column, int row);

    GraphicsQuadItem *m_owner = nullptr;
    bool m_uvSide = false;
    QMap<Key, MeshHandle *> m_handles;
    QMap<Key, BezierLine *> m_lines;
    QPainterPath m_gridPath;
    QPainterPath m_outline;
    QRectF m_bounds;
};
