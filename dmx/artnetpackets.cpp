/*
 * Writes outgoing Art-Net and jumbo headers and packets byte by byte, and reads the OpCode and
 * name fields of received datagrams. The packet builders start with writeArtNetHeader, whose ID
 * and OpCode layout artNetOpCode checks and reads back. No state is kept between calls, and where
 * a caller passes a buffer it must be large enough, since the writers take no size for it.
 */
#include "dmx/artnetpackets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char Id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', '\0'};
constexpr std::uint8_t ProtocolVersion = 14;

void writeText(std::uint8_t *field, int size, const std::string &text)
{
    // At most size − 1 characters: the field ends with at least one NUL.
    const std::size_t count = std::min<std::size_t>(text.size(), std::size_t(size - 1));
    // No NUL is written here: the field must already be zeroed, as buildArtPollReply's vector is.
    // With size 18, a 20-character name gives 17 bytes and leaves the last one 0.
    std::memcpy(field, text.data(), count);
}

} // namespace

void writeArtNetHeader(std::uint8_t *packet, std::uint16_t opCode)
{
    std::memcpy(packet, Id, sizeof Id);
    packet[8] = std::uint8_t(opCode & 0xff);
    packet[9] = std::uint8_t(opCode >> 8);
}

std::uint16_t artNetOpCode(const std::uint8_t *datagram, int size)
{
    // The size test must come first, so that a short datagram is not read past its end.
    if (size < ArtNet::HeaderSize || std::memcmp(datagram, Id, sizeof Id) != 0)
        return 0;
    return std::uint16_t(datagram[8] | (datagram[9] << 8));
}

std::array<std::uint8_t, ArtNet::PollSize> buildArtPoll()
{
    std::array<std::uint8_t, ArtNet::PollSize> poll = {};
    writeArtNetHeader(poll.data(), ArtNet::OpPoll);
    poll[10] = 0;
    poll[11] = ProtocolVersion;
    poll[12] = 0; // TalkToMe: no reply on change, no diagnostics
    poll[13] = 0; // Priority: unused while no diagnostics are asked for
    return poll;
}

int writeArtDmx(std::uint8_t *packet, std::uint8_t sequence, int subUni, const std::uint8_t *data, int length)
{
    // Bounds the copy below: -1 becomes 0 and 600 becomes 512, so packet needs at most 530 bytes.
    length = std::max(0, std::min(length, ArtNet::Channels));
    writeArtNetHeader(packet, ArtNet::OpDmx);
    packet[10] = 0;
    packet[11] = ProtocolVersion;
    packet[12] = sequence;
    packet[13] = 0; // Physical
    packet[14] = std::uint8_t(subUni);
    packet[15] = 0; // Net
    // Subnet 2, universe 3 arrives as 35 and is sent as 0x23; higher bits would be lost.
    packet[16] = std::uint8_t(length >> 8);
    packet[17] = std::uint8_t(length & 0xff);
    // With length 0 data is not touched, so it may be null.
    if (length > 0)
        std::memcpy(packet + ArtNet::DmxHeaderSize, data, std::size_t(length));
    return ArtNet::DmxHeaderSize + length;
}

std::vector<std::uint8_t> buildArtPollReply(const std::string &applicationName, const std::string &deviceName,
    const std::string &interfaceName, std::uint16_t oemCode, int subnet, int universe)
{
    std::vector<std::uint8_t> reply(ArtNet::PollReplySize, 0);
    writeArtNetHeader(reply.data(), ArtNet::OpPollReply);
    // The port goes low byte first, unlike the OEM code below: 6454 is 0x1936, sent as 0x36, 0x19.
    reply[14] = std::uint8_t(ArtNet::Port & 0xff);
    reply[15] = std::uint8_t(ArtNet::Port >> 8);
    reply[16] = 0;
    reply[17] = 1;
    reply[18] = 0;
    reply[19] = std::uint8_t(subnet);
    reply[20] = std::uint8_t(oemCode >> 8);
    reply[21] = std::uint8_t(oemCode & 0xff);
    writeText(&reply[ArtNet::ReplyShortName], ArtNet::ReplyShortNameSize, applicationName);
    writeText(&reply[ArtNet::ReplyLongName], ArtNet::ReplyLongNameSize,
        applicationName + "/" + deviceName + " on " + interfaceName);
    writeText(&reply[108], 64, "#0001 [0001] Ready");
    reply[172] = 0;
    reply[173] = 1;     // one port
    reply[174] = 0x80;  // port 0 outputs DMX512 taken from the network
    reply[ArtNet::ReplyGoodOutput] = 0x80; // port 0 is transmitting
    reply[ArtNet::ReplySwOut] = std::uint8_t((subnet * 16 + universe) & 0xff);
    reply[200] = 2;     // Style: media server
    return reply;
}

std::string artNetFieldText(const std::uint8_t *field, int size)
{
    if (size <= 0)
        return std::string();
    const auto *begin = reinterpret_cast<const char *>(field);
    const void *nul = std::memchr(begin, 0, std::size_t(size));
    const std::size_t length = nul ? std::size_t(static_cast<const char *>(nul) - begin) : std::size_t(size - 1);
    std::string text(begin, length);
    // Keeps size() - 3 from wrapping below zero. "AB   CD" is cut to "AB" (2 < 4), while "ABCD   "
    // stays whole (4 < 4 fails).
    if (text.size() > 3) {
        const std::size_t run = text.find("   ");
        if (run != std::string::npos && run < text.size() - 3)
            text.resize(run);
    }
    return text;
}

void writeJumboHeader(std::uint8_t *datagram, int count)
{
    datagram[0] = 'E';
    datagram[1] = 'S';
    datagram[2] = 'J';
    datagram[3] = 'F';
    datagram[4] = 1;
    datagram[5] = 0;
    datagram[6] = 0;
    datagram[7] = 0;
    datagram[8] = 0;
    datagram[9] = 1;
    // The count has one byte. Sixteen packets make 13 + 16 × 530 = 8493 bytes; a 17th would pass
    // JumboMaxSize.
    datagram[10] = std::uint8_t(count);
    datagram[11] = std::uint8_t(ArtNet::DmxPacketSize >> 8);
    datagram[12] = std::uint8_t(ArtNet::DmxPacketSize & 0xff);
}
