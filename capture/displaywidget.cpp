#include "capture/displaywidget.h"

#include <QtGui/QPainter>

DisplayWidget::DisplayWidget(QWidget *parent) : QWidget(parent) {}

DisplayWidget::~DisplayWidget() = default;

void DisplayWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    if (!image.isNull()) {
        // Pattern pixels map one to one onto projector pixels: no scaling.
        painter.drawImage(QPoint(0, 0), image);
        return;
    }
    if (color.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(color, Qt::SolidPattern));
        painter.drawRect(rect());
    }
}
