/*
 * Builds the tagged values of the control system and compares them. Each constructor sets the type
 * tag and the fields that go with it, storing numbers as given without clamping them to their
 * range; equality checks the tag first, then only the fields that tag uses.
 */
#include "core/cfvalue.h"

CFValue::CFValue() = default;

CFValue::CFValue(double value, double min, double max)
    : type(Double), doubleValue(value), doubleMin(min), doubleMax(max)
{
}

CFValue::CFValue(int value, int min, int max) : type(Int), intValue(value), intMin(min), intMax(max) {}

CFValue::CFValue(bool value) : type(Bool), boolValue(value) {}

// intMax is declared before entries and so is initialised first, while names still holds its
// elements. Three names give 0..2, an empty list gives 0..-1.
CFValue::CFValue(int index, std::vector<std::string> names)
    : type(Choice), intValue(index), intMin(0), intMax(static_cast<std::int32_t>(names.size()) - 1),
      entries(std::move(names))
{
}

CFValue::CFValue(std::string value) : type(String), stringValue(std::move(value)) {}

CFValue::CFValue(const char *value) : CFValue(std::string(value ? value : "")) {}

CFValue::CFValue(double r, double g, double b, double a) : type(Color), red(r), green(g), blue(b), alpha(a)
{
}

CFValue::~CFValue() = default;

bool CFValue::operator==(const CFValue &other) const
{
    if (type != other.type)
        return false;
    switch (type) {
    case Double: {
        if (doubleMin != other.doubleMin || doubleMax != other.doubleMax)
            return false;
        // Needed when the range has no width: the tolerance is then 0 and the strict comparisons
        // below would reject even identical values.
        if (doubleValue == other.doubleValue)
            return true;
        // For a range of 0..10 the tolerance is 0.00001, so 5 and 5.000005 compare equal.
        const double tolerance = 1e-6 * (doubleMax - doubleMin);
        const double difference = doubleValue - other.doubleValue;
        return -tolerance < difference && difference < tolerance;
    }
    case Int:
        return intValue == other.intValue && intMin == other.intMin && intMax == other.intMax;
    case Bool:
        return boolValue == other.boolValue;
    case Choice:
        return intValue == other.intValue && entries == other.entries;
    case String:
        return stringValue == other.stringValue;
    case Color:
        return red == other.red && green == other.green && blue == other.blue && alpha == other.alpha;
    case Map: {
        if (attributes.size() != other.attributes.size())
            return false;
        // With equal sizes and unique keys, checking one direction is enough.
        for (const auto &entry : attributes) {
            const auto found = other.attributes.find(entry.first);
            if (found == other.attributes.end() || found->second != entry.second)
                return false;
        }
        return true;
    }
    default:
        return true;
    }
}
