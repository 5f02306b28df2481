#pragma once

#include "core/cfvalue.h"

#include <QtCore/QObject>
#include <QtCore/QString>

// A control channel's value as a script sees and builds it: one CFValue with
// slots the interpreter calls by name. Scripts never make one; the scripting
// object hands out the address of its own and takes one back when a script
// sets a channel.
//
// The setters replace the whole value and check nothing (v may lie outside
// min..max). Main thread only.
class ChannelValue : public QObject
{
    Q_OBJECT

public:
    explicit ChannelValue(QObject *parent = nullptr);
    ~ChannelValue() override;

    const CFValue &value() const { return m_value; }
    void setValue(const CFValue &value) { m_value = value; }

public Q_SLOTS:
    // "double", "int", "bool", "enum", "string", "color", "map"; empty when invalid.
    QString getValueType();
    void setIntValue(int v, int min, int max);
    int getIntValue();
    int getIntMin();
    int getIntMax();
    void setDoubleValue(double v, double min, double max);
    double getDoubleValue();
    double getDoubleMin();
    double getDoubleMax();
    void setBoolValue(bool v);
    bool getBoolValue();
    void setStringValue(QString str);
    QString getStringValue();
    // Doubles and colour components with six decimals ("%lf"), ints in
    // decimal, "true"/"false", the selected entry's name ("-" for an index
    // outside the names), the text, "" for a map, "INVALID VALUE" otherwise.
    QString toString();
    // Doubles, ints, bools and enumerations.
    bool isNormalizable();
    // (value - min) / (max - min), not clamped; a bool gives 0 or 1; -1 for
    // a value that is not normalisable.
    double getNormalizedValue();
    // The number from a position in the range, not clamped: min + v (max -
    // min) for a double, min + trunc(v (max - min) + 0.5) for an int or enum
    // (held to the int range), v > 0 for a bool. NaN or an infinity changes
    // nothing, nor does any other type.
    void setFromNormalized(double v);

private:
    CFValue m_value;
};

// The number an int or enum channel takes at position v of min..max: min +
// trunc(v (max - min) + 0.5), held to the 32-bit range. False for NaN or an
// infinite v or result (nothing is to change then).
bool intAtNormalizedPosition(double v, int min, int max, int *result);
