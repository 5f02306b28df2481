/*
 * Applies the mapping rules to a spin box made of two widgets, the box and its inner line edit, by
 * filtering the events of both through the same eventFilter.
 */
#include "ui/control/qmappablespinbox.h"

#include "control/mapping/mappingeditionmode.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>

QMappableSpinBox::QMappableSpinBox(QWidget *parent)
    : QSpinBox(parent), QMappableWidget(this)
{
    // The line edit receives its own mouse events, so clicks on the number would otherwise go
    // round the mapping rules.
    lineEdit()->installEventFilter(this);
    installEventFilter(this);
    // The right button belongs to the mapping menu, not the edit menu.
    setContextMenuPolicy(Qt::NoContextMenu);
    lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QMappableSpinBox::~QMappableSpinBox()
{
    if (QLineEdit *edit = lineEdit())
        edit->removeEventFilter(this);
    removeEventFilter(this);
}

void QMappableSpinBox::onMappingEditionModeChanged(MappingEditionModeVariable &variable)
{
    // A disabled widget's mouse handlers are not run but its event filters are, so learn clicks
    // still arrive through eventFilter.
    setEnabled(variable.mode == 0);
    refreshMappingDisplay();
}

bool QMappableSpinBox::eventFilter(QObject *watched, QEvent *event)
{
    return QMappableWidget::eventFilter(watched, event);
}

void QMappableSpinBox::mousePressEvent(QMouseEvent *event)
{
    if (handleMappingMouseEvent(event))
        return;
    QAbstractSpinBox::mousePressEvent(event);
}

void QMappableSpinBox::paintEvent(QPaintEvent *event)
{
    QAbstractSpinBox::paintEvent(event);
    QPainter painter(this);
    paintOverlay(event, this, &painter, Qt::AlignLeft);
}
