#include "ui/control/qmappabletoolbutton.h"

#include <QtGui/QPainter>

QMappableToolButton::QMappableToolButton(QWidget *parent)
    : QToolButton(parent), QMappableWidget(this)
{
}

QMappableToolButton::~QMappableToolButton() = default;

void QMappableToolButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    QPainter painter(this);
    paintOverlay(event, this, &painter, Qt::AlignLeft);
}

bool QMappableToolButton::eventFilter(QObject *watched, QEvent *event)
{
    // Whatever the mapping rules leave goes on to the Qt base's own filtering.
    return QMappableWidget::eventFilter(watched, event) || QToolButton::eventFilter(watched, event);
}
