/*
 * Maps a double range onto the integer positions of QAbstractSlider and back. setRange fixes the
 * resolution, and valueOfPosition and positionOfValue convert between the two scales. Mouse,
 * editor and setValue all move the position; when Qt reports a new one, convertValue turns it into
 * the double signals. wholeUnits is read when the range is set, so it must be chosen before that.
 * Painting and hit testing both leave out the text column on the right and have to agree on its
 * width.
 */
#include "ui/control/slider.h"

#include <QtGui/QIntValidator>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionSlider>

#include <cmath>
#include <limits>

namespace {

// Shown in the status tips for the key that the mouse handlers test as Qt::AltModifier.
const QChar OptionKey(0x2325);

// Positions are ints: a huge span is capped instead of overflowing.
int positionCount(double span)
{
    // Catches NaN as well as an empty or reversed range, which all give a single position.
    if (!(span > 0.0))
        return 0;
    if (span >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(span);
}

} // namespace

Slider::Slider(QWidget *parent)
    : QMappableSlider(parent)
{
    setOrientation(Qt::Horizontal);
    // Matches the initial range of 0 to 1 in thousandths, with the same steps of 0.5% and 10% that
    // setRange computes.
    QAbstractSlider::setRange(0, 1000);
    setSingleStep(5);
    setPageStep(100);
    // Qt leaves the background alone, so paintEvent must cover the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setStatusTip(tr("Press %1 for fine tunning").arg(OptionKey));
    // The overload has to be named because this class adds a valueChanged(double). All double
    // signals start from this connection.
    connect(this, qOverload<int>(&QAbstractSlider::valueChanged), this, &Slider::convertValue);
}

Slider::~Slider() = default;

void Slider::setRange(double min, double max)
{
    // Stored before the positions change: the base call may move the position to fit and emit, and
    // convertValue then reads these limits.
    m_minValue = min;
    m_maxValue = max;
    const double span = max - min;
    // A range of -1 to 1 gets 2000 positions, a single step of 10 and a page step of 200. In whole
    // units, 0 to 127 gets 127, so each position is one unit.
    const int positions = positionCount(wholeUnits ? span : span * 1000.0);
    QAbstractSlider::setRange(0, positions);
    setSingleStep(int(0.005 * positions));
    setPageStep(int(0.1 * positions));
}

double Slider::valueOfPosition(int position) const
{
    const int m = minimum();
    const int M = maximum();
    // A single position would divide by zero below; it stands for the minimum.
    if (M == m)
        return m_minValue;
    // With 2000 positions over -1 to 1, position 500 is -1 + 500 * 2 / 2000 = -0.5.
    return m_minValue + double(position - m) * (m_maxValue - m_minValue) / double(M - m);
}

int Slider::positionOfValue(double value) const
{
    const int m = minimum();
    const int M = maximum();
    if (m_maxValue == m_minValue)
        return m;
    const double position = (value - m_minValue) * double(M - m) / (m_maxValue - m_minValue) + m;
    // Outside the int range only for values far outside the range; Qt clamps.
    if (!(position > double(std::numeric_limits<int>::min())))
        return std::numeric_limits<int>::min();
    // Both tests are negated so that NaN, which fails every comparison, is caught by the first and
    // never reaches the cast.
    if (!(position < double(std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::max();
    // The fraction is dropped: 0.2557 in a range of 0 to 1 lands on position 255.
    return int(position);
}

double Slider::percentOfValue(double value) const
{
    // An empty range has no scale: it reads as the bottom of the percentage.
    if (m_maxValue == m_minValue)
        return percentMin;
    // With percentages from 50 to 150, the middle of the range reads as 100.
    return percentMin + (value - m_minValue) / (m_maxValue - m_minValue) * (percentMax - percentMin);
}

// Takes a share of the range from 0 to 100, not a number on the percentMin to percentMax scale.
// The caller converts first, as returnPressed does.
int Slider::positionOfPercent(double percent) const
{
    return positionOfValue(m_minValue + (m_maxValue - m_minValue) * percent / 100.0);
}

// Computed from the position, so a value that was set comes back at the slider's resolution:
// 0.2557 reads as 0.255 in the default range.
double Slider::doubleValue() const
{
    return valueOfPosition(value());
}

void Slider::setStatusTipText(const QString &text)
{
    setStatusTip(tr("%1 (Press %2 for fine tunning)").arg(text).arg(OptionKey));
}

void Slider::setValue(double v)
{
    if (wholeUnits) {
        // NaN fails this test too and is ignored.
        if (!(v >= 0.0 && v <= 1.0))
            return;
        // The fraction picks a position, which is turned into a value for the common path below:
        // 0.5 of 0 to 127 gives 63.5, cut to position 63.
        const int p0 = int(double(maximum() - minimum()) * v + minimum());
        v = valueOfPosition(p0);
    }
    if (!(v >= m_minValue && v <= m_maxValue))
        return;
    // Moves the position through Qt, which emits only if it really changes.
    setSliderPosition(positionOfValue(v));
}

// The argument type selects the overload: setValue(1) is position 1, setValue(1.0) is a value.
void Slider::setValue(int position)
{
    QAbstractSlider::setValue(position);
}

void Slider::convertValue(int position)
{
    const double value = valueOfPosition(position);
    const int span = maximum() - minimum();
    // In whole units over 0 to 127, position 63 sends the value 63 and the fraction 63 / 127,
    // about 0.496. A single position sends 0.
    const double fraction = span == 0 ? 0.0 : double(position - minimum()) / double(span);
    Q_EMIT valueChanged(wholeUnits ? double(int(value + 0.5)) : value);
    Q_EMIT fractionChanged(fraction);
}

QString Slider::valueText() const
{
    const double current = doubleValue();
    // showPercent wins over wholeUnits. The percentage is cut, not rounded, so 33.9 shows as 33%.
    if (showPercent)
        return QStringLiteral("%1%").arg(int(percentOfValue(current)));
    if (wholeUnits)
        return QStringLiteral("%1").arg(int(current + 0.5));
    return QStringLiteral("%1").arg(current);
}

// --- Pixels ---------------------------------------------------------------------

int Slider::positionAtPixel(int x) const
{
    const QRect r = rect();
    // Must stay the same span and offset as in handlePixel, its inverse, or a grabbed handle would
    // jump. At width 144 and textWidth 40 the span is 101: x = 1 is the minimum, x = 102 the
    // maximum.
    const int span = r.width() - textWidth - 3;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x - r.left() - 1, span, false);
}

int Slider::handlePixel(int position) const
{
    const QRect r = rect();
    const int span = r.width() - textWidth - 3;
    return QStyle::sliderPositionFromValue(minimum(), maximum(), position, span, false) + r.left() + 1;
}

void Slider::commitPress()
{
    // Makes the value follow the slider position even when tracking is off; the next call ends any
    // auto-repeat.
    triggerAction(QAbstractSlider::SliderMove);
    setRepeatAction(QAbstractSlider::SliderNoAction, 500, 50);
}

// --- Mouse and keys --------------------------------------------------------------

void Slider::mousePressEvent(QMouseEvent *event)
{
    // The mapping gestures come first and return, so neither a right click nor Ctrl with the left
    // button moves the slider.
    if (event->button() == Qt::RightButton) {
        showMappingMenu(event->screenPos().toPoint());
        return;
    }
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        triggerControlNodes();
        return;
    }
    const int x = qRound(event->localPos().x());
    // Presses on the text column do nothing here; a double-click there opens the editor.
    if (x >= rect().right() - textWidth - 1)
        return;
    if (m_editor && m_editor->isVisible())
        m_editor->hide();
    event->accept();
    if (event->modifiers() & Qt::AltModifier) {
        // For fine-tuning m_dragRef is the last x, and the press itself moves nothing. In a plain
        // drag it is the distance from the handle.
        m_dragRef = x;
        commitPress();
        return;
    }
    const int d = x - handlePixel(sliderPosition());
    m_dragRef = d;
    // Within two pixels the handle is gripped without a jump. With the handle at 50 and a press at
    // 52, the offset 2 is kept, and a move to 62 places the handle for 60. Farther away, the
    // slider jumps to the pointer and the offset becomes 0.
    if (std::abs(d) < 3)
        return;
    setSliderPosition(positionAtPixel(x));
    m_dragRef = 0;
    commitPress();
}

void Slider::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    event->accept();
    const int x = qRound(event->localPos().x());
    if (event->modifiers() & Qt::AltModifier) {
        const double f = double(x - m_dragRef) / double(qMax(1, width()));
        // On a widget 200 pixels wide with 1000 positions, 20 pixels give f = 0.1 and a move of
        // 1000 * 0.1 / 5 = 20 positions.
        const double target = sliderPosition() + double(maximum() - minimum()) * f / 5.0;
        // The reference follows the pointer, so the next event adds only its own distance.
        m_dragRef = x;
        setSliderPosition(int(target));
        return;
    }
    setSliderPosition(positionAtPixel(x - m_dragRef));
}

void Slider::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QRect r = rect();
    const QRect textRect(QPoint(r.right() - textWidth, r.top()), QPoint(r.right(), r.bottom()));
    if (!textRect.contains(event->pos())) {
        QMappableSlider::mouseDoubleClickEvent(event);
        return;
    }
    const double initial = showPercent ? percentOfValue(doubleValue()) : doubleValue();
    // Validator and length are set up once, at the first opening. The display mode and the range
    // should be final by then.
    if (!m_editor) {
        m_editor = new QLineEdit(this);
        const int length = QString::number(m_maxValue, 'g', 6).length();
        if (showPercent && wholeUnits) {
            m_editor->setValidator(new QIntValidator(int(percentMin), int(percentMax), m_editor));
            m_editor->setMaxLength(3);
        } else if (showPercent) {
            m_editor->setValidator(new QDoubleValidator(percentMin, percentMax, 3, m_editor));
            m_editor->setMaxLength(6);
        } else if (wholeUnits) {
            m_editor->setValidator(new QIntValidator(int(m_minValue), int(m_maxValue), m_editor));
            m_editor->setMaxLength(length);
        } else {
            m_editor->setValidator(new QDoubleValidator(m_minValue, m_maxValue, 3, m_editor));
            // Leaves room for a point and three decimals, up to 6 characters: a maximum of 1
            // allows 5, as in 0.255. A maximum longer than 5 characters sets the length itself.
            m_editor->setMaxLength(length > 5 ? length : qMin(length + 4, 6));
        }
        m_editor->installEventFilter(this);
        setFocusProxy(m_editor);
        connect(m_editor, &QLineEdit::returnPressed, this, &Slider::returnPressed);
        connect(m_editor, &QLineEdit::editingFinished, this, &Slider::editingFinished);
    }
    m_editor->setGeometry(textRect);
    m_editor->setText(QString::number(initial, 'g', 6));
    m_editor->selectAll();
    m_editor->setFocus(Qt::OtherFocusReason);
    m_editor->show();
}

bool Slider::eventFilter(QObject *watched, QEvent *event)
{
    // Escape and Tab are handled here only while mappingEditionMode() is 0. Neither is consumed:
    // the event still goes to the base class. Return arrives through the signal of the line edit.
    if (watched == m_editor && event->type() == QEvent::KeyPress && mappingEditionMode() == 0) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape)
            m_editor->hide();
        else if (key == Qt::Key_Tab)
            returnPressed();
    }
    return QMappableSlider::eventFilter(watched, event);
}

void Slider::returnPressed()
{
    if (!m_editor)
        return;
    bool ok = false;
    const double number = m_editor->text().toDouble(&ok);
    // Text that is not a number leaves the value alone and still closes the editor.
    if (ok) {
        int target;
        if (showPercent) {
            const double scale = percentMax - percentMin;
            // Brings the typed number to the 0 to 100 share that positionOfPercent expects: 75 on
            // a scale of 50 to 150 becomes 25. An empty scale gives 0.
            const double percent = scale == 0.0 ? 0.0 : (number - percentMin) * 100.0 / scale;
            target = positionOfPercent(percent);
        } else {
            target = positionOfValue(number);
        }
        // A number outside the range ends at the nearest limit here, while setValue(double) would
        // ignore it.
        QAbstractSlider::setValue(target);
    }
    m_editor->hide();
}

// Follows Return and also loss of focus; in the latter case the text is dropped, as only
// returnPressed applies it.
void Slider::editingFinished()
{
    if (m_editor)
        m_editor->hide();
}

void Slider::keyPressEvent(QKeyEvent *event)
{
    // No keyboard stepping, and the keys go nowhere else either.
    event->accept();
}

// --- Size and painting -----------------------------------------------------------

QSize Slider::sizeHint() const
{
    // The style must be settled before its metrics are read.
    ensurePolished();
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.orientation = Qt::Horizontal;
    const int thickness = style()->pixelMetric(QStyle::PM_SliderThickness, &option, this);
    QSize size = style()->sizeFromContents(QStyle::CT_Slider, &option, QSize(84, thickness), this);
    // The style sizes only the bar; the text column is added afterwards.
    size.rwidth() += textWidth;
    size.setHeight(qMax(size.height(), minHeight));
    return size.expandedTo(QApplication::globalStrut());
}

QSize Slider::minimumSizeHint() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const int length = style()->pixelMetric(QStyle::PM_SliderLength, &option, this);
    // Room for the handle and the text column, at the height of the size hint.
    return QSize(length + textWidth, sizeHint().height());
}

void Slider::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect r = rect();
    const int x = r.x();
    const int y = r.y();
    const int w = r.width();
    const int h = r.height();
    const int x2 = x + w - 1;
    const int T = textWidth;

    painter.fillRect(r, QColor(193, 193, 193));
    const QRect groove(x, y, w - T - 2, h - 2);
    const int span = maximum() - minimum();
    // Computed in double, since position times width can exceed an int. With a groove of 100,
    // position 250 of 1000 fills 25 pixels; an empty range fills none.
    const int barWidth = span == 0 ? 0 : int(double(sliderPosition() - minimum()) * groove.width() / double(span));
    painter.fillRect(QRect(x + 1, y + 1, barWidth, groove.height()), QColor(11, 215, 243));

    painter.setPen(QPen(palette().color(QPalette::Dark), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(x, y, groove.width() + 1, groove.height() + 1));
    for (int i : {25, 50, 75}) {
        const int tick = int(i * groove.width() / 100.0);
        painter.drawLine(tick, y, tick, y + 6);
    }

    // The left edge falls on the right border of the groove, so both boxes share that line.
    painter.drawRect(QRect(x2 - T, y, T, h - 1));
    painter.drawText(QRect(x2 - T, y, T + 1, h), Qt::AlignCenter, valueText());

    // Comes last so that it lies over the bar and the text.
    paintOverlay(event, this, &painter, Qt::AlignLeft);
}
