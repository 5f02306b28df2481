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
    // The window is painted opaque (it never clears what lies under its
    // children), so a page that left its background to it would show what
    // the previous page drew there. A style sheet background goes on top.
    painter.fillRect(rect(), palette().brush(QPalette::Window));
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
