#include "app/korstyle.h"

#include <QtGui/QPainter>
#include <QtWidgets/QStyleOption>

KorStyle::KorStyle()
{
    // No base style given: the proxy wraps the platform's default style.
    setObjectName(QStringLiteral("KorStyle"));
}

void KorStyle::polish(QWidget *)
{
}

void KorStyle::unpolish(QWidget *)
{
}

void KorStyle::polish(QPalette &palette)
{
    setDarkPalette(palette);
}

QPalette KorStyle::standardPalette() const
{
    QPalette palette(Qt::darkGray);
    setDarkPalette(palette);
    return palette;
}

void KorStyle::setDarkPalette(QPalette &palette)
{
    const struct {
        QPalette::ColorRole role;
        Qt::GlobalColor color;
    } roles[] = {
        {QPalette::WindowText, Qt::white},
        {QPalette::Button, Qt::darkGray},
        {QPalette::Light, Qt::white},
        {QPalette::Midlight, Qt::gray},
        {QPalette::Dark, Qt::black},
        {QPalette::Mid, Qt::darkGray},
        {QPalette::Text, Qt::white},
        {QPalette::BrightText, Qt::white},
        {QPalette::ButtonText, Qt::white},
        {QPalette::Base, Qt::darkGray},
        {QPalette::Window, Qt::darkGray},
        {QPalette::Shadow, Qt::black},
        {QPalette::Highlight, Qt::white},
        {QPalette::HighlightedText, Qt::black},
    };
    for (const auto &entry : roles)
        palette.setBrush(QPalette::All, entry.role, QBrush(entry.color));
    // A disabled control or menu entry reads dimmer than an enabled one. The
    // base style etches disabled text with the light colour one pixel down and
    // right; white there would make it brighter than enabled text again.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setBrush(QPalette::Disabled, role, QBrush(Qt::lightGray));
    palette.setBrush(QPalette::Disabled, QPalette::Light, QBrush(Qt::darkGray));
}

void KorStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
    const QWidget *widget) const
{
    switch (element) {
    case PE_FrameFocusRect:
        return;
    case PE_IndicatorItemViewItemDrop:
        // One pixel above and below: a drop between rows (an empty rectangle)
        // shows as a bar two pixels high.
        painter->fillRect(option->rect.adjusted(0, -1, 0, 1), Qt::white);
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void KorStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
    const QWidget *widget) const
{
    if (element == CE_FocusFrame)
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

int KorStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
    QStyleHintReturn *returnData) const
{
    switch (hint) {
    case SH_TitleBar_ModifyNotification:
        return 0;
    case SH_Slider_AbsoluteSetButtons:
        return Qt::LeftButton;
    case SH_Slider_PageSetButtons:
        return Qt::RightButton;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QIcon KorStyle::standardIconImplementation(StandardPixmap standardIcon, const QStyleOption *option,
    const QWidget *widget) const
{
    switch (standardIcon) {
    case SP_MessageBoxInformation:
        return QIcon(QStringLiteral(":MessageBoxInformationIcon.png"));
    case SP_MessageBoxWarning:
        return QIcon(QStringLiteral(":MessageBoxWarningIcon.png"));
    case SP_MessageBoxCritical:
        return QIcon(QStringLiteral(":MessageBoxCriticalIcon.png"));
    default:
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
}
