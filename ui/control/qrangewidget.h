#pragma once

#include <QtWidgets/QWidget>

#include <memory>

class CFValue;
class QAbstractSpinBox;
class QPainter;

// A range inside 0..1 with a current value: a track with a bar between a
// minimum handle (top) and a maximum handle (bottom), a red line at the
// current value, and the two bounds' texts left and right, shown in the units
// of a typed value the owner gives it. The three numbers are normalised; the
// widget never changes the current value itself.
class QRangeWidget : public QWidget
{
    Q_OBJECT
public:
    explicit QRangeWidget(QWidget *parent = nullptr);
    ~QRangeWidget() override;

    // A different type tag drops both editors (the next ones match the type).
    virtual void setValueType(const CFValue &valueType);
    const CFValue &valueType() const { return *m_valueType; }

    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    double currentValue() const { return m_currentValue; }
    // 0 none, 1 the minimum handle, 2 the maximum handle.
    int grabbedHandle() const { return m_grabbedHandle; }
    int textWidth() const { return m_textWidth; }

    // The bounds' texts in the value type's units, cut to maxLength bytes;
    // "-" for an unset bound or a value type without units.
    virtual QString minText(int maxLength) const;
    virtual QString maxText(int maxLength) const;
    virtual void showMinEditor();
    virtual void showMaxEditor();
    QAbstractSpinBox *minEditor() const { return m_minEditor; }
    QAbstractSpinBox *maxEditor() const { return m_maxEditor; }

    // Everything but an overlay.
    void drawRange(QPainter *painter);

    QRect minTextRect() const;
    QRect maxTextRect() const;
    QRect trackRect() const;
    // The track's x of a normalised value.
    int xOfValue(double value) const;

public Q_SLOTS:
    // Each emits its signal and repaints when the value differs (an unset,
    // NaN value always differs).
    void setMinValue(double value);
    void setMaxValue(double value);
    void setCurrentValue(double value);

Q_SIGNALS:
    void minValueChanged(double value);
    void maxValueChanged(double value);
    void currentValueChanged(double value);

protected Q_SLOTS:
    virtual void minValueEdited();
    virtual void maxValueEdited();

private Q_SLOTS:
    void minEditingFinished();
    void maxEditingFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    // The text of a normalised value in the value type's units.
    QString valueText(double value, int maxLength) const;
    // A spin box's value as a normalised value of the value type.
    double normalizedEditorValue(const QAbstractSpinBox *editor) const;
    // Creates the editor when missing (as a QDoubleSpinBox or a QSpinBox), wired
    // to the minimum's or the maximum's slots; shows it over the text box.
    QAbstractSpinBox *prepareEditor(bool minimum, bool integer);
    void placeEditor(QAbstractSpinBox *editor, const QRect &box);
    void deleteEditors();
    bool storeMin(double value);
    bool storeMax(double value);
    // The width of the bounds' text boxes: room for what they show.
    void updateTextWidth();

    std::unique_ptr<CFValue> m_valueType;
    double m_minValue;
    double m_maxValue;
    double m_currentValue;
    int m_grabbedHandle = 0;
    int m_textWidth = -1;
    QAbstractSpinBox *m_minEditor = nullptr;
    QAbstractSpinBox *m_maxEditor = nullptr;
};
