#include "document/presetplan.h"

#include "control/controllers/surfacecontroller.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"

#include <QtCore/QHash>

#include <algorithm>
#include <typeinfo>

namespace {

// Most surfaces are plain quads, told at once: each cast that fails walks
// the class tree comparing names.
Quad *plainQuad(Surface *surface)
{
    return surface && typeid(*surface) == typeid(Quad) ? static_cast<Quad *>(surface) : nullptr;
}

bool isGroup(const Surface *surface)
{
    return surface && typeid(*surface) != typeid(Quad) && dynamic_cast<const SurfaceGroup *>(surface);
}

// Whether no two of the surfaces share a name. Distinct hashes settle it
// without comparing texts; texts are compared only when two hashes meet.
bool distinctNames(const QVector<Surface *> &surfaces)
{
    QVector<uint> hashes;
    hashes.reserve(surfaces.size());
    for (const Surface *surface : surfaces)
        hashes.append(qHash(surface->name()));
    std::sort(hashes.begin(), hashes.end());
    if (std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end())
        return true;
    QVector<QString> names;
    names.reserve(surfaces.size());
    for (const Surface *surface : surfaces)
        names.append(surface->name());
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) == names.end();
}

// The runs of consecutive rows of a sorted list, top down.
QVector<QPair<int, int>> runsOf(const QVector<int> &rows)
{
    QVector<QPair<int, int>> runs;
    for (int row : rows) {
        if (!runs.isEmpty() && runs.last().second + 1 == row)
            runs.last().second = row;
        else
            runs.append(qMakePair(row, row));
    }
    return runs;
}

} // namespace

QVector<QPair<int, int>> PresetPlan::removalRuns() const
{
    QVector<QPair<int, int>> runs = runsOf(removed);
    std::reverse(runs.begin(), runs.end());
    return runs;
}

QVector<QPair<int, int>> PresetPlan::insertionRuns() const
{
    return runsOf(inserted);
}

PresetPlan PresetPlan::make(const QVector<Surface *> &current, bool grouped, const QVector<Surface *> &stored,
    const QVector<int> &storedParents)
{
    const int wanted = stored.size();
    const int count = current.size();
    PresetPlan plan;

    // Whether rows may stay at all: no groups on either side, and a name of
    // its own (not reserved for another node) on every stored surface.
    bool inPlace = !grouped;
    for (int i = 0; inPlace && i < wanted; ++i) {
        const Surface *surface = stored.at(i);
        inPlace = surface && storedParents.value(i, -1) == -1 && !isGroup(surface) && !surface->name().isEmpty()
            && !SurfaceController::isReservedName(surface->name());
    }
    for (int row = 0; inPlace && row < count; ++row)
        inPlace = !isGroup(current.at(row));

    const int common = inPlace ? qMin(wanted, count) : 0;
    plan.kept.reserve(common);
    QVector<bool> stays(common, false);
    bool renames = false;
    for (int row = 0; row < common; ++row) {
        Quad *mine = plainQuad(current.at(row));
        Quad *theirs = plainQuad(stored.at(row));
        if (!mine || !theirs || !mine->sameStateAs(*theirs))
            continue;
        stays[row] = true;
        plan.kept.append(Kept{row, mine->name() == theirs->name() ? QString() : theirs->name()});
        renames = renames || !plan.kept.last().newName.isEmpty();
    }
    // A rename where the surface stands must not give two rows one name:
    // inserting would number a second one, renaming would not.
    if (renames && !distinctNames(stored)) {
        plan.kept.clear();
        stays.fill(false);
    }

    plan.removed.reserve(count - plan.kept.size());
    plan.inserted.reserve(wanted - plan.kept.size());
    for (int row = 0; row < count; ++row) {
        if (row >= common || !stays.at(row))
            plan.removed.append(row);
    }
    for (int row = 0; row < wanted; ++row) {
        if (row >= common || !stays.at(row))
            plan.inserted.append(row);
    }
    return plan;
}
