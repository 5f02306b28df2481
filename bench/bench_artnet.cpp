// Art-Net output on loopback against a bare socket loop that sends the same
// datagrams at the same pace, one sendto each, in the same run. Rounds
// alternate the two (which goes first alternates too); each round reports
// the CPU time per datagram of the process less the threads that receive
// them, user and system apart, and the median of the per-round ratios is
// printed with the load average. Two rows:
//  - 256 universes whose data change 200 times a second, one interface whose
//    sender runs every 5 ms;
//  - 1,024 universes changing every frame at 44 Hz (45,056 ArtDmx a second),
//    four interfaces of 256 each; every datagram is counted by a receiver
//    that also checks each universe's sequence numbers for gaps.
// The ratio should stay at or below 1.3 in both.
//
// Binds UDP port 6454 on 127.0.N.5 and 127.0.N.255 (N = 0..3: local
// addresses on lo, not broadcasts); nothing leaves the machine.
#include "bench/benchstats.h"
#include "control/devices/datagramsocket.h"
#include "core/network.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetpackets.h"

#include <QtCore/QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchstats::loadAverage;
using benchstats::median;

constexpr int Universes = ArtNetInterface::Universes;

std::uint32_t interfaceAddress(int n)
{
    return 0x7f000005u | std::uint32_t(n) << 8;
}

std::uint32_t sinkAddress(int n)
{
    return 0x7f0000ffu | std::uint32_t(n) << 8;
}

std::string text(std::uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "."
        + std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

struct Cpu
{
    double user = 0.0;
    double system = 0.0;
};

Cpu cpuOf(int who)
{
    rusage usage = {};
    getrusage(who, &usage);
    Cpu cpu;
    cpu.user = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6;
    cpu.system = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
    return cpu;
}

// Receives on its own thread, many datagrams per call, counts them and
// checks each universe's sequence; its CPU time is kept apart.
class Sink
{
public:
    explicit Sink(std::uint32_t address)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        // Room for bursts while this thread waits for a core (a frame of 256
        // datagrams takes about 330 KB of buffer); beyond the system's limit
        // only where that is allowed (root).
        const int buffer = 16 << 20;
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        timeval timeout = {0, 20000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(address);
        local.sin_port = htons(ArtNet::Port);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
            std::perror("bind sink");
        m_thread = std::thread([this] { receive(); });
    }
    ~Sink()
    {
        m_stop.store(true);
        m_thread.join();
        ::close(m_fd);
    }
    long count() const { return m_count.load(); }
    long firsts() const { return m_firsts.load(); }
    long gaps() const { return m_gaps.load(); }
    Cpu cpu() const
    {
        std::lock_guard<std::mutex> lock(m_cpuMutex);
        return m_cpu;
    }
    // A new phase: the next datagram of each universe starts its sequence.
    void restartSequences() { m_restart.store(true); }

private:
    void receive()
    {
        constexpr int Batch = 64;
        static thread_local std::array<std::array<char, 600>, Batch> buffers;
        std::array<iovec, Batch> vectors;
        std::array<mmsghdr, Batch> messages;
        std::array<int, Universes> last;
        last.fill(-1);
        while (!m_stop.load()) {
            for (int i = 0; i < Batch; ++i) {
                vectors[std::size_t(i)] = {buffers[std::size_t(i)].data(), buffers[std::size_t(i)].size()};
                messages[std::size_t(i)] = {};
                messages[std::size_t(i)].msg_hdr.msg_iov = &vectors[std::size_t(i)];
                messages[std::size_t(i)].msg_hdr.msg_iovlen = 1;
            }
            const int got = ::recvmmsg(m_fd, messages.data(), Batch, MSG_WAITFORONE, nullptr);
            // Asked for after the last phase's datagrams were all counted and
            // before the next one sends: these are the new phase's.
            if (m_restart.exchange(false))
                last.fill(-1);
            for (int i = 0; i < got; ++i) {
                const char *data = buffers[std::size_t(i)].data();
                if (messages[std::size_t(i)].msg_len <= 15)
                    continue;
                const int universe = std::uint8_t(data[14]);
                const int sequence = std::uint8_t(data[12]);
                if (universe == 0)
                    m_firsts.fetch_add(1);
                int &previous = last[std::size_t(universe)];
                if (previous >= 0 && sequence != ((previous + 1) & 0xff))
                    m_gaps.fetch_add(1);
                previous = sequence;
                m_count.fetch_add(1);
            }
            const Cpu cpu = cpuOf(RUSAGE_THREAD);
            std::lock_guard<std::mutex> lock(m_cpuMutex);
            m_cpu = cpu;
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_restart{false};
    std::atomic<long> m_count{0};
    std::atomic<long> m_firsts{0};
    std::atomic<long> m_gaps{0};
    mutable std::mutex m_cpuMutex;
    Cpu m_cpu;
    std::thread m_thread;
};

struct Phase
{
    // Universe changes made (every universe every tick), datagrams sent and
    // received.
    long changes = 0;
    long sent = 0;
    long datagrams = 0;
    long gaps = 0;
    Cpu cpu;
    double seconds = 0.0;
    double perDatagram() const { return datagrams ? (cpu.user + cpu.system) / double(datagrams) : 0.0; }
};

// What the sinks have seen, and the process's CPU less theirs.
struct Snapshot
{
    long count = 0;
    long gaps = 0;
    Cpu cpu;
};

Snapshot snapshot(const std::vector<std::unique_ptr<Sink>> &sinks)
{
    Snapshot result;
    result.cpu = cpuOf(RUSAGE_SELF);
    for (const auto &sink : sinks) {
        const Cpu own = sink->cpu();
        result.cpu.user -= own.user;
        result.cpu.system -= own.system;
        result.count += sink->count();
        result.gaps += sink->gaps();
    }
    return result;
}

// Waits until the sinks have seen everything that was sent.
void quiesce(const std::vector<std::unique_ptr<Sink>> &sinks)
{
    long before = -1;
    for (;;) {
        long now = 0;
        for (const auto &sink : sinks)
            now += sink->count();
        if (now == before)
            return;
        before = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

Phase finish(const std::vector<std::unique_ptr<Sink>> &sinks, const Snapshot &before,
    std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end)
{
    quiesce(sinks);
    const Snapshot after = snapshot(sinks);
    Phase phase;
    phase.cpu.user = after.cpu.user - before.cpu.user;
    phase.cpu.system = after.cpu.system - before.cpu.system;
    phase.datagrams = after.count - before.count;
    phase.gaps = after.gaps - before.gaps;
    phase.seconds = std::chrono::duration<double>(end - start).count();
    return phase;
}

struct Row
{
    const char *name;
    int interfaces;
    std::chrono::microseconds tick;
    double sendPeriodMs;
    double seconds;
};

// Every universe of every interface changes every tick; each interface's
// sender is woken by the tick's update.
Phase runInterfaces(const Row &row, const std::vector<std::unique_ptr<Sink>> &sinks)
{
    std::vector<std::unique_ptr<ArtNetInterface>> interfaces;
    for (int n = 0; n < row.interfaces; ++n) {
        const std::string address = text(interfaceAddress(n));
        interfaces.push_back(std::make_unique<ArtNetInterface>(
            "Ethernet (lo) - " + address, "Ethernet (lo)", address, "255.255.255.0"));
        ArtNetInterface &net = *interfaces.back();
        net.setSendPeriodMs(row.sendPeriodMs);
        net.setKeepAliveMs(10000.0);
        if (!net.acquire()) {
            std::fprintf(stderr, "could not open the Art-Net sockets of %s\n", address.c_str());
            return Phase();
        }
    }
    for (const auto &sink : sinks)
        sink->restartSequences();
    // What the senders sent, from their sequence counters: each datagram
    // advances its universe's by one, and a tick is too short for 256.
    std::vector<int> sequences(std::size_t(row.interfaces) * Universes);
    long sent = 0;
    const auto countSent = [&] {
        for (int n = 0; n < row.interfaces; ++n) {
            for (int universe = 0; universe < Universes; ++universe) {
                const int now = interfaces[std::size_t(n)]->sequence(universe / 16, universe % 16);
                int &before = sequences[std::size_t(n * Universes + universe)];
                sent += (now - before) & 0xff;
                before = now;
            }
        }
    };
    countSent();
    sent = 0;
    std::vector<std::uint8_t> data(ArtNet::Channels);
    const Snapshot before = snapshot(sinks);
    const auto start = std::chrono::steady_clock::now();
    auto deadline = start;
    int tick = 0;
    while (deadline - start < std::chrono::duration<double>(row.seconds)) {
        ++tick;
        for (auto &net : interfaces) {
            for (int universe = 0; universe < Universes; ++universe) {
                data[0] = std::uint8_t(tick);
                data[1] = std::uint8_t(universe);
                net->setUniverseData(universe / 16, universe % 16, data.data(), ArtNet::Channels);
            }
            net->update();
        }
        countSent();
        deadline += row.tick;
        std::this_thread::sleep_until(deadline);
    }
    // The last tick's pass may be under way: let it finish before counting.
    std::this_thread::sleep_for(row.tick * 2);
    for (auto &net : interfaces)
        net->release();
    countSent();
    const auto end = std::chrono::steady_clock::now();
    Phase phase = finish(sinks, before, start, end);
    phase.sent = sent;
    phase.changes = long(tick) * Universes * row.interfaces;
    return phase;
}

// The same datagrams at the same pace from one thread, one sendto each.
Phase runBare(const Row &row, const std::vector<std::unique_ptr<Sink>> &sinks)
{
    std::vector<std::unique_ptr<DatagramSocket>> sockets;
    for (int n = 0; n < row.interfaces; ++n) {
        sockets.push_back(std::make_unique<DatagramSocket>(
            interfaceAddress(n), ArtNet::Port, DatagramSocket::PortSharing::Shared));
    }
    std::vector<ArtNet::DmxPacket> packets(Universes);
    std::vector<std::uint8_t> data(ArtNet::Channels);
    for (int universe = 0; universe < Universes; ++universe)
        writeArtDmx(packets[std::size_t(universe)].data(), 0, universe, data.data(), ArtNet::Channels);
    for (const auto &sink : sinks)
        sink->restartSequences();
    const Snapshot before = snapshot(sinks);
    const auto start = std::chrono::steady_clock::now();
    auto deadline = start;
    long sent = 0;
    std::uint8_t sequence = 0;
    int tick = 0;
    while (deadline - start < std::chrono::duration<double>(row.seconds)) {
        ++tick;
        for (int n = 0; n < row.interfaces; ++n) {
            DatagramAddress destination;
            destination.address = sinkAddress(n);
            destination.port = ArtNet::Port;
            for (ArtNet::DmxPacket &packet : packets) {
                packet[12] = sequence;
                packet[18] = std::uint8_t(tick);
                sockets[std::size_t(n)]->sendTo(destination, packet.data(), int(packet.size()));
                ++sent;
            }
        }
        ++sequence;
        deadline += row.tick;
        std::this_thread::sleep_until(deadline);
    }
    const auto end = std::chrono::steady_clock::now();
    Phase phase = finish(sinks, before, start, end);
    phase.sent = sent;
    phase.changes = sent;
    return phase;
}

void print(const char *name, const Phase &phase)
{
    std::printf("  %-9s %8.0f datagrams/s %8ld changes %8ld sent %8ld received %4ld gaps   user %6.3f s  "
                "system %6.3f s  %5.2f us CPU/datagram\n",
        name, phase.datagrams / phase.seconds, phase.changes, phase.sent, phase.datagrams, phase.gaps, phase.cpu.user,
        phase.cpu.system, phase.perDatagram() * 1e6);
}

bool run(const Row &row, int rounds)
{
    std::vector<std::unique_ptr<Sink>> sinks;
    for (int n = 0; n < row.interfaces; ++n)
        sinks.push_back(std::make_unique<Sink>(sinkAddress(n)));
    std::printf("%s (load average %.2f)\n", row.name, loadAverage());
    std::vector<double> ratios;
    std::vector<double> userRatios;
    std::vector<double> systemRatios;
    long missing = 0;
    long gaps = 0;
    long unsent = 0;
    for (int round = 0; round < rounds; ++round) {
        Phase artNet;
        Phase bare;
        if (round % 2 == 0) {
            artNet = runInterfaces(row, sinks);
            bare = runBare(row, sinks);
        } else {
            bare = runBare(row, sinks);
            artNet = runInterfaces(row, sinks);
        }
        if (artNet.datagrams == 0 || bare.datagrams == 0)
            return false;
        print("Art-Net", artNet);
        print("bare loop", bare);
        missing += (artNet.sent - artNet.datagrams) + (bare.sent - bare.datagrams);
        gaps += artNet.gaps;
        unsent += artNet.changes - artNet.sent;
        ratios.push_back(artNet.perDatagram() / bare.perDatagram());
        userRatios.push_back((artNet.cpu.user / double(artNet.datagrams)) / (bare.cpu.user / double(bare.datagrams)));
        systemRatios.push_back(
            (artNet.cpu.system / double(artNet.datagrams)) / (bare.cpu.system / double(bare.datagrams)));
    }
    std::printf("%s: CPU per datagram, Art-Net / bare loop: %.2f (user %.2f, system %.2f; median of %d rounds, "
                "target at most 1.3); %ld datagrams missing, %ld sequence gaps, %ld changes merged into a later pass; "
                "load average %.2f\n",
        row.name, median(ratios), median(userRatios), median(systemRatios), rounds, missing, gaps, unsent,
        loadAverage());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    NetworkPolicy::setLoopbackOnly(true);
    // An argument "256" or "1024" runs that row alone (for a profiler).
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // The senders' period a little under the tick, so that each tick's
    // update finds its sender ready and every change leaves.
    const Row small = {"256 universes at 200 Hz", 1, std::chrono::microseconds(5000), 4.5, 1.0};
    const Row large = {"1,024 universes at 44 Hz", 4, std::chrono::microseconds(22727), 20.0, 2.0};
    bool ok = true;
    if (only.isEmpty() || only == QLatin1String("256"))
        ok = run(small, 7) && ok;
    if (only.isEmpty() || only == QLatin1String("1024"))
        ok = run(large, 5) && ok;
    return ok ? 0 : 1;
}
