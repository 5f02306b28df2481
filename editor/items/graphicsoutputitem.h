#pragma once

#include "editor/items/graphicssurfaceitem.h"

#include <QtGui/QPixmap>

class Output;

// The item of one output of the position scene: the rectangle of the stage
// the output takes its picture from, with the output's background picture
// behind the stage content and its name label. Its row is the output's row in
// the output model. The scene also has it paint the output's mask picture in
// its background pass.
class GraphicsOutputItem : public GraphicsSurfaceItemWithPolygon
{
public:
    enum { Type = QGraphicsItem::UserType + 5 };

    GraphicsOutputItem(QGraphicsItem *parent, bool uvSide);

    int type() const override { return Type; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // The output at the item's row of the document's output model, or null.
    Output *output() const;

    // Rebuilds the corner rectangle from the output's stage polygon.
    void syncFromModel() override;
    void updateHandlesVisibility() override;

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
    void paintMask(QPainter *painter);
    // The same as paintMask.
    void drawMask(QPainter *painter) { paintMask(painter); }

    // The rectangle a picture of that size takes in `bounds` when its ratio is
    // kept (centred on the free axis); `whole` rounds the size to whole units.
    static QRectF fittedRect(const QRectF &bounds, const QSizeF &picture, bool keepRatio, bool whole);

protected:
    QPolygonF normalizedOutline() const override;

private:
    QPixmap m_backgroundPixmap;
    QPixmap m_maskPixmap;
};
