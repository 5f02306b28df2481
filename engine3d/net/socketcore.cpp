#include "engine3d/net/socketcore.h"

#include "engine3d/core/log.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gxl3d {

namespace {

// -1 not read yet, 0 off, 1 on.
std::atomic<int> g_loopbackOnly{-1};

// The first IPv4 address of `host` in network order; false when it does
// not resolve.
bool resolve_ipv4(const char *host, in_addr *out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    for (addrinfo *a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            *out = reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr;
            ok = true;
            break;
        }
    }
    freeaddrinfo(found);
    return ok;
}

bool may_reach(const in_addr &address)
{
    return !socket_loopback_only() || is_loopback_ipv4(address.s_addr);
}

} // namespace

bool socket_loopback_only()
{
    int value = g_loopbackOnly.load();
    if (value < 0) {
        const char *text = std::getenv("KORVALITE_LOOPBACK_ONLY");
        value = text && std::atoi(text) != 0 ? 1 : 0;
        g_loopbackOnly.store(value);
    }
    return value == 1;
}

void set_socket_loopback_only(bool on)
{
    g_loopbackOnly.store(on ? 1 : 0);
}

bool is_loopback_ipv4(uint32_t networkOrderAddress)
{
    return (ntohl(networkOrderAddress) >> 24) == 127;
}

SocketCore::~SocketCore()
{
    started = false;
}

bool SocketCore::start()
{
    started = true;
    return true;
}

bool SocketCore::stop()
{
    if (!started)
        return false;
    started = false;
    return true;
}

Socket *SocketCore::create_socket(int kind, int protocol)
{
    const int type = kind == 3 ? SOCK_DGRAM : kind == 2 ? SOCK_RAW : SOCK_STREAM;
    const int proto = protocol == 3 ? IPPROTO_UDP : protocol == 2 ? IPPROTO_RAW : IPPROTO_TCP;
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, proto);
    if (fd < 0) {
        GXL3D_LOG(1, "gxl3d::SocketCore::create_socket() - socket creation failed.");
        return nullptr;
    }
    auto *socket = new Socket;
    socket->descriptor = fd;
    socket->kind = kind;
    socket->protocol = protocol;
    GXL3D_LOG(4, "gxl3d::SocketCore::create_socket() - socket %d: creation ok.", fd);
    return socket;
}

bool SocketCore::close_socket(Socket *socket)
{
    if (!socket)
        return false;
    if (socket->descriptor > 0)
        ::close(socket->descriptor);
    socket->descriptor = 0;
    return true;
}

bool SocketCore::shutdown_socket(Socket *socket)
{
    if (!socket)
        return false;
    if (socket->descriptor > 0)
        ::shutdown(socket->descriptor, SHUT_RDWR);
    return true;
}

bool SocketCore::destroy_socket(Socket *socket)
{
    if (!socket)
        return false;
    shutdown_socket(socket);
    close_socket(socket);
    delete socket;
    return true;
}

bool SocketCore::bind_socket(Socket *socket, uint16_t port)
{
    if (!socket)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(socket->descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        GXL3D_LOG(1, "gxl3d::SocketCore::bind_socket() - bind socket %d to port %d failed.", socket->descriptor, port);
        return false;
    }
    socket->port = port;
    GXL3D_LOG(4, "gxl3d::SocketCore::bind_socket() - bind socket %d to port %d ok.", socket->descriptor, port);
    return true;
}

bool SocketCore::listen_socket(Socket *socket, int backlog)
{
    if (!socket)
        return false;
    if (::listen(socket->descriptor, backlog) != 0) {
        GXL3D_LOG(1, "gxl3d::SocketCore::listen_socket() - listen on port %d failed.", socket->port);
        return false;
    }
    GXL3D_LOG(4, "gxl3d::SocketCore::listen_socket() - listen on port %d ok.", socket->port);
    return true;
}

Socket *SocketCore::create_tcp_server_socket(uint16_t port)
{
    Socket *socket = create_socket(1, 1);
    if (socket) {
        set_socket_option(socket, SOCKET_OPTION_REUSEADDR);
        if (bind_socket(socket, port) && listen_socket(socket, 10)) {
            GXL3D_LOG(4, "gxl3d::SocketCore::create_tcp_server_socket() - listening on port %d ok.", port);
            return socket;
        }
        destroy_socket(socket);
    }
    GXL3D_LOG(1, "gxl3d::SocketCore::create_tcp_server_socket() - create server socket on port [%d] failed.", port);
    return nullptr;
}

Socket *SocketCore::create_udp_server_socket(uint16_t port)
{
    Socket *socket = create_socket(3, 3);
    if (socket) {
        if (bind_socket(socket, port)) {
            GXL3D_LOG(4, "gxl3d::SocketCore::create_udp_server_socket() - bind server socket [%d] to port [%d] ok.",
                      socket->descriptor, port);
            return socket;
        }
        destroy_socket(socket);
    }
    GXL3D_LOG(1, "gxl3d::SocketCore::create_udp_server_socket() - create server socket on port [%d] failed.", port);
    return nullptr;
}

Socket *SocketCore::accept_connection(Socket *serverSocket)
{
    if (!serverSocket)
        return nullptr;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd;
    do {
        fd = ::accept4(serverSocket->descriptor, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        GXL3D_LOG(1, "gxl3d::SocketCore::accept_connection() - accept client on port [%d] failed.", serverSocket->port);
        return nullptr;
    }
    auto *socket = new Socket;
    socket->descriptor = fd;
    socket->kind = serverSocket->kind;
    socket->protocol = serverSocket->protocol;
    GXL3D_LOG(4, "gxl3d::SocketCore::accept_connection() - accept client socket %d on port %d ok.", fd,
              serverSocket->port);
    return socket;
}

bool SocketCore::connect_socket(Socket *socket, const char *host, uint16_t port)
{
    if (!socket || !host)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    bool ok = resolve_ipv4(host, &address.sin_addr) && may_reach(address.sin_addr);
    if (ok) {
        int result;
        do {
            result = ::connect(socket->descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address);
        } while (result != 0 && errno == EINTR);
        ok = result == 0;
    }
    if (!ok) {
        GXL3D_LOG(1, "gxl3d::SocketCore::connect_socket() - socket connection to server %s on port %d failed.", host,
                  port);
        return false;
    }
    GXL3D_LOG(4, "gxl3d::SocketCore::connect_socket() - socket connection to server %s on port %d ok.", host, port);
    return true;
}

bool SocketCore::connect_to(Socket *socket, const SocketAddress *address)
{
    if (!socket || !address)
        return false;
    return connect_socket(socket, address->host, address->port);
}

bool SocketCore::close_connection(Socket *socket)
{
    if (!socket)
        return false;
    GXL3D_LOG(4, "gxl3d::SocketCore::close_connection() - socket %d closed ok.", socket->descriptor);
    if (socket->descriptor > 0)
        ::close(socket->descriptor);
    socket->descriptor = 0;
    return true;
}

int SocketCore::send_socket(Socket *socket, const void *data, size_t size)
{
    if (!socket || !data || socket->descriptor <= 0)
        return 0;
    if (socket_loopback_only()) {
        // Only to a peer on this machine's loopback network.
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(socket->descriptor, reinterpret_cast<sockaddr *>(&peer), &length) != 0
            || peer.sin_family != AF_INET || !is_loopback_ipv4(peer.sin_addr.s_addr))
            return -1;
    }
    return static_cast<int>(::send(socket->descriptor, data, size, MSG_NOSIGNAL));
}

int SocketCore::peek_socket(Socket *socket)
{
    if (!socket || socket->descriptor <= 0)
        return 0;
    char buffer[1024] = {};
    return static_cast<int>(::recv(socket->descriptor, buffer, 1023, MSG_PEEK));
}

int SocketCore::receive_socket(Socket *socket, void *buffer, size_t size)
{
    if (!socket || !buffer || socket->descriptor <= 0)
        return 0;
    const int count = static_cast<int>(::recv(socket->descriptor, buffer, size, 0));
    // The bytes received need not end with a terminator: only their count
    // goes to the log.
    if (count > 0)
        GXL3D_LOG(4, "gxl3d::SocketCore::receive_socket() - received %d bytes on socket %d", count,
                  socket->descriptor);
    return count;
}

int SocketCore::send_udp(Socket *socket, const char *host, uint16_t port, const void *data, size_t size)
{
    if (!socket || !host || !data || socket->descriptor <= 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (!resolve_ipv4(host, &address.sin_addr) || !may_reach(address.sin_addr))
        return -1;
    const int count = static_cast<int>(
        ::sendto(socket->descriptor, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&address), sizeof address));
    GXL3D_LOG(4, "gxl3d::SocketCore::send_udp() - sent %d bytes on socket %d.", count, socket->descriptor);
    return count;
}

int SocketCore::receive_udp(Socket *socket, SocketAddress *from, void *buffer, size_t size)
{
    if (!socket || !buffer || socket->descriptor <= 0)
        return 0;
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const int count = static_cast<int>(
        ::recvfrom(socket->descriptor, buffer, size, 0, reinterpret_cast<sockaddr *>(&sender), &length));
    if (from) {
        std::memset(from->host, 0, sizeof from->host);
        inet_ntop(AF_INET, &sender.sin_addr, from->host, sizeof from->host - 1);
        from->port = ntohs(sender.sin_port);
        GXL3D_LOG(4, "gxl3d::SocketCore::receive_udp() - socket %d - received %d bytes from %s.", socket->descriptor,
                  count, from->host);
    } else {
        GXL3D_LOG(4, "gxl3d::SocketCore::receive_udp() - socket %d - received %d bytes.", socket->descriptor, count);
    }
    return count;
}

bool SocketCore::set_socket_option(Socket *socket, int option)
{
    if (!socket)
        return false;
    const int fd = socket->descriptor;
    const int one = 1;
    switch (option) {
    case SOCKET_OPTION_REUSEADDR:
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
            GXL3D_LOG(4, "gxl3d::SocketCore::set_socket_option() - socket %d - unable to set socket option SOCKET_OPTION_REUSEADDR.", fd);
            return false;
        }
        return true;
    case SOCKET_OPTION_TCPNODELAY:
        if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
            GXL3D_LOG(4, "gxl3d::SocketCore::set_socket_option() - socket %d - unable to set socket option SOCKET_OPTION_TCPNODELAY.", fd);
            return false;
        }
        return true;
    case SOCKET_OPTION_NONBLOCKING: {
        const int flags = ::fcntl(fd, F_GETFL, 0);
        return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    }
    case SOCKET_OPTION_BROADCAST:
        // Never on a machine kept to its loopback network.
        if (socket_loopback_only() || ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
            GXL3D_LOG(4, "gxl3d::SocketCore::set_socket_option() - socket %d - unable to set socket option SOCKET_OPTION_BROADCAST.", fd);
            return false;
        }
        return true;
    default:
        GXL3D_LOG(1, "gxl3d::SocketCore::set_socket_option() - socket %d - unknown option (%d).", fd, option);
        return false;
    }
}

} // namespace gxl3d
