#pragma once

#include "ui/control/qmappablerangewidget.h"

// The loop start and loop end of a movie, shown in seconds or in frames: a
// single click on either text box switches the units once the double-click
// interval has passed without a second click. The value type is a double over
// the movie's time range in seconds.
class LoopWidget : public QMappableRangeWidget
{
    Q_OBJECT
public:
    explicit LoopWidget(QWidget *parent = nullptr);
    ~LoopWidget() override;

    QString minText(int maxLength) const override;
    QString maxText(int maxLength) const override;
    void showMinEditor() override;
    void showMaxEditor() override;

    // 0 seconds, 1 frames.
    int displayMode = 0;
    // Frames per second of the movie; until the owner sets it (0), frames
    // read "-" and frame entry changes nothing.
    double frameRate = 0.0;
    bool singleClickPending = false;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

protected Q_SLOTS:
    void minValueEdited() override;
    void maxValueEdited() override;

private Q_SLOTS:
    void singleClicked();

private:
    QString loopText(double v, int maxLength) const;
    void showLoopEditor(bool minimum);
    // The normalised value of the seconds in an editor, or NaN for none.
    double editedValue(const QAbstractSpinBox *editor, bool start) const;
};
