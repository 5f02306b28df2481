// Presets on the document's side: capturing the document into a preset,
// applying a preset to it, and recalling presets from the preset list, from
// controls and from the DMX router.
#include "document/document.h"

#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "core/log.h"
#include "document/outputmodel.h"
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
    if (!m_surfaces.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, m_surfaces.size() - 1);
        // From the last row up, so that members leave before their group.
        while (!m_surfaces.isEmpty())
            _removeSurface(m_surfaces.size() - 1, true);
        endRemoveRows();
    }

    if (!preset.surfaces.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, preset.surfaces.size() - 1);
        for (int i = 0; i < preset.surfaces.size(); ++i) {
            // Rows are filled in order, so only an earlier position can hold
            // the group already; anything else goes to the top level.
            int parent = preset.parentIndex(i);
            if (parent >= i || !dynamic_cast<SurfaceGroup *>(surfaceAt(parent)))
                parent = -1;
            _insertSurface(m_surfaces.size(), parent, preset.surfaces.at(i)->clone());
        }
        m_calibrationOutputs = calibrationOutputLinksFromRows(preset.surface3DoutputRelations);
        for (auto it = m_calibrationOutputs.constBegin(); it != m_calibrationOutputs.constEnd(); ++it)
            it.key()->setCalibrationOutput(it.value(), false);
        endInsertRows();
    }

    setSelectionGroupsByName(preset.selectionGroups);

    for (auto visual = preset.mediasPropValues.constBegin(); visual != preset.mediasPropValues.constEnd(); ++visual) {
        for (auto value = visual.value().constBegin(); value != visual.value().constEnd(); ++value)
            _setMediaInputValue(visual.key(), value.key(), value.value());
    }

    if (preset.visualId != -1 && preset.visualId != m_editedVisualId && m_mediaModel
        && m_mediaModel->visualById(preset.visualId, false)) {
        m_editedVisualId = preset.visualId;
        Q_EMIT editedVisualChanged(preset.visualId);
    }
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
        // A copy: applying may run code that changes the preset list.
        const Preset preset = m_presetModel->presets().at(index);
        applyPreset(preset);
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
    const Preset preset = m_presetModel->presets().at(index);
    applyPreset(preset);
    markModified();
}
