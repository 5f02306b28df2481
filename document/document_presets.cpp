// Presets on the document's side: capturing the document into a preset,
// applying a preset to it, and recalling presets from the preset list, from
// controls and from the DMX router.
#include "document/document.h"

#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "control/controllers/surfacecontroller.h"
#include "core/log.h"
#include "document/outputmodel.h"
#include "document/presetplan.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "outputs/output.h"
#include "surfaces/surfacegroup.h"
#include "undo/presetcommands.h"

#include <QtWidgets/QUndoStack>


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
    const PresetPlan plan = PresetPlan::make(m_surfaces, !m_parents.isEmpty(), stored, parents);

    QVector<Surface *> clones(wanted, nullptr);
    for (int row : plan.inserted)
        clones[row] = stored.at(row)->clone();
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
        for (const PresetPlan::Kept &kept : plan.kept)
            (*keptNames)[kept.row] = m_surfaces.at(kept.row)->name();
    }
    for (const QPair<int, int> &run : plan.removalRuns()) {
        beginRemoveRows(QModelIndex(), run.first, run.second);
        for (int row = run.second; row >= run.first; --row) {
            Surface *surface = _removeSurface(row, !removed);
            if (removed)
                (*removed)[row] = surface;
        }
        endRemoveRows();
    }

    // A kept row is neither taken out nor put in, and is not announced as
    // such: the views hear of a rename as a change of the row's data, and
    // the surface controller, whose node of a surface goes by its name, is
    // told directly. The node of an old name no preset keeps leaves before
    // any name changes, so that no name is held twice meanwhile; the rows
    // taken out are gone by now, so a kept row stands after the kept rows
    // above it.
    for (int i = 0; i < plan.kept.size(); ++i) {
        if (m_surfaceController && !plan.kept.at(i).newName.isEmpty())
            m_surfaceController->onSurfaceAboutToBeRemoved(i);
    }
    for (int i = 0; i < plan.kept.size(); ++i) {
        const QString &newName = plan.kept.at(i).newName;
        if (newName.isEmpty())
            continue;
        Surface *kept = m_surfaces.at(i);
        countSurfaceName(kept->name(), -1);
        kept->setName(newName);
        countSurfaceName(kept->name(), 1);
    }

    // The links to outputs are taken as the last rows come in. Without rows
    // coming in there are none to take: the rows kept are plain quads, and
    // the 3D surfaces taken out took their links with them.
    const QVector<QPair<int, int>> insertions = plan.insertionRuns();
    for (const QPair<int, int> &run : insertions) {
        beginInsertRows(QModelIndex(), run.first, run.second);
        for (int row = run.first; row <= run.second; ++row) {
            // Rows are filled in order, so only an earlier position can hold
            // the group already; anything else goes to the top level.
            int parent = parents.at(row);
            if (parent >= row || !dynamic_cast<SurfaceGroup *>(surfaceAt(parent)))
                parent = -1;
            _insertSurface(row, parent, clones.at(row));
        }
        if (&run == &insertions.last()) {
            m_calibrationOutputs = calibrationOutputLinksFromRows(outputRows);
            for (auto it = m_calibrationOutputs.constBegin(); it != m_calibrationOutputs.constEnd(); ++it)
                it.key()->setCalibrationOutput(it.value(), false);
        }
        endInsertRows();
    }

    // The nodes of the kept rows show the recalled values again (a control
    // may have reported other values into them since), under the new name
    // when renamed; the views read each run of renamed rows once.
    if (m_surfaceController && !plan.kept.isEmpty()) {
        QVector<int> keptRows;
        keptRows.reserve(plan.kept.size());
        for (const PresetPlan::Kept &kept : plan.kept)
            keptRows.append(kept.row);
        m_surfaceController->onSurfacesKept(keptRows);
    }
    for (int i = 0; i < plan.kept.size(); ++i) {
        if (plan.kept.at(i).newName.isEmpty())
            continue;
        const int first = i;
        while (i + 1 < plan.kept.size() && plan.kept.at(i + 1).row == plan.kept.at(i).row + 1
            && !plan.kept.at(i + 1).newName.isEmpty())
            ++i;
        Q_EMIT dataChanged(index(plan.kept.at(first).row, 0), index(plan.kept.at(i).row, 0), QVector<int>());
    }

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
        // No step of its own: a recall from a control right after another
        // joins the recall step on top, so that its redo comes back here.
        const int count = m_undoStack->count();
        if (count > 0 && m_undoStack->index() == count) {
            if (auto *top = dynamic_cast<UsePresetCommand *>(const_cast<QUndoCommand *>(m_undoStack->command(count - 1))))
                top->joinRecall(index);
        }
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
