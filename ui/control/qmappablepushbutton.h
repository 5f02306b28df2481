#pragma once

#include "ui/control/qmappablewidget.h"

#include <QtWidgets/QPushButton>

// A QPushButton that can stand for control nodes: learn-mode overlay, learn clicks
// and the mapping menu.
class QMappablePushButton : public QPushButton, public QMappableWidget
{
    Q_OBJECT
public:
    explicit QMappablePushButton(QWidget *parent = nullptr);
    ~QMappablePushButton() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
