#pragma once

#include "ui/control/qmappablewidget.h"

#include <QtWidgets/QDoubleSpinBox>

// A QDoubleSpinBox that can stand for control nodes. It takes no typed input
// while a learn mode is on (it is disabled), and clicks in its line edit reach
// the mapping rules too. No context menu: the right button belongs to the
// mapping menu.
class QMappableDoubleSpinBox : public QDoubleSpinBox, public QMappableWidget
{
    Q_OBJECT
public:
    explicit QMappableDoubleSpinBox(QWidget *parent = nullptr);
    ~QMappableDoubleSpinBox() override;

    // Enabled only while the learn mode is 0, then repaints.
    void onMappingEditionModeChanged(MappingEditionModeVariable &variable) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
