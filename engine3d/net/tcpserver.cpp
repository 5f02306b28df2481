#include "engine3d/net/tcpserver.h"

#include "engine3d/core/idcounter.h"
#include "engine3d/core/log.h"
#include "engine3d/net/socketcore.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace gxl3d {

// The threads the server started, behind one mutex: the client slots of
// connection mode and the request threads of threaded request mode.
struct TcpServerThreads
{
    std::mutex mutex;
    TcpClientThread *slots[TcpServer::MaxClientThreads] = {};
    std::thread handles[TcpServer::MaxClientThreads];
    std::vector<std::thread> requests;
};

TcpServer::TcpServer()
    : id(next_id())
    , threads(std::make_unique<TcpServerThreads>())
{
}

TcpServer::~TcpServer()
{
    if (running.load()) {
        stop();
        // The loop runs on another thread: let it leave before the members go.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (running.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    join_client_threads();
    join_request_threads();
}

void TcpServer::set_request_callback(RequestCallback callback, void *userData)
{
    request_callback = callback;
    user_data = userData;
}

void TcpServer::set_connection_callback(ConnectionCallback callback, void *userData)
{
    connection_callback = callback;
    user_data = userData;
}

void TcpServer::set_stop_message(const char *text)
{
    std::memset(stop_message, 0, sizeof stop_message);
    if (text)
        std::strncpy(stop_message, text, sizeof stop_message - 1);
    stop_message_length = std::strlen(stop_message);
    GXL3D_LOG(4, "gxl3d::TcpServer::set_stop_message() - new stop message: %s - length=%d.", stop_message,
              static_cast<int>(stop_message_length));
}

bool TcpServer::start_core()
{
    if (!core)
        core = std::make_unique<SocketCore>();
    if (!core->is_started() && !core->start()) {
        GXL3D_LOG(1, "gxl3d::TcpServer::run() - unable to start the socket core.");
        return false;
    }
    return true;
}

bool TcpServer::prepare_run(uint16_t port)
{
    running = false;
    if (!start_core())
        return false;
    server_socket = core->create_tcp_server_socket(port);
    if (!server_socket) {
        GXL3D_LOG(1, "gxl3d::TcpServer::run() - unable to create a TCP socket.");
        return false;
    }
    server_port = port;
    stop_requested = false;
    running = true;
    return true;
}

void TcpServer::finish_run()
{
    if (server_socket) {
        core->destroy_socket(server_socket);
        server_socket = nullptr;
    }
    running = false;
}

bool TcpServer::handle_request(Socket *client, const char *data, size_t size)
{
    if (!data)
        return false;
    // A terminated copy: the callback and the comparison read a string.
    char *buffer = new char[size + 1];
    std::memcpy(buffer, data, size);
    buffer[size] = 0;
    if (std::strncmp(buffer, stop_message, stop_message_length) == 0) {
        delete[] buffer;
        return true;
    }
    if (threaded) {
        SocketCore *c = core.get();
        RequestCallback callback = request_callback;
        void *userData = user_data;
        std::lock_guard<std::mutex> lock(threads->mutex);
        threads->requests.emplace_back([c, client, buffer, size, callback, userData]() {
            if (callback)
                callback(c, client, buffer, size + 1, userData);
            delete[] buffer;
            if (c && client)
                c->destroy_socket(client);
        });
        return false;
    }
    if (request_callback)
        request_callback(core.get(), client, buffer, size + 1, user_data);
    delete[] buffer;
    return false;
}

bool TcpServer::run_requests(uint16_t port)
{
    if (!prepare_run(port))
        return false;
    for (;;) {
        Socket *client = core->accept_connection(server_socket);
        if (client) {
            const int n = core->peek_socket(client);
            bool handedOver = false;
            if (n > 0) {
                std::vector<char> buffer(static_cast<size_t>(n) + 1, 0);
                const int received = core->receive_socket(client, buffer.data(), static_cast<size_t>(n));
                const size_t size = received > 0 ? static_cast<size_t>(received) : 0;
                if (handle_request(client, buffer.data(), size)) {
                    GXL3D_LOG(4, "gxl3d::TcpServer::run() - received stop message. Exit from tcp svr loop.");
                    stop_requested = true;
                    core->destroy_socket(client);
                    finish_run();
                    return true;
                }
                handedOver = threaded;
            }
            if (!handedOver)
                core->destroy_socket(client);
        }
        if (stop_requested.load()) {
            finish_run();
            return false;
        }
    }
}

bool TcpServer::run_connections(uint16_t port)
{
    if (!prepare_run(port))
        return false;
    for (;;) {
        Socket *client = core->accept_connection(server_socket);
        if (stop_requested.load()) {
            if (client)
                core->destroy_socket(client);
            break;
        }
        if (!client)
            continue;
        if (!threaded) {
            core->destroy_socket(client);
            continue;
        }
        std::lock_guard<std::mutex> lock(threads->mutex);
        int slot = -1;
        for (int i = 0; i < MaxClientThreads; ++i) {
            if (!threads->slots[i]) {
                slot = i;
                break;
            }
        }
        if (slot < 0) {
            GXL3D_LOG(1, "gxl3d::TcpServer::run() - unable to handle new TCP connection: max client threads (%d) reached.",
                      MaxClientThreads);
            core->destroy_socket(client);
            continue;
        }
        auto *record = new TcpClientThread;
        record->server = this;
        record->core = core.get();
        record->server_socket = server_socket;
        record->port = port;
        record->client = client;
        record->callback = connection_callback;
        record->user_data = user_data;
        threads->slots[slot] = record;
        TcpServerThreads *shared = threads.get();
        threads->handles[slot] = std::thread([record, shared]() {
            if (record->callback)
                record->callback(record->core, record->client, record, record->user_data);
            std::lock_guard<std::mutex> guard(shared->mutex);
            if (record->client) {
                record->core->destroy_socket(record->client);
                record->client = nullptr;
            }
        });
    }
    finish_run();
    return false;
}

bool TcpServer::stop()
{
    if (!core)
        return false;
    {
        std::lock_guard<std::mutex> lock(threads->mutex);
        for (TcpClientThread *record : threads->slots) {
            if (record && record->client)
                core->shutdown_socket(record->client);
        }
    }
    stop_requested = true;
    if (running.load()) {
        // Wake the blocking accept with a connection of our own.
        if (Socket *wake = core->create_socket(1, 1)) {
            core->connect_socket(wake, "localhost", server_port.load());
            core->destroy_socket(wake);
        }
    }
    return true;
}

bool TcpServer::join_client_threads()
{
    if (!core)
        return false;
    for (int i = 0; i < MaxClientThreads; ++i) {
        TcpClientThread *record = nullptr;
        std::thread handle;
        {
            std::lock_guard<std::mutex> lock(threads->mutex);
            record = threads->slots[i];
            if (!record)
                continue;
            // Wakes a callback blocked on its socket; the thread destroys it.
            if (record->client)
                core->shutdown_socket(record->client);
            handle = std::move(threads->handles[i]);
        }
        if (handle.joinable())
            handle.join();
        std::lock_guard<std::mutex> lock(threads->mutex);
        if (record->client)
            core->destroy_socket(record->client);
        delete record;
        threads->slots[i] = nullptr;
    }
    return true;
}

void TcpServer::join_request_threads()
{
    std::vector<std::thread> pending;
    {
        std::lock_guard<std::mutex> lock(threads->mutex);
        pending.swap(threads->requests);
    }
    for (std::thread &t : pending) {
        if (t.joinable())
            t.join();
    }
}

bool TcpServer::shutdown()
{
    if (!join_client_threads())
        return false;
    join_request_threads();
    if (!running.load()) {
        core->stop();
        core.reset();
    }
    return true;
}

} // namespace gxl3d
