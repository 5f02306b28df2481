/*
 * Keeps a minimum, a maximum and a live value, all unset (NaN) at first, in step with two spin
 * boxes and a bar. An edit in a spin box and a call from outside take the same path: the setter
 * stores the value, showValues() pushes all three into the child widgets, then the change signal
 * goes out. Since the value is stored before the signal, a slot that passes the same number
 * straight back finds no difference and the exchange ends.
 */
#include "ui/control/qmappingrangefields.h"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QProgressBar>

#include <cmath>

namespace {

bool differs(double stored, double value)
{
    return std::isnan(stored) || stored != value;
}

} // namespace

QMappingRangeFields::QMappingRangeFields(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_minEdit = new QDoubleSpinBox(this);
    m_maxEdit = new QDoubleSpinBox(this);
    for (QDoubleSpinBox *edit : {m_minEdit, m_maxEdit}) {
        edit->setRange(0.0, 1.0);
        edit->setDecimals(3);
        edit->setSingleStep(0.01);
    }
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(10);
    layout->addWidget(m_minEdit);
    layout->addWidget(m_bar, 1);
    layout->addWidget(m_maxEdit);
    connect(m_minEdit, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &QMappingRangeFields::setMinValue);
    connect(m_maxEdit, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &QMappingRangeFields::setMaxValue);
}

QMappingRangeFields::~QMappingRangeFields() = default;

void QMappingRangeFields::setValueType(const CFValue &value)
{
    m_valueType = value;
    showValues();
}

void QMappingRangeFields::setMinValue(double value)
{
    if (!differs(m_minValue, value))
        return;
    m_minValue = value;
    showValues();
    Q_EMIT minValueChanged(value);
}

void QMappingRangeFields::setMaxValue(double value)
{
    if (!differs(m_maxValue, value))
        return;
    m_maxValue = value;
    showValues();
    Q_EMIT maxValueChanged(value);
}

void QMappingRangeFields::setCurrentValue(double value)
{
    if (!differs(m_currentValue, value))
        return;
    m_currentValue = value;
    showValues();
    Q_EMIT currentValueChanged(value);
}

void QMappingRangeFields::showValues()
{
    // The spin boxes round to three decimals. Unblocked, a stored 0.12345 would come back through
    // setMinValue() as 0.123 and replace the exact value.
    const QSignalBlocker minBlocker(m_minEdit);
    const QSignalBlocker maxBlocker(m_maxEdit);
    if (!std::isnan(m_minValue))
        m_minEdit->setValue(m_minValue);
    if (!std::isnan(m_maxValue))
        m_maxEdit->setValue(m_maxValue);
    const double current = std::isfinite(m_currentValue) ? qBound(0.0, m_currentValue, 1.0) : 0.0;
    // The bar runs in thousandths and the cast truncates: 0.4567 fills 456 of 1000.
    m_bar->setValue(int(current * 1000.0));
}
