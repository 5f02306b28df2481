#pragma once

#include "core/geometry.h"
#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/surfacehandle.h"

#include <QtGui/QPainterPath>
#include <QtGui/QPainter>
#include <QtWidgets/QStyleOptionGraphicsItem>

#include <array>

class GraphicsMeshItem;
class GraphicsQuadMaskItem;
class Quad;

// The corner handle of a four-cornered item (quads, 3D surfaces). The owner
// T offers `cornerHandle(i)` and the corner polygon. In rectangle mode a
// moved corner drags its two neighbours so that the corners stay an
// axis-aligned rectangle in item coordinates.
// The arrow keys on a corner handle: one step (one pixel of the focused view)
// along the scene's axes, or with Alt along the corner's own edges (edges:
// the corner's row of the edge table). False for other keys.
bool moveCornerByKey(SurfaceHandle *handle, QGraphicsItem *owner, const QPolygonF &polygon, const int *edges,
    QKeyEvent *event);

template <class T>
class QuadHandle : public SurfaceHandle
{
public:
    QuadHandle(const QRectF &rect, T *owner, QGraphicsItem *parent, bool rectangleMode)
        : SurfaceHandle(rect, owner, parent, true)
        , m_owner(owner)
        , m_rectangleMode(rectangleMode)
    {
    }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *) override
    {
        QColor color = m_owner ? m_owner->color() : QColor(11, 215, 243);
        color.setAlpha(255);
        painter->setPen(cosmeticItemPen((option->state & QStyle::State_Selected) ? QColor(Qt::white) : color));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(rect());
    }

    bool rectangleMode() const { return m_rectangleMode; }
    void setRectangleMode(bool on) { m_rectangleMode = on; }

    // (same-y neighbour, same-x neighbour) of each corner.
    static int sameYNeighbour(int corner) { return kNeighbours[corner][0]; }
    static int sameXNeighbour(int corner) { return kNeighbours[corner][1]; }

    void handleKeyPressEvent(QKeyEvent *event) override;

protected:
    void keyPressEvent(QKeyEvent *event) override { handleKeyPressEvent(event); }
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

    static constexpr int kNeighbours[4][2] = { { 1, 3 }, { 0, 2 }, { 3, 1 }, { 2, 0 } };
    // Edge points for Alt moves: b - a the horizontal edge (left to right),
    // d - c the vertical edge (top to bottom), item coordinates.
    static constexpr int kEdges[4][4] = { { 0, 1, 3, 0 }, { 0, 1, 2, 1 }, { 3, 2, 2, 1 }, { 3, 2, 3, 0 } };

    T *m_owner = nullptr;
    bool m_rectangleMode = false;
};

class GraphicsQuadItem;

// The corner handle of a quad item: it does not stay selected beside
// selected grid points.
class GraphicsQuadHandle : public QuadHandle<GraphicsQuadItem>
{
public:
    using QuadHandle<GraphicsQuadItem>::QuadHandle;
    void adjustSelection() override;
};

// The editing item of a quad (and, through it, of circles and quad lines). On
// the stage side it edits the quad's corners (Document::setPositions), on
// the UV side its input corners (Document::setUvs). The item sits at the
// quad's centre; its polygon holds the four corners in item coordinates,
// corner i being the image of the local corner (-1, -1), (1, -1), (1, 1),
// (-1, 1). A warping-grid child shows while the quad warps and is selected.
class GraphicsQuadItem : public GraphicsSurfaceItemWithPolygon
{
public:
    enum { Type = ItemTypes::Quad };

    GraphicsQuadItem(QGraphicsItem *parent, bool uvSide);
    ~GraphicsQuadItem() override;

    QRectF boundingRect() const override { return m_bounds; }
    QPainterPath shape() const override { return m_path; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

    void updateFromModel() override;
    void updateHandlesVisibility() override;
    bool acceptsHandlePosition(QGraphicsItem *handle, const QPointF &scenePoint) const override;
    QSet<QGraphicsItem *> snappingHandles(bool withCorners) const override;
    void editModeChanged() override;
    void clearHandleSelection() override;
    bool allHandlesSelected() const override;
    bool anyHandleSelected() const override;
    QGraphicsItem *nextHandle(QGraphicsItem *handle) const override;
    QGraphicsItem *previousHandle(QGraphicsItem *handle) const override;
    void commitGeometry() override;
    void updateFromHandles() override;
    void handleKeyPressEvent(QKeyEvent *event) override;
    QRectF outlineRect() const override { return m_sceneBounds; }
    void setPolygon(const QPolygonF &polygon) override;
    QPolygonF normalizedPolygon() const override;

    void setNormalizedPolygon(const QPolygonF &corners) { applyNormalizedPolygon(corners, true); }
    virtual void updatePath();

    Quad *quad() const;
    void syncPolygonFromModel();
    void applyNormalizedPolygon(const QPolygonF &corners, bool refreshChildren);
    // The scene's grid reports.
    void meshSettingsChanged();
    void meshElementChanged(int column, int row);
    // The embedded mask's item follows the quad (after a grid point moved
    // while the mask is attached to the grid).
    void refreshMaskItem();
    GraphicsQuadMaskItem *maskItem() const { return m_maskItem; }

    // Drawing and point editing concern the embedded mask: handed to it.
    void creationMousePress(const QPointF &scenePoint) override;
    void creationMouseRelease(const QPointF &scenePoint) override;
    void creationMouseMove(const QPointF &scenePoint) override;
    void validate() override;
    void cancel() override;
    void editDoubleClick(const QPointF &scenePoint, const QTransform &viewTransform) override;
    bool isValid() const override;
    void setRectangleMode(bool on);

    GraphicsQuadHandle *cornerHandle(int corner) const { return m_handles.at(size_t(corner)); }
    GraphicsMeshItem *meshItem() const { return m_meshItem; }

protected:
    void keyPressEvent(QKeyEvent *event) override { handleKeyPressEvent(event); }
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

    bool warps() const;

    QPainterPath m_path;
    QRectF m_sceneBounds;

private:
    std::array<GraphicsQuadHandle *, 4> m_handles{};
    GraphicsMeshItem *m_meshItem = nullptr;
    GraphicsQuadMaskItem *m_maskItem = nullptr;
};

// --- QuadHandle<T> -------------------------------------------------------------------------------

template <class T>
constexpr int QuadHandle<T>::kNeighbours[4][2];
template <class T>
constexpr int QuadHandle<T>::kEdges[4][4];

template <class T>
QVariant QuadHandle<T>::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemPositionHasChanged && m_owner && m_rectangleMode) {
        const int corner = handleIndex();
        if (corner >= 0 && corner < 4) {
            const QPointF p = value.toPointF();
            SurfaceHandle *sameY = m_owner->cornerHandle(kNeighbours[corner][0]);
            SurfaceHandle *sameX = m_owner->cornerHandle(kNeighbours[corner][1]);
            if (sameY && !sameY->isMoving())
                sameY->setPosQuietly(QPointF(sameY->pos().x(), p.y()));
            if (sameX && !sameX->isMoving())
                sameX->setPosQuietly(QPointF(p.x(), sameX->pos().y()));
        }
    }
    return SurfaceHandle::itemChange(change, value);
}

template <class T>
void QuadHandle<T>::handleKeyPressEvent(QKeyEvent *event)
{
    if (!m_owner || !moveCornerByKey(this, m_owner, m_owner->polygon(), kEdges[qBound(0, handleIndex(), 3)], event))
        SurfaceHandle::handleKeyPressEvent(event);
}
