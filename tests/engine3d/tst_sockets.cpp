#include "engine3d/core/log.h"
#include "engine3d/net/socketcore.h"
#include "engine3d/net/tcpserver.h"

#include "tests/support/testmain.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace gxl3d;

namespace {

// The engine log's lines, from any thread.
struct Capture
{
    std::mutex mutex;
    QStringList lines;

    static void collect(const char *line, void *user)
    {
        auto *self = static_cast<Capture *>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines << QString::fromUtf8(line);
    }

    bool contains(const QString &text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const QString &line : lines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

    QStringList matching(const QString &text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.filter(text);
    }
};

// A port nobody listens on right now.
uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool waitFor(const std::function<bool()> &condition, int milliseconds = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A client connection to 127.0.0.1:port through the engine's own layer.
Socket *connectClient(SocketCore &core, uint16_t port)
{
    Socket *socket = core.create_socket(1, 1);
    if (socket && !core.connect_socket(socket, "127.0.0.1", port)) {
        core.destroy_socket(socket);
        return nullptr;
    }
    return socket;
}

struct Requests
{
    std::mutex mutex;
    QList<QByteArray> received;
    QList<int> sizes;

    static void onRequest(SocketCore *, Socket *, const char *data, size_t size, void *user)
    {
        auto *self = static_cast<Requests *>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->received << QByteArray(data);
        self->sizes << int(size);
    }

    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size();
    }
};

} // namespace

class TestSockets : public QObject
{
    Q_OBJECT

private:
    Log m_log;
    Capture m_capture;

private slots:
    void initTestCase()
    {
        m_log.set_file_output(false);
        m_log.set_level(4);
        m_log.set_callback(Capture::collect, &m_capture);
        m_log.enable();
        set_log(&m_log);
    }

    void cleanupTestCase() { set_log(nullptr); }

    void requestLoop_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("stops");
        QTest::newRow("stop message and line break") << QByteArray("STOP_GXL3D_TCP_SERVER\n") << true;
        QTest::newRow("stop message alone") << QByteArray("STOP_GXL3D_TCP_SERVER") << true;
        QTest::newRow("only the start of it") << QByteArray("STOP") << false;
        QTest::newRow("another request") << QByteArray("hello") << false;
    }

    // A request beginning with the stop message ends the loop with true;
    // any other goes to the callback and the loop goes on until `stop`.
    void requestLoop()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, stops);
        const uint16_t port = freePort();
        TcpServer server;
        Requests requests;
        server.set_request_callback(Requests::onRequest, &requests);
        std::atomic<int> result{-1};
        std::thread loop([&]() { result = server.run_requests(port) ? 1 : 0; });
        QVERIFY(waitFor([&]() { return server.is_running(); }));

        SocketCore client;
        Socket *socket = connectClient(client, port);
        QVERIFY(socket);
        QCOMPARE(client.send_socket(socket, request.constData(), size_t(request.size())), request.size());
        if (stops) {
            QVERIFY(waitFor([&]() { return result.load() >= 0; }));
            QCOMPARE(result.load(), 1);
            QCOMPARE(requests.count(), 0);
            QVERIFY(m_capture.contains("received stop message. Exit from tcp svr loop."));
        } else {
            QVERIFY(waitFor([&]() { return requests.count() == 1; }));
            QCOMPARE(requests.received.first(), request);
            // The callback gets the bytes and a terminator.
            QCOMPARE(requests.sizes.first(), request.size() + 1);
            QVERIFY(server.is_running());
            QCOMPARE(result.load(), -1);
            QVERIFY(server.stop());
            QVERIFY(waitFor([&]() { return result.load() >= 0; }));
            QCOMPARE(result.load(), 0);
        }
        loop.join();
        QVERIFY(!server.is_running());
        client.destroy_socket(socket);
    }

    // `stop` from another thread wakes the blocking accept of the
    // connection loop.
    void stopEndsAccept()
    {
        const uint16_t port = freePort();
        TcpServer server;
        server.set_threaded(true);
        std::atomic<bool> done{false};
        std::thread loop([&]() {
            server.run_connections(port);
            done = true;
        });
        QVERIFY(waitFor([&]() { return server.is_running(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QVERIFY(!done.load());
        std::thread stopper([&]() { QVERIFY(server.stop()); });
        stopper.join();
        QVERIFY(waitFor([&]() { return done.load(); }));
        loop.join();
        QVERIFY(!server.is_running());
    }

    // 128 client threads at once; the 129th connection gets none and the
    // loop says so. Destroying the server ends and joins every thread.
    void maxClientThreads()
    {
        const uint16_t port = freePort();
        struct Clients
        {
            std::atomic<int> started{0};
            std::atomic<int> finished{0};
        } clients;
        auto onConnection = [](SocketCore *core, Socket *client, TcpClientThread *, void *user) {
            auto *c = static_cast<Clients *>(user);
            ++c->started;
            char byte = 0;
            // Blocks until the server shuts the connection down.
            core->receive_socket(client, &byte, 1);
            ++c->finished;
        };
        auto server = std::make_unique<TcpServer>();
        server->set_threaded(true);
        server->set_connection_callback(onConnection, &clients);
        std::thread loop([&]() { server->run_connections(port); });
        QVERIFY(waitFor([&]() { return server->is_running(); }));

        SocketCore core;
        std::vector<Socket *> sockets;
        for (int i = 0; i < TcpServer::MaxClientThreads; ++i) {
            Socket *s = connectClient(core, port);
            QVERIFY(s);
            sockets.push_back(s);
            // A few at a time: a full listen queue would drop connection
            // requests, which the client then repeats only a second later.
            if (i % 8 == 7)
                QVERIFY(waitFor([&]() { return clients.started.load() == i + 1; }));
        }
        QVERIFY(waitFor([&]() { return clients.started.load() == TcpServer::MaxClientThreads; }));
        QVERIFY(!m_capture.contains("max client threads"));
        Socket *extra = connectClient(core, port);
        QVERIFY(extra);
        sockets.push_back(extra);
        QVERIFY(waitFor([&]() { return m_capture.contains("max client threads"); }));
        const QStringList lines = m_capture.matching("max client threads");
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().contains(
            "gxl3d::TcpServer::run() - unable to handle new TCP connection: max client threads (128) reached."));
        QCOMPARE(clients.started.load(), TcpServer::MaxClientThreads);

        server.reset();
        loop.join();
        QCOMPARE(clients.finished.load(), TcpServer::MaxClientThreads);
        for (Socket *s : sockets)
            core.destroy_socket(s);
    }

    // The received bytes need not end with a terminator: the log names
    // their count only.
    void receiveLogsCountOnly()
    {
        const uint16_t port = freePort();
        SocketCore core;
        Socket *server = core.create_tcp_server_socket(port);
        QVERIFY(server);
        Socket *client = connectClient(core, port);
        QVERIFY(client);
        Socket *accepted = core.accept_connection(server);
        QVERIFY(accepted);
        QCOMPARE(core.send_socket(client, "abcd", 4), 4);
        char buffer[4];
        QCOMPARE(core.receive_socket(accepted, buffer, sizeof buffer), 4);
        const QStringList lines = m_capture.matching("gxl3d::SocketCore::receive_socket()");
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.last().trimmed().endsWith(
            QString("gxl3d::SocketCore::receive_socket() - received 4 bytes on socket %1").arg(accepted->descriptor)),
                 qPrintable(lines.last()));
        core.destroy_socket(accepted);
        core.destroy_socket(client);
        core.destroy_socket(server);
    }

    void socketOptions_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("reuse address") << 1 << true << QString();
        QTest::newRow("no delay") << 2 << true << QString();
        QTest::newRow("non-blocking") << 3 << true << QString();
        QTest::newRow("broadcast refused on loopback") << 4 << false
                                                      << "unable to set socket option SOCKET_OPTION_BROADCAST.";
        QTest::newRow("unknown") << 9 << false << "unknown option (9).";
    }

    void socketOptions()
    {
        QFETCH(int, option);
        QFETCH(bool, result);
        QFETCH(QString, message);
        QVERIFY(socket_loopback_only());
        SocketCore core;
        Socket *socket = core.create_socket(1, 1);
        QVERIFY(socket);
        QCOMPARE(core.set_socket_option(socket, option), result);
        if (!message.isEmpty()) {
            QVERIFY(m_capture.contains(QString("gxl3d::SocketCore::set_socket_option() - socket %1 - %2")
                                           .arg(socket->descriptor)
                                           .arg(message)));
        }
        core.destroy_socket(socket);
    }

    // With the switch on, nothing leaves 127.0.0.0/8.
    void loopbackOnly()
    {
        QVERIFY(socket_loopback_only());
        SocketCore core;
        Socket *udp = core.create_udp_server_socket(0);
        QVERIFY(udp);
        QCOMPARE(core.send_udp(udp, "10.1.2.3", 9, "x", 1), -1);
        Socket *receiver = core.create_udp_server_socket(freePort());
        QVERIFY(receiver);
        QCOMPARE(core.send_udp(udp, "127.0.0.1", receiver->port, "ping", 4), 4);
        char buffer[8] = {};
        SocketAddress from;
        QCOMPARE(core.receive_udp(receiver, &from, buffer, sizeof buffer), 4);
        QCOMPARE(QByteArray(from.host), QByteArray("127.0.0.1"));
        Socket *tcp = core.create_socket(1, 1);
        QVERIFY(!core.connect_socket(tcp, "10.1.2.3", 80));
        QVERIFY(m_capture.contains("socket connection to server 10.1.2.3 on port 80 failed."));
        core.destroy_socket(tcp);
        core.destroy_socket(receiver);
        core.destroy_socket(udp);
    }

    void stopMessageSetter()
    {
        TcpServer server;
        QCOMPARE(QByteArray(server.get_stop_message()), QByteArray("STOP_GXL3D_TCP_SERVER"));
        server.set_stop_message(QByteArray(200, 'q').constData());
        QCOMPARE(qstrlen(server.get_stop_message()), 127u);
        QVERIFY(m_capture.contains("length=127."));
        QVERIFY(!server.handle_request(nullptr, "qqq", 3));
        QVERIFY(server.handle_request(nullptr, QByteArray(130, 'q').constData(), 130));
    }
};

KORVALITE_TEST_MAIN(TestSockets)
#include "tst_sockets.moc"
