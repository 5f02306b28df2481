/*
 * Converts IPv4 addresses between host-order integers and dotted text, with the parser using the
 * formatter to check its result.
 */
#include "core/ipaddress.h"

#include <cstdio>

std::string ipToString(std::uint32_t address)
{
    // Fifteen characters at most, plus the terminating null.
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xffu, (address >> 16) & 0xffu,
        (address >> 8) & 0xffu, address & 0xffu);
    return text;
}

bool parseIpAddress(const std::string &text, std::uint32_t &address)
{
    // At most "255.255.255.255"; longer texts cannot be canonical, and the
    // bound keeps sscanf's numbers from overflowing.
    if (text.empty() || text.size() > 15)
        return false;
    unsigned parts[4] = {};
    char tail = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4)
        return false;
    for (unsigned part : parts) {
        if (part > 255)
            return false;
    }
    const std::uint32_t value = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
    if (ipToString(value) != text)
        return false;
    address = value;
    return true;
}

std::uint32_t ipFromString(const std::string &text)
{
    std::uint32_t address = 0;
    return parseIpAddress(text, address) ? address : 0;
}
