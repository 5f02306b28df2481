#pragma once

#include <QtCore/QSet>
#include <QtCore/QVector>
#include <QtGui/QPixmap>
#include <QtWidgets/QGraphicsEllipseItem>
#include <QtWidgets/QGraphicsPixmapItem>

class GraphicsScene;
class GraphicsSurfaceItem;
class QKeyEvent;

// The round handle of a vertex, corner or grid point. It moves with the
// mouse under the scene's snapping and Shift axis lock and has its item
// rebuild and commit after every step. The creating item gives it its flags
// (ItemIgnoresTransformations keeps it a circle of so many view pixels).
class SurfaceHandle : public QGraphicsEllipseItem
{
public:
    SurfaceHandle(const QRectF &rect, GraphicsSurfaceItem *item, QGraphicsItem *parent, bool snapTarget);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // Called by the scene on each selected handle after a selection pass.
    virtual void adjustSelection() {}
    // Whether the handle follows a drag of several selected items.
    virtual bool movesWithSelection() const { return true; }
    virtual QSet<QGraphicsItem *> movedHandles();
    // Points that constrain the handle's moves, fetched at each press.
    virtual QVector<QPointF> constraintPoints() const { return QVector<QPointF>(); }
    virtual void handleKeyPressEvent(QKeyEvent *event);
    virtual void handleKeyReleaseEvent(QKeyEvent *event);

    GraphicsSurfaceItem *item() const { return m_item; }
    void setHandleIndex(int index);
    int handleIndex() const;
    void setSnapTarget(bool on) { m_snapTarget = on; }
    bool isSnapTarget() const { return m_snapTarget; }
    bool isMoving() const { return m_moving; }
    void setMoving(bool moving) { m_moving = moving; }
    // setPos with geometry notifications off; they are on afterwards.
    void setPosQuietly(const QPointF &pos);
    void setPosQuietly(qreal x, qreal y) { setPosQuietly(QPointF(x, y)); }
    bool acceptsPosition(const QPointF &scenePoint) const;
    void updateShiftAnchor(const QPointF &scenePoint);
    QPointF anchorForMove();
    QPointF shiftAnchor() const { return m_shiftAnchor; }
    const QVector<QPointF> &pressConstraintPoints() const { return m_pressConstraintPoints; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

    GraphicsScene *itemScene() const;
    // The scene step of the arrow keys (one pixel of the first focused view).
    double arrowKeyStep() const;

    GraphicsSurfaceItem *m_item = nullptr;
    QPointF m_shiftAnchor;
    bool m_snapTarget = false;
    bool m_moving = false;
    QVector<QPointF> m_pressConstraintPoints;
};

// The picture handles (rotation, scale, width): not movable themselves, they
// drive their item. They suspend the scene's snapping while held.
class TransformHandle : public QGraphicsPixmapItem
{
public:
    TransformHandle(QGraphicsItem *parent, GraphicsSurfaceItem *item, const QColor &color, const QString &resource);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void setPosQuietly(const QPointF &pos);
    void setPivot(const QPointF &pivot) { m_pivot = pivot; }
    QPointF pivot() const { return m_pivot; }
    GraphicsSurfaceItem *item() const { return m_item; }
    const QPixmap &tintedPixmap() const { return m_tintedPixmap; }

protected:
    GraphicsScene *itemScene() const;
    // Press: hover enter and suspended snapping, grab offset; release undoes.
    void beginDrag(QGraphicsSceneMouseEvent *event);
    void endDrag();
    // The end of a drag: at its release, or when the grab is taken away
    // before the release (the handle hidden while held, as when a control
    // changes the selection mid-drag), which must end it just the same.
    virtual void releaseDrag() { endDrag(); }
    bool sceneEvent(QEvent *event) override;
    QPointF pivotScenePos() const;

    GraphicsSurfaceItem *m_item = nullptr;
    QPointF m_pivot;
    QPointF m_pressScenePos;
    QPointF m_grabOffset;
    QPixmap m_tintedPixmap;
    QPixmap m_plainPixmap;
    bool m_held = false;
};

// Rotates its item about the pivot; while held, Up and Down step by a degree
// (22.5 degrees with Shift) and Home goes back to 0.
class RotateHandle : public TransformHandle
{
public:
    RotateHandle(QGraphicsItem *parent, GraphicsSurfaceItem *item, const QColor &color);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    double m_startRotation = 0.0;
};

// Scales its item about the pivot by the distance from it; refused behind
// the pivot.
class ScaleHandle : public TransformHandle
{
public:
    ScaleHandle(QGraphicsItem *parent, GraphicsSurfaceItem *item, const QColor &color);
    // Whether the last press started a drag (false within 1e-9 of the pivot).
    bool isDragging() const { return m_dragging; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void releaseDrag() override;

private:
    double m_scalePerLength = 0.0;
    bool m_dragging = false;
};

// Sets the width of line-like items: twice the distance from the item's
// position.
class WidthHandle : public TransformHandle
{
public:
    WidthHandle(QGraphicsItem *parent, GraphicsSurfaceItem *item, const QColor &color);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
};
