// Presets on the document's side: capturing the document into a preset,
// applying a preset to it, and recalling presets from the preset list, from
// controls and from the DMX router.
#include "document/document.h"

#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "control/controllers/surfacecontroller.h"
#include "core/log.h"
#include "document/outputmodel.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "outputs/output.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "undo/presetcommands.h"

#include <QtWidgets/QUndoStack>

#include <algorithm>
#include <typeinfo>

// --- Capture ------------------------------------------------------------------------------

Preset Document::createPreset() const
{
    Preset preset;
    preset.setSelectionGroups(selectionGroupsByName());
    preset.setMediasPropValues(mediaPropertyValues());
    preset.setSurfaces(m_surfaces.toList(), m_parents);
    preset.visualId = m_editedVisualId;
    preset.setSurface3DOutputRelations(calibrationOutputRows());
    return preset;
}

Preset Document::createPresetWithoutSurfaces() const
{
    Preset preset;
    preset.setSelectionGroups(selectionGroupsByName());
    preset.setMediasPropValues(mediaPropertyValues());
    for (int i = 0; i < m_surfaces.size(); ++i) {
        const auto found = m_parents.constFind(m_surfaces.at(i));
        if (found != m_parents.constEnd())
            preset.surfacesRelations.insert(i, m_surfaces.indexOf(found.value()));
    }
    preset.visualId = m_editedVisualId;
    preset.setSurface3DOutputRelations(calibrationOutputRows());
    return preset;
}

QMap<QString, QStringList> Document::selectionGroupsByName() const
{
    QMap<QString, QStringList> groups;
    for (auto it = m_selectionGroups.constBegin(); it != m_selectionGroups.constEnd(); ++it) {
        QStringList names;
        for (const QPersistentModelIndex &index : it.value()) {
            if (const Surface *surface = index.isValid() ? surfaceAt(index.row()) : nullptr)
                names.append(surface->name());
        }
        groups.insert(it.key(), names);
    }
    return groups;
}

void Document::setSelectionGroupsByName(const QMap<QString, QStringList> &groups)
{
    m_selectionGroups.clear();
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        QList<QPersistentModelIndex> rows;
        for (const QString &name : it.value()) {
            for (int row = 0; row < m_surfaces.size(); ++row) {
                if (m_surfaces.at(row)->name() == name)
                    rows.append(QPersistentModelIndex(index(row, 0)));
            }
        }
        m_selectionGroups.insert(it.key(), rows);
    }
    Q_EMIT selectionGroupChanged();
}

QMap<int, QVariantMap> Document::mediaPropertyValues() const
{
    QMap<int, QVariantMap> values;
    if (!m_mediaModel)
        return values;
    for (const KVVisual *visual : m_mediaModel->visuals()) {
        QVariantMap kept;
        const QVariantMap &stored = visual->storedValues();
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
            if (!MediaModel::isSourceSetupKey(it.key()))
                kept.insert(it.key(), it.value());
        }
        values.insert(visual->id(), kept);
    }
    return values;
}

QMap<int, int> Document::calibrationOutputRows() const
{
    QMap<int, int> rows;
    for (auto it = m_calibrationOutputs.constBegin(); it != m_calibrationOutputs.constEnd(); ++it) {
        const int surfaceRow = this->surfaceRow(it.key());
        const int outputRow = m_outputModel ? m_outputModel->rowOf(it.value()) : -1;
        rows.insert(surfaceRow, surfaceRow < 0 ? -1 : outputRow);
    }
    return rows;
}

QMap<Surface3D *, Output *> Document::calibrationOutputLinksFromRows(const QMap<int, int> &rows) const
{
    QMap<Surface3D *, Output *> links;
    const int outputCount = m_outputModel ? m_outputModel->rowCount() : 0;
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
        Surface3D *surface = surface3DAt(it.key());
        const int outputRow = it.value();
        // A capture that did not find the output stored -1: no link.
        if (!surface || outputRow < 0 || outputRow >= outputCount)
            continue;
        if (Output *output = m_outputModel->output(outputRow))
            links.insert(surface, output);
    }
    return links;
}

// --- Application -----------------------------------------------------------------------------

void Document::applyPreset(const Preset &preset)
{
    applyPreset(preset, nullptr);
}

void Document::applyPreset(const Preset &preset, QVector<Surface *> *removed, QVector<QString> *keptNames)
{
    // Everything is read from the preset before the first signal, so that a
    // preset of the list is applied as it stands without being copied (a copy
    // clones every surface) whatever the listeners do.
    const QVector<Surface *> &stored = preset.surfaces;
    const int wanted = stored.size();
    QVector<int> parents(wanted, -1);
    for (int i = 0; i < wanted; ++i)
        parents[i] = preset.parentIndex(i);

    // What becomes of each row the project and the preset have in common.
    // Without groups on either side, and with names the preset holds once
    // each, a quad holding the stored state (its name aside) stays where it
    // is, renamed when the names differ; the other rows are taken out and
    // clones of the stored surfaces put in. Otherwise every row is.
    enum class Change : char { Keep, Rename, Replace };
    QVector<Change> changes;
    // Only a plain quad is kept in place. Most surfaces are plain quads, told
    // at once: each cast that fails walks the class tree comparing names.
    const auto plainQuad = [](Surface *surface) -> Quad * {
        return surface && typeid(*surface) == typeid(Quad) ? static_cast<Quad *>(surface) : nullptr;
    };
    const auto group = [](const Surface *surface) {
        return typeid(*surface) != typeid(Quad) && dynamic_cast<const SurfaceGroup *>(surface);
    };
    const auto planInPlace = [&]() -> bool {
        if (!m_parents.isEmpty())
            return false;
        for (int i = 0; i < wanted; ++i) {
            const Surface *surface = stored.at(i);
            if (!surface || parents.at(i) != -1 || group(surface) || surface->name().isEmpty()
                || SurfaceController::isReservedName(surface->name()))
                return false;
        }
        for (const Surface *surface : qAsConst(m_surfaces)) {
            if (surface && group(surface))
                return false;
        }
        const int common = qMin(wanted, m_surfaces.size());
        changes.resize(common);
        bool renames = false;
        for (int row = 0; row < common; ++row) {
            Quad *mine = plainQuad(m_surfaces.at(row));
            Quad *theirs = plainQuad(stored.at(row));
            if (!mine || !theirs || !mine->sameStateAs(*theirs)) {
                changes[row] = Change::Replace;
            } else if (mine->name() == theirs->name()) {
                changes[row] = Change::Keep;
            } else {
                changes[row] = Change::Rename;
                renames = true;
            }
        }
        if (!renames)
            return true;
        // A rename where the surface stands must not give two rows one name:
        // the names the preset holds are checked to be distinct (inserting
        // would number a second one). Distinct hashes settle it without
        // comparing texts; texts are compared only when two hashes meet.
        QVector<uint> hashes;
        hashes.reserve(wanted);
        for (const Surface *surface : stored)
            hashes.append(qHash(surface->name()));
        std::sort(hashes.begin(), hashes.end());
        if (std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end())
            return true;
        QVector<QString> names;
        names.reserve(wanted);
        for (const Surface *surface : stored)
            names.append(surface->name());
        std::sort(names.begin(), names.end());
        return std::adjacent_find(names.begin(), names.end()) == names.end();
    };
    if (!planInPlace())
        changes.clear();
    const auto leaves = [&changes](int row) { return row >= changes.size() || changes.at(row) == Change::Replace; };

    QVector<Surface *> clones(wanted, nullptr);
    QVector<QString> newNames(changes.size());
    for (int i = 0; i < wanted; ++i) {
        if (leaves(i))
            clones[i] = stored.at(i)->clone();
        else if (changes.at(i) == Change::Rename)
            newNames[i] = stored.at(i)->name();
    }
    const QMap<int, int> outputRows = preset.surface3DoutputRelations;
    const QMap<QString, QStringList> selectionGroups = preset.selectionGroups;
    const QMap<int, QVariantMap> mediaValues = preset.mediasPropValues;
    const int visualId = preset.visualId;

    // Each surface leaving asks whether a preset keeps its name (its node
    // stays then): the names are gathered once instead of searched through
    // every preset for every surface.
    const PresetNamesScope names(this);

    const int count = m_surfaces.size();
    if (removed)
        removed->fill(nullptr, count);
    if (keptNames) {
        keptNames->clear();
        keptNames->resize(count);
    }
    // Out first, each run of rows from the last up, so that members leave
    // before their group.
    for (int last = count - 1; last >= 0; --last) {
        if (!leaves(last))
            continue;
        int first = last;
        while (first > 0 && leaves(first - 1))
            --first;
        beginRemoveRows(QModelIndex(), first, last);
        for (int row = last; row >= first; --row) {
            Surface *surface = _removeSurface(row, !removed);
            if (removed)
                (*removed)[row] = surface;
        }
        endRemoveRows();
        last = first;
    }

    // A surface kept where it stands leaves under its old name and arrives
    // under its new one (the same when kept as it is), as one taken out and
    // put back would, for the nodes that show it: all leave before any name
    // changes, so that no name is held twice meanwhile. Rows still missing
    // are not counted.
    for (int row = 0, at = 0; row < changes.size(); ++row) {
        if (changes.at(row) != Change::Replace)
            Q_EMIT itemAboutToBeRemoved(at++);
    }
    for (int row = 0, at = 0; row < changes.size(); ++row) {
        if (keptNames && changes.at(row) != Change::Replace)
            (*keptNames)[row] = m_surfaces.at(at)->name();
        if (changes.at(row) == Change::Rename) {
            Surface *kept = m_surfaces.at(at);
            countSurfaceName(kept->name(), -1);
            kept->setName(newNames.at(row));
            countSurfaceName(kept->name(), 1);
        }
        if (changes.at(row) != Change::Replace)
            ++at;
    }

    // The links to outputs are taken as the last rows come in, or once the
    // rows are all in place when none do.
    const auto linkOutputs = [this, &outputRows] {
        m_calibrationOutputs = calibrationOutputLinksFromRows(outputRows);
        for (auto it = m_calibrationOutputs.constBegin(); it != m_calibrationOutputs.constEnd(); ++it)
            it.key()->setCalibrationOutput(it.value(), false);
    };
    const int lastInserted = int(std::find_if(clones.crbegin(), clones.crend(), [](Surface *clone) { return clone; })
        .base() - clones.cbegin()) - 1;

    // In again from the top, each run of rows at its place, so that a group
    // is listed before its members join it.
    for (int first = 0; first < wanted; ++first) {
        if (!clones.at(first))
            continue;
        int last = first;
        while (last + 1 < wanted && clones.at(last + 1))
            ++last;
        beginInsertRows(QModelIndex(), first, last);
        for (int row = first; row <= last; ++row) {
            // Rows are filled in order, so only an earlier position can hold
            // the group already; anything else goes to the top level.
            int parent = parents.at(row);
            if (parent >= row || !dynamic_cast<SurfaceGroup *>(surfaceAt(parent)))
                parent = -1;
            _insertSurface(row, parent, clones.at(row));
        }
        if (last == lastInserted)
            linkOutputs();
        endInsertRows();
        first = last;
    }

    // The kept arrive at their rows, and the views read each run of the
    // renamed once.
    for (int row = 0; row < changes.size(); ++row) {
        if (changes.at(row) == Change::Replace)
            continue;
        m_keptArriving = m_surfaces.at(row);
        Q_EMIT itemAdded(row);
        m_keptArriving = nullptr;
    }
    for (int row = 0, runStart = -1; row <= changes.size(); ++row) {
        if (row < changes.size() && changes.at(row) == Change::Rename) {
            if (runStart < 0)
                runStart = row;
        } else if (runStart >= 0) {
            Q_EMIT dataChanged(index(runStart, 0), index(row - 1, 0), QVector<int>());
            runStart = -1;
        }
    }

    if (wanted > 0 && lastInserted < 0)
        linkOutputs();

    setSelectionGroupsByName(selectionGroups);

    for (auto visual = mediaValues.constBegin(); visual != mediaValues.constEnd(); ++visual) {
        for (auto value = visual.value().constBegin(); value != visual.value().constEnd(); ++value)
            _setMediaInputValue(visual.key(), value.key(), value.value());
    }

    if (visualId != -1 && visualId != m_editedVisualId && m_mediaModel
        && m_mediaModel->visualById(visualId, false)) {
        m_editedVisualId = visualId;
        Q_EMIT editedVisualChanged(visualId);
    }
}

Document::PresetNamesScope::PresetNamesScope(Document *document) : m_document(document)
{
    if (document->m_presetNamesScoped || !document->m_presetModel)
        return;
    document->m_presetNamesScoped = true;
    m_owner = true;
}

Document::PresetNamesScope::~PresetNamesScope()
{
    if (!m_owner)
        return;
    m_document->m_presetNames.reset();
    m_document->m_presetNamesScoped = false;
}

// --- Recalling --------------------------------------------------------------------------------

void Document::usePreset(int index, int previousIndex)
{
    if (!m_presetModel || index < 0 || index >= m_presetModel->presets().size())
        return;
    // A step restores what it captured; a recall would overwrite it.
    if (isStepRunning())
        return;
    if (m_undoBypassCount != 0) {
        // Applying reads the preset before anything can change the list.
        applyPreset(m_presetModel->presets().at(index));
        // No step of its own: a recall from a control right after another.
        markModified();
        return;
    }
    pushCommand(new UsePresetCommand(this, previousIndex, index));
}

void Document::changePresetFromController(int index)
{
    const int count = m_undoStack->count();
    if (m_undoStack->index() != count) {
        Q_EMIT changePreset(index);
        return;
    }
    if (count > 0 && !dynamic_cast<const UsePresetCommand *>(m_undoStack->command(count - 1))) {
        Q_EMIT changePreset(index);
        return;
    }
    // Right after a recall, further recalls from controls add no step.
    setUndoBypassed(true);
    Q_EMIT changePreset(index);
    setUndoBypassed(false);
}

void Document::dmxRouterSelectPreset(int index)
{
    if (!m_presetModel || index < 0 || index >= m_presetModel->presets().size())
        return;
    applyPreset(m_presetModel->presets().at(index));
    markModified();
}
