#pragma once

#include <QtWidgets/QWidget>

// The base of the panel widgets: paints the window colour of its palette,
// then the background the style sheet gives its class or object name, which
// a plain QWidget subclass would not.
class StyledWidget : public QWidget
{
    Q_OBJECT
public:
    explicit StyledWidget(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
