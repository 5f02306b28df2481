// Recalling a preset of 200 warped quads (16 x 16 bezier meshes) the way the
// operator does it: a click on the preset's row in the preset panel, which
// makes the row current, pushes the recall onto the undo stack and has the
// document replace its surfaces. The reference, in the same run, clones those
// 200 surfaces, the least any recall must do. One click and one clone in turn
// per round, the order swapped every round, so that a machine whose load
// drifts slows both alike; the median of the per-round ratios is reported
// ("ratio"), with the median times. Compare the ratio, not the times. Needs an X
// display for the panel (xvfb-run).
#include "control/controllers/presetmodel.h"
#include "document/document.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "ui/presets/presetlistview.h"
#include "ui/presets/presetwidget.h"

#include <benchmark/benchmark.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QUndoStack>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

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

    void clickRow(int row) const
    {
        PresetListView *list = panel->presetListView();
        const QPoint centre = list->visualRect(document.presetModel()->index(row, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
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

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Work>
double secondsOf(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void clickRecallOverClone(benchmark::State &state)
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
    auto click = [&s, &row] {
        s.clickRow(row);
        // What the click posted (deferred deletes, the list's own updates) is
        // part of the recall the operator waits for.
        QCoreApplication::processEvents();
    };
    auto clone = [&clones, &stored] {
        for (const Surface *surface : stored)
            clones.emplace_back(surface->clone());
        clones.clear();
    };
    std::vector<double> ratios;
    std::vector<double> clicks;
    std::vector<double> clonings;
    int recalled = 0;
    for (auto _ : state) {
        double clicked = 0.0;
        double cloned = 0.0;
        if (ratios.size() % 2 == 0) {
            clicked = secondsOf(click);
            cloned = secondsOf(clone);
        } else {
            cloned = secondsOf(clone);
            clicked = secondsOf(click);
        }
        if (s.shows(row))
            ++recalled;
        row = 1 - row;
        state.PauseTiming();
        // Each recall keeps a snapshot for its undo; the history is not what
        // is measured, and would grow by 200 quads a round. Cleared quietly:
        // the panel takes a cleared history for an edit and drops its
        // selection, which the next click would recall a second time.
        {
            const QSignalBlocker quiet(s.document.undoStack());
            s.document.undoStack()->clear();
        }
        state.ResumeTiming();
        clicks.push_back(clicked);
        clonings.push_back(cloned);
        ratios.push_back(cloned > 0.0 ? clicked / cloned : 0.0);
    }
    if (recalled != int(state.iterations()))
        state.SkipWithError("a click did not recall its preset");
    state.counters["ratio"] = median(ratios);
    state.counters["click_ms"] = 1000.0 * median(clicks);
    state.counters["clone_ms"] = 1000.0 * median(clonings);
}
BENCHMARK(clickRecallOverClone)->Iterations(41)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
