// Recalling a preset of 200 warped quads (16 x 16 bezier meshes) the way the
// operator does it: a click on the preset's row in the preset panel, which
// makes the row current, pushes the recall onto the undo stack and has the
// document replace its surfaces. The reference, in the same run, clones those
// 200 surfaces, the least any recall must do. One click and one clone in turn
// per round, the order swapped every round, so that a machine whose load
// drifts slows both alike; the median of the per-round ratios is reported
// ("ratio"), with the median times. Compare the ratio, not the times. Needs an X
// display for the panel (xvfb-run).
//
// Beside the wall-clock ratio, the CPU time each side takes: the window's
// thread alone ("thread_cpu_ratio") and the whole process, Qt's X reader
// thread included ("cpu_ratio"), with the process's user and system parts.
// What the click's wall time holds beyond its thread's CPU time
// ("click_offcpu_ms") is waiting, mostly for the X server (pointer queries,
// the sync before painting, the flush), whose own CPU time is not ours. A
// click made by QTest on a widget asks the X server for the pointer's
// position twice (press and release); one such round trip, timed apart after
// each round, is "pointer_query_ms". The second benchmark hands the same
// click to the panel's window, as the platform hands over an X server's
// click, without those queries.
//
// Run once more with QT_QPA_PLATFORM=offscreen, the same clicks paint into an
// image of Qt's own: no X server to sync with before painting and none to
// flush to. The ratio of that run is the click's own work, the program's and
// Qt's; what the X run adds to it is the window system's.
#include "bench/benchstats.h"
#include "control/controllers/presetmodel.h"
#include "document/document.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "ui/presets/presetlistview.h"
#include "ui/presets/presetwidget.h"

#include <benchmark/benchmark.h>

#include <QtGui/QCursor>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QUndoStack>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

constexpr int Count = 200;
constexpr int MeshSize = 16;

struct Show {
    Show()
    {
        // Two presets that differ, so each recall replaces every surface.
        for (int preset = 0; preset < 2; ++preset) {
            document.applyPreset(Preset());
            for (int i = 0; i < Count; ++i)
                insertSurface(document, bezierQuad(MeshSize, MeshSize), QStringLiteral("q%1_%2").arg(preset).arg(i));
            document.presetModel()->addPreset();
        }
        document.presetModel()->selectionModel()->clear();
        document.undoStack()->clear();
        panel = std::make_unique<PresetWidget>(&document);
        panel->resize(270, 300);
        panel->show();
        exposed = QTest::qWaitForWindowExposed(panel.get());
    }

    // A click sent to the list's viewport, as QTest sends it to a widget:
    // each of its two events asks the X server where the pointer is.
    void clickRow(int row) const
    {
        PresetListView *list = panel->presetListView();
        const QPoint centre = list->visualRect(document.presetModel()->index(row, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    }

    // The same click handed to the panel's window, as the platform hands an X
    // server's click to the program: the window finds the widget under it.
    void clickRowThroughWindow(int row) const
    {
        PresetListView *list = panel->presetListView();
        const QPoint centre = list->visualRect(document.presetModel()->index(row, 0)).center();
        QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(panel.get(), centre));
    }

    bool shows(int row) const
    {
        return document.rowCount() == Count && document.surfaceAt(0)->name() == QStringLiteral("q%1_0").arg(row);
    }

    Document document;
    std::unique_ptr<PresetWidget> panel;
    bool exposed = false;
};

Show &show()
{
    static Show *instance = new Show;
    return *instance;
}

using benchstats::median;

// The C library keeps small blocks freed for reuse as they are, and merges
// them with their neighbours only when a larger block is next asked for: the
// merging of what one piece of work freed is paid by whichever piece asks
// for a larger block next. The reference frees the 200 clones it makes, and
// the history cleared between rounds frees a recall's 200 copies; without
// this, the click would pay for merging those. Each piece of work ends with
// this, so that it pays for its own frees, and the clearing between rounds
// is followed by it outside the timings.
void settleFrees()
{
    void *p = std::malloc(4096);
    benchmark::DoNotOptimize(p);
    std::free(p);
}

double secondsOf(const timeval &t)
{
    return double(t.tv_sec) + 1e-6 * double(t.tv_usec);
}

// Wall time, the calling thread's CPU time and the process's CPU time (all
// threads; user and system apart) of one piece of work, in seconds.
struct Times {
    double wall = 0.0;
    double thread = 0.0;
    double process = 0.0;
    double user = 0.0;
    double system = 0.0;
};

template <typename Work>
Times timesOf(Work work)
{
    rusage usageBefore{};
    getrusage(RUSAGE_SELF, &usageBefore);
    const double processBefore = benchstats::clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double threadBefore = benchstats::clockSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    work();
    Times times;
    times.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.thread = benchstats::clockSeconds(CLOCK_THREAD_CPUTIME_ID) - threadBefore;
    times.process = benchstats::clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
    rusage usageAfter{};
    getrusage(RUSAGE_SELF, &usageAfter);
    times.user = secondsOf(usageAfter.ru_utime) - secondsOf(usageBefore.ru_utime);
    times.system = secondsOf(usageAfter.ru_stime) - secondsOf(usageBefore.ru_stime);
    return times;
}

double ratioOf(double subject, double reference)
{
    return reference > 0.0 ? subject / reference : 0.0;
}

void recallOverClone(benchmark::State &state, bool throughWindow)
{
    Show &s = show();
    if (!s.exposed) {
        state.SkipWithError("the preset panel was not shown");
        return;
    }
    std::vector<std::unique_ptr<Surface>> clones;
    clones.reserve(Count);
    const QVector<Surface *> stored = s.document.presetModel()->presets().at(0).surfaces;
    int row = s.shows(0) ? 1 : 0;
    auto click = [&s, &row, throughWindow] {
        if (throughWindow)
            s.clickRowThroughWindow(row);
        else
            s.clickRow(row);
        // What the click posted (deferred deletes, the list's own updates) is
        // part of the recall the operator waits for.
        QCoreApplication::processEvents();
        settleFrees();
    };
    auto clone = [&clones, &stored] {
        for (const Surface *surface : stored)
            clones.emplace_back(surface->clone());
        clones.clear();
        settleFrees();
    };
    settleFrees();
    std::vector<double> ratios, threadRatios, processRatios;
    std::vector<double> clicks, clickThreads, clickProcesses, clickUsers, clickSystems, clickWaits;
    std::vector<double> clonings, cloneProcesses, pointerQueries;
    int recalled = 0;
    for (auto _ : state) {
        Times clicked;
        Times cloned;
        if (ratios.size() % 2 == 0) {
            clicked = timesOf(click);
            cloned = timesOf(clone);
        } else {
            cloned = timesOf(clone);
            clicked = timesOf(click);
        }
        if (s.shows(row))
            ++recalled;
        row = 1 - row;
        state.PauseTiming();
        pointerQueries.push_back(timesOf([] { QCursor::pos(); }).wall);
        // Each recall keeps a snapshot for its undo; the history is not what
        // is measured, and would grow by 200 quads a round. Cleared quietly:
        // the panel takes a cleared history for an edit and drops its
        // selection, which the next click would recall a second time.
        {
            const QSignalBlocker quiet(s.document.undoStack());
            s.document.undoStack()->clear();
        }
        settleFrees();
        state.ResumeTiming();
        ratios.push_back(ratioOf(clicked.wall, cloned.wall));
        threadRatios.push_back(ratioOf(clicked.thread, cloned.thread));
        processRatios.push_back(ratioOf(clicked.process, cloned.process));
        clicks.push_back(clicked.wall);
        clickThreads.push_back(clicked.thread);
        clickProcesses.push_back(clicked.process);
        clickUsers.push_back(clicked.user);
        clickSystems.push_back(clicked.system);
        clickWaits.push_back(clicked.wall - clicked.thread);
        clonings.push_back(cloned.wall);
        cloneProcesses.push_back(cloned.process);
    }
    if (recalled != int(state.iterations()))
        state.SkipWithError("a click did not recall its preset");
    const double ms = 1000.0;
    state.counters["ratio"] = median(ratios);
    state.counters["thread_cpu_ratio"] = median(threadRatios);
    state.counters["cpu_ratio"] = median(processRatios);
    state.counters["click_ms"] = ms * median(clicks);
    state.counters["click_thread_cpu_ms"] = ms * median(clickThreads);
    state.counters["click_cpu_ms"] = ms * median(clickProcesses);
    state.counters["click_user_ms"] = ms * median(clickUsers);
    state.counters["click_sys_ms"] = ms * median(clickSystems);
    state.counters["click_offcpu_ms"] = ms * median(clickWaits);
    state.counters["clone_ms"] = ms * median(clonings);
    state.counters["clone_cpu_ms"] = ms * median(cloneProcesses);
    state.counters["pointer_query_ms"] = ms * median(pointerQueries);
    state.counters["loadavg"] = benchstats::loadAverage();
}
// The headline: QTest's click on the list.
void clickRecallOverClone(benchmark::State &state)
{
    recallOverClone(state, false);
}
BENCHMARK(clickRecallOverClone)->Iterations(41)->Unit(benchmark::kMillisecond)->UseRealTime();

// The click as the window system delivers it, without QTest's two pointer
// queries, which no operator's click makes.
void windowClickRecallOverClone(benchmark::State &state)
{
    recallOverClone(state, true);
}
BENCHMARK(windowClickRecallOverClone)->Iterations(41)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
