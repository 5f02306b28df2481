/*
 * Cuts a universe into packets that each carry their own offset, and joins the packets of a reply
 * back into one run of data. The functions keep no state between calls.
 */
#include "platform/usb/showjockeycodec.h"

#include <algorithm>
#include <cstring>

std::size_t encodeShowJockeyPacket(const std::uint8_t *data, std::size_t count, std::size_t offset,
                                   std::uint8_t *packet)
{
    if (!data || offset >= count)
        return 0;
    const std::size_t n = std::min(ShowJockeyPacketData, count - offset);
    // Bytes past the returned length are therefore 0, not leftovers of the previous packet.
    std::memset(packet, 0, ShowJockeyPacketSize);
    // The offset's low 16 bits: a universe is 512 bytes.
    packet[0] = std::uint8_t(offset & 0xFF);
    packet[1] = std::uint8_t((offset >> 8) & 0xFF);
    std::memcpy(packet + 2, data + offset, n);
    return n + 2;
}

// 512 bytes give nine packets: eight of 64 bytes for the first 496, then one of 18 bytes for the
// remaining 16.
std::vector<std::vector<std::uint8_t>> showJockeyPackets(const std::uint8_t *data, std::size_t count)
{
    std::vector<std::vector<std::uint8_t>> packets;
    std::uint8_t packet[ShowJockeyPacketSize];
    for (std::size_t offset = 0; offset < count; offset += ShowJockeyPacketData) {
        const std::size_t length = encodeShowJockeyPacket(data, count, offset, packet);
        packets.emplace_back(packet, packet + length);
    }
    return packets;
}

std::size_t decodeShowJockeyReply(const std::uint8_t *raw, std::size_t rawCount, std::uint8_t *out,
                                  std::size_t capacity)
{
    if (!raw || !out)
        return 0;
    std::size_t written = 0;
    std::size_t position = 0;
    std::size_t expected = 0;
    // Two bytes or fewer left are at most a header without data.
    while (rawCount - position > 2 && written < capacity) {
        const std::size_t offset = raw[position] | (std::size_t(raw[position + 1]) << 8);
        if (offset != expected)
            break;
        // With 82 raw bytes the lengths are 64 and 18, giving 62 + 16 = 78 data bytes.
        const std::size_t length = std::min(ShowJockeyPacketSize, rawCount - position);
        const std::size_t n = std::min(length - 2, capacity - written);
        std::memcpy(out + written, raw + position + 2, n);
        written += n;
        position += length;
        expected += ShowJockeyPacketData;
    }
    return written;
}
