/*
 * Lets the user set two bounds by dragging handles on a track or by typing into a spin box laid
 * over a bound's text. The state is held as normalised numbers; valueText() and showBound() turn
 * them into the units of the value type, and normalizedEditorValue() turns them back. Drags, edits
 * and setter calls meet in storeMin() and storeMax(), which store, re-measure the text, emit and
 * repaint. Nothing keeps the minimum below the maximum: a crossed pair is a legal state that
 * drawRange() paints as two bars. The geometry depends on the text width, which is first measured
 * in setValueType().
 */
#include "ui/control/qrangewidget.h"

#include "core/cfvalue.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QSpinBox>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double Unset = std::numeric_limits<double>::quiet_NaN();

QString cut(const std::string &text, int maxLength)
{
    // A negative length must become 0 here: cast directly to size_t it would turn huge and keep
    // the whole text.
    const std::size_t length = maxLength < 0 ? 0 : std::size_t(maxLength);
    return QString::fromUtf8(text.substr(0, length).c_str());
}

std::string sixDecimals(double value)
{
    char buffer[64];
    // snprintf bounds the output, so a very large number is cut to 63 characters.
    std::snprintf(buffer, sizeof buffer, "%lf", value);
    return buffer;
}

// NaN compares unequal to everything, itself included.
bool differs(double a, double b)
{
    return !(a == b);
}

} // namespace

QRangeWidget::QRangeWidget(QWidget *parent)
    : QWidget(parent), m_valueType(std::make_unique<CFValue>()), m_minValue(Unset), m_maxValue(Unset),
      m_currentValue(Unset)
{
    // Qt no longer clears the background, so drawRange() has to cover the whole widget; its first
    // fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRangeWidget::~QRangeWidget() = default;

void QRangeWidget::setValueType(const CFValue &valueType)
{
    // Compared before the copy below overwrites the old tag. prepareEditor() reuses an existing
    // editor without looking at its class, so an integer spin box left over here would be used for
    // a double. With an unchanged tag the editors stay, and new limits reach them when they are
    // next shown.
    if (valueType.type != m_valueType->type)
        deleteEditors();
    *m_valueType = valueType;
    updateTextWidth();
    update();
}

void QRangeWidget::updateTextWidth()
{
    // The bounds' boxes hold six characters of text; digits share one
    // width, so a numeric range keeps its track still as the bounds move.
    const QFontMetrics metrics = fontMetrics();
    const int padding = 6;
    int width = std::max(40, metrics.horizontalAdvance(QStringLiteral("000000")) + padding);
    // The same six-byte texts that drawRange() paints are measured, so the boxes widen for wide
    // letters, as in a choice's name.
    for (const QString &text : {minText(6), maxText(6)})
        width = std::max(width, metrics.horizontalAdvance(text) + padding);
    m_textWidth = width;
}

void QRangeWidget::deleteEditors()
{
    delete m_minEditor;
    delete m_maxEditor;
    // Null tells prepareEditor() to build a new editor and the slots that there is none to read.
    m_minEditor = nullptr;
    m_maxEditor = nullptr;
}

// --- Values ------------------------------------------------------------------------

bool QRangeWidget::storeMin(double value)
{
    if (!differs(value, m_minValue))
        return false;
    m_minValue = value;
    // The width is -1 until a value type has been set; there are no units to measure before that.
    if (m_textWidth >= 0)
        updateTextWidth();
    // Emitted after the store, so a slot that reads minValue() sees the new bound, and one that
    // sets the same number again changes nothing.
    Q_EMIT minValueChanged(value);
    update();
    return true;
}

bool QRangeWidget::storeMax(double value)
{
    if (!differs(value, m_maxValue))
        return false;
    m_maxValue = value;
    if (m_textWidth >= 0)
        updateTextWidth();
    Q_EMIT maxValueChanged(value);
    update();
    return true;
}

void QRangeWidget::setMinValue(double value)
{
    storeMin(value);
}

void QRangeWidget::setMaxValue(double value)
{
    storeMax(value);
}

void QRangeWidget::setCurrentValue(double value)
{
    if (!differs(value, m_currentValue))
        return;
    m_currentValue = value;
    Q_EMIT currentValueChanged(value);
    update();
}

QString QRangeWidget::valueText(double v, int maxLength) const
{
    const CFValue &type = *m_valueType;
    if (type.type <= CFValue::None || type.type > CFValue::Map || std::isnan(v))
        return QStringLiteral("-");
    std::string text;
    switch (type.type) {
    case CFValue::Double:
        // With a range of -10 to 10, 0.25 gives 0.25 * 20 - 10 = -5, written "-5.000000" and cut
        // to "-5.000" at six bytes.
        text = sixDecimals(v * (type.doubleMax - type.doubleMin) + type.doubleMin);
        break;
    case CFValue::Int:
        // Adding 0.5 before the truncating cast rounds to the nearest step: in 0 to 127, 0.5 gives
        // 63.5 + 0.5 = 64.
        text = std::to_string(type.intMin + int(v * double(type.intMax - type.intMin) + 0.5));
        break;
    case CFValue::Bool:
        text = v > 0 ? "true" : "false";
        break;
    case CFValue::Choice: {
        // Kept as a double so the range check comes before the conversion to an index. With 0 to
        // 3, 0.5 gives 1.5 + 0.5 = 2, the third entry.
        const double index = type.intMin + std::trunc(v * double(type.intMax - type.intMin) + 0.5);
        // A bound outside 0..1, or a list shorter than the range, names nothing.
        if (!(index >= 0 && index < double(type.entries.size())))
            return QStringLiteral("-");
        text = type.entries[std::size_t(index)];
        break;
    }
    case CFValue::String:
        // Text and colour have no scale to place v on, so both bounds show the value itself.
        text = type.stringValue;
        break;
    case CFValue::Color:
        text = sixDecimals(type.red) + ' ' + sixDecimals(type.green) + ' ' + sixDecimals(type.blue) + ' '
            + sixDecimals(type.alpha);
        break;
    default:
        break;
    }
    return cut(text, maxLength);
}

QString QRangeWidget::minText(int maxLength) const
{
    return valueText(m_minValue, maxLength);
}

QString QRangeWidget::maxText(int maxLength) const
{
    return valueText(m_maxValue, maxLength);
}

// --- Geometry ----------------------------------------------------------------------

QRect QRangeWidget::minTextRect() const
{
    // QRect built from two points includes both corners. At width 200 and text width 40 the
    // minimum's box spans x 0 to 40, the track 41 to 158 and the maximum's box 159 to 199, without
    // gap or overlap.
    return QRect(QPoint(0, 0), QPoint(m_textWidth, height() - 1));
}

QRect QRangeWidget::maxTextRect() const
{
    return QRect(QPoint(width() - 1 - m_textWidth, 0), QPoint(width() - 1, height() - 1));
}

QRect QRangeWidget::trackRect() const
{
    return QRect(QPoint(m_textWidth + 1, 1), QPoint(width() - m_textWidth - 2, height() - 2));
}

int QRangeWidget::xOfValue(double value) const
{
    // This must agree with trackRect() and with the inverse in mouseMoveEvent(). At width 200 and
    // text width 40, 0.0 maps to 41, 0.5 to 100 and 1.0 to 159, one past the track's last pixel.
    const int x0 = m_textWidth + 1;
    const int length = width() - 2 * m_textWidth - 2;
    return int(value * length + x0);
}

// --- Painting ----------------------------------------------------------------------

void QRangeWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawRange(&painter);
}

void QRangeWidget::drawRange(QPainter *painter)
{
    const int w = width();
    const int h = height();
    const int T = m_textWidth;
    const int x0 = T + 1;
    const int L = w - 2 * T - 2;

    painter->fillRect(rect(), QColor(193, 193, 193));
    double lo = m_minValue;
    double hi = m_maxValue;
    // With either bound unset the full range is drawn, handles at both ends.
    if (std::isnan(lo) || std::isnan(hi)) {
        lo = 0.0;
        hi = 1.0;
    }
    const int xLo = xOfValue(lo);
    const int xHi = xOfValue(hi);
    const QColor bar(11, 215, 243);
    if (xHi >= xLo) {
        painter->fillRect(QRect(xLo, 1, xHi - xLo, h - 2), bar);
    } else {
        // The minimum lies right of the maximum, so the range wraps: one bar runs from the track's
        // start to the maximum, the other from the minimum to the track's end. At width 200 and
        // text width 40, 0.75 and 0.25 fill from 41 up to 70 and from 129 up to 158.
        painter->fillRect(QRect(x0, 1, xHi - x0, h - 2), bar);
        painter->fillRect(QRect(xLo, 1, (w - T - 2) - xLo, h - 2), bar);
    }

    if (!std::isnan(m_currentValue)) {
        painter->setPen(QColor(255, 0, 0));
        // Scaled by L - 1, so that 1.0 puts the first of the two lines on the track's last pixel.
        const int xc = int(m_currentValue * (L - 1)) + x0;
        painter->drawLine(xc, 1, xc, h - 2);
        painter->drawLine(xc + 1, 1, xc + 1, h - 2);
    }

    painter->setPen(QColor(0, 0, 0));
    painter->setBrush(Qt::NoBrush);
    // Two nested outlines, three and five pixels wide, add up to a solid triangle pointing down
    // from the top edge; the maximum's points up from the bottom edge.
    painter->drawLine(xLo - 1, 1, xLo + 1, 1);
    painter->drawLine(xLo + 1, 1, xLo, 2);
    painter->drawLine(xLo, 2, xLo - 1, 1);
    painter->drawLine(xLo - 2, 1, xLo + 2, 1);
    painter->drawLine(xLo + 2, 1, xLo, 3);
    painter->drawLine(xLo, 3, xLo - 2, 1);
    const int b = h - 2;
    painter->drawLine(xHi - 1, b, xHi + 1, b);
    painter->drawLine(xHi + 1, b, xHi, b - 1);
    painter->drawLine(xHi, b - 1, xHi - 1, b);
    painter->drawLine(xHi - 2, b, xHi + 2, b);
    painter->drawLine(xHi + 2, b, xHi, b - 2);
    painter->drawLine(xHi, b - 2, xHi - 2, b);

    painter->drawRect(QRect(QPoint(T, 0), QPoint(w - T - 2, h - 2)));
    for (int tick : {x0 + L / 4, x0 + L / 2, x0 + 75 * L / 100})
        painter->drawLine(tick, 0, tick, 6);

    // The boxes and texts come after the track, so they cover parts of a handle that reach past
    // its ends.
    painter->drawRect(QRect(QPoint(0, 0), QPoint(T - 1, h - 2)));
    painter->drawText(minTextRect(), Qt::AlignCenter, minText(6));
    painter->drawRect(QRect(QPoint(w - 1 - T, 0), QPoint(w - 2, h - 2)));
    painter->drawText(maxTextRect(), Qt::AlignCenter, maxText(6));
}

// --- Mouse -------------------------------------------------------------------------

void QRangeWidget::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->pos();
    const int xLo = xOfValue(m_minValue);
    const int xHi = xOfValue(m_maxValue);
    // Counting the vertical distance keeps handles at the same x apart. At height 20 with both at
    // x 100, a press at (100, 15) is 14 from the minimum's and 3 from the maximum's, so the
    // maximum is taken; a tie goes to the minimum.
    const int dMin = std::abs(p.x() - xLo) + std::abs(p.y() - 1);
    const int dMax = std::abs(p.x() - xHi) + std::abs(p.y() - (height() - 2));
    // An unset bound has no handle to measure: the minimum is taken.
    const bool unset = std::isnan(m_minValue) || std::isnan(m_maxValue);
    m_grabbedHandle = !unset && dMin > dMax ? 2 : 1;
    if (m_minEditor)
        m_minEditor->hide();
    if (m_maxEditor)
        m_maxEditor->hide();
}

void QRangeWidget::mouseReleaseEvent(QMouseEvent *)
{
    m_grabbedHandle = 0;
}

void QRangeWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_grabbedHandle == 0)
        return;
    const int L = width() - 2 * m_textWidth - 2;
    // Inverts xOfValue(): at width 200 and text width 40, x 100 gives 59 / 118 = 0.5. Dragging
    // past an end clamps, and a widget too narrow for a track gives 0 instead of dividing by zero.
    const double v = L > 0 ? qBound(0.0, double(event->pos().x() - (m_textWidth + 1)) / L, 1.0) : 0.0;
    if (m_grabbedHandle == 1)
        storeMin(v);
    else
        storeMax(v);
}

void QRangeWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base handler, which would treat this as another press, is not called, so a double click
    // grabs no handle.
    const int type = m_valueType->type;
    if (type != CFValue::Double && type != CFValue::Int)
        return;
    if (minTextRect().contains(event->pos()))
        showMinEditor();
    else if (maxTextRect().contains(event->pos()))
        showMaxEditor();
}

// --- Editors -----------------------------------------------------------------------

QAbstractSpinBox *QRangeWidget::prepareEditor(bool minimum, bool integer)
{
    // A reference to the member pointer, so assigning the new spin box below also stores it in the
    // widget.
    QAbstractSpinBox *&editor = minimum ? m_minEditor : m_maxEditor;
    if (editor)
        return editor;
    if (integer) {
        auto *spin = new QSpinBox(this);
        // Connected to valueChanged, so a bound follows while the user types or steps, not just
        // when editing ends.
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), this,
            minimum ? &QRangeWidget::minValueEdited : &QRangeWidget::maxValueEdited);
        editor = spin;
    } else {
        auto *spin = new QDoubleSpinBox(this);
        connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            minimum ? &QRangeWidget::minValueEdited : &QRangeWidget::maxValueEdited);
        editor = spin;
    }
    editor->installEventFilter(this);
    setFocusProxy(editor);
    connect(editor, &QAbstractSpinBox::editingFinished, this,
        minimum ? &QRangeWidget::minEditingFinished : &QRangeWidget::maxEditingFinished);
    return editor;
}

void QRangeWidget::placeEditor(QAbstractSpinBox *editor, const QRect &box)
{
    // With the text selected, the first key typed replaces the old number.
    editor->selectAll();
    editor->setGeometry(box);
    editor->setFocus(Qt::OtherFocusReason);
    editor->show();
}

namespace {

// Loads a bound into its editor in the type's units. Without the blocker, rounding would alter the
// bound just by opening the editor: in 0 to 10, 0.33 shows as 3 and would be stored back as 0.3.
void showBound(QRangeWidget *widget, QAbstractSpinBox *editor, const CFValue &type, double v)
{
    // Setting the range and value applies nothing back: the value is the
    // bound's own.
    const QSignalBlocker blocker(editor);
    if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        spin->setRange(type.intMin, type.intMax);
        spin->setValue(type.intMin + int(v * double(type.intMax - type.intMin) + 0.5));
    } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor)) {
        spin->setRange(type.doubleMin, type.doubleMax);
        spin->setValue(v * (type.doubleMax - type.doubleMin) + type.doubleMin);
    }
    Q_UNUSED(widget);
}

} // namespace

void QRangeWidget::showMinEditor()
{
    const int type = m_valueType->type;
    if (type != CFValue::Double && type != CFValue::Int)
        return;
    QAbstractSpinBox *editor = prepareEditor(true, type == CFValue::Int);
    showBound(this, editor, *m_valueType, m_minValue);
    placeEditor(editor, minTextRect());
}

void QRangeWidget::showMaxEditor()
{
    const int type = m_valueType->type;
    if (type != CFValue::Double && type != CFValue::Int)
        return;
    QAbstractSpinBox *editor = prepareEditor(false, type == CFValue::Int);
    showBound(this, editor, *m_valueType, m_maxValue);
    placeEditor(editor, maxTextRect());
}

double QRangeWidget::normalizedEditorValue(const QAbstractSpinBox *editor) const
{
    const CFValue &type = *m_valueType;
    switch (type.type) {
    case CFValue::Double: {
        const auto *spin = qobject_cast<const QDoubleSpinBox *>(editor);
        const double span = type.doubleMax - type.doubleMin;
        // An empty range has one value, the bottom.
        return spin && span != 0.0 ? (spin->value() - type.doubleMin) / span : 0.0;
    }
    case CFValue::Int: {
        const auto *spin = qobject_cast<const QSpinBox *>(editor);
        // Each limit is widened before subtracting, since the span of two ints can overflow an
        // int.
        const double span = double(type.intMax) - double(type.intMin);
        // In 0 to 127, 64 becomes 64 / 127, about 0.504, which valueText() rounds back to 64. An
        // editor of the wrong class casts to null and gives 0.
        return spin && span != 0.0 ? (double(spin->value()) - type.intMin) / span : 0.0;
    }
    case CFValue::Bool:
        return type.boolValue ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

void QRangeWidget::minValueEdited()
{
    if (m_minEditor)
        storeMin(normalizedEditorValue(m_minEditor));
}

void QRangeWidget::maxValueEdited()
{
    if (m_maxEditor)
        storeMax(normalizedEditorValue(m_maxEditor));
}

void QRangeWidget::minEditingFinished()
{
    // Hiding is enough: the value was stored during the edit, and the editor is kept for the next
    // time.
    if (m_minEditor)
        m_minEditor->hide();
}

void QRangeWidget::maxEditingFinished()
{
    if (m_maxEditor)
        m_maxEditor->hide();
}

bool QRangeWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched && (watched == m_minEditor || watched == m_maxEditor)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Tab) {
            // The key is consumed, so Return or Escape doesn't travel on to a surrounding dialog
            // and Tab doesn't move the focus. Escape closes like the others; what was typed is
            // already stored.
            static_cast<QWidget *>(watched)->hide();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
