// The Art-Net input road: one tick in which an ArtDmx arrives with all 512
// channels changed and the input device's trigger hands them, each mapped to
// its own node, to the mappings (receive + device trigger + apply step),
// against setting the same 512 channels directly and running the same trigger
// and apply step, in the same run. Reports both medians and their ratio,
// which should stay at or below 2. Compare the ratio, not the times.
//
// The datagram is handed to the interface as its receive pass would; no
// socket is opened and nothing is sent.
#include "bench/benchstats.h"
#include "control/devices/datagramsocket.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingsettings.h"
#include "control/mapping/mappingtable.h"
#include "dmx/artnetdevice.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpackets.h"
#include "tests/support/loopbackartnet.h"

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Channels = 512;
constexpr int Rounds = 41;
constexpr int TicksPerRound = 200;

// What a controller does with a value: keep it.
class Sink : public CFControlEventObserver<MappableControlNode>
{
public:
    double total = 0.0;
};

struct Road {
    Road()
    {
        listOnlyLoopbackArtNet();
        device = std::make_unique<ArtNetInDevice>("Bench", 0, "ArtNet In", "Ethernet (lo)", 0, 0);
        device->open();
        // Bound, not acquired: the interface reads what handleDatagram gives it.
        net = device->artNetInterface();
        for (int n = 1; n <= Channels; ++n) {
            const std::string name = "p" + std::to_string(n);
            MappableControlNode *node =
                nodes.root()->addMappableChildNode(name, name, CFValue(0.0, 0.0, 100.0), false);
            node->addValueObserver(&sink,
                [this](const MappableControlNode &, const CFValue &v) { sink.total += v.doubleValue; });
            DmxChannel *channel = device->channel(n, true);
            channels.push_back(channel);
            MappingSettings settings;
            settings.channelInfos = ChannelInfos(*channel);
            table.setMapping(node, settings);
        }
        for (int pattern = 0; pattern < 2; ++pattern) {
            std::vector<std::uint8_t> data(Channels);
            for (int i = 0; i < Channels; ++i)
                data[std::size_t(i)] = std::uint8_t((i + pattern) % 200 + pattern * 50);
            std::vector<std::uint8_t> packet(ArtNet::DmxPacketSize);
            writeArtDmx(packet.data(), 1, 0, data.data(), Channels);
            packets.push_back(packet);
            values.push_back(data);
        }
        source.address = 0x7f000002;
        source.port = ArtNet::Port;
    }
    ~Road()
    {
        table.clear();
        device.reset();
    }

    std::unique_ptr<ArtNetInDevice> device;
    ArtNetInterface *net = nullptr;
    MappingTable table;
    ControlNodeRegistry nodes{&table};
    Sink sink;
    std::vector<DmxChannel *> channels;
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<std::vector<std::uint8_t>> values;
    DatagramAddress source;
    int round = 0;
};

using Clock = std::chrono::steady_clock;

double artNetTicks(Road &r)
{
    const Clock::time_point start = Clock::now();
    for (int t = 0; t < TicksPerRound; ++t) {
        const std::vector<std::uint8_t> &packet = r.packets[std::size_t(r.round++ % 2)];
        r.net->handleDatagram(r.source, packet.data(), int(packet.size()));
        r.device->trigger();
        r.table.applyPendingValues();
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / TicksPerRound;
}

double directTicks(Road &r)
{
    const Clock::time_point start = Clock::now();
    for (int t = 0; t < TicksPerRound; ++t) {
        const std::vector<std::uint8_t> &data = r.values[std::size_t(r.round++ % 2)];
        for (int i = 0; i < Channels; ++i)
            r.channels[std::size_t(i)]->setInt(data[std::size_t(i)]);
        r.device->trigger();
        r.table.applyPendingValues();
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / TicksPerRound;
}

using benchstats::median;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    auto *road = new Road;
    // Warm both paths, then alternate so that both see the same machine.
    artNetTicks(*road);
    directTicks(*road);
    std::vector<double> artNet;
    std::vector<double> direct;
    for (int round = 0; round < Rounds; ++round) {
        artNet.push_back(artNetTicks(*road));
        direct.push_back(directTicks(*road));
    }
    const double a = median(artNet);
    const double d = median(direct);
    std::printf("Art-Net input tick, 512 channels changed and mapped: %.1f us\n", a);
    std::printf("512 channels set directly, same trigger and mappings: %.1f us\n", d);
    std::printf("ratio %.2f (target at most 2)\n", a / d);
    std::printf("(sink %.0f)\n", road->sink.total);
    delete road;
    return a / d <= 2.0 ? 0 : 1;
}
