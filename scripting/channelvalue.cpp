/*
 * Keeps one tagged CFValue and lets a script read, replace, print and rescale it. The setters swap
 * in a whole new value, the getters read single fields, and the type tag decides how toString and
 * the two normalising methods treat those fields. Conversion between a number and its position in
 * a range goes through intPosition one way and intAtNormalizedPosition the other for ints and
 * enums. The latter is also called from outside this class, so a change in its rounding reaches
 * channels and control nodes too.
 */
#include "scripting/channelvalue.h"

#include <QtCore/QByteArray>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// printf into a buffer as large as the text needs: a double of 1e300 prints
// all its 301 digits before the point.
QString formatted(const char *format, ...)
{
    std::vector<char> buffer(256);
    for (;;) {
        // The argument list is started afresh on each pass, because vsnprintf uses it up and a
        // second pass could not read it again.
        va_list arguments;
        va_start(arguments, format);
        const int length = std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
        va_end(arguments);
        if (length < 0)
            return QString();
        // The comparison is strict because the terminating zero needs a place as well. 1e300 with
        // "%lf" reports 308 characters, which do not fit in 256, so the buffer grows to 309 and
        // the second pass succeeds.
        if (std::size_t(length) < buffer.size())
            return QString::fromUtf8(buffer.data(), length);
        buffer.resize(std::size_t(length) + 1);
    }
}

// (value - min) / (max - min), the differences formed in 64 bits so that a
// range spanning all ints does not overflow.
double intPosition(std::int32_t value, std::int32_t min, std::int32_t max)
{
    // Widening the first operand is enough, since the other follows it. The full int range gives a
    // divisor of 4294967295, which 32 bits signed could not hold.
    return double(std::int64_t(value) - min) / double(std::int64_t(max) - min);
}

} // namespace

bool intAtNormalizedPosition(double v, int min, int max, int *result)
{
    // Rounds the distance from min, not the number itself: v = 0.5 in 0..255 gives trunc(127.5 +
    // 0.5) = 128, and v = 0.25 in -10..10 gives -10 + trunc(5.5) = -5.
    const double number = double(min) + std::trunc(v * double(std::int64_t(max) - min) + 0.5);
    if (!std::isfinite(v) || std::isnan(number))
        return false;
    // The limits are tested before the cast, because converting a double outside the int range is
    // undefined.
    if (number <= double(std::numeric_limits<int>::min()))
        *result = std::numeric_limits<int>::min();
    else if (number >= double(std::numeric_limits<int>::max()))
        *result = std::numeric_limits<int>::max();
    else
        *result = int(number);
    return true;
}

ChannelValue::ChannelValue(QObject *parent) : QObject(parent) {}

ChannelValue::~ChannelValue() = default;

QString ChannelValue::getValueType()
{
    switch (m_value.type) {
    case CFValue::Double:
        return QStringLiteral("double");
    case CFValue::Int:
        return QStringLiteral("int");
    case CFValue::Bool:
        return QStringLiteral("bool");
    case CFValue::Choice:
        return QStringLiteral("enum");
    case CFValue::String:
        return QStringLiteral("string");
    case CFValue::Color:
        return QStringLiteral("color");
    case CFValue::Map:
        return QStringLiteral("map");
    default:
        return QString();
    }
}

void ChannelValue::setIntValue(int v, int min, int max)
{
    // Starting from a fresh CFValue, as the other setters do, keeps fields of the previous type or
    // range from surviving in the new value.
    CFValue value;
    value.type = CFValue::Int;
    value.intValue = v;
    value.intMin = min;
    value.intMax = max;
    m_value = value;
}

int ChannelValue::getIntValue()
{
    // Reads the field whatever the type is and converts nothing, like the other plain getters;
    // getValueType tells which fields count.
    return m_value.intValue;
}

int ChannelValue::getIntMin()
{
    return m_value.intMin;
}

int ChannelValue::getIntMax()
{
    return m_value.intMax;
}

void ChannelValue::setDoubleValue(double v, double min, double max)
{
    CFValue value;
    value.type = CFValue::Double;
    value.doubleValue = v;
    value.doubleMin = min;
    value.doubleMax = max;
    m_value = value;
}

double ChannelValue::getDoubleValue()
{
    return m_value.doubleValue;
}

double ChannelValue::getDoubleMin()
{
    return m_value.doubleMin;
}

double ChannelValue::getDoubleMax()
{
    return m_value.doubleMax;
}

void ChannelValue::setBoolValue(bool v)
{
    CFValue value;
    value.type = CFValue::Bool;
    value.boolValue = v;
    m_value = value;
}

bool ChannelValue::getBoolValue()
{
    return m_value.boolValue;
}

void ChannelValue::setStringValue(QString str)
{
    CFValue value;
    value.type = CFValue::String;
    value.stringValue = str.toUtf8().toStdString();
    m_value = value;
}

QString ChannelValue::getStringValue()
{
    return QString::fromUtf8(m_value.stringValue.data(), int(m_value.stringValue.size()));
}

QString ChannelValue::toString()
{
    switch (m_value.type) {
    case CFValue::Double:
        return formatted("%lf", m_value.doubleValue);
    case CFValue::Int:
        return formatted("%d", m_value.intValue);
    case CFValue::Bool:
        return m_value.boolValue ? QStringLiteral("true") : QStringLiteral("false");
    case CFValue::Choice:
        // The control widgets show an index outside the names the same way.
        if (m_value.intValue < 0 || std::size_t(m_value.intValue) >= m_value.entries.size())
            return QStringLiteral("-");
        return QString::fromStdString(m_value.entries[std::size_t(m_value.intValue)]);
    case CFValue::String:
        return getStringValue();
    case CFValue::Color:
        return formatted("%lf %lf %lf %lf", m_value.red, m_value.green, m_value.blue, m_value.alpha);
    case CFValue::Map:
        return QString();
    default:
        return QStringLiteral("INVALID VALUE");
    }
}

bool ChannelValue::isNormalizable()
{
    // Depends on the order of the CFValue enumerators: a type inserted between Double and Choice
    // would count as normalisable here.
    return m_value.type >= CFValue::Double && m_value.type <= CFValue::Choice;
}

double ChannelValue::getNormalizedValue()
{
    // An int 0 in -10..30 gives 10 / 40 = 0.25. The result -1 alone does not prove a wrong type,
    // since -10 in 0..10 gives it too; isNormalizable settles it.
    switch (m_value.type) {
    case CFValue::Double:
        return (m_value.doubleValue - m_value.doubleMin) / (m_value.doubleMax - m_value.doubleMin);
    case CFValue::Int:
    case CFValue::Choice:
        return intPosition(m_value.intValue, m_value.intMin, m_value.intMax);
    case CFValue::Bool:
        return m_value.boolValue ? 1.0 : 0.0;
    default:
        return -1.0;
    }
}

void ChannelValue::setFromNormalized(double v)
{
    if (!std::isfinite(v))
        return;
    switch (m_value.type) {
    case CFValue::Double:
        m_value.doubleValue = m_value.doubleMin + v * (m_value.doubleMax - m_value.doubleMin);
        break;
    case CFValue::Int:
    case CFValue::Choice: {
        // Goes through a local so that the stored number changes only when the conversion
        // succeeds.
        int number = 0;
        if (intAtNormalizedPosition(v, m_value.intMin, m_value.intMax, &number))
            m_value.intValue = number;
        break;
    }
    case CFValue::Bool:
        m_value.boolValue = v > 0;
        break;
    default:
        break;
    }
}
