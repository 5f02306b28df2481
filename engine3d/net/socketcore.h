#pragma once

#include <cstddef>
#include <cstdint>

namespace gxl3d {

// Socket option codes of `SocketCore::set_socket_option`.
enum SocketOption : int {
    SOCKET_OPTION_REUSEADDR = 1,
    SOCKET_OPTION_TCPNODELAY = 2,
    SOCKET_OPTION_NONBLOCKING = 3,
    SOCKET_OPTION_BROADCAST = 4,
};

// A peer address: a port and a host text (at most 127 characters).
struct SocketAddress
{
    uint16_t port = 0;
    char host[128] = {};
};

// One socket as the socket layer hands it out: its descriptor (0 once
// closed), its kind (1 stream, 2 raw, 3 datagram), its protocol (1 TCP,
// 2 raw, 3 UDP) and the port it was bound to.
struct Socket
{
    int32_t descriptor = 0;
    int32_t kind = 1;
    int32_t protocol = 1;
    uint16_t port = 0;
    char host[128] = "localhost";
    SocketAddress peer;
};

// Whether the engine's sockets keep to 127.0.0.0/8: read once from
// KORVALITE_LOOPBACK_ONLY (any non-zero integer switches it on). With it
// on, connections and datagrams go only to loopback addresses, data is
// sent only to loopback peers and the broadcast option is refused.
bool socket_loopback_only();
// Overrides the environment (tests of the switch itself).
void set_socket_loopback_only(bool on);
// Whether an IPv4 address in network order lies in 127.0.0.0/8.
bool is_loopback_ipv4(uint32_t networkOrderAddress);

// The BSD socket interface over IPv4, each step written to the engine log.
// Operations return false, 0, a negative count or null for a missing socket
// or argument.
class SocketCore
{
public:
    SocketCore() = default;
    virtual ~SocketCore();
    SocketCore(const SocketCore &) = delete;
    SocketCore &operator=(const SocketCore &) = delete;

    virtual bool start();
    virtual bool stop();
    virtual Socket *create_socket(int kind, int protocol);
    virtual bool close_socket(Socket *socket);
    virtual bool shutdown_socket(Socket *socket);
    virtual bool destroy_socket(Socket *socket);
    virtual bool bind_socket(Socket *socket, uint16_t port);
    virtual bool listen_socket(Socket *socket, int backlog);
    virtual Socket *create_tcp_server_socket(uint16_t port);
    virtual Socket *create_udp_server_socket(uint16_t port);
    virtual Socket *accept_connection(Socket *serverSocket);
    virtual bool connect_socket(Socket *socket, const char *host, uint16_t port);
    virtual bool connect_to(Socket *socket, const SocketAddress *address);
    virtual bool close_connection(Socket *socket);
    virtual int send_socket(Socket *socket, const void *data, size_t size);
    virtual int peek_socket(Socket *socket);
    virtual int receive_socket(Socket *socket, void *buffer, size_t size);
    virtual int send_udp(Socket *socket, const char *host, uint16_t port, const void *data, size_t size);
    virtual int receive_udp(Socket *socket, SocketAddress *from, void *buffer, size_t size);
    virtual bool set_socket_option(Socket *socket, int option);

    bool is_started() const { return started; }

private:
    bool started = false;
};

} // namespace gxl3d
