/*
 * Runs DatagramSocket against real UDP sockets on the 127/8 network and checks binding, port
 * conflicts, sending, receiving, logging and the loopback-only policy. The usual path is that
 * freePort() picks a port, a receiver binds it, a sender made with port 0 sends to it, and
 * receive() reads the result back in the same thread. The receiver has to be bound before anything
 * is sent, because UDP does not keep datagrams for a port nobody holds. Sizes passed to receive()
 * go both ways: the buffer's capacity on the way in, the number of bytes stored on the way out.
 */
#include "control/devices/datagramsocket.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t Loopback = 0x7f000001;

// A port nobody holds right now on 127.0.0.1 (the system's pick).
std::uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed sin_port is what makes bind() choose a free port; getsockname() then reads back
    // which one it was.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(Loopback);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    ::close(fd);
    // The socket is closed by now, so nothing reserves the number; callers bind it straight away.
    return ntohs(address.sin_port);
}

// Asks the kernel rather than the object which port the socket holds. The answer is 0 for a socket
// not bound yet, and also when getsockname() fails, since the address then stays zeroed.
std::uint16_t localPort(const DatagramSocket &socket)
{
    sockaddr_in address = {};
    socklen_t size = sizeof address;
    ::getsockname(socket.descriptor(), reinterpret_cast<sockaddr *>(&address), &size);
    return ntohs(address.sin_port);
}

// Takes address and port in host byte order and leaves the other fields of DatagramAddress at
// their defaults.
DatagramAddress to(std::uint32_t address, std::uint16_t port)
{
    DatagramAddress result;
    result.address = address;
    result.port = port;
    return result;
}

} // namespace

class TestDatagramSocket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void portZeroIsValidAndUnbound()
    {
        DatagramSocket sender(0, 0);
        QVERIFY(sender.isValid());
        // Port 0 means no bind at all at construction, so the kernel still reports port 0 here.
        QCOMPARE(localPort(sender), std::uint16_t(0));
        const std::uint16_t port = freePort();
        DatagramSocket receiver(Loopback, port);
        QVERIFY(receiver.isValid());
        QVERIFY(sender.sendTo(to(Loopback, port), "abcd", 4));
        // The first send gave the sender an ephemeral port.
        QVERIFY(localPort(sender) != 0);
        char buffer[16];
        // Capacity going in; receive() replaces it with the datagram's length, 4 here.
        int size = sizeof buffer;
        DatagramAddress source;
        QVERIFY(receiver.receive(source, buffer, size));
        QCOMPARE(size, 4);
        QCOMPARE(QByteArray(buffer, size), QByteArray("abcd"));
    }

    // Two sockets on one port would split the datagrams between them.
    void aHeldPortIsNotShared()
    {
        const std::uint16_t port = freePort();
        DatagramSocket first(Loopback, port);
        QVERIFY(first.isValid());
        // Capturing starts after the first bind, so the message found below can only come from the
        // second socket.
        LogCapture log;
        DatagramSocket second(Loopback, port);
        QVERIFY(!second.isValid());
        QCOMPARE(second.bindError(), EADDRINUSE);
        QVERIFY(log.contains("Error: failed to bind datagram socket"));
        DatagramSocket any(0, port);
        QVERIFY(!any.isValid());
        QCOMPARE(first.bindError(), 0);
    }

    // A held port is tried again every few seconds for as long as it stays
    // held: the failure is logged once, and again after the port bound.
    void aPortThatStaysHeldIsLoggedOnce()
    {
        const std::uint16_t port = freePort();
        LogCapture log;
        {
            // The inner scope ends the holder's life, which releases the port before freed binds
            // it below.
            DatagramSocket holder(Loopback, port);
            QVERIFY(holder.isValid());
            for (int attempt = 0; attempt < 5; ++attempt) {
                // Each attempt is a new object, so the memory of a failure already logged has to
                // outlive the single socket.
                DatagramSocket retry(Loopback, port);
                QVERIFY(!retry.isValid());
                QCOMPARE(retry.bindError(), EADDRINUSE);
            }
            const QStringList failures = log.texts().filter(QStringLiteral("failed to bind datagram socket"));
            QCOMPARE(failures.size(), 1);
            QVERIFY2(failures.first().contains(QStringLiteral("127.0.0.1:%1").arg(port)), qPrintable(failures.first()));
            QVERIFY2(failures.first().contains(QString::fromLocal8Bit(std::strerror(EADDRINUSE))),
                qPrintable(failures.first()));
        }
        DatagramSocket freed(Loopback, port);
        QVERIFY(freed.isValid());
        // The successful bind just above ended the silence, so this failure is logged again: one
        // message from the five retries plus this one makes the two counted below.
        DatagramSocket heldAgain(Loopback, port);
        QVERIFY(!heldAgain.isValid());
        QCOMPARE(log.texts().filter(QStringLiteral("failed to bind datagram socket")).size(), 2);
    }

    // Art-Net: an any-address socket and one bound to the interface's own
    // address share the port; a datagram to that address reaches the latter.
    void sharedPortsCoexist()
    {
        const std::uint16_t port = freePort();
        // Both sockets have to ask for sharing; the exclusive one further down is refused although
        // the other two agreed to share.
        DatagramSocket any(0, port, DatagramSocket::PortSharing::Shared);
        DatagramSocket own(Loopback, port, DatagramSocket::PortSharing::Shared);
        QVERIFY(any.isValid());
        QVERIFY(own.isValid());
        // An exclusive socket still cannot take a shared port.
        DatagramSocket exclusive(0x7f000002, port);
        QVERIFY(!exclusive.isValid());
        DatagramSocket sender(0, 0);
        QVERIFY(sender.sendTo(to(Loopback, port), "own", 3));
        QVERIFY(sender.sendTo(to(0x7f000003, port), "any", 3));
        char buffer[8];
        DatagramAddress source;
        int size = sizeof buffer;
        QVERIFY(own.receive(source, buffer, size));
        QCOMPARE(QByteArray(buffer, size), QByteArray("own"));
        // The previous receive() left the datagram's length here, so the capacity has to be set
        // again before the next call.
        size = sizeof buffer;
        QVERIFY(any.receive(source, buffer, size));
        QCOMPARE(QByteArray(buffer, size), QByteArray("any"));
    }

    // Having nothing to read is not a failure: receive() returns at once with true, and only the
    // size tells the caller that no data came. The source is left alone, which the marker value 42
    // shows.
    void emptyReceiveAnswersTrueWithSizeZero()
    {
        DatagramSocket socket(Loopback, freePort());
        char buffer[8];
        int size = sizeof buffer;
        DatagramAddress source;
        source.address = 42;
        QVERIFY(socket.receive(source, buffer, size));
        QCOMPARE(size, 0);
        QCOMPARE(source.address, std::uint32_t(42));
    }

    // A datagram longer than the buffer still counts as received. The size is what was stored, 10,
    // not the 100 bytes sent, so a caller cannot tell from it that something was cut.
    void longDatagramIsCut()
    {
        const std::uint16_t port = freePort();
        DatagramSocket receiver(Loopback, port);
        DatagramSocket sender(0, 0);
        std::vector<char> data(100);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = char(i);
        QVERIFY(sender.sendTo(to(Loopback, port), data.data(), int(data.size())));
        char buffer[10];
        int size = sizeof buffer;
        DatagramAddress source;
        QVERIFY(receiver.receive(source, buffer, size));
        QCOMPARE(size, 10);
        QCOMPARE(QByteArray(buffer, 10), QByteArray(data.data(), 10));
        // The rest is gone with it.
        size = sizeof buffer;
        QVERIFY(receiver.receive(source, buffer, size));
        QCOMPARE(size, 0);
    }

    // The source reported is a mix: the address is the real sender's, but the port is the one the
    // receiver itself is bound to, not the port the sender sent from.
    void sourceIsTheSenderAtTheOwnPort()
    {
        const std::uint16_t port = freePort();
        DatagramSocket receiver(0, port);
        const std::uint32_t other = 0x7f000002; // 127.0.0.2
        // The receiver already holds port on every address, so freePort() has to return a
        // different one here. A source.port equal to port therefore cannot be the sender's real
        // port.
        DatagramSocket sender(other, freePort());
        QVERIFY(sender.isValid());
        QVERIFY(sender.sendTo(to(Loopback, port), "hi", 2));
        char buffer[8];
        int size = sizeof buffer;
        DatagramAddress source;
        QVERIFY(receiver.receive(source, buffer, size));
        QCOMPARE(size, 2);
        QCOMPARE(source.family, std::uint16_t(2));
        QCOMPARE(source.address, other);
        QCOMPARE(source.port, port);
    }

    // A datagram without payload is legal in UDP and the system call then reports 0 bytes sent, so
    // sendTo() must not take 0 for a failure.
    void emptyDatagramIsSent()
    {
        const std::uint16_t port = freePort();
        DatagramSocket receiver(Loopback, port);
        DatagramSocket sender(0, 0);
        QVERIFY(sender.sendTo(to(Loopback, port), "", 0));
    }

    void portHeldWithoutReuseFailsToBind()
    {
        const std::uint16_t port = freePort();
        // A plain system socket with no reuse option set, standing for another program that holds
        // the port.
        const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        QCOMPARE(::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        LogCapture log;
        DatagramSocket socket(0, port);
        QVERIFY(!socket.isValid());
        // A failed bind leaves no descriptor behind; -1 goes together with isValid() being false.
        QCOMPARE(socket.descriptor(), -1);
        QVERIFY(log.contains("Error: failed to bind datagram socket"));
        ::close(holder);
    }

    void closeInvalidates()
    {
        DatagramSocket socket(0, 0);
        QVERIFY(socket.isValid());
        socket.close();
        QVERIFY(!socket.isValid());
        // Closing a closed socket is allowed and does nothing harmful.
        socket.close();
    }

    // A batch leaves in order, more than one system call's worth of it, and
    // the policy still holds per datagram: those it refuses are skipped,
    // the rest are sent and counted.
    void aBatchLeavesInOrderAndKeepsThePolicy_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("refusedAmongThem");
        QTest::newRow("three") << 3 << false;
        QTest::newRow("150, over three calls") << 150 << false;
        QTest::newRow("150 with 10.0.0.5 and 0.0.0.0 among them") << 150 << true;
    }

    void aBatchLeavesInOrderAndKeepsThePolicy()
    {
        QFETCH(int, count);
        QFETCH(bool, refusedAmongThem);
        const std::uint16_t port = freePort();
        DatagramSocket receiver(Loopback, port);
        // The whole batch is sent before the first receive(), so up to 150 datagrams wait in the
        // receiver's kernel buffer; UDP silently drops what does not fit. The kernel may grant
        // less than the 1 MiB asked for.
        const int buffer = 1 << 20;
        ::setsockopt(receiver.descriptor(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        DatagramSocket sender(0, 0);
        std::vector<std::vector<char>> payloads;
        std::vector<DatagramSocket::Outgoing> batch;
        for (int i = 0; i < count; ++i) {
            // Length and content both depend on the index, so a swapped or lost datagram shows up:
            // number 8, for example, is 2 bytes of value 8, and number 9 is 3 bytes of value 9.
            payloads.push_back(std::vector<char>(std::size_t(1 + i % 7), char(i)));
            DatagramSocket::Outgoing out;
            out.address = to(Loopback, port);
            if (refusedAmongThem && i % 50 == 10)
                out.address = to(0x0a000005, port); // 10.0.0.5
            if (refusedAmongThem && i % 50 == 30)
                out.address = to(0, port); // 0.0.0.0
            batch.push_back(out);
        }
        for (int i = 0; i < count; ++i) {
            // payloads owns the bytes and must stay alive and unchanged until sendBatch() has
            // returned.
            batch[std::size_t(i)].data = payloads[std::size_t(i)].data();
            batch[std::size_t(i)].size = int(payloads[std::size_t(i)].size());
        }
        const int refused = refusedAmongThem ? 6 : 0;
        QCOMPARE(sender.sendBatch(batch.data(), count), count - refused);
        for (int i = 0; i < count; ++i) {
            if (refusedAmongThem && (i % 50 == 10 || i % 50 == 30))
                continue;
            char received[16];
            int size = sizeof received;
            DatagramAddress source;
            QVERIFY(receiver.receive(source, received, size));
            QCOMPARE(QByteArray(received, size),
                QByteArray(payloads[std::size_t(i)].data(), int(payloads[std::size_t(i)].size())));
        }
        // One more read has to find nothing, which shows that no datagram was sent twice and no
        // refused one arrived.
        char received[16];
        int size = sizeof received;
        DatagramAddress source;
        QVERIFY(receiver.receive(source, received, size));
        QCOMPARE(size, 0);
    }

    // The test main sets the loopback-only policy: nothing may leave 127/8.
    void policyKeepsSendsOnLoopback()
    {
        DatagramSocket socket(0, 0);
        QVERIFY(socket.isValid());
        QVERIFY(!socket.sendTo(to(0x0a000005, 50000), "x", 1)); // 10.0.0.5
        QVERIFY(!socket.sendTo(to(0, 50000), "x", 1));          // 0.0.0.0
        QVERIFY(!socket.broadcast(9000, "x", 1));
        // Started after the refused sends, so the text can only come from the multicast join.
        LogCapture log;
        QVERIFY(!socket.joinMulticastGroup(0xe0000109)); // 224.0.1.9
        QVERIFY(log.contains("loopback-only"));
    }
};

// Q_OBJECT is used in a .cpp file here, so the generated .moc has to be included after the class.
KORVALITE_TEST_MAIN(TestDatagramSocket)
#include "tst_datagramsocket.moc"
