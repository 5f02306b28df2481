#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The packets a ShowJockey unit exchanges over its bulk pipes, both ways: the
// little-endian 16-bit index in the universe of the first data byte, then up
// to 62 data bytes. Every packet of a run is 64 bytes long except the last.

constexpr std::size_t ShowJockeyPacketSize = 64;
constexpr std::size_t ShowJockeyPacketData = ShowJockeyPacketSize - 2;

// Asks the unit for the universe it receives; the reply comes in packets.
constexpr std::array<std::uint8_t, 3> ShowJockeyInputRequest{{0xFF, 0xFF, 0x01}};
// Asks for the unit's mode byte, the third of a 3-byte reply.
constexpr std::array<std::uint8_t, 3> ShowJockeyModeRequest{{0xFF, 0xFF, 0x00}};

// Writes the packet of data[0, count) that starts at offset into packet (room
// for ShowJockeyPacketSize bytes); returns its length, 0 when offset is not
// below count.
std::size_t encodeShowJockeyPacket(const std::uint8_t *data, std::size_t count, std::size_t offset,
                                   std::uint8_t *packet);

// The packets of count bytes, in order (none for 0 bytes).
std::vector<std::vector<std::uint8_t>> showJockeyPackets(const std::uint8_t *data, std::size_t count);

// Decodes the raw bytes read from the unit after an input request into out,
// which has room for capacity bytes; returns the data bytes written. Packets
// are taken 64 raw bytes at a time (the last one shorter); the packet at
// position k must carry the offset 62 * k, and the first that does not ends
// the decoding. Never writes past capacity nor reads past rawCount.
std::size_t decodeShowJockeyReply(const std::uint8_t *raw, std::size_t rawCount, std::uint8_t *out,
                                  std::size_t capacity);
