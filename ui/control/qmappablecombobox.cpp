/*
 * Draws the mapping overlay over a normal combo box and sends mouse and other events through the
 * mapping rules first; a right press goes to the mapping menu instead of the base class.
 */
#include "ui/control/qmappablecombobox.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

QMappableComboBox::QMappableComboBox(QWidget *parent)
    : QComboBox(parent), QMappableWidget(this)
{
}

QMappableComboBox::~QMappableComboBox() = default;

void QMappableComboBox::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    // Created after the base has painted, so the overlay lies on top.
    QPainter painter(this);
    paintOverlay(event, this, &painter, Qt::AlignLeft);
}

bool QMappableComboBox::eventFilter(QObject *watched, QEvent *event)
{
    // Whatever the mapping rules leave goes on to the Qt base's own filtering.
    return QMappableWidget::eventFilter(watched, event) || QComboBox::eventFilter(watched, event);
}

void QMappableComboBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        showMappingMenu(event->screenPos().toPoint());
        return;
    }
    QComboBox::mousePressEvent(event);
}
