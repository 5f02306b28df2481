#include "ui/control/qmappablecheckbox.h"

#include <QtGui/QPainter>

QMappableCheckBox::QMappableCheckBox(QWidget *parent)
    : QCheckBox(parent), QMappableWidget(this)
{
}

QMappableCheckBox::~QMappableCheckBox() = default;

void QMappableCheckBox::paintEvent(QPaintEvent *event)
{
    QCheckBox::paintEvent(event);
    QPainter painter(this);
    paintOverlay(event, this, &painter, Qt::AlignLeft);
}

bool QMappableCheckBox::eventFilter(QObject *watched, QEvent *event)
{
    // Whatever the mapping rules leave goes on to the Qt base's own filtering.
    return QMappableWidget::eventFilter(watched, event) || QCheckBox::eventFilter(watched, event);
}
