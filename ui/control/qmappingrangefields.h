#pragma once

#include "core/cfvalue.h"

#include <QtWidgets/QWidget>

#include <limits>

class QDoubleSpinBox;
class QProgressBar;

// The source and target range rows of the control edition dialog: a
// normalised 0..1 minimum and maximum edited in two spin boxes, and the live
// value as a bar between them. The setters emit only on a change (an unset
// value always changes), as the mapping dialogs expect of a range editor.
class QMappingRangeFields : public QWidget
{
    Q_OBJECT

public:
    explicit QMappingRangeFields(QWidget *parent = nullptr);
    ~QMappingRangeFields() override;

    // The value whose units the range stands for.
    virtual void setValueType(const CFValue &value);
    const CFValue &valueType() const { return m_valueType; }
    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    double currentValue() const { return m_currentValue; }

public Q_SLOTS:
    void setMinValue(double value);
    void setMaxValue(double value);
    void setCurrentValue(double value);

Q_SIGNALS:
    void minValueChanged(double value);
    void maxValueChanged(double value);
    void currentValueChanged(double value);

private:
    void showValues();

    CFValue m_valueType;
    double m_minValue = std::numeric_limits<double>::quiet_NaN();
    double m_maxValue = std::numeric_limits<double>::quiet_NaN();
    double m_currentValue = std::numeric_limits<double>::quiet_NaN();
    QDoubleSpinBox *m_minEdit = nullptr;
    QDoubleSpinBox *m_maxEdit = nullptr;
    QProgressBar *m_bar = nullptr;
};
