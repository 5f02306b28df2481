/*
 * Wraps one non-blocking IPv4 UDP socket: the constructor creates, binds and configures it, and
 * marks it valid only after the last step succeeds. Sends take host-order addresses, ask the
 * network policy about the destination and convert to the system's form; receiving converts back.
 * Bind failures are remembered in one process-wide record shared by the sockets, so that repeated
 * attempts do not flood the log.
 */
#include "control/devices/datagramsocket.h"

#include "core/log.h"
#include "core/network.h"

#include <QtNetwork/QHostAddress>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool setOption(int descriptor, int level, int name, int value)
{
    return ::setsockopt(descriptor, level, name, &value, sizeof value) == 0;
}

// Swaps address and port to network byte order, so callers must pass them in host order.
sockaddr_in systemAddress(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in result = {};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}

bool mayReach(std::uint32_t address)
{
    return NetworkPolicy::mayReach(QHostAddress(quint32(address)));
}

// A port that stays held is tried again and again (Art-Net retries every few
// seconds for as long as another program keeps it): each failure is logged
// once, with its reason, until that address and port bind again.
class BindFailures
{
public:
    // Whether this failure is new and should be logged.
    bool note(std::uint32_t address, std::uint32_t port, int error)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Emptying the set at 256 entries bounds its memory; a failure already logged may then be
        // logged once more.
        if (m_logged.size() >= kMaxRemembered)
            m_logged.clear();
        // The error number is part of the key, so the same port failing for a different reason is
        // logged too.
        return m_logged.emplace(address, port, error).second;
    }
    void bound(std::uint32_t address, std::uint32_t port)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_logged.begin(); it != m_logged.end();) {
            if (std::get<0>(*it) == address && std::get<1>(*it) == port)
                it = m_logged.erase(it);
            else
                ++it;
        }
    }

private:
    static constexpr std::size_t kMaxRemembered = 256;
    std::mutex m_mutex;
    std::set<std::tuple<std::uint32_t, std::uint32_t, int>> m_logged;
};

BindFailures &bindFailures()
{
    // C++ makes the initialisation of a local static thread-safe; the mutex covers the use after
    // it.
    static BindFailures failures;
    return failures;
}

} // namespace

DatagramSocket::DatagramSocket(std::uint32_t address, std::uint32_t port, PortSharing sharing) : m_port(port)
{
    // Cut to 16 bits, 105412 would bind 39876: nobody asked for that port.
    if (port > MaxPort) {
        m_bindError = EINVAL;
        qLogMsg() << "Error: datagram socket port" << port << "is not a UDP port (1-65535)";
        return;
    }
    m_descriptor = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (m_descriptor == -1) {
        qLogMsg() << "Error creating datagram socket";
        return;
    }
    // Exclusive ports set neither SO_REUSEADDR nor SO_REUSEPORT: with either, a
    // second program (or a second copy of this one) could bind the same UDP
    // port, and the kernel would split the incoming datagrams between the two.
    if (sharing == PortSharing::Shared) {
        if (!setOption(m_descriptor, SOL_SOCKET, SO_REUSEADDR, 1))
            qLogMsg() << "Error setting SO_REUSEADDR option";
        if (!setOption(m_descriptor, SOL_SOCKET, SO_REUSEPORT, 1))
            qLogMsg() << "Error setting SO_REUSEPORT option";
    }
    // Port 0 skips the bind altogether, so the address has no effect then.
    if (port != 0) {
        const sockaddr_in local = systemAddress(address, std::uint16_t(port));
        if (::bind(m_descriptor, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
            // Saved before close and the logging, since either may overwrite errno.
            m_bindError = errno;
            close();
            if (bindFailures().note(address, port, m_bindError))
                qLogMsg().noquote() << "Error: failed to bind datagram socket to"
                                    << QHostAddress(quint32(address)).toString() + QLatin1Char(':')
                                           + QString::number(port)
                                    << "(" + QString::fromLocal8Bit(std::strerror(m_bindError))
                                           + "); further failures of the same port are not logged until it binds";
            return;
        }
        bindFailures().bound(address, port);
    }
    // F_SETFL replaces the whole set of flags, so the current ones are read and kept. Without
    // O_NONBLOCK, receive would wait for a datagram instead of returning with size 0.
    const int flags = ::fcntl(m_descriptor, F_GETFL, 0);
    if (flags == -1 || ::fcntl(m_descriptor, F_SETFL, flags | O_NONBLOCK) == -1) {
        close();
        qLogMsg() << "Error setting O_NONBLOCK option";
        return;
    }
    if (!setOption(m_descriptor, SOL_SOCKET, SO_BROADCAST, 1)) {
        close();
        qLogMsg() << "Error setting SO_BROADCAST option";
        return;
    }
    m_valid = true;
}

DatagramSocket::~DatagramSocket()
{
    close();
}

void DatagramSocket::close()
{
    if (m_descriptor != -1) {
        ::close(m_descriptor);
        // Makes a second close do nothing; the system may have given the old number to another
        // file by then.
        m_descriptor = -1;
    }
}

bool DatagramSocket::isValid() const
{
    // m_valid stays set after close, so it takes the descriptor test to report a closed socket as
    // invalid.
    return m_descriptor != -1 && m_valid;
}

bool DatagramSocket::joinMulticastGroup(std::uint32_t group)
{
    // A group is never loopback: under the loopback-only policy the join would
    // make the machine answer IGMP queries on its other interfaces.
    if (!mayReach(group)) {
        qLogMsg() << "Multicast join refused by the loopback-only network policy";
        return false;
    }
    // A failure here is only logged: the TTL limits how far sent multicast datagrams travel and
    // has no part in joining the group.
    if (!setOption(m_descriptor, IPPROTO_IP, IP_MULTICAST_TTL, 127))
        qLogPrintf("Error in DatagramSocket: could not set TTL (error %d)", errno);
    ip_mreq request = {};
    request.imr_multiaddr.s_addr = htonl(group);
    // INADDR_ANY leaves the choice of the joining interface to the system.
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(m_descriptor, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
        qLogPrintf("Error in DatagramSocket: could not set IP_ADD_MEMBERSHIP (error %d)", errno);
        return false;
    }
    return true;
}

bool DatagramSocket::broadcast(std::uint32_t port, const void *data, int size)
{
    // Tested before the cut to 16 bits, which would turn 65537 into port 1.
    if (port == 0 || port > MaxPort)
        return false;
    DatagramAddress everyone;
    everyone.address = INADDR_BROADCAST;
    everyone.port = std::uint16_t(port);
    return sendTo(everyone, data, size);
}

bool DatagramSocket::sendTo(const DatagramAddress &address, const void *data, int size)
{
    // A negative size would become a huge length in the cast to size_t below.
    if (size < 0 || !mayReach(address.address))
        return false;
    sockaddr_in destination = systemAddress(address.address, address.port);
    // Replaces the AF_INET set by systemAddress with the low byte of the caller's family; the
    // default 2 is AF_INET itself.
    destination.sin_family = sa_family_t(address.family & 0xff);
    const ssize_t sent = ::sendto(m_descriptor, data, std::size_t(size), 0,
        reinterpret_cast<const sockaddr *>(&destination), sizeof destination);
    // A failed call gives -1, which cannot equal a size already known to be non-negative. An empty
    // datagram succeeds with 0.
    return sent == ssize_t(size);
}

// Works in rounds: fill up to 64 slots, leaving out entries with a negative size or a refused
// destination, then offer the slots to the system until each is sent or given up. For 150 sendable
// datagrams the rounds hold 64, 64 and 22.
int DatagramSocket::sendBatch(const Outgoing *datagrams, int count)
{
    constexpr int Batch = 64;
    sockaddr_in addresses[Batch];
    iovec vectors[Batch];
    mmsghdr messages[Batch];
    int sent = 0;
    // The policy asked once per destination in a row, not per datagram.
    bool reachable = false;
    std::uint32_t checked = 0;
    bool haveChecked = false;
    int next = 0;
    while (next < count) {
        int filled = 0;
        for (; next < count && filled < Batch; ++next) {
            const Outgoing &out = datagrams[next];
            if (!haveChecked || out.address.address != checked) {
                checked = out.address.address;
                haveChecked = true;
                reachable = mayReach(checked);
            }
            if (out.size < 0 || !reachable)
                continue;
            addresses[filled] = systemAddress(out.address.address, out.address.port);
            addresses[filled].sin_family = sa_family_t(out.address.family & 0xff);
            // iovec has only a non-const pointer; sending just reads through it.
            vectors[filled].iov_base = const_cast<void *>(out.data);
            vectors[filled].iov_len = std::size_t(out.size);
            messages[filled] = {};
            // The message points into the arrays beside it, so a slot must stay untouched until
            // the sending loop below is done.
            messages[filled].msg_hdr.msg_name = &addresses[filled];
            messages[filled].msg_hdr.msg_namelen = sizeof addresses[filled];
            messages[filled].msg_hdr.msg_iov = &vectors[filled];
            messages[filled].msg_hdr.msg_iovlen = 1;
            ++filled;
        }
        int done = 0;
        while (done < filled) {
            // The system may take fewer messages than offered and returns how many. With 10 filled
            // and a result of 4, the next call starts at message 4 and offers 6.
            const int result = ::sendmmsg(m_descriptor, messages + done, unsigned(filled - done), 0);
            if (result <= 0) {
                // The first of the rest was refused: lost, as sendTo would
                // lose it; the others are tried.
                ++done;
                continue;
            }
            for (int i = done; i < done + result; ++i) {
                // Counts a datagram only if it was taken whole, the same measure as in sendTo.
                if (messages[i].msg_len == vectors[i].iov_len)
                    ++sent;
            }
            done += result;
        }
    }
    return sent;
}

bool DatagramSocket::receive(DatagramAddress &source, void *buffer, int &size)
{
    sockaddr_in sender = {};
    socklen_t senderSize = sizeof sender;
    // A zero or negative capacity is passed as 0 instead of wrapping to a huge length.
    const ssize_t read = ::recvfrom(m_descriptor, buffer, std::size_t(size > 0 ? size : 0), 0,
        reinterpret_cast<sockaddr *>(&sender), &senderSize);
    if (read > 0) {
        size = int(read);
        source.family = 2;
        source.address = ntohl(sender.sin_addr.s_addr);
        source.port = std::uint16_t(m_port);
        return true;
    }
    // For UDP a read of 0 is an empty datagram, not a closed connection, and is reported like an
    // empty queue. errno is looked at only after a failed read, when it is meaningful.
    if (read == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
        size = 0;
        return true;
    }
    // The size still holds the buffer's capacity here, so callers must not take it for a length.
    return false;
}
