#include "ui/media/elidingtoolbutton.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QStyleOptionToolButton>
#include <QtWidgets/QStylePainter>

#include <algorithm>

ElidingToolButton::ElidingToolButton(QWidget *parent) : QToolButton(parent)
{
    // A tool button holds its width; this one may give some of it up.
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    setSizePolicy(policy);
}

QSize ElidingToolButton::minimumSizeHint() const
{
    // Room for the frame and a letter with its ellipsis.
    QSize least = QToolButton::minimumSizeHint();
    const int padding = sizeHint().width() - fontMetrics().horizontalAdvance(text());
    least.setWidth(std::min(least.width(), padding + fontMetrics().horizontalAdvance(QStringLiteral("M\u2026"))));
    return least;
}

void ElidingToolButton::paintEvent(QPaintEvent *)
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const int padding = sizeHint().width() - fontMetrics().horizontalAdvance(text());
    option.text = fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, width() - padding));
    const QString tip = option.text == text() ? QString() : text();
    if (toolTip() != tip)
        setToolTip(tip);
    QStylePainter painter(this);
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}
