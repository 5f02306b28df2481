#pragma once

#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/framehandles.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QVector>

#include <functional>

class GraphicsSurfaceGroupItem;

// A corner of a group's quadrilateral. A drag keeps the rectangle (the
// neighbours follow, the opposite corner stays) and maps every member by
// the quad-to-quad transform, as one "Move Surfaces" step; with Alt on the
// output side the corner moves alone.
class GroupHandle : public SurfaceHandle
{
public:
    GroupHandle(const QRectF &rect, GraphicsSurfaceGroupItem *group, QGraphicsItem *parent);

    void adjustSelection() override {}
    void handleKeyPressEvent(QKeyEvent *event) override;
    bool isFreeCorner() const { return m_freeCorner; }

protected:
    void focusOutEvent(QFocusEvent *event) override;
    // A grab lost before the release ends the drag's step as the release would.
    bool sceneEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override { handleKeyPressEvent(event); }
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    void moveTo(const QPointF &target);
    void endMacro();

    GraphicsSurfaceGroupItem *m_group = nullptr;
    bool m_freeCorner = false;
    bool m_macroOpen = false;
};

// Turns every member about the group's pivot (Shift: 22.5 degree steps from
// the press); one drag is one "Move Surfaces" step.
class SurfaceGroupRotateHandle : public RotateHandle
{
public:
    SurfaceGroupRotateHandle(QGraphicsItem *parent, GraphicsSurfaceGroupItem *group, const QColor &color);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void releaseDrag() override;

private:
    GraphicsSurfaceGroupItem *m_group = nullptr;
    QPointF m_pivot;
    double m_angle = 0.0;
    bool m_macroOpen = false;
};

// Scales every member uniformly about the group's pivot; a press on the
// pivot (within 1e-9) is refused. One drag is one "Move Surfaces" step.
class SurfaceGroupScaleHandle : public PivotScaleHandle
{
public:
    SurfaceGroupScaleHandle(QGraphicsItem *parent, GraphicsSurfaceGroupItem *group, const QColor &color);

protected:
    QPointF scenePivot() const override;
    void scaleStep(const QPointF &pivot, double step) override;
    void dragFinished() override;

private:
    GraphicsSurfaceGroupItem *m_group = nullptr;
    bool m_macroOpen = false;
};

// The item of a group row, and the scene's multi-selection group (row -1).
// Its members are surface items of the scene (not Qt children). It draws a
// translucent quadrilateral around them with four corner handles, a
// rotation and a scale handle; it moves, turns, scales and warps its leaf
// members through their own commits and never writes to the document
// itself. It sits at the scene origin without a transform, so its handle
// positions are scene points.
class GraphicsSurfaceGroupItem : public GraphicsSurfaceItem
{
public:
    GraphicsSurfaceGroupItem(QGraphicsItem *parent, bool uvSide);
    ~GraphicsSurfaceGroupItem() override;

    QRectF boundingRect() const override { return m_outline; }
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    void updateFromModel() override;
    void setHandlesVisible(bool) override {}
    void setSurfaceSelected(bool selected) override;
    QPointF pivotPoint() const override;
    QPointF rotateHandlePoint() const override;
    QPointF scaleHandlePoint() const override;
    void updateHandlesVisibility() override;
    QSet<QGraphicsItem *> snappingHandles(bool movingWithItem) const override;
    void clearHandleSelection() override;
    bool allHandlesSelected() const override;
    bool anyHandleSelected() const override;
    QGraphicsItem *nextHandle(QGraphicsItem *handle) const override;
    QGraphicsItem *previousHandle(QGraphicsItem *handle) const override;
    void translateBy(const QPointF &delta) override;
    void rotateAround(const QPointF &centre, double degrees) override;
    void scaleAround(const QPointF &centre, double factor) override;
    void updateFromHandles() override;
    bool isGroupItem() const override { return true; }
    void handleKeyPressEvent(QKeyEvent *event) override;
    QRectF outlineRect() const override { return m_outline; }

    virtual void updateOutline();

    // Membership, from the scene.
    void removeChildItem(GraphicsSurfaceItem *item, bool recompute);
    // Many at once: the leaving members go, the joining ones are appended in
    // the order given, and the outline and the handles follow once.
    void changeMembers(const QSet<GraphicsSurfaceItem *> &leaving, const QList<GraphicsSurfaceItem *> &joining);
    void setMembers(const QSet<GraphicsSurfaceItem *> &items);
    void setChildItems(const QSet<GraphicsSurfaceItem *> &items) { setMembers(items); }
    bool containsRecursive(const GraphicsSurfaceItem *item) const;
    bool containsItem(const GraphicsSurfaceItem *item) const { return containsRecursive(item); }
    const QList<GraphicsSurfaceItem *> &childItemList() const { return m_members; }
    QList<GraphicsSurfaceItem *> leafItems() const;
    bool outlineContains(const QPointF &scenePoint) const;

    bool isMultiSelectionGroup() const;
    GroupHandle *cornerHandle(int i) const { return m_cornerHandles.value(i, nullptr); }
    QPolygonF corners() const;
    QPolygonF referenceQuad() const { return m_referenceQuad; }
    bool isDistorted() const { return m_distorted; }
    void setDistorted(bool distorted) { m_distorted = distorted; }
    double rotationAngle() const { return m_rotationAngle; }
    int surface3DCount() const { return m_surface3DCount; }
    int calibratedSurface3DCount() const { return m_calibratedSurface3DCount; }

    // The group's own changes: the members' reports do not reset the outline
    // meanwhile.
    void beginOwnTransform();
    void endOwnTransform();
    bool isInOwnTransform() const { return m_inOwnTransform; }

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override { handleKeyPressEvent(event); }

private:
    // Membership alone, without the outline and handles that follow it;
    // false when nothing changed.
    bool insertMember(GraphicsSurfaceItem *item);
    bool takeMember(GraphicsSurfaceItem *item);
    // Takes out, in one pass, the members for which `leaves` holds; returns them.
    QList<GraphicsSurfaceItem *> dropMembers(const std::function<bool(GraphicsSurfaceItem *)> &leaves);
    void appendLeaves(QList<GraphicsSurfaceItem *> &leaves, QSet<const GraphicsSurfaceItem *> &seen) const;
    void rebuildReferenceQuad();
    // Has every leaf commit its outline mapped by a scene transform.
    void commitLeaves(const QTransform &sceneTransform);

    QPolygonF m_referenceQuad;
    QVector<GroupHandle *> m_cornerHandles;
    QRectF m_outline;
    // The members in the order they joined, the same as a set for look-ups,
    // and the groups among them, which the recursive look-ups descend into.
    QList<GraphicsSurfaceItem *> m_members;
    QSet<GraphicsSurfaceItem *> m_memberSet;
    QVector<GraphicsSurfaceGroupItem *> m_groupMembers;
    bool m_resetHandles = true;
    bool m_inOwnTransform = false;
    bool m_distorted = false;
    int m_surface3DCount = 0;
    int m_calibratedSurface3DCount = 0;
    double m_rotationAngle = 0.0;
};
