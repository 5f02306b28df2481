#include "editor/items/graphicsoutputitem.h"

#include "document/document.h"
#include "editor/graphicsscene.h"
#include "outputs/output.h"
#include "outputs/outputmodel.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsSimpleTextItem>

namespace {

const QColor kOutputColor(255, 249, 0);

QPen outputPen(const QColor &color)
{
    QPen pen(QBrush(color, Qt::SolidPattern), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

GraphicsOutputItem::GraphicsOutputItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsSurfaceItemWithPolygon(kOutputColor, parent, uvSide)
{
    setPolygon(QPolygonF({ QPointF(-1, -1), QPointF(1, -1), QPointF(1, 1), QPointF(-1, 1) }));
}

Output *GraphicsOutputItem::output() const
{
    Document *d = document();
    OutputModel *model = d ? d->outputModel() : nullptr;
    return model ? model->outputs().value(m_surfaceIndex, nullptr) : nullptr;
}

QPolygonF GraphicsOutputItem::normalizedOutline() const
{
    const Output *o = output();
    return o ? o->stagePolygon() : QPolygonF();
}

void GraphicsOutputItem::syncFromModel()
{
    const GraphicsItemFlags saved = flags();
    setFlag(ItemSendsGeometryChanges, false);
    if (Output *o = output()) {
        setItemScale(o->scale());
        GraphicsSurfaceItemWithPolygon::syncFromModel();
    }
    setFlags(saved);
}

void GraphicsOutputItem::updateHandlesVisibility()
{
    GraphicsSurfaceItemWithPolygon::updateHandlesVisibility();
    if (m_nameLabel)
        m_nameLabel->setVisible(!m_locked);
    update();
}

QRectF GraphicsOutputItem::fittedRect(const QRectF &bounds, const QSizeF &picture, bool keepRatio, bool whole)
{
    if (!keepRatio || picture.height() == 0.0 || picture.width() == 0.0)
        return bounds;
    const double x = bounds.x(), y = bounds.y(), w = bounds.width(), h = bounds.height();
    const double pw = picture.width(), ph = picture.height();
    if (pw * h / ph > w) {
        double height = ph * w / pw;
        if (whole)
            height = qRound(height);
        return QRectF(x, y + h / 2 - height / 2, whole ? qRound(w) : w, height);
    }
    double width = pw * h / ph;
    if (whole)
        width = qRound(width);
    return QRectF(x + w / 2 - width / 2, y, width, whole ? qRound(h) : h);
}

void GraphicsOutputItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const Output *o = output();
    if (!m_backgroundPixmap.isNull() && o && o->backgroundOpacity() > 0.0 && m_backgroundPixmap.height() != 0) {
        const QRectF target = fittedRect(m_bounds, m_backgroundPixmap.size(), keepBackgroundRatio, false);
        const QPainter::CompositionMode mode = painter->compositionMode();
        // Behind what the stage drew: shows only where the stage is transparent.
        painter->setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter->setOpacity(o->backgroundOpacity());
        painter->drawPixmap(target, m_backgroundPixmap, QRectF(m_backgroundPixmap.rect()));
        painter->setCompositionMode(mode);
    }
    painter->setOpacity(1.0);
    if (isSelected() || m_editing) {
        QColor fill = m_color;
        fill.setAlpha(50);
        painter->setBrush(fill);
        painter->setPen(outputPen(m_color));
    } else {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(outputPen(m_locked ? QColor(255, 255, 255, 128) : m_color));
    }
    painter->drawPolygon(m_polygon, Qt::OddEvenFill);
}

void GraphicsOutputItem::paintMask(QPainter *painter)
{
    if (!painter || m_maskPixmap.isNull() || maskOpacity <= 0.0 || m_maskPixmap.height() == 0)
        return;
    const QRectF target = fittedRect(m_bounds, m_maskPixmap.size(), keepMaskRatio, true);
    painter->save();
    // Item coordinates: the outline lies where the output is on the stage.
    painter->setTransform(sceneTransform(), true);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setOpacity(maskOpacity);
    painter->drawPixmap(target, m_maskPixmap, QRectF(m_maskPixmap.rect()));
    painter->restore();
}
