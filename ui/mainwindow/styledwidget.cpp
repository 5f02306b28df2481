#include "ui/mainwindow/styledwidget.h"

#include <QtGui/QPainter>
#include <QtWidgets/QStyleOption>

StyledWidget::StyledWidget(QWidget *parent)
    : QWidget(parent)
{
}

void StyledWidget::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
