// Mapped control of surfaces: one tick in which 500 channels, each mapped to
// the opacity node of its own surface, reach the document through the surface
// controller (device trigger, apply step, handler, direct setter, feedback),
// against calling the direct setter for the same 500 rows. Compare the ratio,
// not the times.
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

void opacityThroughNodes(benchmark::State &state)
{
    Show &s = show();
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    int round = 0;
    for (auto _ : state) {
        const double base = (round++ % 2) ? 0.25 : 0.75;
        for (int i = 0; i < Count; ++i)
            s.channels[std::size_t(i)]->setDouble(base + i * 1e-4);
        registry->triggerAllDevices();
        s.document.mappingTable()->applyPendingValues();
    }
    if (s.document.surfaceAt(Count - 1)->modulationColor().alpha() == 255)
        state.SkipWithError("the opacity did not reach the surfaces");
    state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(opacityThroughNodes)->Unit(benchmark::kMicrosecond);

// Reference: the document's direct setter for the same rows and values.
void directSetOpacity(benchmark::State &state)
{
    Show &s = show();
    int round = 0;
    for (auto _ : state) {
        const double base = (round++ % 2) ? 0.25 : 0.75;
        for (int i = 0; i < Count; ++i)
            s.document._setOpacity(i, base + i * 1e-4);
    }
    state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(directSetOpacity)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
