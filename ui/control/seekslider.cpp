/*
 * Shows the play position of a movie and lets the user seek with the mouse or type a position.
 * Mouse, frame numbers and editor all end in setValue, which widens the range if needed, emits
 * valueChanged at once and leaves the repaint to a timer. The position is kept in seconds, and
 * displayMode decides both how valueText writes it and how returnPressed reads the typed text
 * back. Frame numbers also need a usable frameRate.
 */
#include "ui/control/seekslider.h"

#include "control/mapping/controlnode.h"
#include "core/cfvalue.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QValidator>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <cmath>
#include <cstdlib>

namespace {

// Guards the divisions and multiplications by the rate: zero, negative, infinite and NaN rates are
// refused.
bool usableRate(double rate)
{
    return rate > 0.0 && std::isfinite(rate);
}

} // namespace

SeekSlider::SeekSlider(QWidget *parent)
    : QMappableSlider(parent), m_valueType(std::make_unique<CFValue>()), m_updateTimer(new QTimer(this))
{
    // Qt does not erase the background with this attribute, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The timer repeats by default; delayedUpdate stops it, which makes it fire once per start.
    connect(m_updateTimer, &QTimer::timeout, this, &SeekSlider::delayedUpdate);
}

SeekSlider::~SeekSlider() = default;

void SeekSlider::setValueType(const CFValue &valueType, double rate)
{
    if (!(valueType == *m_valueType)) {
        *m_valueType = valueType;
        m_position = 0.0;
    }
    frameRate = rate;
    // The width starts at -1, which leaves textRect() empty; the text column gets its room here.
    textWidth = 40;
    update();
}

bool SeekSlider::isUpdatePending() const
{
    return m_updateTimer->isActive();
}

void SeekSlider::setValue(double v)
{
    // An unchanged position emits nothing, which also ends the loop when a listener sets the same
    // value back.
    if (v == m_position)
        return;
    m_position = v;
    // The range widens to the position, it never clamps it.
    if (v > m_valueType->doubleMax)
        m_valueType->doubleMax = v;
    if (v < m_valueType->doubleMin)
        m_valueType->doubleMin = v;
    // Sent after the range was widened, so a listener reads a range that contains the new
    // position.
    Q_EMIT valueChanged(v);
    // A running timer is left alone. Restarting it on each change would put the repaint off for as
    // long as changes come faster than every 100 ms.
    if (!m_updateTimer->isActive())
        m_updateTimer->start(100);
}

void SeekSlider::setNormalizedValue(double n)
{
    const CFValue &type = *m_valueType;
    // With a range of 10 to 50, 0.25 gives 0.25 * 40 + 10 = 20.
    if (type.type == CFValue::Double)
        setValue(n * (type.doubleMax - type.doubleMin) + type.doubleMin);
    else
        setValue(type.doubleValue);
}

void SeekSlider::setFrameNumber(int64_t frame)
{
    if (!usableRate(frameRate))
        return;
    // Frame 45 at 30 frames per second becomes 1.5 seconds.
    setValue(double(frame) / frameRate);
}

void SeekSlider::delayedUpdate()
{
    m_updateTimer->stop();
    update();
}

double SeekSlider::normalizedValue() const
{
    // setValue does not write the position into m_valueType, so a copy gets it before the
    // conversion.
    CFValue typed = *m_valueType;
    typed.doubleValue = m_position;
    return controlValuePosition(typed);
}

QString SeekSlider::valueText(int maxLength) const
{
    const CFValue &type = *m_valueType;
    if (type.type <= CFValue::None || type.type > CFValue::Map || displayMode < 0 || displayMode > 2)
        return QStringLiteral("-");
    char buffer[64];
    if (displayMode == 0) {
        std::snprintf(buffer, sizeof buffer, "%lf", m_position);
    } else if (displayMode == 1) {
        // Remaining time is shown as a negative number: position 45 of 60 gives -15.
        std::snprintf(buffer, sizeof buffer, "%lf", -(type.doubleMax - m_position));
    } else {
        if (!usableRate(frameRate))
            return QStringLiteral("-");
        const double frames = std::trunc(m_position * frameRate);
        // Converting a double beyond the int range is undefined. The negated test also catches
        // NaN.
        if (!(std::abs(frames) < 2147483647.0))
            return QStringLiteral("-");
        std::snprintf(buffer, sizeof buffer, "%d", int(frames));
    }
    const std::string text(buffer);
    // The text is cut, not rounded: 12.5 is written as 12.500000 and becomes 12.500 at length 6.
    return QString::fromUtf8(text.substr(0, std::size_t(qMax(0, maxLength))).c_str());
}

// Both corners belong to the rectangle, so it is textWidth + 1 pixels wide: x 159 to 199 for a
// width of 200 and a textWidth of 40.
QRect SeekSlider::textRect() const
{
    return QRect(QPoint(width() - 1 - textWidth, 0), QPoint(width() - 1, height() - 1));
}

// --- Mouse and editor --------------------------------------------------------------

void SeekSlider::seekToPixel(int x)
{
    // The same width as the groove in paintEvent; x - 1 skips the left border. At width 202 and
    // textWidth 40 the span is 160, and x = 81 gives 0.5. The bounds keep a drag past the ends
    // from widening the range.
    const int span = width() - textWidth - 2;
    const double n = span > 0 ? qBound(0.0, double(x - 1) / span, 1.0) : 0.0;
    setNormalizedValue(n);
}

void SeekSlider::mousePressEvent(QMouseEvent *event)
{
    if (!textRect().contains(event->pos()))
        seekToPixel(event->pos().x());
    m_pressPos = event->pos();
    singleClickPending = true;
    // A single click takes effect only after the double-click interval, so that a double-click can
    // cancel it first.
    QTimer::singleShot(QApplication::doubleClickInterval(), this, &SeekSlider::singleClicked);
    if (m_editor)
        m_editor->hide();
}

void SeekSlider::mouseMoveEvent(QMouseEvent *event)
{
    // No button is checked. This relies on mouse tracking being off, when Qt sends moves only
    // while a button is held.
    seekToPixel(event->pos().x());
}

void SeekSlider::singleClicked()
{
    if (!singleClickPending || !textRect().contains(m_pressPos))
        return;
    displayMode = (displayMode + 1) % 3;
    update();
}

void SeekSlider::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Cleared before the checks below, so the timer started by the first press does not change the
    // display mode under the editor.
    singleClickPending = false;
    const CFValue &type = *m_valueType;
    if ((type.type != CFValue::Double && type.type != CFValue::Int) || !textRect().contains(event->pos()))
        return;
    if (!m_editor) {
        m_editor = new QLineEdit(this);
        m_editor->setMaxLength(6);
        m_editor->installEventFilter(this);
        setFocusProxy(m_editor);
        connect(m_editor, &QLineEdit::returnPressed, this, &SeekSlider::returnPressed);
        connect(m_editor, &QLineEdit::editingFinished, this, &SeekSlider::editingFinished);
    }
    m_editor->setGeometry(textRect());
    m_editor->setText(valueText(6));
    m_editor->selectAll();
    m_editor->setFocus(Qt::OtherFocusReason);
    m_editor->show();

    const QValidator *previous = m_editor->validator();
    // Rebuilt on each opening, since mode, range and rate may have changed. Remaining time negates
    // and swaps the limits: 0 to 60 becomes -60 to 0.
    QValidator *validator = nullptr;
    if (displayMode == 0)
        validator = new QDoubleValidator(type.doubleMin, type.doubleMax, 4, this);
    else if (displayMode == 1)
        validator = new QDoubleValidator(-type.doubleMax, -type.doubleMin, 4, this);
    else if (usableRate(frameRate))
        validator = new QIntValidator(0, int(qBound(0.0, std::trunc(type.doubleMax * frameRate + 1), 2147483647.0)),
            this);
    m_editor->setValidator(validator);
    // QLineEdit does not own its validator, so the old one is deleted here, once it has been
    // replaced.
    delete previous;
}

void SeekSlider::returnPressed()
{
    if (!m_editor)
        return;
    m_editor->hide();
    const QByteArray text = m_editor->text().toUtf8();
    const double max = m_valueType->doubleMax;
    double seconds;
    switch (displayMode) {
    case 0:
        seconds = std::strtod(text.constData(), nullptr);
        break;
    case 1:
        // Undoes the negative display: -15 with a maximum of 60 gives 45.
        seconds = std::strtod(text.constData(), nullptr) + max;
        break;
    case 2:
        if (!usableRate(frameRate))
            return;
        // The extra tenth of a frame keeps the truncation in valueText from falling to the frame
        // before: 45 at 30 gives 45.1 / 30, which reads as 45 again.
        seconds = (double(std::strtol(text.constData(), nullptr, 10)) + 0.1) / frameRate;
        break;
    default:
        return;
    }
    // Unlike a position set from outside, a typed one cannot raise the maximum.
    setValue(qBound(0.0, seconds, max));
    update();
}

// Also runs when the editor loses focus, and then the typed text is dropped.
void SeekSlider::editingFinished()
{
    if (m_editor)
        m_editor->hide();
}

bool SeekSlider::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && m_editor && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape) {
            m_editor->hide();
            return true;
        }
        // Taking the key here keeps the line edit from emitting returnPressed for it a second
        // time.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            returnPressed();
            return true;
        }
        // Tab applies the text but is passed on.
        if (key == Qt::Key_Tab)
            returnPressed();
    }
    return QMappableWidget::eventFilter(watched, event);
}

// --- Painting ----------------------------------------------------------------------

void SeekSlider::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    const int T = textWidth;
    const QSize groove(w - T - 2, h - 2);

    painter.fillRect(rect(), QColor(193, 193, 193));
    const double n = normalizedValue();
    // The fill includes column 0, which the border drawn next covers. With a groove of 158 and n =
    // 0.5 it ends at x = 79.
    const int right = int(std::trunc(n * groove.width() + 1)) - 1;
    painter.fillRect(QRect(QPoint(0, 1), QPoint(right, h - 2)), QColor(11, 215, 243));

    painter.setPen(QColor(0, 0, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(0, 0, groove.width() + 1, groove.height() + 1));
    for (int i : {25, 50, 75}) {
        const int x = int(i * groove.width() / 100.0) + 1;
        painter.drawLine(x, 0, x, 6);
    }
    // Starts on the right border of the groove, so the two boxes share one line.
    painter.drawRect(QRect(w - 1 - T, 0, T, h - 1));
    painter.drawText(QRect(w - 1 - T, 0, T + 1, h), Qt::AlignCenter, valueText(6));

    paintOverlay(event, this, &painter, Qt::AlignLeft);
}
