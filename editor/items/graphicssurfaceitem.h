#pragma once

#include <QtCore/QSet>
#include <QtCore/QVector>
#include <QtGui/QColor>
#include <QtGui/QPolygonF>
#include <QtWidgets/QGraphicsItem>

class Document;
class GraphicsScene;
class GraphicsSurfaceGroupItem;
class QGraphicsSimpleTextItem;
class QKeyEvent;
class Surface;

// The editing item of one document row in a graphics scene. It shows the
// surface's outline (in the scene's convention: output positions on the
// position scene, input UVs on the UV scene) and its name label; the surface
// itself is drawn by the scene's background pass underneath.
//
// The scene places the item (position, rotation, scale) and rebuilds the
// outline from the model (syncFromModel); the item writes nothing back into
// the document here. The editing handles come with the editing items.
class GraphicsSurfaceItem : public QGraphicsItem
{
public:
    enum { Type = QGraphicsItem::UserType + 1 };

    GraphicsSurfaceItem(const QColor &color, QGraphicsItem *parent, bool uvSide);
    ~GraphicsSurfaceItem() override;

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // --- Row and context ---------------------------------------------------------

    void setSurfaceIndex(int row) { m_surfaceIndex = row; }
    // The document row (output row for an output item); -1 for none.
    int surfaceIndex() const { return m_surfaceIndex; }
    GraphicsScene *graphicsScene() const;
    Document *document() const;
    // The surface at surfaceIndex in the scene's document; null without one.
    Surface *surface() const;
    bool isUvSide() const { return m_uvSide; }
    QColor color() const { return m_color; }

    // --- Model to item --------------------------------------------------------------

    // Rebuilds the outline from the surface; the base also refreshes the
    // groups that hold the item.
    virtual void syncFromModel();
    // Place, turn or scale the item with the document's undo bypassed.
    virtual void setNormalizedPosition(const QPointF &position);
    virtual void setItemRotation(double degrees);
    virtual void setItemScale(double scale);
    // Writes the item's geometry into the document; nothing in the base.
    virtual void commitGeometry();
    virtual void commitHandlePositions();

    // --- State pushed by the scene ----------------------------------------------------

    // The row is selected in the model: takes the focus, shows the selection.
    virtual void setEditing(bool editing);
    bool isEditing() const { return m_editing; }
    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }
    void setDisplayOnly(bool displayOnly);
    bool isDisplayOnly() const { return m_displayOnly; }
    void setHandlesOnlyInEditMode(bool only);
    bool handlesOnlyInEditMode() const { return m_handlesOnlyInEditMode; }
    // Sets the label's text and centres it on the item.
    void setNameText(const QString &text);
    QGraphicsSimpleTextItem *nameLabel() const { return m_nameLabel; }

    virtual bool isGroup() const { return false; }
    // The rectangle the view fits when asked to show the selection.
    virtual QRectF fitRect() const;
    virtual bool anyHandleSelected() const;
    virtual bool allHandlesSelected() const;
    virtual void updateHandlesVisibility();
    virtual void updateViewDependentGeometry();
    virtual void resetHandleSelection();
    void deselectChildren();

    // --- Edit modes (surface edit mode 1 draws the shape, 2 edits its points) ---------

    int editMode() const;
    void setEditMode(int mode);
    virtual bool isComplete() const { return true; }
    virtual void validate();
    virtual void cancel();
    virtual void creationPress(const QPointF &scenePoint);
    virtual void creationRelease(const QPointF &scenePoint);
    virtual void creationMove(const QPointF &scenePoint);
    virtual void editModeDoubleClick(const QPointF &scenePoint, const QTransform &viewTransform);
    virtual bool acceptsSnapTarget(QGraphicsItem *handle, const QPointF &scenePoint) const;
    virtual QSet<QGraphicsItem *> snappingHandles(bool movingWithItem) const;
    virtual QGraphicsItem *nextHandle(QGraphicsItem *handle) const;
    virtual QGraphicsItem *previousHandle(QGraphicsItem *handle) const;
    virtual void handleKeyPressEvent(QKeyEvent *event);
    virtual void handleKeyReleaseEvent(QKeyEvent *event);

    // --- Groups -------------------------------------------------------------------------

    void addParentGroup(GraphicsSurfaceGroupItem *group);
    void removeParentGroup(GraphicsSurfaceGroupItem *group);
    const QVector<GraphicsSurfaceGroupItem *> &parentGroups() const { return m_parentGroups; }

    // --- Outline --------------------------------------------------------------------------

    // The outline in item coordinates.
    QPolygonF polygon() const { return m_polygon; }
    void setPolygon(const QPolygonF &polygon);
    // Normalised stage points to item coordinates and back, through the
    // scene's stage (stageRect(true)) and convention.
    QPointF normalizedToItemPoint(const QPointF &point) const;
    QPointF itemPointToNormalized(const QPointF &point) const;

protected:
    // The surface's outline in normalised stage coordinates on the item's side.
    virtual QPolygonF normalizedOutline() const;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    // Runs fn with the document's undo bypassed (when there is one).
    template <class Fn>
    void withUndoBypassed(Fn fn);

    QColor m_color;
    bool m_uvSide = false;
    int m_surfaceIndex = -1;
    bool m_editing = false;
    bool m_locked = false;
    bool m_displayOnly = false;
    bool m_handlesOnlyInEditMode = false;
    QGraphicsSimpleTextItem *m_nameLabel = nullptr;
    QVector<GraphicsSurfaceGroupItem *> m_parentGroups;
    QPolygonF m_polygon;
    QRectF m_bounds;
};

// An item whose outline is a polygon of the surface (quads, polygons,
// outputs); the outline is polygon() in item coordinates.
class GraphicsSurfaceItemWithPolygon : public GraphicsSurfaceItem
{
public:
    GraphicsSurfaceItemWithPolygon(const QColor &color, QGraphicsItem *parent, bool uvSide);
};

// True when the item or any item below it is selected.
bool isItemOrDescendantSelected(const QGraphicsItem *item);
// True when candidate is item or one of candidate's ancestors is item; false
// for a null candidate.
bool isSelfOrAncestor(const QGraphicsItem *item, const QGraphicsItem *candidate);
