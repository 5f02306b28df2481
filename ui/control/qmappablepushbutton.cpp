#include "ui/control/qmappablepushbutton.h"

#include <QtGui/QPainter>

QMappablePushButton::QMappablePushButton(QWidget *parent)
    : QPushButton(parent), QMappableWidget(this)
{
}

QMappablePushButton::~QMappablePushButton() = default;

void QMappablePushButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    paintOverlay(event, this, &painter, Qt::AlignLeft);
}

bool QMappablePushButton::eventFilter(QObject *watched, QEvent *event)
{
    // Whatever the mapping rules leave goes on to the Qt base's own filtering.
    return QMappableWidget::eventFilter(watched, event) || QPushButton::eventFilter(watched, event);
}
