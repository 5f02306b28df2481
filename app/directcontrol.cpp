#include "app/directcontrol.h"

#include "core/cfvalue.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Equal bounds would divide by zero: such a range has only its start.
double fraction(double value, double min, double max)
{
    const double span = max - min;
    if (span == 0.0)
        return 0.0;
    return (value - min) / span;
}

// The position of a number or flag in its own range; false when there is none.
bool positionOf(const CFValue &value, double &x)
{
    switch (value.type) {
    case CFValue::Double:
        x = fraction(value.doubleValue, value.doubleMin, value.doubleMax);
        break;
    case CFValue::Int:
    case CFValue::Choice:
        x = fraction(double(value.intValue), double(value.intMin), double(value.intMax));
        break;
    case CFValue::Bool:
        x = value.boolValue ? 1.0 : 0.0;
        break;
    default:
        return false;
    }
    return std::isfinite(x);
}

// A double held in an int without the undefined cast of an out-of-range value.
int saturatedInt(double value)
{
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

// min + the integer part of (x * (max - min) + 0.5), in double precision.
int integerAt(double x, int min, int max)
{
    const double steps = std::trunc(x * (double(max) - double(min)) + 0.5);
    return saturatedInt(double(min) + steps);
}

bool isNumberKind(int type)
{
    return type == CFValue::Double || type == CFValue::Int || type == CFValue::Bool || type == CFValue::Choice;
}

} // namespace

bool DirectControl::nodeValueFor(const CFValue &incoming, const CFValue &current, CFValue &result)
{
    if (!isNumberKind(incoming.type)) {
        result = incoming;
        return true;
    }
    if (incoming.type == CFValue::Double && !std::isfinite(incoming.doubleValue))
        return false;

    result = current;
    if (incoming.type == current.type) {
        switch (incoming.type) {
        case CFValue::Double:
            // max before min: a reversed range settles on its minimum rather
            // than being undefined as std::clamp would be.
            result.doubleValue = std::max(std::min(incoming.doubleValue, current.doubleMax), current.doubleMin);
            return true;
        case CFValue::Int:
            result.intValue = std::max(std::min(incoming.intValue, current.intMax), current.intMin);
            return true;
        case CFValue::Bool:
            result.boolValue = incoming.boolValue;
            return true;
        default: {
            double x = 0.0;
            if (!positionOf(incoming, x))
                return false;
            result.intValue = integerAt(x, current.intMin, current.intMax);
            return true;
        }
        }
    }

    double x = 0.0;
    if (!positionOf(incoming, x))
        return false;
    switch (current.type) {
    case CFValue::Double:
        result.doubleValue = current.doubleMin + x * (current.doubleMax - current.doubleMin);
        break;
    case CFValue::Int:
    case CFValue::Choice:
        result.intValue = integerAt(x, current.intMin, current.intMax);
        break;
    case CFValue::Bool:
        result.boolValue = x > 0.0;
        break;
    default:
        break;
    }
    return true;
}
