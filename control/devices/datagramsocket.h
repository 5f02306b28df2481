#pragma once

#include <cstdint>

// The address of a datagram: where sendTo sends, where receive says a
// datagram came from. Host byte order; the socket converts.
struct DatagramAddress
{
    std::uint16_t family = 2; // IPv4, the only family used
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// A non-blocking IPv4 UDP socket over the system's sockets, for the OSC
// devices and the Art-Net interface. No thread, lock or queue: every call goes
// straight to the system and returns at once; one thread uses a socket at a
// time. Construction never throws: callers ask isValid.
//
// Sends, broadcasts and multicast joins ask NetworkPolicy first: with the
// loopback-only policy nothing leaves 127.0.0.0/8 (the call answers false).
class DatagramSocket
{
public:
    // Exclusive: while any socket holds the port, in this process or another,
    // a second one fails to bind. Shared (Art-Net): address and port reuse are
    // set before binding, so that every interface's sockets and other Art-Net
    // programs can all hold port 6454; the system then hands a broadcast to
    // each of them and a unicast datagram to the one bound most precisely to
    // its destination.
    enum class PortSharing { Exclusive, Shared };

    // The highest UDP port.
    static constexpr std::uint32_t MaxPort = 65535;
    static bool isPort(long long number) { return number >= 1 && number <= MaxPort; }

    // address: local IPv4 address in host order (0 = any); port 0 = not bound
    // (the system picks an ephemeral port at the first send). A port above
    // MaxPort makes no socket (bindError EINVAL, a log line).
    DatagramSocket(std::uint32_t address, std::uint32_t port, PortSharing sharing = PortSharing::Exclusive);
    virtual ~DatagramSocket();

    DatagramSocket(const DatagramSocket &) = delete;
    DatagramSocket &operator=(const DatagramSocket &) = delete;

    virtual bool joinMulticastGroup(std::uint32_t group);
    // One datagram to 255.255.255.255 at port.
    virtual bool broadcast(std::uint32_t port, const void *data, int size);
    // True only when the whole datagram was handed to the system.
    virtual bool sendTo(const DatagramAddress &address, const void *data, int size);
    // One datagram to send in a batch.
    struct Outgoing
    {
        DatagramAddress address;
        const void *data = nullptr;
        int size = 0;
    };
    // The datagrams in order, as many sendTo calls would send them, but
    // handed to the system up to 64 per call (a sender of hundreds of
    // universes per frame spends most of its time entering the system).
    // Each is tried once; one the system refuses is lost and the next is
    // tried. The count of those handed to the system.
    virtual int sendBatch(const Outgoing *datagrams, int count);
    // size: the buffer's capacity on entry, the datagram's length (0 when none
    // waits) on return; a longer datagram is cut to the buffer. The source's
    // port is this socket's own port, not the sender's: replies go to the
    // sender at the port it talks to us on (Art-Net's rule). False on an error
    // other than "nothing to read".
    virtual bool receive(DatagramAddress &source, void *buffer, int &size);
    virtual bool isValid() const;

    void close();

    std::uint32_t port() const { return m_port; }
    int descriptor() const { return m_descriptor; }
    // The system's error number of a failed bind (EADDRINUSE when another
    // socket holds the port), 0 otherwise.
    int bindError() const { return m_bindError; }

private:
    std::uint32_t m_port = 0;
    int m_descriptor = -1;
    bool m_valid = false;
    int m_bindError = 0;
};
