// The DMX monitor's repaint after a transmit that changed one channel,
// against a full repaint of the universe it shows (every cell and the grid),
// on the real dialog at its main-window size (986 x 532, 32 x 16 cells) over
// the real transmitter. Rounds alternate between the two; each times one
// synchronous repaint of the table's viewport, the transmits happen outside
// the timing. Prints both medians of the wall time, their ratio (the aim: 0.2
// or less), the same for the main thread's processor time, and the
// machine's load.
//
// Runs on a display and a real GL context (Mesa under Xvfb:
// xvfb-run -a bench_dmxmonitor) and binds UDP port 6454 on 127.0.0.5.
#include "bench/benchstats.h"
#include "core/applicationservices.h"
#include "core/installable.h"
#include "document/document.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "tests/dmx/transmitterrig.h"
#include "ui/dmx/dmxtabledialog.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int Rounds = 101;
constexpr int Pixels = 170; // 510 channels of universe 0

using benchstats::median;

class BenchServices : public ApplicationServices
{
public:
    QSet<QString> mediaExtensions() const override { return {}; }
    void beforeSceneRendering() override {}
    void onPresetRequest(QObject *, std::function<void()>) override {}
    DMXTransmitter *dmxTransmitterIfActive() const override { return transmitter; }
    DMXTransmitter *transmitter = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("KorvaliteBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_dmxmonitor"));
    QApplication app(argc, argv);
    int result = 0;
    {
        TransmitterRig rig;
        QString error;
        if (!rig.start(&error)) {
            std::fprintf(stderr, "no transmitter: %s\n", qPrintable(error));
            return 1;
        }
        BenchServices services;
        services.transmitter = rig.transmitter();
        CFInstallable<ApplicationServices>::install(&services);

        FixtureDefinition definition;
        definition.setWidth(Pixels);
        Fixture fixture(&definition, 0, 0, 0, 1);
        QVector<quint8> rgb;
        for (int i = 0; i < Pixels * 3; ++i)
            rgb << quint8(i * 7 % 256);

        Document document;
        DMXTableDialog dialog(&document, DMXTableDialog::UniverseMode);
        dialog.show();
        dialog.setFixedSize(986, 532);
        if (!QTest::qWaitForWindowExposed(&dialog)) {
            std::fprintf(stderr, "the monitor was not shown\n");
            return 1;
        }
        DMXTable *table = dialog.table();
        QWidget *viewport = table->viewport();
        rig.pass({{&fixture, rgb}});
        table->setFullRepaint();
        viewport->repaint();
        QCoreApplication::processEvents();

        std::vector<double> oneCell, full, oneCellCpu, fullCpuTimes;
        QElapsedTimer timer;
        double cpuStart = 0;
        qint64 drawnByOneCellRounds = 0;
        for (int round = 0; round < Rounds; ++round) {
            // One channel changes.
            // One channel changes. The transmit asks for an update; the
            // timed repaint is that update, done at once, before the event
            // loop can run it (it then finds nothing changed).
            rgb[0] = quint8(round % 2 ? 40 : 200);
            rig.pass({{&fixture, rgb}});
            const qint64 drawn = table->dmxDelegate()->drawnCells();
            timer.start();
            cpuStart = 1e3 * benchstats::threadCpuSeconds();
            viewport->repaint();
            oneCellCpu.push_back(1e3 * benchstats::threadCpuSeconds() - cpuStart);
            oneCell.push_back(timer.nsecsElapsed() / 1e6);
            drawnByOneCellRounds += table->dmxDelegate()->drawnCells() - drawn;
            QCoreApplication::processEvents();

            // Nothing changes; everything is drawn.
            rig.pass({{&fixture, rgb}});
            table->setFullRepaint();
            timer.start();
            cpuStart = 1e3 * benchstats::threadCpuSeconds();
            viewport->repaint();
            fullCpuTimes.push_back(1e3 * benchstats::threadCpuSeconds() - cpuStart);
            full.push_back(timer.nsecsElapsed() / 1e6);
            QCoreApplication::processEvents();
        }

        double load[3] = {0, 0, 0};
        getloadavg(load, 3);
        const double oneMs = median(oneCell);
        const double fullMs = median(full);
        std::printf("DMX monitor 986 x 532, universe of %d channels, %d alternating rounds\n", Pixels * 3, Rounds);
        std::printf("one changed cell    %8.3f ms  (%.2f cells drawn a round)\n", oneMs,
            double(drawnByOneCellRounds) / Rounds);
        std::printf("full repaint        %8.3f ms\n", fullMs);
        std::printf("ratio               %8.3f  (aim: 0.2 or less)\n", oneMs / fullMs);
        // The main thread's own processor time, which the machine's load
        // does not stretch (the display server's copy is not in it).
        const double oneCpu = median(oneCellCpu);
        const double fullCpu = median(fullCpuTimes);
        std::printf("thread CPU time: one changed cell %.3f ms, full %.3f ms, ratio %.3f\n", oneCpu, fullCpu,
            oneCpu / fullCpu);
        std::printf("load average %.2f %.2f %.2f on %d cores\n", load[0], load[1], load[2],
            QThread::idealThreadCount());
        result = oneMs / fullMs <= 0.2 ? 0 : 2;
        CFInstallable<ApplicationServices>::install(nullptr);
    }
    QSettings().clear();
    return result;
}
