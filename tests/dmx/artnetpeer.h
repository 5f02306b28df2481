/*
 * Lets a test play the far end of a UDP conversation: sendTo() injects datagrams, and drain()
 * moves what the kernel has queued into the public received list. Nothing runs in the background,
 * so a test has to call drain() before it looks at that list; the gaps between arrivals do not
 * depend on how late it does so. withOpCode() filters a copy of the list for comparisons, and
 * writeCapture() turns the list into a pcap file. A failed setup shows only in isBound().
 */
#pragma once

// A node on loopback for the Art-Net tests: a UDP socket bound to one 127/8
// address and port that shares the port with the interface's sockets, notes
// the kernel's arrival time of every datagram, and writes what it got into a
// capture file that packet dissectors read.

#include "dmx/artnetpackets.h"

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

struct PeerDatagram
{
    QByteArray bytes;
    std::uint32_t source = 0;
    std::uint16_t sourcePort = 0;
    // Microseconds of the system's real-time clock, not of the steady clock: compare arrivals with
    // each other only. Stays 0 if no stamp came along.
    std::int64_t arrivalUs = 0; // kernel time stamp
};

class ArtNetPeer
{
public:
    ArtNetPeer(std::uint32_t address, std::uint16_t port) : m_address(address), m_port(port)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The sharing options have to be set before bind(), which would otherwise refuse a port
        // that is already in use.
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        // Asks for 4 MiB so that a burst between two drains is queued rather than dropped; the
        // kernel caps the request at its own limit.
        const int buffer = 4 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(address);
        local.sin_port = htons(port);
        // If socket() failed, the descriptor is -1 and bind() fails as well, so this one flag
        // covers both.
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
    }
    ~ArtNetPeer() { ::close(m_fd); }
    ArtNetPeer(const ArtNetPeer &) = delete;
    ArtNetPeer &operator=(const ArtNetPeer &) = delete;

    bool isBound() const { return m_bound; }

    // Reads what is pending without waiting.
    void drain()
    {
        for (;;) {
            char data[10000];
            char control[256];
            sockaddr_in sender = {};
            iovec vector = {data, sizeof data};
            // Built anew for each datagram, because recvmsg() overwrites the name and control
            // lengths with what it used.
            msghdr message = {};
            message.msg_name = &sender;
            message.msg_namelen = sizeof sender;
            message.msg_iov = &vector;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t size = ::recvmsg(m_fd, &message, MSG_DONTWAIT);
            // Usually this means that the queue is empty. A size of 0 is no end: an empty UDP
            // datagram is valid and gets recorded.
            if (size < 0)
                return;
            PeerDatagram datagram;
            datagram.bytes = QByteArray(data, int(size));
            datagram.source = ntohl(sender.sin_addr.s_addr);
            datagram.sourcePort = ntohs(sender.sin_port);
            for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec stamp;
                    // Copied out, as the control data need not be aligned for a timespec. 5 s and
                    // 1234567 ns become 5001234 us.
                    std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
                    datagram.arrivalUs = std::int64_t(stamp.tv_sec) * 1000000 + stamp.tv_nsec / 1000;
                }
            }
            received.push_back(datagram);
        }
    }

    // Sends from this peer's address and port.
    bool sendTo(std::uint32_t address, std::uint16_t port, const QByteArray &bytes)
    {
        sockaddr_in destination = {};
        destination.sin_family = AF_INET;
        destination.sin_addr.s_addr = htonl(address);
        destination.sin_port = htons(port);
        return ::sendto(m_fd, bytes.constData(), std::size_t(bytes.size()), 0,
                   reinterpret_cast<sockaddr *>(&destination), sizeof destination)
            == bytes.size();
    }

    // Writes every datagram received so far as raw IPv4 packets (link type
    // 228) with UDP headers, addressed as they travelled.
    bool writeCapture(const QString &path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        QByteArray out;
        // Both write the host's byte order, which a pcap reader recognises by the magic number.
        // The packet headers further down are big-endian whatever the host, so they are set byte
        // by byte.
        const auto put32 = [&out](std::uint32_t v) { out.append(reinterpret_cast<const char *>(&v), 4); };
        const auto put16 = [&out](std::uint16_t v) { out.append(reinterpret_cast<const char *>(&v), 2); };
        put32(0xa1b2c3d4u); // native byte order, microseconds
        put16(2);
        put16(4);
        put32(0);
        put32(0);
        put32(65535);
        put32(228); // LINKTYPE_IPV4
        for (const PeerDatagram &datagram : received) {
            // 20 bytes of IPv4 header and 8 of UDP. What is not set below stays 0, including the
            // UDP checksum, where 0 means that none was computed.
            std::vector<std::uint8_t> bytes(28, 0);
            const int total = 28 + datagram.bytes.size();
            bytes[0] = 0x45;
            bytes[2] = std::uint8_t(total >> 8);
            bytes[3] = std::uint8_t(total);
            bytes[8] = 64;
            bytes[9] = 17; // UDP
            for (int i = 0; i < 4; ++i) {
                bytes[12 + i] = std::uint8_t(datagram.source >> (24 - 8 * i));
                bytes[16 + i] = std::uint8_t(m_address >> (24 - 8 * i));
            }
            // The header checksum: the ten 16-bit words are added while the checksum field itself
            // is still 0, then the carries are folded back in, so that 0x2A3FF becomes 0xA401, and
            // the result is inverted.
            std::uint32_t sum = 0;
            for (int i = 0; i < 20; i += 2)
                sum += std::uint32_t(bytes[i] << 8 | bytes[i + 1]);
            while (sum >> 16)
                sum = (sum & 0xffff) + (sum >> 16);
            const std::uint16_t checksum = std::uint16_t(~sum);
            bytes[10] = std::uint8_t(checksum >> 8);
            bytes[11] = std::uint8_t(checksum);
            const int udpLength = 8 + datagram.bytes.size();
            bytes[20] = std::uint8_t(datagram.sourcePort >> 8);
            bytes[21] = std::uint8_t(datagram.sourcePort);
            bytes[22] = std::uint8_t(m_port >> 8);
            bytes[23] = std::uint8_t(m_port);
            bytes[24] = std::uint8_t(udpLength >> 8);
            bytes[25] = std::uint8_t(udpLength);
            QByteArray packet(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
            packet.append(datagram.bytes);
            // The record header: 5001234 us is split into 5 and 1234, then come the captured and
            // the original length, equal because nothing is cut off.
            put32(std::uint32_t(datagram.arrivalUs / 1000000));
            put32(std::uint32_t(datagram.arrivalUs % 1000000));
            put32(std::uint32_t(packet.size()));
            put32(std::uint32_t(packet.size()));
            out.append(packet);
        }
        return file.write(out) == out.size();
    }

    // drain() only appends, so counts run over the peer's whole life; to see what is new, compare
    // with an earlier size.
    std::vector<PeerDatagram> received;

private:
    std::uint32_t m_address;
    std::uint16_t m_port;
    int m_fd = -1;
    bool m_bound = false;
};

// The datagrams of one Art-Net operation, in arrival order.
inline std::vector<PeerDatagram> withOpCode(const std::vector<PeerDatagram> &all, std::uint16_t opCode)
{
    std::vector<PeerDatagram> result;
    for (const PeerDatagram &datagram : all) {
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(datagram.bytes.constData());
        if (artNetOpCode(bytes, datagram.bytes.size()) == opCode)
            result.push_back(datagram);
    }
    return result;
}
