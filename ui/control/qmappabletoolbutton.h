#pragma once

#include "ui/control/qmappablewidget.h"

#include <QtWidgets/QToolButton>

// A QToolButton that can stand for control nodes: learn-mode overlay, learn clicks
// and the mapping menu.
class QMappableToolButton : public QToolButton, public QMappableWidget
{
    Q_OBJECT
public:
    explicit QMappableToolButton(QWidget *parent = nullptr);
    ~QMappableToolButton() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
