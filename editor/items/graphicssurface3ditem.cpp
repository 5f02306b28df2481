/*
 * Draws and edits one 3D surface in a stage or a UV scene, with m_uvSide choosing the branch.
 * State flows in through updateFromModel, which rebuilds the polygon, the path and the handles
 * from the surface; edits flow out through commitGeometry and commitMeshVertex. A hover pick
 * becomes m_hoverMeshItem, a mouse press moves it into m_meshItems, and a drag then reaches
 * itemChange, which holds this item still and moves those mesh items, whose handles commit their
 * vertices. The polygon must be current before uvTransform is used, since that map is derived from
 * it.
 */
#include "editor/items/graphicssurface3ditem.h"

#include "core/geometry.h"
#include "core/qdoublematrix4x4.h"
#include "document/document.h"
#include "editor/glwidget.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicssurface3dmeshitem.h"
#include "surface3d/surface3d.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsItemGroup>
#include <QtWidgets/QGraphicsSceneHoverEvent>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QStyleOptionGraphicsItem>

#include <GL/gl.h>

namespace {

const QColor k3DColor(11, 215, 243, 255);

// The gizmo shows only when the scale handle and the pivot lie further apart
// than this in the "Preview" view.
const float kGizmoMinimumPixels = 110.0f;

} // namespace

// --- Construction -----------------------------------------------------------------------------------------

GraphicsSurface3DItem::GraphicsSurface3DItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsSurfaceItemWithPolygon(k3DColor, parent, uvSide, true)
{
    setAcceptHoverEvents(true);
    if (uvSide) {
        // Corner i stands for polygon point i: applyUvPolygon and updateFromHandles pair the two
        // by index, so the append order matters.
        for (int i = 0; i < 4; ++i) {
            auto *handle = new GraphicsSurface3DHandle(QRectF(-15, -15, 30, 30), this, m_outerHandleGroup, true);
            handle->setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations);
            handle->setHandleIndex(i);
            m_corners.append(handle);
        }
    } else {
        m_linkContainer = new GraphicsGroupItem(m_outerHandleGroup);
        createHoverLink();
        deleteRotateHandle();
    }
    m_meshGroup = new QGraphicsItemGroup(this);
}

GraphicsSurface3DItem::~GraphicsSurface3DItem() = default;

Surface3D *GraphicsSurface3DItem::surface3D() const
{
    return dynamic_cast<Surface3D *>(surface());
}

int GraphicsSurface3DItem::transformMode() const
{
    const Surface3D *s = surface3D();
    return s ? s->transformMode() : 0;
}

int GraphicsSurface3DItem::editMode3D() const
{
    const Document *d = document();
    return d && surface3D() ? int(d->editMode3D(surfaceIndex())) : 0;
}

// --- Model to item ----------------------------------------------------------------------------------------

void GraphicsSurface3DItem::updateFromModel()
{
    // With geometry notifications off, moving the item here does not reach itemChange, which on
    // the UV side would commit the half-updated quad back to the document. All saved flags are put
    // back before the base runs.
    const GraphicsItemFlags saved = flags();
    setFlag(ItemSendsGeometryChanges, false);
    if (Surface3D *s = surface3D()) {
        if (m_uvSide)
            applyUvPolygon(s->uvs());
        else
            syncLinkItems();
        // updatePath builds the path from the polygon, so on the UV side it has to follow
        // applyUvPolygon. On the stage side it fetches the outline itself.
        updatePath();
        updateHandlesVisibility();
    }
    setFlags(saved);
    // The generic base: the groups holding the item follow its new outline.
    GraphicsSurfaceItem::updateFromModel();
}

void GraphicsSurface3DItem::applyUvPolygon(const QPolygonF &uvs)
{
    // The item moves first: the polygon set next is in item coordinates and would slide along with
    // a later move.
    setPosQuietly(mapToParent(pivotPoint()));
    setPolygon(polygonFromNormalized(uvs));
    const QPolygonF local = polygon();
    for (int j = 0; j < m_corners.size() && j < local.size(); ++j)
        m_corners.at(j)->setPosQuietly(local.at(j));
    // Mesh points on this side go through uvTransform, which depends on the polygon just set, so
    // their handles would otherwise stay at the old quad.
    for (GraphicsSurface3DMeshItem *item : qAsConst(m_meshItems))
        item->resync();
    if (m_hoverMeshItem)
        m_hoverMeshItem->resync();
    updateTransformHandles();
}

void GraphicsSurface3DItem::updatePath()
{
    // The scene has to hear of the change before m_bounds3D is replaced, because boundingRect
    // returns that field and the scene's index relies on it.
    prepareGeometryChange();
    QPainterPath path;
    if (m_uvSide) {
        path.addPolygon(polygon());
        path.closeSubpath();
    } else {
        Surface3D *s = surface3D();
        if (s && graphicsScene())
            setPolygon(polygonFromNormalized(s->outline()));
        path.addPolygon(polygon());
    }
    m_path = path;
    m_bounds3D = polygon().boundingRect();
    m_sceneBounds = mapToScene(polygon()).boundingRect();
    updateTransformHandles();
    updateNameLabelPosition();
}

void GraphicsSurface3DItem::setPolygon(const QPolygonF &polygon)
{
    GraphicsSurfaceItem::setPolygon(polygon);
}

QPolygonF GraphicsSurface3DItem::normalizedPolygon() const
{
    // A stage of zero width or height has no normalised coordinates: the
    // polygon base answers an empty polygon, which is never committed.
    return GraphicsSurfaceItemWithPolygon::normalizedPolygon();
}

void GraphicsSurface3DItem::resetGeometry()
{
    // Mesh items hold mesh and vertex indexes, which may mean nothing in the new mesh, so the
    // preview and the selection go before the next update asks for their points.
    deleteHoverMeshItem();
    clearMeshSelection();
    if (!m_uvSide)
        clearLinkItems();
}

// --- Drawing ----------------------------------------------------------------------------------------------

bool GraphicsSurface3DItem::collidesWithPath(const QPainterPath &path, Qt::ItemSelectionMode) const
{
    return QGraphicsItem::collidesWithPath(path, Qt::IntersectsItemBoundingRect);
}

void GraphicsSurface3DItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    Surface3D *s = surface3D();
    if (m_uvSide && s) {
        if (auto *widget = dynamic_cast<GLWidget *>(painter->device())) {
            painter->beginNativePainting();
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            // Multiplied onto the current matrix, so the mesh can be drawn in its own layout
            // coordinates and still lands inside the quad.
            glMultMatrixd(QDoubleMatrix4x4::fromTransform(uvTransform()).constData());
            s->drawUvMesh(widget);
            // glPopMatrix works on whichever stack is current, so modelview is selected again in
            // case drawUvMesh switched it.
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
            painter->endNativePainting();
        }
    }
    QColor pen;
    if (m_displayOnly)
        pen = QColor(193, 193, 193);
    else if (m_surfaceSelected && m_locked)
        pen = m_color;
    else if (m_surfaceSelected)
        pen = (option && (option->state & QStyle::State_Selected)) ? QColor(Qt::white) : m_color;
    else if (m_locked)
        pen = QColor(Qt::blue);
    else
        pen = QColor(Qt::black);
    // Black means that no outline is drawn. QColor compares alpha as well, so the pen is made
    // opaque before that test.
    pen.setAlpha(255);
    if (pen == QColor(Qt::black))
        return;
    painter->setPen(cosmeticItemPen(pen));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(m_path);
}

QTransform GraphicsSurface3DItem::uvTransform() const
{
    // For an origin quad from (0,0) to (1,1) and a polygon from (0,0) to (200,100), the UV point
    // (0.5,0.5) maps to (100,50). When quadToQuad finds no map between the two quads, the identity
    // is returned.
    QTransform t;
    const Surface3D *s = surface3D();
    if (s && !QTransform::quadToQuad(s->originUvs(), polygon(), t))
        return QTransform();
    return t;
}

// --- Modes and handles ------------------------------------------------------------------------------------

int GraphicsSurface3DItem::editMode() const
{
    const int mode3D = editMode3D();
    if (m_uvSide ? mode3D == Surface3D::EditMode3DUvs : mode3D == Surface3D::EditMode3DMesh)
        return GraphicsSurfaceItemWithPolygon::editMode();
    return 0;
}

void GraphicsSurface3DItem::setEditMode(int mode)
{
    // Asked before the base takes the new mode, since editMode would then no longer return the old
    // one. Only the step from 2 to 0 drops the mesh selection.
    if (editMode() == 2 && mode == 0)
        clearMeshSelection();
    GraphicsSurfaceItemWithPolygon::setEditMode(mode);
}

void GraphicsSurface3DItem::updateHandlesVisibility()
{
    // The base sets its own visibility first; the lines after it override that by transform mode:
    // 0 shows the transform handles, 1 the links and 2 the mesh group, the last two on the stage
    // side only.
    GraphicsSurfaceItemWithPolygon::updateHandlesVisibility();
    const int t = transformMode();
    setHandlesVisible(t == 0);
    if (m_uvSide) {
        if (editMode() == 2 && editMode3D() == Surface3D::EditMode3DUvs) {
            m_outerHandleGroup->hide();
            m_meshGroup->setVisible(m_surfaceSelected);
        } else {
            m_outerHandleGroup->setVisible(m_surfaceSelected);
            m_meshGroup->hide();
        }
    } else {
        if (m_linkContainer)
            m_linkContainer->setVisible(t == 1);
        m_meshGroup->setVisible(t == 2);
    }
    updateRotateGizmoVisibility();
    update();
}

QSet<QGraphicsItem *> GraphicsSurface3DItem::snappingHandles(bool) const
{
    QSet<QGraphicsItem *> result;
    for (GraphicsSurface3DHandle *corner : m_corners)
        result.insert(corner);
    return result;
}

bool GraphicsSurface3DItem::allHandlesSelected() const
{
    // With no corners and no mesh items the answer is true, as nothing is unselected.
    for (GraphicsSurface3DHandle *corner : m_corners) {
        if (!corner->isSelected())
            return false;
    }
    for (GraphicsSurface3DMeshItem *item : m_meshItems) {
        if (!item->allHandlesSelected())
            return false;
    }
    return true;
}

bool GraphicsSurface3DItem::anyHandleSelected() const
{
    for (GraphicsSurface3DHandle *corner : m_corners) {
        if (corner->isSelected())
            return true;
    }
    for (GraphicsSurface3DMeshItem *item : m_meshItems) {
        if (item->anyHandleSelected())
            return true;
    }
    return false;
}

void GraphicsSurface3DItem::applyScale(double factor)
{
    GraphicsSurfaceItemWithPolygon::applyScale(factor);
    updateRotateGizmoVisibility();
}

void GraphicsSurface3DItem::commitGeometry()
{
    // On the stage side the polygon is derived from the surface's outline, so there is nothing to
    // write back.
    Document *d = document();
    if (!m_uvSide || !d || !surface3D())
        return;
    const QPolygonF uvs = normalizedPolygon();
    if (!uvs.isEmpty())
        d->setUvs(surfaceIndex(), uvs);
}

void GraphicsSurface3DItem::updateFromHandles()
{
    if (!m_uvSide)
        return;
    updateTransformHandles();
    QPolygonF corners = polygon();
    corners.resize(m_corners.size());
    for (int i = 0; i < m_corners.size(); ++i)
        corners[i] = m_corners.at(i)->pos();
    setPolygon(corners);
    commitGeometry();
}

// --- The rotation gizmo -----------------------------------------------------------------------------------

void GraphicsSurface3DItem::updateTransformHandles()
{
    GraphicsSurfaceItemWithPolygon::updateTransformHandles();
    if (m_uvSide || !m_rotateGizmo)
        return;
    updateRotateGizmoVisibility();
}

QVector3D GraphicsSurface3DItem::rotation3D() const
{
    const Surface3D *s = surface3D();
    return s ? s->rotation3DEuler() : QVector3D();
}

void GraphicsSurface3DItem::setRotation3D(const QVector3D &rotation)
{
    Document *d = document();
    if (!d || !surface3D() || rotation == rotation3D())
        return;
    prepareGeometryChange();
    d->_setRotation3D(surfaceIndex(), rotation);
}

void GraphicsSurface3DItem::updateRotateGizmoVisibility()
{
    if (!m_rotateGizmo || surfaceIndex() < 0)
        return;
}

void GraphicsSurface3DItem::handleKeyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_R) {
        m_rotateKeyHeld = true;
        updateRotateGizmoVisibility();
        event->accept();
    }
    GraphicsSurfaceItemWithPolygon::handleKeyPressEvent(event);
}

void GraphicsSurface3DItem::handleKeyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_R) {
        m_rotateKeyHeld = false;
        updateRotateGizmoVisibility();
        event->accept();
    }
    GraphicsSurfaceItemWithPolygon::handleKeyReleaseEvent(event);
}

// --- Mesh vertices ----------------------------------------------------------------------------------------

QPointF GraphicsSurface3DItem::vertexItemPoint(bool uvSide, int meshIndex, int vertexIndex) const
{
    Surface3D *s = surface3D();
    if (!s)
        return QPointF();
    if (uvSide)
        return uvTransform().map(s->vertexUv(meshIndex, vertexIndex));
    const QVector3D v = s->transformedVertex(meshIndex, vertexIndex);
    return normalizedToItemPoint(QPointF(double(v.x()), double(v.y())));
}

void GraphicsSurface3DItem::commitMeshVertex(int meshIndex, int vertexIndex, const QPointF &itemPoint)
{
    Surface3D *s = surface3D();
    GraphicsScene *scene = graphicsScene();
    Document *d = document();
    if (!s || !scene || !d)
        return;
    if (m_uvSide) {
        bool invertible = false;
        // When the map has no inverse the move is dropped, as the item point then has no single UV
        // point.
        const QTransform inverse = uvTransform().inverted(&invertible);
        if (!invertible)
            return;
        s->setVertexUv(meshIndex, vertexIndex, inverse.map(itemPoint));
        return;
    }
    const QPointF n = scene->mapToNormalized(mapToScene(itemPoint));
    // The depth is read before the write and passed back unchanged, so a drag on the flat stage
    // changes only x and y.
    const float depth = s->transformedVertex(meshIndex, vertexIndex).z();
    s->setVertexPosition(meshIndex, vertexIndex, QVector3D(float(n.x()), float(n.y()), depth));
}

float GraphicsSurface3DItem::pickTolerance() const
{
    GraphicsScene *s = graphicsScene();
    return s ? s->viewPixelsToNormalized(12) : 0.0f;
}

void GraphicsSurface3DItem::showHoverPick(int meshIndex, const QVector<int> &vertices,
    const QVector<QVector<int>> &faces)
{
    if (!m_hoverMeshItem)
        m_hoverMeshItem = new GraphicsSurface3DMeshItem(QColor(Qt::red), this, m_uvSide, m_meshGroup);
    m_hoverMeshItem->setMeshIndex(meshIndex);
    if (!faces.isEmpty())
        m_hoverMeshItem->setFaces(faces);
    else
        m_hoverMeshItem->setVertices(vertices);
    // The hover flag comes before rebuildPath, which builds a path for a hovering item only.
    m_hoverMeshItem->setHover(true);
    m_hoverMeshItem->rebuildPath();
    m_hoverMeshItem->show();
    // updateHandlesVisibility may have hidden the group, and a child of a hidden item is not
    // drawn.
    m_meshGroup->show();
}

void GraphicsSurface3DItem::deleteHoverMeshItem()
{
    delete m_hoverMeshItem;
    m_hoverMeshItem = nullptr;
}

void GraphicsSurface3DItem::clearMeshSelection()
{
    // The member list is emptied before the deletes, so code that runs while an item is destroyed
    // finds no dangling pointers in it.
    const QVector<GraphicsSurface3DMeshItem *> items = m_meshItems;
    m_meshItems.clear();
    qDeleteAll(items);
}

bool GraphicsSurface3DItem::isAlreadySelected(int meshIndex, const QVector<int> &vertices) const
{
    // adoptMeshItem keeps one item per mesh, so the first match decides. If it holds vertices 1, 2
    // and 3, a pick of 2 and 3 is already selected, while 3 and 4 is not.
    for (const GraphicsSurface3DMeshItem *item : m_meshItems) {
        if (item->meshIndex() != meshIndex)
            continue;
        for (int v : vertices) {
            if (!item->vertexIndexes().contains(v))
                return false;
        }
        return true;
    }
    return false;
}

void GraphicsSurface3DItem::adoptMeshItem(GraphicsSurface3DMeshItem *item)
{
    // Takes ownership: when the mesh already has an item, the vertices are merged into it and the
    // argument is deleted, so the caller must not use the pointer afterwards.
    if (!item)
        return;
    for (GraphicsSurface3DMeshItem *held : qAsConst(m_meshItems)) {
        if (held->meshIndex() != item->meshIndex())
            continue;
        for (int v : item->vertexIndexes())
            held->addVertex(v);
        delete item;
        return;
    }
    QColor color = m_color;
    color.setAlpha(255);
    item->setItemColor(color);
    item->setHover(false);
    m_meshItems.append(item);
    m_meshGroup->addToGroup(item);
    item->update();
}

// --- Mouse and hover --------------------------------------------------------------------------------------

void GraphicsSurface3DItem::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    Surface3D *s = surface3D();
    GraphicsScene *scene = graphicsScene();
    if (!m_surfaceSelected || !s || !scene) {
        QGraphicsItem::hoverMoveEvent(event);
        return;
    }
    const float t = pickTolerance();
    const int mode = transformMode();
    int mesh = -1;
    QVector<int> vertices;
    QVector<QVector<int>> faces;
    if (!m_uvSide && mode == 1) {
        calibrationHover(event);
    } else if (!m_uvSide && mode == 2 && editMode() == 2) {
        const QPointF p = scene->mapToNormalized(event->scenePos());
        // The tests run left to right: pickMesh fills mesh and vertices, which isAlreadySelected
        // then reads. A pick already held gets no preview.
        if (s->pickMesh(p, 0, &mesh, &vertices, &faces, t) && !isAlreadySelected(mesh, vertices))
            showHoverPick(mesh, vertices, faces);
        else
            deleteHoverMeshItem();
    } else if (m_uvSide && editMode() == 2) {
        bool invertible = false;
        const QTransform inverse = uvTransform().inverted(&invertible);
        if (invertible && s->pickUvLayout(inverse.map(event->pos()), &mesh, &vertices, &faces, t)
            && !isAlreadySelected(mesh, vertices))
            showHoverPick(mesh, vertices, faces);
        else
            deleteHoverMeshItem();
    }
    QGraphicsItem::hoverMoveEvent(event);
}

void GraphicsSurface3DItem::hoverLeaveEvent(QGraphicsSceneHoverEvent *event)
{
    // A preview left behind would be adopted by the next press.
    deleteHoverMeshItem();
    QGraphicsItem::hoverLeaveEvent(event);
}

void GraphicsSurface3DItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // A press without a preview keeps the selection, so it can be dragged. With one, Ctrl adds the
    // pick and a plain press replaces what was selected.
    if (m_hoverMeshItem) {
        if (!(event->modifiers() & Qt::ControlModifier))
            clearMeshSelection();
        GraphicsSurface3DMeshItem *pick = m_hoverMeshItem;
        // Cleared before adoptMeshItem, which either deletes the pick or moves it into
        // m_meshItems; a pointer kept here would let deleteHoverMeshItem delete it a second time
        // or out of the selection.
        m_hoverMeshItem = nullptr;
        adoptMeshItem(pick);
    }
    if (m_uvSide) {
        GraphicsSurfaceItemWithPolygon::mousePressEvent(event);
        setSelected(true);
        return;
    }
    Surface3D *s = surface3D();
    GraphicsScene *scene = graphicsScene();
    bool hit = false;
    if (s && scene) {
        const QPointF p = scene->mapToNormalized(event->scenePos());
        // A press has to be closer than a hover: 0.9 of 12 pixels is 10.8.
        const float t = 0.9f * pickTolerance();
        int mesh = -1;
        QVector<int> vertices;
        hit = s->pickMesh(p, 3, &mesh, &vertices, nullptr, t);
        if (!hit) {
            vertices.clear();
            hit = s->pickMesh(p, 1, &mesh, &vertices, nullptr, t);
        }
    }
    if (hit) {
        GraphicsSurfaceItemWithPolygon::mousePressEvent(event);
        setSelected(true);
    } else {
        event->ignore();
        setSelected(false);
    }
}

void GraphicsSurface3DItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    // Without Ctrl the mesh selection lasts for one press, drag and release.
    if (!(event->modifiers() & Qt::ControlModifier))
        clearMeshSelection();
    GraphicsSurfaceItemWithPolygon::mouseReleaseEvent(event);
}

QVariant GraphicsSurface3DItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemPositionChange && ((m_uvSide && editMode() == 2) || (!m_uvSide && transformMode() == 2))) {
        // The item stays; the drag moves the mesh selection instead.
        const QPointF delta = mapToScene(mapFromParent(value.toPointF())) - scenePos();
        // With no scaling, a drag from (100,40) to (105,40) gives a delta of (5,0). Each mesh item
        // is offered a place 5 further right, and its own itemChange passes the step on to its
        // handles, which commit their vertices.
        for (GraphicsSurface3DMeshItem *item : qAsConst(m_meshItems)) {
            const QPointF target = item->scenePos() + delta;
            item->setPos(item->mapToParent(item->mapFromScene(target)));
        }
        // Qt uses the returned value as the new position, so answering the current one cancels the
        // move.
        return pos();
    }
    // Committed on the HasChanged notices, when the item already has its new place, turn or size.
    if (m_uvSide && (change == ItemPositionHasChanged || change == ItemRotationHasChanged || change == ItemScaleHasChanged)
        && document())
        commitGeometry();
    if (change == ItemSelectedHasChanged && !value.toBool())
        deleteHoverMeshItem();
    return GraphicsSurfaceItemWithPolygon::itemChange(change, value);
}
