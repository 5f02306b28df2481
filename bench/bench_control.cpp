// The control road: one tick in which 1000 changed channels, each mapped to
// its own node, reach their nodes (device trigger + apply step), against
// handing the same values straight to the nodes in the same run.
// Compare the ratio, not the times.
#include "control/devices/channel.h"
#include "control/devices/controldeviceregistry.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "tests/support/testdevice.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Count = 1000;

// What a controller does with a value: keep it.
class Sink : public CFControlEventObserver<MappableControlNode>
{
public:
    double total = 0.0;
};

struct Road {
    Road()
    {
        device.open();
        device.start();
        for (int i = 0; i < Count; ++i) {
            const std::string name = "p" + std::to_string(i);
            MappableControlNode *node = nodes.root()->addMappableChildNode(name, name, CFValue(0.0, 0.0, 100.0), false);
            node->addValueObserver(&sink,
                [this](const MappableControlNode &, const CFValue &v) { sink.total += v.doubleValue; });
            targets.push_back(node);
            Channel *channel = device.channel("real/" + std::to_string(i));
            channels.push_back(channel);
            MappingSettings settings;
            settings.channelInfos = ChannelInfos(*channel);
            table.setMapping(node, settings);
        }
    }
    ~Road()
    {
        table.clear();
        device.close();
    }

    TestDevice device{"bench", 3, 0};
    MappingTable table;
    ControlNodeRegistry nodes{&table};
    Sink sink;
    std::vector<MappableControlNode *> targets;
    std::vector<Channel *> channels;
};

Road &road()
{
    static Road *instance = new Road;
    return *instance;
}

void mappedTick(benchmark::State &state)
{
    Road &r = road();
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    int round = 0;
    for (auto _ : state) {
        const double base = (round++ % 2) ? 0.25 : 0.75;
        for (int i = 0; i < Count; ++i)
            r.channels[std::size_t(i)]->setDouble(base + i * 1e-4);
        registry->triggerAllDevices();
        r.table.applyPendingValues();
    }
    benchmark::DoNotOptimize(r.sink.total);
    state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(mappedTick)->Unit(benchmark::kMicrosecond);

// Reference: the same values handed straight to the nodes.
void directToNodes(benchmark::State &state)
{
    Road &r = road();
    int round = 0;
    CFValue value(0.0, 0.0, 100.0);
    for (auto _ : state) {
        const double base = (round++ % 2) ? 0.25 : 0.75;
        for (int i = 0; i < Count; ++i) {
            value.doubleValue = 100.0 * (base + i * 1e-4);
            r.targets[std::size_t(i)]->processValueChange(value);
        }
    }
    benchmark::DoNotOptimize(r.sink.total);
    state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(directToNodes)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
