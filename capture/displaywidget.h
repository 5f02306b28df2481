#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

// The plain window the capture dialog opens on the projector's screen: it
// shows image unscaled at its top-left corner, or, without an image, fills
// itself with color (nothing at all when the colour is invalid). The dialog
// writes the two fields directly and repaints. Main thread.
class DisplayWidget : public QWidget
{
public:
    explicit DisplayWidget(QWidget *parent = nullptr);
    ~DisplayWidget() override;

    QColor color = Qt::white;
    QImage image;

protected:
    void paintEvent(QPaintEvent *event) override;
};
