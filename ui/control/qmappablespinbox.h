#pragma once

#include "ui/control/qmappablewidget.h"

#include <QtWidgets/QSpinBox>

// An integer spin box that can stand for control nodes; disabled while a learn
// mode is on, so that a click selects it for learning instead of editing it.
class QMappableSpinBox : public QSpinBox, public QMappableWidget
{
    Q_OBJECT
public:
    explicit QMappableSpinBox(QWidget *parent = nullptr);
    ~QMappableSpinBox() override;

    // Enabled only while the learn mode is 0, whatever the owner set; repaints.
    void onMappingEditionModeChanged(MappingEditionModeVariable &variable) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
