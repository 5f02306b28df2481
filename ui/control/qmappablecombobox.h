#pragma once

#include "ui/control/qmappablewidget.h"

#include <QtWidgets/QComboBox>

// A QComboBox that can stand for control nodes: learn-mode overlay, learn clicks
// and the mapping menu.
class QMappableComboBox : public QComboBox, public QMappableWidget
{
    Q_OBJECT
public:
    explicit QMappableComboBox(QWidget *parent = nullptr);
    ~QMappableComboBox() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A right press opens the mapping menu and never the list.
    void mousePressEvent(QMouseEvent *event) override;
};
