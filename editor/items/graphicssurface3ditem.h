#pragma once

#include "editor/items/graphicsquaditem.h"
#include "editor/items/graphicssurfaceitem.h"

#include <QtCore/QPointF>
#include <QtCore/QVector>
#include <QtGui/QPainterPath>
#include <QtGui/QTransform>
#include <QtGui/QVector3D>

class Graphics3D2DLink;
class GraphicsSurface3DItem;
class GraphicsSurface3DMeshItem;
class QGraphicsItemGroup;
class QGraphicsSceneHoverEvent;
class Rotate3DHandle;
class Surface3D;

// A corner of the UV quad of a 3D surface: the quad item's corner handle,
// except that it never drops its selection beside others.
class GraphicsSurface3DHandle : public QuadHandle<GraphicsSurface3DItem>
{
public:
    using QuadHandle<GraphicsSurface3DItem>::QuadHandle;
    void adjustSelection() override {}
};

// The editing item of a 3D surface. The stage scene and the UV scene each
// make one per 3D surface, and the two do different jobs:
//
// - stage side: the projected outline of the mesh, moved and scaled by the
//   transform handles (no 2D rotation handle), turned in space by the 3D
//   rotation gizmo, calibrated by 3D-to-2D links while the transform mode is
//   1, and, once the calibration is fixed (mode 2), its mesh vertices picked
//   and dragged;
// - UV side: the quad that lays the mesh's UV layout on the input, with the
//   UV mesh drawn inside it, four corner handles, and in UV editing its UV
//   vertices picked and dragged.
//
// The item never changes the surface itself: it commits through the
// document and follows the document's reports.
class GraphicsSurface3DItem : public GraphicsSurfaceItemWithPolygon
{
public:
    GraphicsSurface3DItem(QGraphicsItem *parent, bool uvSide);
    ~GraphicsSurface3DItem() override;

    QRectF boundingRect() const override { return m_bounds3D; }
    QPainterPath shape() const override { return m_path; }
    // Rubber bands take the item when they meet its bounding rectangle.
    bool collidesWithPath(const QPainterPath &path, Qt::ItemSelectionMode mode) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    void updateFromModel() override;
    void updateTransformHandles() override;
    // The base's edit mode, but only on the side the 3D edit mode addresses
    // (UV side: UV editing; stage side: mesh editing); 0 elsewhere.
    int editMode() const override;
    void setEditMode(int mode) override;
    void updateHandlesVisibility() override;
    QSet<QGraphicsItem *> snappingHandles(bool movingWithItem) const override;
    bool allHandlesSelected() const override;
    bool anyHandleSelected() const override;
    QGraphicsItem *nextHandle(QGraphicsItem *) const override { return nullptr; }
    QGraphicsItem *previousHandle(QGraphicsItem *) const override { return nullptr; }
    void applyScale(double factor) override;
    void commitGeometry() override;
    void updateFromHandles() override;
    void handleKeyPressEvent(QKeyEvent *event) override;
    void handleKeyReleaseEvent(QKeyEvent *event) override;
    QRectF outlineRect() const override { return m_sceneBounds; }
    void setPolygon(const QPolygonF &polygon) override;
    QPolygonF normalizedPolygon() const override;

    // The surface as a 3D surface; null for another kind or without one.
    Surface3D *surface3D() const;
    // After the surface's mesh changed: the mesh selection goes, and on the
    // stage side every link item; the scene then calls updateFromModel.
    void resetGeometry();
    // Corner handle i of the UV quad; null on the stage side.
    GraphicsSurface3DHandle *corner(int i) const { return m_corners.value(i, nullptr); }
    // The same, under the name the corner handles ask their owner for.
    GraphicsSurface3DHandle *cornerHandle(int i) const { return corner(i); }
    int cornerCount() const { return m_corners.size(); }

    // The surface's Euler angles (degrees) as the document has them; the
    // setter commits a new value through the document and nothing for the
    // current one. Both serve the rotation gizmo.
    QVector3D rotation3D() const;
    void setRotation3D(const QVector3D &rotation);
    // Shows the gizmo when it is large enough in the "Preview" view (or being
    // dragged), on the stage side, and in free placement or, while R is held,
    // on a surface not calibrated yet.
    void updateRotateGizmoVisibility();
    Rotate3DHandle *rotateGizmo() const { return m_rotateGizmo; }
    bool isRotateKeyHeld() const { return m_rotateKeyHeld; }

    // The map from the mesh's UV layout into item coordinates.
    QTransform uvTransform() const;
    // A mesh vertex in item coordinates: on the UV side its UV point through
    // uvTransform, on the stage side its projection on the stage.
    QPointF vertexItemPoint(bool uvSide, int meshIndex, int vertexIndex) const;
    // Commits a moved mesh vertex (item coordinates) through the document:
    // its UV point on the UV side, its stage position with its depth kept on
    // the stage side.
    void commitMeshVertex(int meshIndex, int vertexIndex, const QPointF &itemPoint);
    // Merges a pick into the mesh item of the same mesh, or makes it a new
    // member of the mesh selection.
    void adoptMeshItem(GraphicsSurface3DMeshItem *item);
    // Whether the selection of that mesh already holds every vertex listed.
    bool isAlreadySelected(int meshIndex, const QVector<int> &vertices) const;
    // Deletes every mesh item of the selection.
    void clearMeshSelection();

    QGraphicsItemGroup *meshGroup() const { return m_meshGroup; }
    const QVector<GraphicsSurface3DMeshItem *> &meshItems() const { return m_meshItems; }
    GraphicsSurface3DMeshItem *hoverMeshItem() const { return m_hoverMeshItem; }
    GraphicsGroupItem *linkContainer() const { return m_linkContainer; }

    // --- Calibration links (editor/items/graphicssurface3ditem_links.cpp) ------------
    // One link item per link of the surface, in link order, under
    // linkContainer, and the hover link that offers a new link; stage side
    // only.
    void setHoverLinkVisible(bool visible);
    void updateLinkItem(int linkIndex);
    void updateLinkItems();
    void insertLinkItem(int linkIndex);
    void removeLinkItem(int linkIndex);
    void renumberLinkItems();
    // linkIndex -1 makes the hover link a link of the surface; another index
    // moves that link's target point.
    void commitLink(int linkIndex, bool fullCalibration);
    const QVector<Graphics3D2DLink *> &links() const { return m_links; }
    Graphics3D2DLink *hoverLink() const { return m_hoverLink; }

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
    void keyPressEvent(QKeyEvent *event) override { handleKeyPressEvent(event); }
    void keyReleaseEvent(QKeyEvent *event) override { handleKeyReleaseEvent(event); }

private:
    // UV side: the item on the quad's pivot, the polygon and the corners on
    // the surface's input quad.
    void applyUvPolygon(const QPolygonF &uvs);
    void updatePath();
    // The pick tolerance: 12 pixels of the scene's first view, normalised.
    float pickTolerance() const;
    // Shows the pick as the hover preview (creating it when needed).
    void showHoverPick(int meshIndex, const QVector<int> &vertices, const QVector<QVector<int>> &faces);
    void deleteHoverMeshItem();
    int transformMode() const;
    int editMode3D() const;

    // --- Calibration links (editor/items/graphicssurface3ditem_links.cpp) ------------
    // Makes the hover link (stage side, from the constructor).
    void createHoverLink();
    // The calibration hover of transform mode 1.
    void calibrationHover(QGraphicsSceneHoverEvent *event);
    // The link items follow the surface's links; surplus ones are deleted.
    void syncLinkItems();
    // Every link item deleted, the hover link hidden.
    void clearLinkItems();

    QRectF m_bounds3D;
    QRectF m_sceneBounds;
    QPainterPath m_path;
    bool m_rotateKeyHeld = false;
    Rotate3DHandle *m_rotateGizmo = nullptr;
    GraphicsGroupItem *m_linkContainer = nullptr;
    QVector<Graphics3D2DLink *> m_links;
    Graphics3D2DLink *m_hoverLink = nullptr;
    QVector<GraphicsSurface3DHandle *> m_corners;
    QGraphicsItemGroup *m_meshGroup = nullptr;
    QVector<GraphicsSurface3DMeshItem *> m_meshItems;
    GraphicsSurface3DMeshItem *m_hoverMeshItem = nullptr;
};
