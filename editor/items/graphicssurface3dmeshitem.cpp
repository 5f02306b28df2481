/*
 * Holds picked vertices of one mesh as draggable handles, either as a hover preview or as a member
 * of the mesh selection. m_handles and m_vertexIndexes run in parallel: place n in one belongs to
 * place n in the other, and m_faces points to the same handles. Moving, turning or scaling the
 * item is turned into setPos calls on the handles, and each handle's itemChange commits its vertex
 * through the owner. Changes from the surface come the other way through resync, which places the
 * handles with the quiet setter.
 */
#include "editor/items/graphicssurface3dmeshitem.h"

#include "editor/items/graphicsitemtypes.h"
#include "editor/items/graphicssurface3ditem.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QStyleOptionGraphicsItem>

// --- GraphicsSurface3DMeshHandle ---------------------------------------------------------------------------

GraphicsSurface3DMeshHandle::GraphicsSurface3DMeshHandle(const QRectF &rect, GraphicsSurface3DMeshItem *meshItem,
    bool snapTarget)
    : SurfaceHandle(rect, meshItem, meshItem, snapTarget)
    , m_meshItem(meshItem)
{
    setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations
        | ItemSendsGeometryChanges);
    // An empty QVariant reads as 0, which could be a real vertex, so -1 marks a handle without
    // one.
    setData(ItemDataKeys::MeshVertex, -1);
}

void GraphicsSurface3DMeshHandle::setVertexIndex(int vertex)
{
    setData(ItemDataKeys::MeshVertex, vertex);
}

int GraphicsSurface3DMeshHandle::vertexIndex() const
{
    return data(ItemDataKeys::MeshVertex).toInt();
}

void GraphicsSurface3DMeshHandle::syncPosition()
{
    // A plain setPos would raise the position notice that commits the vertex, writing back a point
    // that was just read.
    if (m_meshItem)
        setPosQuietly(m_meshItem->vertexItemPoint(vertexIndex()));
}

void GraphicsSurface3DMeshHandle::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_meshItem)
        m_meshItem->mousePressEvent(event);
}

QVariant GraphicsSurface3DMeshHandle::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // The new position is handed over as a point in the owner's item coordinates, which holds as
    // long as the mesh item itself stays put; its itemChange sees to that.
    if (change == ItemPositionHasChanged && m_meshItem && m_meshItem->owner())
        m_meshItem->owner()->commitMeshVertex(m_meshItem->meshIndex(), vertexIndex(), value.toPointF());
    return SurfaceHandle::itemChange(change, value);
}

// --- GraphicsSurface3DMeshItem -----------------------------------------------------------------------------

GraphicsSurface3DMeshItem::GraphicsSurface3DMeshItem(const QColor &color, GraphicsSurface3DItem *owner, bool uvSide,
    QGraphicsItem *parent)
    : GraphicsSurfaceItemWithPolygon(color, parent, uvSide, true)
    , m_owner(owner)
{
}

GraphicsSurface3DMeshItem::~GraphicsSurface3DMeshItem() = default;

QPainterPath GraphicsSurface3DMeshItem::shape() const
{
    QPainterPath path;
    path.addRect(m_meshBounds);
    return path;
}

void GraphicsSurface3DMeshItem::setMeshIndex(int meshIndex)
{
    setData(ItemDataKeys::MeshIndex, meshIndex);
}

int GraphicsSurface3DMeshItem::meshIndex() const
{
    return data(ItemDataKeys::MeshIndex).toInt();
}

void GraphicsSurface3DMeshItem::setItemColor(const QColor &color)
{
    m_color = color;
    update();
}

QPointF GraphicsSurface3DMeshItem::vertexItemPoint(int vertex) const
{
    return m_owner ? m_owner->vertexItemPoint(m_uvSide, meshIndex(), vertex) : QPointF();
}

GraphicsSurface3DMeshHandle *GraphicsSurface3DMeshItem::placeHandle(int n, int vertex)
{
    GraphicsSurface3DMeshHandle *handle = nullptr;
    // setVertices and setFaces clear the indexes but not the handles, so these are reused in
    // order.
    if (n < m_handles.size()) {
        handle = m_handles.at(n);
    } else {
        handle = new GraphicsSurface3DMeshHandle(QRectF(-6, -6, 12, 12), this, false);
        m_handles.append(handle);
    }
    // The index goes first, because syncPosition looks the vertex up by it; a reused handle would
    // otherwise go to its former vertex.
    handle->setVertexIndex(vertex);
    handle->syncPosition();
    m_vertexIndexes.append(vertex);
    prepareGeometryChange();
    m_meshBounds |= handle->mapRectToParent(handle->rect());
    return handle;
}

int GraphicsSurface3DMeshItem::addVertex(int vertex)
{
    const int at = m_vertexIndexes.indexOf(vertex);
    if (at >= 0)
        return at;
    placeHandle(m_vertexIndexes.size(), vertex);
    return m_vertexIndexes.size() - 1;
}

void GraphicsSurface3DMeshItem::addFace(const QVector<int> &face)
{
    QVector<GraphicsSurface3DMeshHandle *> handles;
    handles.reserve(face.size());
    // Faces share handles: {0,1,2} followed by {2,1,3} makes four handles, and the second face
    // points at places 2, 1 and 3.
    for (int vertex : face) {
        const int at = m_vertexIndexes.indexOf(vertex);
        handles.append(at >= 0 ? m_handles.at(at) : placeHandle(m_vertexIndexes.size(), vertex));
        m_sceneBounds = mapRectToScene(m_meshBounds);
    }
    m_faces.append(handles);
}

void GraphicsSurface3DMeshItem::trimHandles()
{
    // From five handles and three vertices, the last two are deleted. This runs after the refill,
    // when m_faces refers only to handles at the kept places.
    while (m_handles.size() > m_vertexIndexes.size())
        delete m_handles.takeLast();
}

void GraphicsSurface3DMeshItem::setVertices(const QVector<int> &vertices)
{
    m_vertexIndexes.clear();
    m_faces.clear();
    for (int vertex : vertices)
        addVertex(vertex);
    trimHandles();
}

void GraphicsSurface3DMeshItem::setFaces(const QVector<QVector<int>> &faces)
{
    m_vertexIndexes.clear();
    m_faces.clear();
    for (const QVector<int> &face : faces)
        addFace(face);
    trimHandles();
}

void GraphicsSurface3DMeshItem::rebuildPath()
{
    prepareGeometryChange();
    m_sceneBounds = mapRectToScene(m_meshBounds);
    // The path is needed for the hover preview only, as paint draws nothing otherwise; the scene
    // bounds are refreshed in both cases.
    if (!m_hover)
        return;
    QPainterPath path;
    if (!m_faces.isEmpty()) {
        for (const QVector<GraphicsSurface3DMeshHandle *> &face : qAsConst(m_faces)) {
            QPolygonF polygon;
            for (GraphicsSurface3DMeshHandle *handle : face)
                polygon.append(handle->pos());
            QPainterPath facePath;
            facePath.addPolygon(polygon);
            facePath.closeSubpath();
            // Uniting adjoining faces leaves one outline around them instead of drawing their
            // shared edges.
            path = path.united(facePath);
        }
    } else {
        QPolygonF polygon;
        for (GraphicsSurface3DMeshHandle *handle : qAsConst(m_handles))
            polygon.append(handle->pos());
        path.addPolygon(polygon);
        path.closeSubpath();
    }
    m_path = path;
}

void GraphicsSurface3DMeshItem::resync()
{
    for (GraphicsSurface3DMeshHandle *handle : qAsConst(m_handles))
        handle->syncPosition();
    rebuildPath();
}

void GraphicsSurface3DMeshItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    if (!m_hover)
        return;
    QColor line = m_color;
    line.setAlpha(255);
    if (option && (option->state & QStyle::State_Selected)) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(cosmeticItemPen(Qt::white));
    } else {
        QColor fill = m_color;
        fill.setAlpha(50);
        painter->setBrush(fill);
        painter->setPen(cosmeticItemPen(line));
    }
    painter->drawPath(m_path);
}

bool GraphicsSurface3DMeshItem::allHandlesSelected() const
{
    // An item without handles counts as fully selected.
    for (GraphicsSurface3DMeshHandle *handle : m_handles) {
        if (!handle->isSelected())
            return false;
    }
    return true;
}

bool GraphicsSurface3DMeshItem::anyHandleSelected() const
{
    for (GraphicsSurface3DMeshHandle *handle : m_handles) {
        if (handle->isSelected())
            return true;
    }
    return false;
}

QGraphicsItem *GraphicsSurface3DMeshItem::nextHandle(QGraphicsItem *handle) const
{
    const int n = m_handles.size();
    for (int j = 0; j < n; ++j) {
        if (m_handles.at(j) == handle)
            return m_handles.at((j + 1) % n);
    }
    return nullptr;
}

QGraphicsItem *GraphicsSurface3DMeshItem::previousHandle(QGraphicsItem *handle) const
{
    const int n = m_handles.size();
    for (int j = 0; j < n; ++j) {
        // Adding n keeps the remainder from going negative: with four handles, j = 0 gives 3,
        // while -1 % 4 is -1 in C++.
        if (m_handles.at(j) == handle)
            return m_handles.at((j - 1 + n) % n);
    }
    return nullptr;
}

void GraphicsSurface3DMeshItem::transformHandles(const QTransform &transform)
{
    // Here setPos is wanted: its notice makes each handle commit its vertex.
    for (GraphicsSurface3DMeshHandle *handle : qAsConst(m_handles))
        handle->setPos(transform.map(handle->pos()));
}

QVariant GraphicsSurface3DMeshItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    const QPointF o = transformOriginPoint();
    switch (change) {
    case ItemPositionChange: {
        const QPointF delta = value.toPointF() - pos();
        transformHandles(QTransform::fromTranslate(delta.x(), delta.y()));
        return pos();
    }
    case ItemRotationChange: {
        // QTransform applies the last call first: a point is moved by -o, turned, and moved back.
        // The item's rotation stays as it was, so the requested angle is applied to the handles
        // whole each time.
        QTransform t;
        t.translate(o.x(), o.y());
        t.rotate(value.toDouble(), Qt::ZAxis);
        t.translate(-o.x(), -o.y());
        transformHandles(t);
        return rotation();
    }
    case ItemScaleChange: {
        // With origin (10,0) and a factor of 2, a handle at (15,0) becomes (5,0), then (10,0), and
        // ends at (20,0).
        QTransform t;
        t.translate(o.x(), o.y());
        t.scale(value.toDouble(), value.toDouble());
        t.translate(-o.x(), -o.y());
        transformHandles(t);
        return scale();
    }
    default:
        return GraphicsSurfaceItemWithPolygon::itemChange(change, value);
    }
}
