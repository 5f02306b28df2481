#pragma once

#include "ui/control/qmappableslider.h"

class QLineEdit;

// The horizontal value slider of the panels and dialogs: one double value in
// [minValue, maxValue] kept as an integer position, painted as a flat bar with
// the value in a text column on the right. Alt held while dragging fine-tunes
// (a whole widget width moves a fifth of the positions); a double-click on the
// text opens an in-place editor.
//
// In whole-units mode there is one position per unit, setValue(double) takes
// a normalised value, valueChanged(double) carries the value of the position
// rounded to the nearest whole number (integer attributes) and
// fractionChanged(double) the position's fraction of the range (components).
class Slider : public QMappableSlider
{
    Q_OBJECT
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
public:
    explicit Slider(QWidget *parent = nullptr);
    ~Slider() override;

    // Stores the range and recomputes the positions (span x 1000, or the span
    // in whole units, capped at the largest int). Emits nothing itself.
    void setRange(double min, double max);
    double doubleValue() const;
    void setStatusTipText(const QString &text);

    double minValue() const { return m_minValue; }
    void setMinValue(double value) { m_minValue = value; }
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double value) { m_maxValue = value; }

    // The value of a position, the position of a value, the percentage of a
    // value (0 for an empty range) and the position of a percentage.
    double valueOfPosition(int position) const;
    int positionOfValue(double value) const;
    double percentOfValue(double value) const;
    int positionOfPercent(double percent) const;
    // The text shown in the text column.
    QString valueText() const;
    QLineEdit *editor() const { return m_editor; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Set by the creator right after construction, before setRange.
    int textWidth = 40;
    int minHeight = 16;
    bool showPercent = true;
    double percentMin = 0.0;
    double percentMax = 100.0;
    bool wholeUnits = false;

public Q_SLOTS:
    // Ignored outside the range (outside 0..1 in whole-units mode): no clamping.
    void setValue(double value);
    // A position, set directly.
    void setValue(int position);

Q_SIGNALS:
    void valueChanged(double value);
    // The fraction (p - m) / (M - m) of every new position; 0 for a single position.
    void fractionChanged(double fraction);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private Q_SLOTS:
    void convertValue(int position);
    void returnPressed();
    void editingFinished();

private:
    int positionAtPixel(int x) const;
    int handlePixel(int position) const;
    void commitPress();

    QLineEdit *m_editor = nullptr;
    double m_minValue = 0.0;
    double m_maxValue = 1.0;
    int m_dragRef = 0;
};
