#pragma once

#include "ui/control/qmappablewidget.h"

#include <QtWidgets/QSlider>

// A QSlider that can stand for control nodes: learn-mode overlay, learn clicks
// and the mapping menu.
class QMappableSlider : public QSlider, public QMappableWidget
{
    Q_OBJECT
public:
    explicit QMappableSlider(QWidget *parent = nullptr);
    ~QMappableSlider() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
