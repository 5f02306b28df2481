// Art-Net output on loopback: 256 universes whose data change 200 times a
// second, sent by an interface whose sender runs every 5 ms, against a bare
// DatagramSocket loop that sends the same datagrams at the same pace in the
// same run. Reports passes and datagrams per second and the CPU time per
// datagram of both (the process, less the thread that receives them); the
// ratio should stay at or below 1.5.
//
// Binds UDP port 6454 on 127.0.0.5 and 127.0.0.255 (a local address, not a
// broadcast, on lo); nothing leaves the machine.
#include "control/devices/datagramsocket.h"
#include "core/network.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetpackets.h"

#include <QtCore/QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t InterfaceAddress = 0x7f000005;
constexpr std::uint32_t SinkAddress = 0x7f0000ff;
constexpr int Seconds = 5;
constexpr auto Tick = std::chrono::microseconds(5000);

double cpuSeconds(clockid_t clock)
{
    timespec now = {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Receives and counts on its own thread; its CPU time is kept apart.
class Sink
{
public:
    Sink()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        // Room for bursts while this thread waits for a core; beyond the
        // system's limit only where that is allowed (root).
        const int buffer = 8 << 20;
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        timeval timeout = {0, 20000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(SinkAddress);
        local.sin_port = htons(ArtNet::Port);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
            std::perror("bind sink");
        m_thread = std::thread([this] {
            char buffer[10000];
            while (!m_stop.load()) {
                const ssize_t size = ::recv(m_fd, buffer, sizeof buffer, 0);
                if (size > 14) {
                    if (std::uint8_t(buffer[14]) == 0)
                        m_firsts.fetch_add(1);
                    m_count.fetch_add(1);
                }
                m_cpu.store(cpuSeconds(CLOCK_THREAD_CPUTIME_ID));
            }
        });
    }
    ~Sink()
    {
        m_stop.store(true);
        m_thread.join();
        ::close(m_fd);
    }
    long count() const { return m_count.load(); }
    long firsts() const { return m_firsts.load(); }
    double cpu() const { return m_cpu.load(); }

private:
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_count{0};
    std::atomic<long> m_firsts{0};
    std::atomic<double> m_cpu{0.0};
    std::thread m_thread;
};

struct Phase
{
    long datagrams = 0;
    long passes = 0;
    double cpu = 0.0;
    double seconds = 0.0;
};

// Waits until the sink has seen everything that was sent.
void quiesce(const Sink &sink)
{
    long before = -1;
    while (sink.count() != before) {
        before = sink.count();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

Phase runInterface(Sink &sink)
{
    ArtNetInterface net("Ethernet (lo) - 127.0.0.5", "Ethernet (lo)", "127.0.0.5", "255.255.255.0");
    net.setSendPeriodMs(5.0);
    net.setKeepAliveMs(10000.0);
    if (!net.acquire()) {
        std::fprintf(stderr, "could not open the Art-Net sockets\n");
        return Phase();
    }
    std::vector<std::uint8_t> data(ArtNet::Channels);
    const long countBefore = sink.count();
    const long firstsBefore = sink.firsts();
    const double cpuBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - sink.cpu();
    const auto start = std::chrono::steady_clock::now();
    auto deadline = start;
    int tick = 0;
    while (deadline - start < std::chrono::seconds(Seconds)) {
        ++tick;
        for (int universe = 0; universe < ArtNetInterface::Universes; ++universe) {
            data[0] = std::uint8_t(tick);
            data[1] = std::uint8_t(universe);
            net.setUniverseData(universe / 16, universe % 16, data.data(), ArtNet::Channels);
        }
        net.update();
        deadline += Tick;
        std::this_thread::sleep_until(deadline);
    }
    net.release();
    const auto end = std::chrono::steady_clock::now();
    quiesce(sink);
    Phase phase;
    phase.cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - sink.cpu() - cpuBefore;
    phase.datagrams = sink.count() - countBefore;
    phase.passes = sink.firsts() - firstsBefore;
    phase.seconds = std::chrono::duration<double>(end - start).count();
    return phase;
}

Phase runBare(Sink &sink, long datagrams)
{
    DatagramSocket socket(InterfaceAddress, ArtNet::Port, DatagramSocket::PortSharing::Shared);
    std::vector<ArtNet::DmxPacket> packets(ArtNetInterface::Universes);
    std::vector<std::uint8_t> data(ArtNet::Channels);
    for (int universe = 0; universe < ArtNetInterface::Universes; ++universe)
        writeArtDmx(packets[std::size_t(universe)].data(), 0, universe, data.data(), ArtNet::Channels);
    DatagramAddress destination;
    destination.address = SinkAddress;
    destination.port = ArtNet::Port;
    const long countBefore = sink.count();
    const double cpuBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - sink.cpu();
    const auto start = std::chrono::steady_clock::now();
    auto deadline = start;
    long sent = 0;
    std::uint8_t sequence = 0;
    while (sent < datagrams) {
        ++sequence;
        for (ArtNet::DmxPacket &packet : packets) {
            if (sent == datagrams)
                break;
            packet[12] = sequence;
            packet[18] = sequence;
            socket.sendTo(destination, packet.data(), int(packet.size()));
            ++sent;
        }
        deadline += Tick;
        std::this_thread::sleep_until(deadline);
    }
    const auto end = std::chrono::steady_clock::now();
    quiesce(sink);
    Phase phase;
    phase.cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - sink.cpu() - cpuBefore;
    phase.datagrams = sink.count() - countBefore;
    phase.passes = (sent + ArtNetInterface::Universes - 1) / ArtNetInterface::Universes;
    phase.seconds = std::chrono::duration<double>(end - start).count();
    return phase;
}

void print(const char *name, const Phase &phase)
{
    std::printf("%-10s %7.1f passes/s %9.0f datagrams/s %8ld datagrams %7.3f s CPU %6.2f us CPU/datagram\n", name,
        phase.passes / phase.seconds, phase.datagrams / phase.seconds, phase.datagrams, phase.cpu,
        phase.datagrams ? phase.cpu * 1e6 / double(phase.datagrams) : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    NetworkPolicy::setLoopbackOnly(true);
    Sink sink;
    const Phase artNet = runInterface(sink);
    const Phase bare = runBare(sink, artNet.datagrams);
    print("Art-Net", artNet);
    print("bare loop", bare);
    if (bare.datagrams != artNet.datagrams)
        std::printf("the receiver missed %ld of the bare loop's datagrams\n", artNet.datagrams - bare.datagrams);
    if (artNet.datagrams == 0 || bare.datagrams == 0)
        return 1;
    const double ratio = (artNet.cpu / double(artNet.datagrams)) / (bare.cpu / double(bare.datagrams));
    std::printf("CPU per datagram, Art-Net / bare loop: %.2f (target at most 1.5)\n", ratio);
    return 0;
}
