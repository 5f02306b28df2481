// The LED routing step after an Art-Net frame: reset, route and trigger of 64
// rows x 512 channels spread over four LED devices (16 rows each, side by
// side on one line), against a plain loop that compares and copies the same
// 32768 bytes from the universes into four device buffers. Rounds alternate
// the two, each timing a batch of frames; the median of the per-round ratios
// is reported for a still picture (the universes keep their bytes) and a
// moving one (every byte changes every frame), with the load average. The
// ratio should stay at or below 10.
#include "bench/benchstats.h"
#include "control/devices/controldeviceregistry.h"
#include "dmx/artnetinterface.h"
#include "led/ledroutingitem.h"
#include "led/ledroutingtable.h"
#include "tests/support/fakeleddevice.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int Devices = 4;
constexpr int Rows = 64;
constexpr int Channels = 512;
constexpr int RowsPerDevice = Rows / Devices;
constexpr int Rounds = 21;
constexpr int FramesPerBatch = 50;

using Clock = std::chrono::steady_clock;

struct Plain
{
    std::array<std::vector<std::uint8_t>, Devices> buffers;
    std::uint64_t copies = 0;

    Plain()
    {
        for (auto &buffer : buffers)
            buffer.assign(RowsPerDevice * Channels, 0);
    }

    void frame(ArtNetInterface &interface)
    {
        for (int row = 0; row < Rows; ++row) {
            const std::uint8_t *source = interface.outputUniverseData(row / 16, row % 16);
            std::uint8_t *target = buffers[row % Devices].data() + (row / Devices) * Channels;
            for (int i = 0; i < Channels; ++i) {
                if (target[i] != source[i]) {
                    target[i] = source[i];
                    ++copies;
                }
            }
        }
    }
};

void fill(ArtNetInterface &interface, int seed)
{
    std::uint8_t data[Channels];
    for (int row = 0; row < Rows; ++row) {
        for (int i = 0; i < Channels; ++i)
            data[i] = std::uint8_t(1 + (seed + row * 7 + i) % 255);
        interface.setUniverseData(row / 16, row % 16, data, Channels);
    }
}

using benchstats::loadAverage;
using benchstats::median;

void run(const char *name, bool moving, LedRoutingTable &table, ArtNetInterface &interface)
{
    Plain plain;
    int seed = 0;
    fill(interface, seed);
    // Warm-up: every channel made, every buffer filled.
    LedRoutingTable::route(table, interface);
    plain.frame(interface);

    std::vector<double> ratios;
    std::vector<double> routedPerFrame;
    std::vector<double> plainPerFrame;
    for (int round = 0; round < Rounds; ++round) {
        double routed = 0.0;
        double copied = 0.0;
        // Alternate which goes first, so neither always finds warm caches.
        for (int half = 0; half < 2; ++half) {
            const bool routeNow = (half == 0) == (round % 2 == 0);
            const Clock::time_point start = Clock::now();
            for (int frame = 0; frame < FramesPerBatch; ++frame) {
                if (moving)
                    fill(interface, ++seed);
                if (routeNow)
                    LedRoutingTable::route(table, interface);
                else
                    plain.frame(interface);
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            (routeNow ? routed : copied) = seconds;
        }
        if (moving) {
            // The refill is common to both: time it alone and take it off.
            const Clock::time_point start = Clock::now();
            for (int frame = 0; frame < FramesPerBatch; ++frame)
                fill(interface, ++seed);
            const double refill = std::chrono::duration<double>(Clock::now() - start).count();
            routed = std::max(routed - refill, 1e-9);
            copied = std::max(copied - refill, 1e-9);
        }
        ratios.push_back(routed / copied);
        routedPerFrame.push_back(routed / FramesPerBatch * 1e6);
        plainPerFrame.push_back(copied / FramesPerBatch * 1e6);
    }
    std::printf("%-7s routing %8.1f us/frame, plain loop %7.1f us/frame, ratio %6.2f (median of %d rounds)\n", name,
        median(routedPerFrame), median(plainPerFrame), median(ratios), Rounds);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    std::vector<std::unique_ptr<FakeLedDevice>> devices;
    for (int device = 0; device < Devices; ++device) {
        devices.push_back(std::make_unique<FakeLedDevice>("bench" + std::to_string(device)));
        devices.back()->open();
        devices.back()->start();
    }
    ArtNetInterface interface("Bench", "bench", "127.0.0.5", "255.255.255.0");
    LedRoutingTable table;
    for (int row = 0; row < Rows; ++row) {
        table.addItem(new LedRoutingItem(row / 16, row % 16, 1, devices[std::size_t(row % Devices)]->deviceName(), 0,
            (row / Devices) * Channels, Channels));
    }
    std::printf("load average %.2f\n", loadAverage());
    // An argument "still" or "moving" runs that case alone (for a profiler).
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only.isEmpty() || only == QLatin1String("still"))
        run("still", false, table, interface);
    if (only.isEmpty() || only == QLatin1String("moving"))
        run("moving", true, table, interface);
    std::printf("load average %.2f\n", loadAverage());
    return 0;
}
