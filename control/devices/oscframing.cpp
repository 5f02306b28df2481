#include "control/devices/oscframing.h"

#include <cstdint>
#include <cstring>

namespace {

std::uint32_t bigEndian32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | u[3];
}

// The end of a padded string starting at p, or null when it does not end
// before end. The same rule as oscpack's own walk (the last byte of a
// four-byte block is zero), so that both agree on where arguments begin.
const char *stringEnd(const char *p, const char *end)
{
    if (p >= end)
        return nullptr;
    // oscpack takes a string that starts with a zero byte as four bytes long
    // whatever follows (an integer address pattern); walking on would put the
    // type tags somewhere else than where oscpack reads them.
    if (p[0] == 0)
        return end - p >= 4 ? p + 4 : nullptr;
    std::ptrdiff_t offset = 3;
    while (offset < end - p && p[offset] != 0)
        offset += 4;
    if (offset >= end - p)
        return nullptr;
    return p + offset + 1;
}

bool refuse(std::string *error, const char *reason)
{
    if (error)
        *error = reason;
    return false;
}

bool checkMessage(const char *p, const char *end, std::string *error)
{
    const char *tags = stringEnd(p, end);
    if (!tags)
        return refuse(error, "unterminated address pattern");
    if (tags == end)
        return true; // no type tags: no arguments
    if (*tags != ',')
        return refuse(error, "type tags not present");
    if (tags[1] == 0)
        return true;
    const char *argument = stringEnd(tags, end);
    if (!argument)
        return refuse(error, "type tags were not terminated");
    int arrayLevel = 0;
    for (const char *tag = tags + 1; *tag != 0; ++tag) {
        const std::ptrdiff_t left = end - argument;
        switch (*tag) {
        case 'T':
        case 'F':
        case 'N':
        case 'I':
            break;
        case '[':
            ++arrayLevel;
            break;
        case ']':
            if (--arrayLevel < 0)
                return refuse(error, "array end without a beginning");
            break;
        case 'i':
        case 'f':
        case 'c':
        case 'r':
        case 'm':
            if (left < 4)
                return refuse(error, "arguments exceed message size");
            argument += 4;
            break;
        case 'h':
        case 't':
        case 'd':
            if (left < 8)
                return refuse(error, "arguments exceed message size");
            argument += 8;
            break;
        case 's':
        case 'S':
            argument = stringEnd(argument, end);
            if (!argument)
                return refuse(error, "unterminated string argument");
            break;
        case 'b': {
            if (left < 4)
                return refuse(error, "blob size exceeds message size");
            // Read as unsigned and rounded up in 64 bits: no size wraps around.
            const std::uint64_t blob = (std::uint64_t(bigEndian32(argument)) + 3) & ~std::uint64_t(3);
            if (blob > std::uint64_t(left - 4))
                return refuse(error, "blob exceeds message size");
            argument += 4 + std::ptrdiff_t(blob);
            break;
        }
        default:
            return refuse(error, "unknown type tag");
        }
    }
    if (arrayLevel != 0)
        return refuse(error, "array was not terminated");
    return true;
}

bool checkElement(const char *p, std::ptrdiff_t size, int depth, std::string *error)
{
    if (size <= 0)
        return refuse(error, "zero length elements not permitted");
    if (size % 4 != 0)
        return refuse(error, "element size must be multiple of four");
    const char *end = p + size;
    if (p[0] != '#')
        return checkMessage(p, end, error);
    if (depth >= maxOscBundleDepth)
        return refuse(error, "bundles nested too deep");
    if (size < 16)
        return refuse(error, "packet too short for bundle");
    if (std::memcmp(p, "#bundle\0", 8) != 0)
        return refuse(error, "bad bundle address pattern");
    const char *element = p + 16;
    while (element < end) {
        if (end - element < 4)
            return refuse(error, "packet too short for elementSize");
        const std::uint32_t elementSize = bigEndian32(element);
        if (std::uint64_t(elementSize) > std::uint64_t(end - element - 4))
            return refuse(error, "packet too short for bundle element");
        if (!checkElement(element + 4, std::ptrdiff_t(elementSize), depth + 1, error))
            return false;
        element += 4 + std::ptrdiff_t(elementSize);
    }
    return true;
}

} // namespace

bool isWellFramedOscPacket(const char *data, int size, std::string *error)
{
    if (!data)
        return refuse(error, "no data");
    return checkElement(data, size, 0, error);
}
