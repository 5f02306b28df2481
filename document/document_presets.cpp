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

void Document::applyPreset(const Preset &preset, QVector<Surface *> *removed)
{
    // Everything is read from the preset before the first signal, so that a
    // preset of the list is applied as it stands without being copied (a copy
    // clones every surface) whatever the listeners do.
    QVector<Surface *> clones;
    clones.reserve(preset.surfaces.size());
    for (const Surface *surface : preset.surfaces)
        clones.append(surface->clone());
    QVector<int> parents(clones.size(), -1);
    for (int i = 0; i < clones.size(); ++i)
        parents[i] = preset.parentIndex(i);
    const QMap<int, int> outputRows = preset.surface3DoutputRelations;
    const QMap<QString, QStringList> selectionGroups = preset.selectionGroups;
    const QMap<int, QVariantMap> mediaValues = preset.mediasPropValues;
    const int visualId = preset.visualId;

    // Each surface leaving asks whether a preset keeps its name (its node
    // stays then): the names are gathered once instead of searched through
    // every preset for every surface.
    const PresetNamesScope names(this);

    if (!m_surfaces.isEmpty()) {
        const int count = m_surfaces.size();
        if (removed)
            removed->resize(count);
        beginRemoveRows(QModelIndex(), 0, count - 1);
        // From the last row up, so that members leave before their group.
        while (!m_surfaces.isEmpty()) {
            const int row = m_surfaces.size() - 1;
            Surface *surface = _removeSurface(row, !removed);
            if (removed)
                (*removed)[row] = surface;
        }
        endRemoveRows();
    }

    if (!clones.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, clones.size() - 1);
        for (int i = 0; i < clones.size(); ++i) {
            // Rows are filled in order, so only an earlier position can hold
            // the group already; anything else goes to the top level.
            int parent = parents.at(i);
            if (parent >= i || !dynamic_cast<SurfaceGroup *>(surfaceAt(parent)))
                parent = -1;
            _insertSurface(m_surfaces.size(), parent, clones.at(i));
        }
        m_calibrationOutputs = calibrationOutputLinksFromRows(outputRows);
        for (auto it = m_calibrationOutputs.constBegin(); it != m_calibrationOutputs.constEnd(); ++it)
            it.key()->setCalibrationOutput(it.value(), false);
        endInsertRows();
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
    if (document->m_presetNames || !document->m_presetModel)
        return;
    auto names = std::make_unique<QSet<QString>>();
    for (const Preset &preset : document->m_presetModel->presets()) {
        for (const Surface *surface : preset.surfaces) {
            if (surface)
                names->insert(surface->name());
        }
    }
    document->m_presetNames = std::move(names);
    m_owner = true;
}

Document::PresetNamesScope::~PresetNamesScope()
{
    if (m_owner)
        m_document->m_presetNames.reset();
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
