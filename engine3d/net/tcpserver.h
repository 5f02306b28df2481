#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace gxl3d {

class SocketCore;
struct Socket;
struct TcpClientThread;
struct TcpServerThreads;

// A blocking TCP accept loop over the socket layer. In request mode each
// connection's first bytes go to the request callback (on the loop's thread,
// or on a thread of their own when threaded) and a request beginning with
// the stop message ends the loop. In connection mode each connection gets a
// client thread (at most 128 at once) that runs the connection callback.
// `stop` may be called from any thread; the destructor stops a running loop
// and joins every thread the server started.
class TcpServer
{
public:
    static constexpr int MaxClientThreads = 128;

    using RequestCallback = void (*)(SocketCore *core, Socket *client, const char *data, size_t size, void *userData);
    using ConnectionCallback = void (*)(SocketCore *core, Socket *client, TcpClientThread *record, void *userData);

    TcpServer();
    ~TcpServer();
    TcpServer(const TcpServer &) = delete;
    TcpServer &operator=(const TcpServer &) = delete;

    uint32_t get_id() const { return id; }
    bool is_running() const { return running.load(); }
    void set_request_callback(RequestCallback callback, void *userData);
    void set_connection_callback(ConnectionCallback callback, void *userData);
    void set_threaded(bool flag) { threaded = flag; }
    // Keeps at most 127 characters; a null text clears it.
    void set_stop_message(const char *text);
    const char *get_stop_message() const { return stop_message; }
    SocketCore *get_core() const { return core.get(); }

    bool start_core();
    // Request mode: true when the stop message ended the loop, false on
    // failure or after `stop`.
    bool run_requests(uint16_t port);
    // Connection mode: false when the loop ends.
    bool run_connections(uint16_t port);
    bool stop();
    bool join_client_threads();
    bool shutdown();

    // One received request of `size` bytes (any bytes): true when it begins
    // with the stop message; otherwise the request callback gets a
    // zero-terminated copy of size + 1 bytes on this thread, or on a thread
    // of its own when threaded, which then destroys `client`.
    bool handle_request(Socket *client, const char *data, size_t size);

private:
    bool prepare_run(uint16_t port);
    void finish_run();
    void join_request_threads();

    std::unique_ptr<SocketCore> core;
    Socket *server_socket = nullptr;
    uint32_t id = 0;
    std::atomic<bool> running{false};
    std::atomic<bool> stop_requested{false};
    char stop_message[128] = "STOP_GXL3D_TCP_SERVER";
    size_t stop_message_length = 21;
    RequestCallback request_callback = nullptr;
    ConnectionCallback connection_callback = nullptr;
    void *user_data = nullptr;
    bool threaded = false;
    std::atomic<uint16_t> server_port{0};
    std::unique_ptr<TcpServerThreads> threads;
};

// What a client thread of connection mode works with.
struct TcpClientThread
{
    TcpServer *server = nullptr;
    SocketCore *core = nullptr;
    Socket *server_socket = nullptr;
    uint16_t port = 0;
    Socket *client = nullptr;
    TcpServer::ConnectionCallback callback = nullptr;
    void *user_data = nullptr;
};

} // namespace gxl3d
