#pragma once

#include <cstdint>
#include <string>

// The canonical text of an IPv4 address: four decimal numbers without leading
// zeros, first octet first, joined by "." (10.0.1.5). Addresses are 32-bit
// values in host order, the first octet in the most significant byte. The
// Art-Net interfaces and their routing tables, and the OSC feedback target,
// read and write addresses through these.

std::string ipToString(std::uint32_t address);

// True, with the address, only for a canonical text: exactly four numbers
// 0-255 that ipToString writes back to the same text ("192.168.001.020",
// " 10.0.0.1", "10.1" and host names are refused).
bool parseIpAddress(const std::string &text, std::uint32_t &address);

// The address of a canonical text, 0 (0.0.0.0) for any other text.
std::uint32_t ipFromString(const std::string &text);
