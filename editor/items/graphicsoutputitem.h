#pragma once

#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/surfacehandle.h"

#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>

class Output;

// A corner handle of an output item: the corners stay an axis-aligned
// rectangle, stop one scene unit short of the opposite corner and, with the
// output's ratio preserved, slide along the diagonal. The scene also makes
// owner-less ones as bare snap points.
class OutputHandle : public SurfaceHandle
{
public:
    OutputHandle(const QRectF &rect, GraphicsSurfaceItemWithPolygon *owner, QGraphicsItem *parent);

    void adjustSelection() override {}
    QSet<QGraphicsItem *> movedHandles() override { return QSet<QGraphicsItem *>{ this }; }
    void handleKeyPressEvent(QKeyEvent *event) override;

protected:
    void keyPressEvent(QKeyEvent *event) override { handleKeyPressEvent(event); }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    class GraphicsOutputItem *outputItem() const;
};

// The item of one output of the position scene: the rectangle of the stage
// the output takes its picture from, with the output's background picture
// behind the stage content, its name label and its corner handles. Its row is
// the output's row in the output model; every edit goes to the output model
// (position, rotation, scale, size), never to the document's surfaces.
class GraphicsOutputItem : public GraphicsSurfaceItemWithPolygon
{
public:
    enum { Type = ItemTypes::Output };

    GraphicsOutputItem(QGraphicsItem *parent, bool uvSide);

    QRectF boundingRect() const override { return m_bounds; }
    QPainterPath shape() const override { return m_path; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

    void updateFromModel() override;
    QPointF pivotPoint() const override;
    QPointF rotateHandlePoint() const override;
    QPointF scaleHandlePoint() const override;
    void updateHandlesVisibility() override;
    bool acceptsHandlePosition(QGraphicsItem *handle, const QPointF &scenePoint) const override;
    QSet<QGraphicsItem *> snappingHandles(bool) const override;
    bool allHandlesSelected() const override { return true; }
    bool anyHandleSelected() const override { return false; }
    QGraphicsItem *nextHandle(QGraphicsItem *handle) const override;
    QGraphicsItem *previousHandle(QGraphicsItem *handle) const override;
    void updateFromHandles() override;
    void handleKeyPressEvent(QKeyEvent *event) override;
    void commitPosition(const QPointF &parentPoint) override;
    void commitRotation(double degrees) override;
    void commitScale(double factor) override;
    QRectF outlineRect() const override { return m_sceneBounds; }
    void setPolygon(const QPolygonF &polygon) override;
    QPolygonF normalizedPolygon() const override;
    void commitTransformedPolygon(const QTransform &) override {}

    void setNormalizedPolygon(const QPolygonF &polygon);
    void updatePath();

    // The output at the item's row of the document's output model, or null.
    Output *output() const;
    bool outputPreservesRatio() const;
    const QVector<OutputHandle *> &cornerHandles() const { return m_handles; }

    void setBackgroundPixmap(const QPixmap &pixmap) { m_backgroundPixmap = pixmap; }
    void setMaskPixmap(const QPixmap &pixmap) { m_maskPixmap = pixmap; }
    const QPixmap &backgroundPixmap() const { return m_backgroundPixmap; }
    const QPixmap &maskPixmap() const { return m_maskPixmap; }
    bool keepBackgroundRatio = true;
    bool keepMaskRatio = true;
    double maskOpacity = 1.0;

    // Paints the mask picture at the output's position, rotation and scale with
    // the mask opacity, fitted keeping its ratio when keepMaskRatio is set.
    // Nothing without a picture or with an opacity of 0 or less.
    void drawMask(QPainter *painter);

    // The rectangle a picture of that size takes in `bounds` when its ratio is
    // kept (centred on the free axis); `whole` rounds the size to whole units.
    static QRectF fittedRect(const QRectF &bounds, const QSizeF &picture, bool keepRatio, bool whole);

protected:
    void keyPressEvent(QKeyEvent *event) override { handleKeyPressEvent(event); }

private:
    QPainterPath m_path;
    QRectF m_sceneBounds;
    QVector<OutputHandle *> m_handles;
    QPixmap m_backgroundPixmap;
    QPixmap m_maskPixmap;
};
