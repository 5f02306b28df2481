// Mapped control of surfaces: one tick in which 500 channels, each mapped to
// the opacity node of its own surface, reach the document through the surface
// controller (device trigger, apply step, handler, direct setter, feedback),
// against calling the direct setter for the same 500 rows, both writing the
// value back into the nodes (the feedback to mapped controls). Compare the
// ratio, not the times.
#include "bench/benchstats.h"
#include "control/controllers/surfacecontroller.h"
#include "control/devices/channel.h"
#include "control/devices/controldeviceregistry.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"
#include "surfaces/quad.h"
#include "tests/support/testdevice.h"

#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int Count = 500;

struct Show {
    Show()
    {
        device.open();
        device.start();
        for (int row = 0; row < Count; ++row) {
            const QString name = QStringLiteral("Quad %1").arg(row + 1);
            auto *quad = new Quad(name);
            quad->setName(name);
            document.beginSurfaceInsertion(row);
            document._insertSurface(row, -1, quad);
            document.endSurfaceInsertion();
            MappableControlNode *node =
                document.surfaceController()->surfaceNode(name)->findMappableNode("opacity");
            Channel *channel = device.channel("real/" + std::to_string(row));
            channels.push_back(channel);
            MappingSettings settings;
            settings.channelInfos = ChannelInfos(*channel);
            document.mappingTable()->setMapping(node, settings);
        }
    }
    // Every surface shows the value its channel was last driven to.
    bool reached(double base) const
    {
        for (int i = 0; i < Count; ++i) {
            if (std::abs(document.surfaceAt(i)->modulationColor().alphaF() - (base + i * 1e-4)) > 1.0 / 255.0)
                return false;
        }
        return true;
    }
    ~Show()
    {
        document.mappingTable()->clear();
        device.close();
    }

    TestDevice device{"bench", 3, 0};
    Document document;
    std::vector<Channel *> channels;
};

Show &show()
{
    static Show *instance = new Show;
    return *instance;
}

using benchstats::median;
using benchstats::secondsOf;

// One tick through the nodes and one pass of direct setters in turn per
// round, the order swapped every round, so that a machine whose load drifts
// slows both alike; the median of the per-round ratios is reported
// ("ratio"), with the median times and the load average.
void opacityThroughNodesOverDirect(benchmark::State &state)
{
    Show &s = show();
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    int round = 0;
    // Each pass moves every value, so that nothing is skipped as unchanged.
    auto throughNodes = [&s, registry, &round] {
        const double base = (round % 2) ? 0.25 : 0.75;
        for (int i = 0; i < Count; ++i)
            s.channels[std::size_t(i)]->setDouble(base + i * 1e-4);
        registry->triggerAllDevices();
        s.document.mappingTable()->applyPendingValues();
    };
    auto direct = [&s, &round] {
        const double base = (round % 2) ? 0.3 : 0.7;
        for (int i = 0; i < Count; ++i)
            s.document._setOpacity(i, base + i * 1e-4);
    };
    std::vector<double> ratios;
    std::vector<double> nodes;
    std::vector<double> directs;
    bool reached = true;
    for (auto _ : state) {
        double node = 0.0;
        double set = 0.0;
        if (round % 2 == 0) {
            node = secondsOf(throughNodes);
            reached = reached && s.reached((round % 2) ? 0.25 : 0.75);
            set = secondsOf(direct);
        } else {
            set = secondsOf(direct);
            node = secondsOf(throughNodes);
            reached = reached && s.reached((round % 2) ? 0.25 : 0.75);
        }
        ++round;
        nodes.push_back(node);
        directs.push_back(set);
        ratios.push_back(set > 0.0 ? node / set : 0.0);
    }
    if (!reached)
        state.SkipWithError("the opacity did not reach the surfaces");
    state.counters["ratio"] = median(ratios);
    state.counters["nodes_us"] = 1e6 * median(nodes);
    state.counters["direct_us"] = 1e6 * median(directs);
    state.counters["load"] = benchstats::loadAverage();
}
BENCHMARK(opacityThroughNodesOverDirect)->Iterations(301)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
