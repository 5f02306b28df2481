/*
 * Runs a spin box's events through the mapping rules before Qt's own handling and paints the
 * mapping overlay on top. The object filters both itself and its line edit, and mode changes
 * enable or disable it.
 */
#include "ui/control/qmappabledoublespinbox.h"

#include "control/mapping/mappingeditionmode.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>

QMappableDoubleSpinBox::QMappableDoubleSpinBox(QWidget *parent)
    : QDoubleSpinBox(parent), QMappableWidget(this)
{
    // The line edit is a child widget with mouse events of its own, which would not pass through
    // the spin box's handlers.
    lineEdit()->installEventFilter(this);
    installEventFilter(this);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Right presses in the text belong to the mapping menu as well.
    lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QMappableDoubleSpinBox::~QMappableDoubleSpinBox()
{
    // Filters are taken off while this object is still whole, before its bases are destroyed.
    if (QLineEdit *edit = lineEdit())
        edit->removeEventFilter(this);
    removeEventFilter(this);
}

void QMappableDoubleSpinBox::onMappingEditionModeChanged(MappingEditionModeVariable &variable)
{
    setEnabled(variable.mode == 0);
    refreshMappingDisplay();
}

void QMappableDoubleSpinBox::paintEvent(QPaintEvent *event)
{
    QAbstractSpinBox::paintEvent(event);
    QPainter painter(this);
    paintOverlay(event, this, &painter, Qt::AlignLeft);
}

bool QMappableDoubleSpinBox::eventFilter(QObject *watched, QEvent *event)
{
    return QMappableWidget::eventFilter(watched, event) || QDoubleSpinBox::eventFilter(watched, event);
}

void QMappableDoubleSpinBox::mousePressEvent(QMouseEvent *event)
{
    // A press the mapping rules take must not also step the value.
    if (handleMappingMouseEvent(event))
        return;
    QAbstractSpinBox::mousePressEvent(event);
}
