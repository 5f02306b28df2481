// Recalling a preset of 200 warped quads (16 x 16 bezier meshes) the way a
// mapped control does it: a value on /presets/select, the end of the control
// tick, the recall through the panel's current row, the document replacing its
// surfaces. The reference, in the same run, clones those 200 surfaces, the
// least any recall must do. Compare the ratio, not the times.
#include "control/controllers/presetcontroller.h"
#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "document/document.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"

#include <benchmark/benchmark.h>

#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QApplication>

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
        PresetModel *model = document.presetModel();
        QItemSelectionModel *selection = model->selectionModel();
        // The preset panel's part: the requested row becomes current and
        // the change of current row recalls it.
        QObject::connect(&document, &Document::changePreset, &document, [model, selection](int row) {
            selection->setCurrentIndex(model->index(row, 0), QItemSelectionModel::ClearAndSelect);
        });
        QObject::connect(selection, &QItemSelectionModel::currentRowChanged, &document,
            [model](const QModelIndex &current, const QModelIndex &previous) {
                if (current.isValid())
                    model->usePreset(current.row(), previous.row());
            });
        select = document.controlNodeRegistry()->findMappableNode("/presets/select");
    }

    Document document;
    MappableControlNode *select = nullptr;
};

Show &show()
{
    static Show *instance = new Show;
    return *instance;
}

void recallThroughControlNode(benchmark::State &state)
{
    Show &s = show();
    int round = 0;
    int recalled = 0;
    for (auto _ : state) {
        const int number = 1 + (round++ % 2);
        s.select->processValueChange(CFValue(number, 0, 255));
        s.document.presetModel()->controller()->changePresetIfNeeded();
        // Counts only recalls that really replaced the surfaces.
        if (s.document.rowCount() == Count
            && s.document.surfaceAt(0)->name() == QStringLiteral("q%1_0").arg(number - 1))
            ++recalled;
    }
    if (recalled != int(state.iterations()))
        state.SkipWithError("a value did not recall its preset");
    state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(recallThroughControlNode)->Unit(benchmark::kMillisecond);

// Reference: cloning the 200 surfaces and deleting the clones.
void cloneSurfaces(benchmark::State &state)
{
    Show &s = show();
    std::vector<std::unique_ptr<Surface>> clones;
    clones.reserve(Count);
    for (auto _ : state) {
        for (const Surface *surface : s.document.presetModel()->presets().at(0).surfaces)
            clones.emplace_back(surface->clone());
        clones.clear();
    }
    state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(cloneSurfaces)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
