// The control dialogs under load, each as a ratio against a plain reference
// run in the same binary (compare the ratio, not the times):
// - listReload: the controls list reloading 2000 mappings (six cells a row,
//   sorted by path, filtered); against filling a plain table with the same
//   2000 x 6 texts.
// - monitorTick: a device monitor of 512 channels, each taking 50 value events
//   between two refresh ticks, then the tick; against writing the 512 value
//   cells once, straight.
// Each round runs both, the reference first every other round; the median of
// the rounds' ratios is the "ratio" counter.
#include "bench/benchstats.h"
#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "core/cfvalue.h"
#include "ui/control/qdevicechannelstablewidget.h"
#include "ui/control/qmappinglistdialog.h"

#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QTableWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using benchstats::median;
using benchstats::secondsOf;

// Needs at least one ratio, since the minimum and maximum are dereferenced unchecked; the fixed
// iteration counts below see to that. The times come in as seconds and go out as microseconds, so
// 0.002 becomes 2000. "ratio" is the median of the per-round ratios and can differ from subject_us
// divided by reference_us.
void report(benchmark::State &state, const std::vector<double> &ratios, double subject, double reference)
{
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["subject_us"] = subject * 1e6;
    state.counters["reference_us"] = reference * 1e6;
}

// A device without hardware: the open and start hooks just succeed, and values enter only through
// the benchmark's own emitValue calls. The destructor closes it here because virtual calls made
// from the base destructor would no longer reach these overrides.
class BenchDevice : public ControlDevice
{
public:
    BenchDevice() : ControlDevice("/other/bench", "bench", 9) {}
    ~BenchDevice() override { close(); }
    int direction() const override { return 0; }
    Channel *createChannel(const std::string &path) override { return new Channel(path, this, CFValue(0.0, 0.0, 1.0)); }
    bool doOpen() override { return true; }
    void doClose() override {}
    bool doStart() override { return true; }
    void doStop() override {}
    void processPendingInput() override {}
    void refreshConnection() override {}
};

// The subject emits 50 x 512 = 25,600 events and then makes one refresh; the reference writes 512
// cells. No event loop runs between rounds, so the refresh slot is called by hand.
void monitorTick(benchmark::State &state)
{
    constexpr int Channels = 512;
    constexpr int EventsPerChannel = 50;
    BenchDevice device;
    device.open();
    for (int i = 1; i <= Channels; ++i)
        device.getChannel(std::to_string(i), true);
    QDeviceChannelsTableWidget monitor;
    monitor.setDevice(&device);
    QTableWidget plain(Channels, 1);
    // QTableWidget::item() returns null for a cell that was never set, and the reference calls
    // setText on the result unchecked.
    for (int row = 0; row < Channels; ++row)
        plain.setItem(row, 0, new QTableWidgetItem);

    std::vector<double> ratios;
    std::vector<double> subjects;
    std::vector<double> references;
    int round = 0;
    for (auto _ : state) {
        // Even rounds emit 0.5 to 0.549 and odd ones 0.25 to 0.299, so a round never starts with
        // the value the last one ended on.
        const double base = (round % 2) ? 0.25 : 0.5;
        const auto subject = [&] {
            for (int event = 0; event < EventsPerChannel; ++event) {
                const CFValue value(base + event * 1e-3, 0.0, 1.0);
                for (Channel *channel : device.channels())
                    channel->emitValue(value);
            }
            monitor.onDelayerUpdateTimer();
        };
        const auto reference = [&] {
            // The 0 or 1 appended to the text makes it differ from the previous round's; an item
            // given equal text returns early, and the reference would then time nothing.
            const CFValue value(base, 0.0, 1.0);
            for (int row = 0; row < Channels; ++row)
                plain.item(row, 0)->setText(channelValueText(value) + QString::number(round % 2));
        };
        double s = 0;
        double r = 0;
        // Swapping the order shares out whatever going first costs or gains, such as cold caches.
        if (round % 2) {
            r = secondsOf(reference);
            s = secondsOf(subject);
        } else {
            s = secondsOf(subject);
            r = secondsOf(reference);
        }
        // Both lambdas capture round by reference, so it may only advance after both have run.
        ++round;
        subjects.push_back(s);
        references.push_back(r);
        ratios.push_back(s / r);
    }
    report(state, ratios, median(subjects), median(references));
}
// The fixed, odd count gives one middle value. The library's own time spans both halves of a
// round, so read the counters instead.
BENCHMARK(monitorTick)->Iterations(21)->Unit(benchmark::kMillisecond);

void listReload(benchmark::State &state)
{
    constexpr int Mappings = 2000;
    BenchDevice device;
    device.open();
    MappingTable table;
    ControlNodeRegistry nodes(&table);
    for (int i = 0; i < Mappings; ++i) {
        // The keys g0 to g1999 are unique, but the titles repeat every 97 groups: i = 0 and i = 97
        // are both "Group 0". The sort therefore meets many equal names.
        ControlNode *group = nodes.root()->addChildNode("g" + std::to_string(i), "Group " + std::to_string(i % 97));
        MappableControlNode *node = group->addMappableChildNode("p", "Parameter", CFValue(0.5, 0.0, 1.0), false);
        MappingSettings settings;
        settings.channelInfos = ChannelInfos(*device.getChannel("c" + std::to_string(i), true));
        table.setMapping(node, settings);
    }
    QMappingListDialog dialog(nullptr, &nodes);
    QTableWidget plain(0, 6);
    QStringList texts;
    // Built ahead so that the reference times items and cells, not string formatting; the six
    // items of a row share one implicitly shared string.
    for (int i = 0; i < Mappings; ++i)
        texts << QStringLiteral("Group %1").arg(i % 97);

    std::vector<double> ratios;
    std::vector<double> subjects;
    std::vector<double> references;
    int round = 0;
    for (auto _ : state) {
        const auto subject = [&] { dialog.reloadMappings(); };
        const auto reference = [&] {
            // Dropping to no rows deletes the last round's 12,000 items, so freeing them is timed
            // too. The rows must be back before setItem, which stores only into existing cells.
            plain.setRowCount(0);
            plain.setRowCount(Mappings);
            for (int row = 0; row < Mappings; ++row) {
                for (int column = 0; column < 6; ++column)
                    plain.setItem(row, column, new QTableWidgetItem(texts.at(row)));
            }
        };
        double s = 0;
        double r = 0;
        if (round % 2) {
            r = secondsOf(reference);
            s = secondsOf(subject);
        } else {
            s = secondsOf(subject);
            r = secondsOf(reference);
        }
        ++round;
        subjects.push_back(s);
        references.push_back(r);
        ratios.push_back(s / r);
    }
    report(state, ratios, median(subjects), median(references));
    // Drops the mappings while the nodes, the channels and the dialog they involve still exist;
    // the locals are destroyed only after this.
    table.clear();
}
BENCHMARK(listReload)->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. It also
    // replaces a QT_QPA_PLATFORM set by the caller when DISPLAY is unset or empty.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
