/*
 * Places a control value within its own range, so callers can scale it to whatever they drive.
 */
#include "control/controllers/controller.h"

#include "core/cfvalue.h"

double controlNormalizedValue(const CFValue &value)
{
    switch (value.type) {
    case CFValue::Double:
        // The negated test also catches NaN bounds. Results are not clamped: 5 in 0 to 4 gives
        // 1.25.
        if (!(value.doubleMax > value.doubleMin))
            return 0.0;
        return (value.doubleValue - value.doubleMin) / (value.doubleMax - value.doubleMin);
    case CFValue::Int:
    case CFValue::Choice:
        if (value.intMax <= value.intMin)
            return 0.0;
        return (double(value.intValue) - double(value.intMin)) / (double(value.intMax) - double(value.intMin));
    case CFValue::Bool:
        return value.boolValue ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}
