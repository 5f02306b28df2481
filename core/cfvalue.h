#pragma once

#include "core/attribute.h"

#include <cstdint>
#include <string>
#include <vector>

// X11's headers define None and Bool as macros; keep them from mangling the
// value types below when a file includes X11 first.
#pragma push_macro("None")
#pragma push_macro("Bool")
#undef None
#undef Bool

// The value a control event or a feedback carries from a device channel through
// a mapping to a control node and back: a number with its range, a flag, a
// choice from a list of names, a text, a colour or a named set of attributes.
// Fields a type does not use are zero or empty and mean nothing.
class CFValue
{
public:
    enum Type {
        None = 0,   // nothing: a default-constructed value
        Double = 1, // doubleValue within doubleMin..doubleMax
        Int = 2,    // intValue within intMin..intMax
        Bool = 3,   // boolValue
        Choice = 4, // intValue indexes entries; intMin 0, intMax entries - 1
        String = 5, // stringValue
        Color = 6,  // red, green, blue, alpha
        Map = 7     // attributes
    };

    CFValue();
    CFValue(double value, double min, double max);
    CFValue(int value, int min, int max);
    CFValue(bool value);
    CFValue(int index, std::vector<std::string> entries);
    CFValue(std::string value);
    // Without it a string literal would pick the bool constructor.
    CFValue(const char *value);
    CFValue(double red, double green, double blue, double alpha);

    // Copies share the attributes of a map value.
    CFValue(const CFValue &) = default;
    CFValue(CFValue &&) = default;
    CFValue &operator=(const CFValue &) = default;
    CFValue &operator=(CFValue &&) = default;
    virtual ~CFValue();

    // Same type and same payload. Doubles must share their range exactly and
    // may differ by less than a millionth of it; maps must hold the same
    // attribute objects under the same names.
    bool operator==(const CFValue &other) const;
    bool operator!=(const CFValue &other) const { return !(*this == other); }

    std::int32_t type = None;
    double doubleValue = 0.0;
    double doubleMin = 0.0;
    double doubleMax = 0.0;
    std::int32_t intValue = 0;
    std::int32_t intMin = 0;
    std::int32_t intMax = 0;
    bool boolValue = false;
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;
    std::string stringValue;
    ContainerAttribute<std::string, NA_CONTAINER> attributes;
    std::vector<std::string> entries;
};

#pragma pop_macro("Bool")
#pragma pop_macro("None")
