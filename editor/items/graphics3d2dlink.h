#pragma once

#include <QtCore/QPointF>
#include <QtWidgets/QGraphicsItemGroup>

class GraphicsSurface3DItem;
class QGraphicsEllipseItem;

// The keyboard grab of a link or cross: whether the item is the scene's top
// keyboard grabber, which only the scene's grab events tell.
class KeyboardGrab
{
public:
    // Only a shown item in a scene can take the keyboard.
    void grab(QGraphicsItem *item);
    void release(QGraphicsItem *item);
    // Selected grabs, deselected lets go.
    void follow(QGraphicsItem *item, QGraphicsItem::GraphicsItemChange change, const QVariant &value);
    // Reads the scene's grab and ungrab events; true for those.
    bool event(const QEvent *event);

private:
    bool m_top = false;
};

// An invisible 24-pixel hit area (at every zoom) that the operator drags or
// nudges: one end of a calibration link. The surface's renderer draws the
// visible markers; the cross only takes the pointer and the keys.
class GraphicsCrossHandle : public QGraphicsItemGroup
{
public:
    explicit GraphicsCrossHandle(QGraphicsItem *parent);

    QGraphicsEllipseItem *ellipse() const { return m_ellipse; }
    // Qt's press handling of the cross (it selects the cross); its link
    // group receives the pointer and hands the press on.
    void press(QGraphicsSceneMouseEvent *event);

protected:
    // The keyboard follows selection: selected grabs it, deselected lets go.
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
    bool sceneEvent(QEvent *event) override;

private:
    QGraphicsEllipseItem *m_ellipse = nullptr;
    KeyboardGrab m_keyboard;
};

// The stage-side proxy of one 3D-to-2D calibration link of a 3D surface: a
// mesh vertex and the point of the stage where it must appear. vertexCross
// sits where the vertex projects under the current 3D transform, pointCross
// on the target point, which the operator drags or nudges with the arrow
// keys. Each move commits the link through the owner and the document.
//
// The link's index in the owner's list is kept in data key 0; -1 marks the
// hover link, which follows the cursor over the mesh and becomes a new link
// when its cross is dropped or nudged.
class Graphics3D2DLink : public QGraphicsItemGroup
{
public:
    Graphics3D2DLink(GraphicsSurface3DItem *owner, QGraphicsItem *parent);

    // The link's index among the owner's links; -1 for the hover link.
    int index() const;
    void setIndex(int index);
    bool isHoverLink() const { return index() == -1; }

    int meshIndex() const { return m_meshIndex; }
    int vertexIndex() const { return m_vertexIndex; }
    GraphicsSurface3DItem *owner() const { return m_owner; }
    GraphicsCrossHandle *vertexCross() const { return m_vertexCross; }
    GraphicsCrossHandle *pointCross() const { return m_pointCross; }

    // Both crosses at the point (owner's item coordinates).
    void setVertex(int meshIndex, int vertexIndex, const QPointF &point);
    // pointCross at the target, vertexCross at the projected vertex.
    void setLink(int meshIndex, int vertexIndex, const QPointF &projected, const QPointF &target);

    // Takes the keyboard, so that the arrow keys nudge this link (a new
    // link, a dropped one).
    void takeKeyboard();

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
    bool sceneEvent(QEvent *event) override;

private:
    // The hover link hands the target to the surface as its current link,
    // which the renderer draws highlighted.
    void updateCurrentLink();
    // The scene size of one pixel of the focused view (1 without one).
    double nudgeStep() const;
    void removeLink(int i);

    int m_meshIndex = 0;
    int m_vertexIndex = 0;
    GraphicsSurface3DItem *m_owner = nullptr;
    GraphicsCrossHandle *m_vertexCross = nullptr;
    GraphicsCrossHandle *m_pointCross = nullptr;
    KeyboardGrab m_keyboard;
};
