#pragma once

#include "editor/items/graphicsitemtypes.h"

#include <QtCore/QSet>
#include <QtCore/QVector>
#include <QtGui/QColor>
#include <QtGui/QPolygonF>
#include <QtWidgets/QGraphicsItem>

class Document;
class GraphicsScene;
class GraphicsSurfaceGroupItem;
class PivotItem;
class QGraphicsSimpleTextItem;
class QKeyEvent;
class RotateHandle;
class ScaleHandle;
class Surface;

// The invisible container of an item's handles: showing or hiding it shows
// or hides everything under it.
class GraphicsGroupItem : public QGraphicsItem
{
public:
    explicit GraphicsGroupItem(QGraphicsItem *parent = nullptr);
    QRectF boundingRect() const override { return QRectF(); }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
};

// The cross that marks the centre of rotation and scaling; keeps its size in
// view pixels.
class PivotItem : public QGraphicsItem
{
public:
    explicit PivotItem(QGraphicsItem *parent = nullptr);
    QRectF boundingRect() const override { return QRectF(-5, -5, 10, 10); }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void setPosQuietly(const QPointF &pos);
};

// The editing item of one document row (or, for outputs, of one output row)
// in a graphics scene. It moves, rotates and scales with the mouse under the
// scene's snapping and Shift rules and commits every accepted change at once
// to the document; the scene applies the model back through the apply
// operations with the document's undo bypassed, so following the model
// records nothing.
//
// Handles: the outer handle group (rotation and scale handles, pivot marker,
// inner group) shows only while the row is selected, unlocked and the scene
// interactive; the inner group holds the vertex handles of the kinds.
//
// Kinds that have no editing item of their own yet draw the generic outline
// of their surface (syncOutlineFromModel, paint).
class GraphicsSurfaceItem : public QGraphicsItem
{
public:
    enum { Type = ItemTypes::Surface };

    GraphicsSurfaceItem(const QColor &color, QGraphicsItem *parent, bool uvSide, bool createHandles = true);
    ~GraphicsSurfaceItem() override;

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // --- Virtual operations of the kinds ----------------------------------------------

    // Rebuilds the item from its surface; the base refreshes the groups that
    // hold the item.
    virtual void updateFromModel();
    // Places the pivot marker and the rotation and scale handles 20 view
    // pixels beyond their anchors.
    virtual void updateTransformHandles();
    virtual bool handlesInEditModeOnly() const { return m_handlesInEditModeOnly; }
    virtual QGraphicsItem *handlesParent() const;
    virtual QGraphicsItem *handlesGroup() const;
    GraphicsScene *graphicsScene() const;
    // Child items without a row of their own (masks of quads, lines of a
    // container) answer their owner's.
    virtual int surfaceIndex() const { return m_surfaceIndex; }
    virtual void updateNameLabelPosition();
    virtual int editMode() const;
    virtual void setEditMode(int mode);
    virtual void setHandlesVisible(bool visible);
    // The row is selected in the model: takes the focus, shows the handles.
    virtual void setSurfaceSelected(bool selected);
    // Pivot and anchors in item coordinates.
    virtual QPointF pivotPoint() const;
    virtual QPointF rotateHandlePoint() const;
    virtual QPointF scaleHandlePoint() const;
    virtual void updateHandlesVisibility();
    virtual void creationMousePress(const QPointF &scenePoint);
    virtual void creationMouseRelease(const QPointF &scenePoint);
    virtual void creationMouseMove(const QPointF &scenePoint);
    virtual void validate();
    virtual void cancel();
    virtual void editDoubleClick(const QPointF &scenePoint, const QTransform &viewTransform);
    virtual bool acceptsHandlePosition(QGraphicsItem *handle, const QPointF &scenePoint) const;
    virtual QSet<QGraphicsItem *> snappingHandles(bool movingWithItem) const;
    virtual float distanceTo(const QPointF &scenePoint) const;
    virtual void editModeChanged();
    virtual void clearHandleSelection();
    virtual bool allHandlesSelected() const;
    virtual bool anyHandleSelected() const;
    virtual QGraphicsItem *nextHandle(QGraphicsItem *handle) const;
    virtual QGraphicsItem *previousHandle(QGraphicsItem *handle) const;
    // Model to item, with the document's undo bypassed.
    virtual void applyPosition(const QPointF &normalizedPoint);
    virtual void applyRotation(double degrees);
    virtual void applyScale(double factor);
    virtual void translateBy(const QPointF &delta);
    virtual void rotateAround(const QPointF &sceneCentre, double degrees);
    virtual void scaleAround(const QPointF &centre, double factor);
    virtual void setItemWidth(double width);
    virtual void setItemLength(double length);
    // Writes the item's outline into the document; nothing in the base.
    virtual void commitGeometry();
    // Rebuilds the outline from the handles and commits it.
    virtual void updateFromHandles();
    virtual bool isValid() const { return true; }
    virtual bool isGroupItem() const { return false; }
    virtual void handleKeyPressEvent(QKeyEvent *event);
    virtual void handleKeyReleaseEvent(QKeyEvent *event);
    // Item to model.
    virtual void commitPosition(const QPointF &parentPoint);
    virtual void commitRotation(double degrees);
    virtual void commitScale(double factor);
    // The outline's scene rectangle; the scene unites them over a selection.
    virtual QRectF outlineRect() const;
    // Re-places decorations measured in view pixels after a zoom.
    virtual void updateViewDependentGeometry();

    // --- Row and context ------------------------------------------------------------

    void setSurfaceIndex(int row) { m_surfaceIndex = row; }
    Document *document() const;
    // The surface at surfaceIndex in the scene's document; null without one.
    Surface *surface() const;
    QRectF stageRect(bool withMediaRatio) const;
    bool isUvSide() const { return m_uvSide; }
    QColor color() const { return m_color; }

    // --- State pushed by the scene --------------------------------------------------

    bool isSurfaceSelected() const { return m_surfaceSelected; }
    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }
    void setDisplayOnly(bool displayOnly);
    bool isDisplayOnly() const { return m_displayOnly; }
    void setHandlesInEditModeOnly(bool only);
    void setNameText(const QString &text);
    QGraphicsSimpleTextItem *nameLabel() const { return m_nameLabel; }
    void deselectChildren() { clearHandleSelectionRecursive(); }

    // --- Decorations ---------------------------------------------------------------------

    GraphicsGroupItem *outerHandleGroup() const { return m_outerHandleGroup; }
    GraphicsGroupItem *innerHandleGroup() const { return m_innerHandleGroup; }
    RotateHandle *rotateHandle() const { return m_rotateHandle; }
    ScaleHandle *scaleHandle() const { return m_scaleHandle; }
    PivotItem *pivotItem() const { return m_pivotItem; }
    QPointF rotateHandleScenePos() const;
    QPointF scaleHandleScenePos() const;
    QPointF pivotScenePos() const;
    void deleteRotateHandle();
    void deleteScaleHandle();

    // --- Groups ----------------------------------------------------------------------------

    void addParentGroup(GraphicsSurfaceGroupItem *group);
    void removeParentGroup(GraphicsSurfaceGroupItem *group);
    const QVector<GraphicsSurfaceGroupItem *> &parentGroups() const { return m_parentGroups; }
    bool isInMultiSelectionGroup() const;

    // --- Coordinates -----------------------------------------------------------------------

    // Normalised stage points to item coordinates and back, through the
    // scene's stage (stageRect(true)) and convention.
    QPointF normalizedToItemPoint(const QPointF &point) const;
    QPointF itemPointToNormalized(const QPointF &point) const;
    QPolygonF polygonToNormalized(const QPolygonF &polygon) const;
    QPolygonF polygonFromNormalized(const QPolygonF &polygon) const;
    QSizeF itemSizeToNormalized(const QSizeF &size) const;
    // setPos without itemChange: nothing is committed.
    void setPosQuietly(const QPointF &pos);

    // --- Shift ---------------------------------------------------------------------------------

    QPointF shiftAnchor() const { return m_shiftAnchor; }
    // The Shift anchor rule with a given point instead of pos().
    void updateShiftAnchor(const QPointF &point);

    // The outline in item coordinates (the generic outline of kinds without
    // an item of their own; the polygon kinds keep theirs here too).
    QPolygonF polygon() const { return m_polygon; }
    virtual void setPolygon(const QPolygonF &polygon);
    // The outline a group measures a turned member by (a circle's is its rim).
    virtual QPolygonF extentPolygon() const { return m_polygon; }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    // The input-stage part menu (editor/items/graphicssurfaceitem_menu.cpp).
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

    // The surface's outline in normalised stage coordinates on the item's side
    // and its rebuild into the item's polygon (the generic outline).
    virtual QPolygonF normalizedOutline() const;
    void syncOutlineFromModel();
    void createTransformHandles();
    // The Shift anchor rule with pos().
    void applyShiftAnchorRule() { updateShiftAnchor(pos()); }
    // The scene step of the arrow keys: one pixel of the first focused view,
    // 1 scene unit without one.
    double arrowKeyStep() const;
    // Moves the item one step (ten with Alt) for an arrow key and accepts the
    // event; false for any other key.
    bool moveByArrowKey(QKeyEvent *event);
    // Runs fn with the document's undo bypassed (when there is one).
    template <class Fn>
    void withUndoBypassed(Fn fn);
    void clearHandleSelectionRecursive();

    QColor m_color;
    GraphicsGroupItem *m_outerHandleGroup = nullptr;
    bool m_handlesInEditModeOnly = false;
    GraphicsGroupItem *m_innerHandleGroup = nullptr;
    RotateHandle *m_rotateHandle = nullptr;
    ScaleHandle *m_scaleHandle = nullptr;
    PivotItem *m_pivotItem = nullptr;
    QGraphicsSimpleTextItem *m_nameLabel = nullptr;
    QPointF m_shiftAnchor;
    bool m_displayOnly = false;
    bool m_locked = false;
    bool m_surfaceSelected = false;
    bool m_uvSide = false;
    QVector<GraphicsSurfaceGroupItem *> m_parentGroups;
    int m_surfaceIndex = -1;
    QPolygonF m_polygon;
    QRectF m_bounds;
};

// An item whose outline is a polygon of its surface (quads, polygons,
// outputs); polygon() is the outline in item coordinates.
class GraphicsSurfaceItemWithPolygon : public GraphicsSurfaceItem
{
public:
    GraphicsSurfaceItemWithPolygon(const QColor &color, QGraphicsItem *parent, bool uvSide, bool createHandles = true);

    // The generic outline, then the base.
    void updateFromModel() override;
    void rotateAround(const QPointF &sceneCentre, double degrees) override;
    void scaleAround(const QPointF &centre, double factor) override;
    void updateFromHandles() override {}
    QRectF outlineRect() const override;

    // The outline in normalised stage coordinates, in the form committed;
    // empty when it cannot be computed.
    virtual QPolygonF normalizedPolygon() const;
    // Commits the outline mapped by a transform; nothing for an empty outline
    // or a stage of zero width or height.
    virtual void commitTransformedPolygon(const QTransform &transform);
};

// The invalid point that marks an unset anchor, and its test (both
// coordinates within 1e-12).
QPointF invalidPoint();
bool isInvalidPoint(const QPointF &point);

// True when the item or any item below it is selected.
bool isSelfOrDescendantSelected(const QGraphicsItem *item);
inline bool isItemOrDescendantSelected(const QGraphicsItem *item) { return isSelfOrDescendantSelected(item); }
// True when candidate is item or one of candidate's ancestors is item; false
// for a null candidate.
bool isSelfOrAncestor(const QGraphicsItem *item, const QGraphicsItem *candidate);
// True when the item or any item below it has the keyboard focus.
bool hasFocusInSubtree(const QGraphicsItem *item);
// A cosmetic one-pixel solid pen (square cap, bevel join).
QPen cosmeticItemPen(const QColor &color);
