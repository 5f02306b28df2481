#pragma once

#include <QtWidgets/QProxyStyle>

// The application style: a dark grey palette with white text in every colour
// group, no focus frames, a white drop indicator in item views and sliders that
// jump to the clicked position. A proxy over the platform's default style;
// main installs one before the application object exists, and the style sheet
// applies on top of it.
class KorStyle : public QProxyStyle
{
    Q_OBJECT

public:
    KorStyle();

    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    // The base style never polishes single widgets.
    void polish(QWidget *widget) override;
    void unpolish(QWidget *widget) override;
    void polish(QPalette &palette) override;
    QPalette standardPalette() const override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
        QStyleHintReturn *returnData = nullptr) const override;

    // Sets the dark roles, alike for the active, inactive and disabled groups.
    static void setDarkPalette(QPalette &palette);

public Q_SLOTS:
    // The three message-box pictures of the program's resources. Qt's style
    // machinery never calls a slot of this name, so message boxes keep the base
    // style's icons.
    QIcon standardIconImplementation(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
        const QWidget *widget = nullptr) const;
};
