#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Art-Net (protocol version 14) as this program writes and reads it: the
// ArtPoll, ArtPollReply and ArtDmx packets, the jumbo datagrams of ArtDmx
// packets for nodes that take them, and the text fields of a received reply.
// Multi-byte fields are unsigned; their byte order is noted per field.
namespace ArtNet {

constexpr std::uint16_t Port = 6454;
// Nodes that take jumbo datagrams listen for them here.
constexpr std::uint16_t JumboPort = 3332;

constexpr std::uint16_t OpPoll = 0x2000;
constexpr std::uint16_t OpPollReply = 0x2100;
constexpr std::uint16_t OpDmx = 0x5000;
constexpr std::uint16_t OpInput = 0x7000;

constexpr int HeaderSize = 10;      // "Art-Net", NUL, OpCode (low byte first)
constexpr int PollSize = 14;
constexpr int PollReplySize = 239;
constexpr int DmxHeaderSize = 18;
constexpr int Channels = 512;
constexpr int DmxPacketSize = DmxHeaderSize + Channels; // 530
constexpr int JumboHeaderSize = 13;
constexpr int JumboMaxSize = 8999;
// The most a received datagram is read into.
constexpr int ReceiveBufferSize = 10000;

// PollReply byte offsets read on reception.
constexpr int ReplyNetSwitch = 18;
constexpr int ReplyShortName = 26;
constexpr int ReplyShortNameSize = 18;
constexpr int ReplyLongName = 44;
constexpr int ReplyLongNameSize = 64;
constexpr int ReplyGoodOutput = 182;
constexpr int ReplySwOut = 190;

using DmxPacket = std::array<std::uint8_t, DmxPacketSize>;

} // namespace ArtNet

// Writes the 8-byte ID and the OpCode into the first 10 bytes.
void writeArtNetHeader(std::uint8_t *packet, std::uint16_t opCode);

// "Art-Net" NUL and bytes 8-9 of a datagram: its OpCode, or 0 when the
// datagram is shorter than 10 bytes or is no Art-Net datagram.
std::uint16_t artNetOpCode(const std::uint8_t *datagram, int size);

// The 14-byte ArtPoll: no reply on change, no diagnostics; Priority (byte
// 13) 0, since no diagnostics are asked for.
std::array<std::uint8_t, ArtNet::PollSize> buildArtPoll();

// Writes an ArtDmx header labelled subUni (subnet × 16 + universe) with the
// sequence byte, then length (0-512) data bytes; returns 18 + length.
int writeArtDmx(std::uint8_t *packet, std::uint8_t sequence, int subUni, const std::uint8_t *data, int length);

// The 239-byte ArtPollReply of an Art-Net input device on (subnet, universe):
// ShortName the application name (at most 17 characters), LongName
// "<application>/<device> on <interface>" (at most 63), one DMX output port
// reporting SwOut (subnet × 16 + universe) modulo 256. Bytes 10-13 (the
// sender's address) are left 0 for the interface to fill at each reply.
std::vector<std::uint8_t> buildArtPollReply(const std::string &applicationName, const std::string &deviceName,
    const std::string &interfaceName, std::uint16_t oemCode, int subnet, int universe);

// The text of a fixed-size name field of a received reply: up to its first
// NUL, or its first size − 1 bytes when it has none; then cut where a run of
// three spaces begins at least four characters before the end.
std::string artNetFieldText(const std::uint8_t *field, int size);

// The 13-byte header of a jumbo datagram carrying count ArtDmx packets of 530
// bytes each.
void writeJumboHeader(std::uint8_t *datagram, int count);
