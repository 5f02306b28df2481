#include "ui/control/qmappableslider.h"

#include <QtGui/QPainter>

QMappableSlider::QMappableSlider(QWidget *parent)
    : QSlider(parent), QMappableWidget(this)
{
}

QMappableSlider::~QMappableSlider() = default;

void QMappableSlider::paintEvent(QPaintEvent *event)
{
    QSlider::paintEvent(event);
    QPainter painter(this);
    paintOverlay(event, this, &painter, Qt::AlignLeft);
}

bool QMappableSlider::eventFilter(QObject *watched, QEvent *event)
{
    // Whatever the mapping rules leave goes on to the Qt base's own filtering.
    return QMappableWidget::eventFilter(watched, event) || QSlider::eventFilter(watched, event);
}
