/*
 * Builds a small editor widget for an attribute, shows the attribute's value in it and reports
 * edits. createAttributeWidget picks the class by the attribute's type; the constructor makes the
 * editor, sets it up, passes it to addEditor, which shows the current value, and then connects the
 * change signal. An edit leaves as onAttributeWidgetChanged with the attribute and the new value,
 * while updateFromAttribute brings a value in with the editor's signals blocked, so the two paths
 * do not feed each other. The number widgets choose between slider and spin box once, at
 * construction.
 */
#include "ui/media/qattributewidget.h"

#include "core/attribute.h"
#include "core/colorattribute.h"
#include "platform/colorpicker/qtcolorpicker.h"
#include "ui/control/qmappablecheckbox.h"
#include "ui/control/qmappablecombobox.h"
#include "ui/control/qmappabledoublespinbox.h"
#include "ui/control/qmappablespinbox.h"
#include "ui/control/slider.h"
#include "ui/control/wheelfilter.h"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>

#include <cmath>
#include <limits>

namespace {

using IntAttribute = AttributeT<int, NA_INT>;
using IntRangeAttribute = AttributeTWithRange<int, NA_INT>;
using DoubleAttribute = AttributeT<double, NA_DOUBLE>;
using DoubleRangeAttribute = AttributeTWithRange<double, NA_DOUBLE>;

// A range the creator narrowed; the whole range of the type counts as none.
std::shared_ptr<IntRangeAttribute> narrowedIntRange(const std::shared_ptr<Attribute> &attribute)
{
    // The cast gives null for an attribute without a range, which callers treat like a full one.
    // One limit is enough to count as narrowed: 0 up to the largest int is returned, the smallest
    // int up to the largest is not.
    auto ranged = std::dynamic_pointer_cast<IntRangeAttribute>(attribute);
    if (ranged && ranged->minimum == std::numeric_limits<int>::min()
        && ranged->maximum == std::numeric_limits<int>::max())
        return nullptr;
    return ranged;
}

std::shared_ptr<DoubleRangeAttribute> narrowedDoubleRange(const std::shared_ptr<Attribute> &attribute)
{
    auto ranged = std::dynamic_pointer_cast<DoubleRangeAttribute>(attribute);
    // The lower bound is compared with lowest(), since min() of a double is the smallest positive
    // normal number, not the most negative one.
    if (ranged && ranged->minimum == std::numeric_limits<double>::lowest()
        && ranged->maximum == std::numeric_limits<double>::max())
        return nullptr;
    return ranged;
}

// A mappable editor follows the given node; without one it is bound to nothing.
void bindNode(MappableWidget *editor, MappableControlNode *node)
{
    // The else branch clears the binding explicitly, so the editor's state does not depend on what
    // it held before.
    if (node)
        editor->setControlNode(node);
    else
        editor->clearControlNodes();
}

} // namespace

QAttributeWidget::QAttributeWidget(const std::shared_ptr<Attribute> &attribute, QWidget *parent)
    : QWidget(parent), m_attribute(attribute)
{
    // Passing this as the parent installs the layout on the widget, which then owns it.
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

QAttributeWidget::~QAttributeWidget() = default;

// A null attribute counts as editable; otherwise a single flag bit decides.
bool QAttributeWidget::isReadOnly() const
{
    return m_attribute && (m_attribute->flags & ATTRIBUTE_READ_ONLY) != 0;
}

// Calls the virtual updateFromAttribute while the object is still being constructed. That reaches
// the right override only because the call comes from the body of the concrete class's
// constructor, and the editor's member pointer must be set by then, since the override uses it.
void QAttributeWidget::addEditor(QWidget *editor)
{
    editor->setEnabled(!isReadOnly());
    updateFromAttribute();
    m_layout->addWidget(editor);
}

// The caller must be ready for null, given for a missing attribute and for a type without an
// editor; the Quartz page skips such inputs. The new widget belongs to the parent, as usual in Qt.
QAttributeWidget *createAttributeWidget(const std::shared_ptr<Attribute> &attribute, MappableControlNode *node,
                                        QWidget *parent)
{
    if (!attribute)
        return nullptr;
    switch (attribute->type()) {
    case NA_BOOL:
        return new QAttributeBool(attribute, node, parent);
    case NA_INT:
        return new QAttributeSpin(attribute, node, parent);
    case NA_DOUBLE:
        return new QAttributeDoubleSpin(attribute, node, parent);
    case NA_STRING:
        return new QAttributeString(attribute, node, parent);
    case NA_ENUM:
        return new QAttributeEnum(attribute, node, parent);
    case NA_COLOR:
        return new QAttributeColor(attribute, node, parent);
    default:
        return nullptr;
    }
}

// --- Text ------------------------------------------------------------------------------

QAttributeString::QAttributeString(const std::shared_ptr<Attribute> &attribute, MappableControlNode *,
                                   QWidget *parent)
    : QAttributeWidget(attribute, parent),
      stringAttribute(std::dynamic_pointer_cast<AttributeT<std::string, NA_STRING>>(attribute))
{
    // The node parameter has no name because a line edit is not bound to a control node here.
    lineEdit = new QLineEdit(this);
    addEditor(lineEdit);
    // textChanged fires on each change of the text, not only when editing ends, so every keystroke
    // is reported. It also fires for setText, hence the blocker in updateFromAttribute.
    connect(lineEdit, &QLineEdit::textChanged, this, &QAttributeString::valueChanged);
}

QAttributeString::~QAttributeString() = default;

void QAttributeString::updateFromAttribute()
{
    // Null when the attribute is not of the string type; the editor then stays as it was made.
    if (!stringAttribute)
        return;
    const QSignalBlocker blocker(lineEdit);
    lineEdit->setText(QString::fromStdString(stringAttribute->value()));
}

void QAttributeString::valueChanged(const QString &text)
{
    // The signal carries a plain pointer; the shared pointer kept in this widget holds the
    // attribute alive while listeners run.
    Q_EMIT onAttributeWidgetChanged(m_attribute.get(), text);
}

// --- Colour ----------------------------------------------------------------------------

QAttributeColor::QAttributeColor(const std::shared_ptr<Attribute> &attribute, MappableControlNode *,
                                 QWidget *parent)
    : QAttributeWidget(attribute, parent), colorAttribute(std::dynamic_pointer_cast<ColorAttribute>(attribute))
{
    // The palette is filled before addEditor shows the attribute's value, and the signal is
    // connected last, so neither step is reported as an edit.
    colorPicker = new QtColorPicker(this, -1, true);
    colorPicker->insertColor(Qt::black, tr("Black"));
    colorPicker->insertColor(Qt::white, tr("White"));
    colorPicker->insertColor(Qt::gray, tr("Gray"));
    colorPicker->insertColor(Qt::red, tr("Red"));
    colorPicker->insertColor(Qt::green, tr("Green"));
    colorPicker->insertColor(Qt::blue, tr("Blue"));
    addEditor(colorPicker);
    connect(colorPicker, &QtColorPicker::colorChanged, this, &QAttributeColor::valueChanged);
}

QAttributeColor::~QAttributeColor() = default;

void QAttributeColor::updateFromAttribute()
{
    // The member is declared with the base type, so the colour type has to be recovered here
    // before the value can be read.
    const auto color = std::dynamic_pointer_cast<ColorAttribute>(colorAttribute);
    if (!color)
        return;
    const Eigen::Matrix<float, 4, 1> value = color->value();
    // Components are truncated toward zero, as a colour of whole 0..255 steps.
    const QSignalBlocker blocker(colorPicker);
    // The four components are red, green, blue and alpha on a scale of 0 to 255, not 0 to 1: 127.9
    // becomes 127.
    colorPicker->setCurrentColor(QColor(int(value[0]), int(value[1]), int(value[2]), int(value[3])));
}

void QAttributeColor::valueChanged(const QColor &color)
{
    Q_EMIT onAttributeWidgetChanged(m_attribute.get(), color);
}

// --- Enumeration -----------------------------------------------------------------------

QAttributeEnum::QAttributeEnum(const std::shared_ptr<Attribute> &attribute, MappableControlNode *node,
                               QWidget *parent)
    : QAttributeWidget(attribute, parent), enumAttribute(std::dynamic_pointer_cast<EnumAttribute>(attribute))
{
    comboBox = new QMappableComboBox(this);
    if (enumAttribute) {
        // One row per entry, so that the row number is the entry index.
        for (const std::string &entry : enumAttribute->entries()) {
            // The separator takes up a row of its own. For the entries A, - and B the rows are 0,
            // 1 and 2, so index 2 selects B; leaving the dash out would move B to row 1.
            if (entry == "-")
                comboBox->insertSeparator(comboBox->count());
            else
                comboBox->addItem(QString::fromStdString(entry));
        }
    }
    bindNode(comboBox, node);
    addEditor(comboBox);
    // QComboBox in Qt 5 has two signals of this name, one with the index and one with the text;
    // the overload picks the index.
    connect(comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QAttributeEnum::valueChanged);
}

QAttributeEnum::~QAttributeEnum() = default;

void QAttributeEnum::updateFromAttribute()
{
    if (!enumAttribute)
        return;
    const QSignalBlocker blocker(comboBox);
    comboBox->setCurrentIndex(enumAttribute->index());
}

// The entry's text is reported rather than its index, so the listener receives a string; the
// argument is therefore unused.
void QAttributeEnum::valueChanged(int)
{
    Q_EMIT onAttributeWidgetChanged(m_attribute.get(), comboBox->currentText());
}

// --- Flag ------------------------------------------------------------------------------

QAttributeBool::QAttributeBool(const std::shared_ptr<Attribute> &attribute, MappableControlNode *node,
                               QWidget *parent)
    : QAttributeWidget(attribute, parent),
      boolAttribute(std::dynamic_pointer_cast<AttributeT<bool, NA_BOOL>>(attribute))
{
    checkBox = new QMappableCheckBox(this);
    bindNode(checkBox, node);
    addEditor(checkBox);
    connect(checkBox, &QCheckBox::stateChanged, this, &QAttributeBool::valueChanged);
}

QAttributeBool::~QAttributeBool() = default;

void QAttributeBool::updateFromAttribute()
{
    if (!boolAttribute)
        return;
    const QSignalBlocker blocker(checkBox);
    // The state is set as fully checked or unchecked, so showing an attribute never gives the
    // partial state.
    checkBox->setCheckState(boolAttribute->value() ? Qt::Checked : Qt::Unchecked);
}

void QAttributeBool::valueChanged(int state)
{
    // Only the full check counts as true; a partial state would be reported as false.
    Q_EMIT onAttributeWidgetChanged(m_attribute.get(), state == Qt::Checked);
}

// --- Numbers ---------------------------------------------------------------------------

QAttributeNumber::QAttributeNumber(const std::shared_ptr<Attribute> &attribute, QWidget *parent)
    : QAttributeWidget(attribute, parent), valueAttribute(attribute)
{
}

QAttributeNumber::~QAttributeNumber() = default;

// The slider member is set before addEditor runs because updateFromAttribute chooses its branch by
// it. The range also comes first, so that the value is shown against the final limits.
void QAttributeNumber::addSlider(double min, double max, bool wholeUnits, MappableControlNode *node)
{
    slider = new Slider(this);
    slider->showPercent = false;
    slider->wholeUnits = wholeUnits;
    // The filter is given this widget as parent, and installEventFilter itself takes no ownership.
    slider->installEventFilter(new WheelFilter(this));
    bindNode(slider, node);
    {
        // Setting a range can move the current value, which should not be announced as a change.
        const QSignalBlocker blocker(slider);
        slider->setRange(min, max);
    }
    addEditor(slider);
}

// --- Whole number ----------------------------------------------------------------------

QAttributeSpin::QAttributeSpin(const std::shared_ptr<Attribute> &attribute, MappableControlNode *node,
                               QWidget *parent)
    : QAttributeNumber(attribute, parent)
{
    // A narrowed range gives a slider and leaves spinBox null; the return keeps the second editor
    // from being made.
    if (const auto ranged = narrowedIntRange(attribute)) {
        addSlider(double(ranged->minimum), double(ranged->maximum), true, node);
        connect(slider, QOverload<double>::of(&Slider::valueChanged), this,
            QOverload<double>::of(&QAttributeSpin::valueChanged));
        return;
    }
    spinBox = new QMappableSpinBox(this);
    bindNode(spinBox, node);
    // QSpinBox starts with a range of 0 to 99, so without this an attribute value of 500 would
    // show as 99. It has to precede addEditor, which sets the value.
    spinBox->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    addEditor(spinBox);
    // The overload choice separates the int signal and slot from the double pair used by the
    // slider.
    connect(spinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
        QOverload<int>::of(&QAttributeSpin::valueChanged));
}

QAttributeSpin::~QAttributeSpin() = default;

void QAttributeSpin::updateFromAttribute()
{
    const auto value = std::dynamic_pointer_cast<IntAttribute>(valueAttribute);
    if (!value)
        return;
    if (slider) {
        // With a minimum of 10, a value of 25 is set as position 15.
        const auto ranged = narrowedIntRange(valueAttribute);
        const QSignalBlocker blocker(slider);
        // Positions count whole units from the minimum.
        slider->setValue(int(value->value() - (ranged ? ranged->minimum : 0)));
    } else if (spinBox) {
        const QSignalBlocker blocker(spinBox);
        spinBox->setValue(value->value());
    }
}

void QAttributeSpin::valueChanged(double value)
{
    // The fraction is dropped toward zero, so 7.9 is reported as 7 and -7.9 as -7. The value
    // leaves as an int, like the one from the spin box.
    Q_EMIT onAttributeWidgetChanged(m_attribute.get(), int(std::trunc(value)));
}

void QAttributeSpin::valueChanged(int value)
{
    Q_EMIT onAttributeWidgetChanged(m_attribute.get(), value);
}

// --- Real number -----------------------------------------------------------------------

QAttributeDoubleSpin::QAttributeDoubleSpin(const std::shared_ptr<Attribute> &attribute, MappableControlNode *node,
                                           QWidget *parent)
    : QAttributeNumber(attribute, parent)
{
    if (const auto ranged = narrowedDoubleRange(attribute)) {
        // Real values are not limited to whole units, so the slider gets false here where the
        // integer widget passes true.
        addSlider(ranged->minimum, ranged->maximum, false, node);
        connect(slider, QOverload<double>::of(&Slider::valueChanged), this, &QAttributeDoubleSpin::valueChanged);
        return;
    }
    spinBox = new QMappableDoubleSpinBox(this);
    bindNode(spinBox, node);
    // QDoubleSpinBox rounds what it holds to its number of decimals, 2 by default. With 5, the
    // value 0.123456 is shown as 0.12346.
    spinBox->setDecimals(5);
    // The default range ends at 99.99. Values outside the limits set here are shown as the nearest
    // limit, and as signals are blocked during the update, that limit is not reported as an edit.
    spinBox->setRange(-1000000000.0, 1000000000.0);
    addEditor(spinBox);
    connect(spinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
        &QAttributeDoubleSpin::valueChanged);
}

QAttributeDoubleSpin::~QAttributeDoubleSpin() = default;

void QAttributeDoubleSpin::updateFromAttribute()
{
    const auto value = std::dynamic_pointer_cast<DoubleAttribute>(valueAttribute);
    if (!value)
        return;
    // Which editor exists was settled in the constructor; during construction this already runs
    // once, from addEditor, with the one just made.
    if (slider) {
        const QSignalBlocker blocker(slider);
        slider->setValue(value->value());
    } else if (spinBox) {
        const QSignalBlocker blocker(spinBox);
        spinBox->setValue(value->value());
    }
}

void QAttributeDoubleSpin::valueChanged(double value)
{
    Q_EMIT onAttributeWidgetChanged(m_attribute.get(), value);
}
