/*
 * Shows a loop's two ends as text in seconds or whole frames and turns what is typed back into
 * positions. The base widget holds both ends as positions within the value type; loopText()
 * converts outwards and editedValue() inwards, and both follow displayMode and frameRate. A lone
 * click outside the track changes the mode after a delay, and the open editors are deleted then
 * because they are built for one unit.
 */
#include "ui/control/loopwidget.h"

#include "control/mapping/controlnode.h"
#include "core/cfvalue.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QSpinBox>

#include <cmath>
#include <limits>

namespace {

// False for 0, negative, infinite and NaN rates, so callers can multiply or divide by the rate.
bool usableRate(double rate)
{
    return rate > 0.0 && std::isfinite(rate);
}

// Scales a position into the type's range: 0.25 over 0 to 120 gives 30 seconds. For a type that is
// not a double, v is ignored and the type's own doubleValue is returned.
double valueTypeSeconds(const CFValue &type, double v)
{
    if (type.type == CFValue::Double)
        return v * (type.doubleMax - type.doubleMin) + type.doubleMin;
    return type.doubleValue;
}

} // namespace

LoopWidget::LoopWidget(QWidget *parent)
    : QMappableRangeWidget(parent)
{
}

LoopWidget::~LoopWidget() = default;

QString LoopWidget::loopText(double v, int maxLength) const
{
    const CFValue &type = valueType();
    if (type.type <= CFValue::None || type.type > CFValue::Map || std::isnan(v)
        || (displayMode != 0 && displayMode != 1))
        return QStringLiteral("-");
    const double seconds = valueTypeSeconds(type, v);
    std::string text;
    if (displayMode == 0) {
        char buffer[64];
        // Six decimals are written and the end is cut, not rounded: 12.5 becomes "12.500000", and
        // a maxLength of 4 leaves "12.5".
        std::snprintf(buffer, sizeof buffer, "%lf", seconds);
        text = buffer;
    } else {
        if (!usableRate(frameRate))
            return QStringLiteral("-");
        const double frames = std::trunc(seconds * frameRate);
        // Written as a negated test so that NaN fails too; the cast to int below needs a value
        // within its range.
        if (!(std::abs(frames) < 2147483647.0))
            return QStringLiteral("-");
        text = std::to_string(int(frames));
    }
    return QString::fromUtf8(text.substr(0, std::size_t(qMax(0, maxLength))).c_str());
}

QString LoopWidget::minText(int maxLength) const
{
    return loopText(minValue(), maxLength);
}

QString LoopWidget::maxText(int maxLength) const
{
    return loopText(maxValue(), maxLength);
}

// The click only arms the switch, since a second press may still follow; a double click or a move
// disarms it before the timer fires.
void LoopWidget::mousePressEvent(QMouseEvent *event)
{
    if (mappingEditionMode() == 0 && !trackRect().contains(event->pos())) {
        singleClickPending = true;
        QTimer::singleShot(QApplication::doubleClickInterval(), this, &LoopWidget::singleClicked);
    }
    QMappableRangeWidget::mousePressEvent(event);
}

void LoopWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    singleClickPending = false;
    QMappableRangeWidget::mouseDoubleClickEvent(event);
}

void LoopWidget::mouseMoveEvent(QMouseEvent *event)
{
    singleClickPending = false;
    QMappableRangeWidget::mouseMoveEvent(event);
}

void LoopWidget::singleClicked()
{
    if (!singleClickPending)
        return;
    displayMode = (displayMode + 1) % 2;
    // The next editor must match the units.
    deleteEditors();
    update();
}

void LoopWidget::showMinEditor()
{
    showLoopEditor(true);
}

void LoopWidget::showMaxEditor()
{
    showLoopEditor(false);
}

void LoopWidget::showLoopEditor(bool minimum)
{
    const CFValue &type = valueType();
    const bool seconds = displayMode == 0;
    // Frames cannot be counted without a frame rate.
    if (!seconds && !usableRate(frameRate))
        return;
    QAbstractSpinBox *editor = prepareEditor(minimum, !seconds);
    const double v = minimum ? minValue() : maxValue();
    {
        // Filling the spin box would emit its change signals, as if the user had typed the value.
        const QSignalBlocker blocker(editor);
        if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor)) {
            spin->setRange(type.doubleMin, type.doubleMax);
            spin->setValue(valueTypeSeconds(type, v));
        } else if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
            const double top = std::trunc(type.doubleMax * frameRate);
            // Bounded before the cast, as a long range at a high rate can exceed an int. 60
            // seconds at 25 frames per second allow 0 to 1500.
            spin->setRange(0, int(qBound(0.0, top, 2147483647.0)));
            spin->setValue(int(qBound(0.0, std::trunc(v * type.doubleMax * frameRate), 2147483647.0)));
        }
    }
    placeEditor(editor, minimum ? minTextRect() : maxTextRect());
}

double LoopWidget::editedValue(const QAbstractSpinBox *editor, bool start) const
{
    const CFValue &type = valueType();
    double seconds;
    if (displayMode == 1) {
        const auto *spin = qobject_cast<const QSpinBox *>(editor);
        // At 25 frames per second, frame 50 gives 50.01 / 25 = 2.0004 s as a start and 50.99 / 25
        // = 2.0396 s as an end. Both truncate back to frame 50, which an exact frame boundary
        // might miss through rounding.
        if (!spin || !usableRate(frameRate))
            return std::numeric_limits<double>::quiet_NaN();
        // Inside the frame: just after its start for a loop start, just before
        // its end for a loop end.
        seconds = (spin->value() + (start ? 0.01 : 0.99)) / frameRate;
    } else if (displayMode == 0) {
        const auto *spin = qobject_cast<const QDoubleSpinBox *>(editor);
        if (!spin)
            return std::numeric_limits<double>::quiet_NaN();
        seconds = spin->value();
    } else {
        return std::numeric_limits<double>::quiet_NaN();
    }
    CFValue typed = type;
    // The 0.99 can pass the end of the range: frame 3000 of a 120 s movie at 25 gives 120.0396 s,
    // which is held to 120.
    typed.doubleValue = qBound(type.doubleMin, seconds, type.doubleMax);
    return controlValuePosition(typed);
}

void LoopWidget::minValueEdited()
{
    // NaN means there was no usable entry, and the loop end then keeps its value.
    const double v = editedValue(minEditor(), true);
    if (!std::isnan(v))
        setMinValue(v);
}

void LoopWidget::maxValueEdited()
{
    const double v = editedValue(maxEditor(), false);
    if (!std::isnan(v))
        setMaxValue(v);
}
