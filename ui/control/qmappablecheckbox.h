#pragma once

#include "ui/control/qmappablewidget.h"

#include <QtWidgets/QCheckBox>

// A QCheckBox that can stand for control nodes: learn-mode overlay, learn clicks
// and the mapping menu.
class QMappableCheckBox : public QCheckBox, public QMappableWidget
{
    Q_OBJECT
public:
    explicit QMappableCheckBox(QWidget *parent = nullptr);
    ~QMappableCheckBox() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
