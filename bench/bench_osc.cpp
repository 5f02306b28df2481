// OSC over loopback: messages per second from the socket through the device
// (network thread, parsing, channels), the mapping and the node, against a
// bare loop that receives the same datagrams and parses them with oscpack,
// in the same run. Datagrams go out in bursts the socket buffer can hold;
// what the system dropped all the same is reported. Compare the ratio.
#include "control/devices/channel.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/datagramsocket.h"
#include "control/devices/oscpackdevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t Loopback = 0x7f000001;
constexpr int Addresses = 100;
constexpr int Messages = 20000;
constexpr int Burst = 100;

using Clock = std::chrono::steady_clock;

std::vector<std::vector<char>> makeMessages()
{
    std::vector<std::vector<char>> result;
    char buffer[256];
    for (int i = 0; i < Messages; ++i) {
        osc::OutboundPacketStream stream(buffer, sizeof buffer);
        const std::string address = "/p" + std::to_string(i % Addresses);
        // Every value differs from the one before on its address.
        stream << osc::BeginMessage(address.c_str()) << float(i) / Messages << osc::EndMessage;
        result.emplace_back(stream.Data(), stream.Data() + stream.Size());
    }
    return result;
}

std::uint16_t freePort()
{
    for (std::uint32_t port = 47500; port < 48500; ++port) {
        DatagramSocket probe(Loopback, port);
        if (probe.isValid())
            return std::uint16_t(port);
    }
    return 0;
}

struct Result {
    double seconds = 0.0;
    int handled = 0;
};

// Sends burst after burst; pump runs until the burst is handled or the
// system evidently dropped the rest (nothing new for a while).
template <class Pump>
Result run(DatagramSocket &sender, std::uint16_t port, const std::vector<std::vector<char>> &messages, int &handled,
    Pump pump)
{
    DatagramAddress to;
    to.address = Loopback;
    to.port = port;
    const Clock::time_point start = Clock::now();
    for (int first = 0; first < Messages; first += Burst) {
        for (int i = first; i < first + Burst; ++i)
            sender.sendTo(to, messages[std::size_t(i)].data(), int(messages[std::size_t(i)].size()));
        int seen = handled;
        Clock::time_point progress = Clock::now();
        while (handled < first + Burst && Clock::now() - progress < std::chrono::milliseconds(200)) {
            pump();
            if (handled != seen) {
                seen = handled;
                progress = Clock::now();
            }
        }
    }
    Result result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.handled = handled;
    return result;
}

class Counter : public CFUrlEventObserver<ControlDevice>
{
public:
    int urls = 0;
};

class Sink : public CFControlEventObserver<MappableControlNode>
{
public:
    int values = 0;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("KORVALITE_LOOPBACK_ONLY", "1");
    QCoreApplication application(argc, argv);
    const std::vector<std::vector<char>> messages = makeMessages();
    DatagramSocket sender(0, 0);

    // Bare: receive and parse with oscpack, nothing else.
    int bareHandled = 0;
    double checksum = 0.0;
    Result bare;
    {
        const std::uint16_t port = freePort();
        DatagramSocket receiver(0, port);
        std::vector<char> buffer(OscPackDevice::ReceiveBufferSize);
        bare = run(sender, port, messages, bareHandled, [&] {
            while (true) {
                DatagramAddress source;
                int size = int(buffer.size());
                if (!receiver.receive(source, buffer.data(), size) || size == 0)
                    return;
                const osc::ReceivedMessage message(osc::ReceivedPacket(buffer.data(), size));
                checksum += message.ArgumentsBegin()->AsFloat();
                ++bareHandled;
            }
        });
    }

    // Through the device, a mapping per address and its node.
    Result road;
    int nodeValues = 0;
    {
        const std::uint16_t port = freePort();
        OscPackDevice device("Korvalite");
        device.setAutoCreateChannels(true);
        device.open();
        device.setSettings(port, "", 0);
        device.start();
        Counter counter;
        device.CFUrlEventProducer<ControlDevice>::addObserver(&counter,
            [&counter](ControlDevice &, const std::string &) { ++counter.urls; });
        MappingTable table;
        ControlNodeRegistry nodes(&table);
        Sink sink;
        for (int i = 0; i < Addresses; ++i) {
            const std::string name = "p" + std::to_string(i);
            MappableControlNode *node = nodes.root()->addMappableChildNode(name, name, CFValue(0.0, 0.0, 1.0), false);
            node->addValueObserver(&sink, [&sink](const MappableControlNode &, const CFValue &) { ++sink.values; });
            table.setMappingForUrl(node, "/osc/Korvalite//" + name);
        }
        road = run(sender, port, messages, counter.urls, [&] {
            ControlDeviceRegistry::instance()->triggerAllDevices();
            table.applyPendingValues();
        });
        nodeValues = sink.values;
        table.clear();
        device.close();
    }

    const double bareRate = bare.handled / bare.seconds;
    const double roadRate = road.handled / road.seconds;
    std::printf("bare oscpack loop: %d of %d messages in %.3f s, %.0f/s, %d dropped (checksum %.1f)\n",
        bare.handled, Messages, bare.seconds, bareRate, Messages - bare.handled, checksum);
    std::printf("device, mapping, node: %d of %d messages in %.3f s, %.0f/s, %d dropped, %d node values\n",
        road.handled, Messages, road.seconds, roadRate, Messages - road.handled, nodeValues);
    std::printf("ratio device/bare: %.3f\n", roadRate / bareRate);

    // Passes over a device that holds as many channels as it may make from
    // received addresses, with a few changing: the device's trigger against a
    // walk over every channel, in alternating rounds (machine load shifts);
    // the medians per pass.
    {
        OscPackDevice device("Korvalite");
        device.setAutoCreateChannels(true);
        const int channelCount = device.autoCreateLimit();
        for (int i = 0; i < channelCount; ++i)
            device.setChannelValue("/c/" + std::to_string(i), CFValue(0.5, 0.0, 1.0));
        constexpr int Rounds = 11;
        constexpr int Passes = 500;
        constexpr int Changing = 8;
        std::vector<double> trigger;
        std::vector<double> walk;
        float value = 0.0f;
        const auto changeSome = [&] {
            value = value > 0.5f ? 0.0f : value + 0.01f;
            for (int k = 0; k < Changing; ++k)
                device.setChannelValue("/c/" + std::to_string(k * 97), CFValue(double(value), 0.0, 1.0));
        };
        for (int round = 0; round < Rounds; ++round) {
            Clock::time_point start = Clock::now();
            for (int pass = 0; pass < Passes; ++pass) {
                changeSome();
                device.trigger();
            }
            trigger.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / Passes);
            start = Clock::now();
            for (int pass = 0; pass < Passes; ++pass) {
                changeSome();
                device.processPendingInput();
                for (Channel *channel : device.channels())
                    channel->announce();
            }
            walk.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / Passes);
        }
        std::sort(trigger.begin(), trigger.end());
        std::sort(walk.begin(), walk.end());
        std::printf("pass over %d channels, %d changing: trigger %.1f us, walk over all %.1f us (medians of %d)\n",
            channelCount, Changing, trigger[Rounds / 2], walk[Rounds / 2], Rounds);
    }
    return 0;
}
