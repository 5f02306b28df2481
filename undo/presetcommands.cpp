#include "undo/presetcommands.h"

#include "control/controllers/presetmodel.h"
#include "control/controllers/surfacecontroller.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "core/log.h"
#include "document/document.h"
#include "surfaces/surface.h"
#include "undo/mappingcommands.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSet>

namespace {

// Appends the mappings of the node and of every node below it; nothing for
// a null node.
void appendMappingsOfSubtree(Document *document, const ControlNode *node,
    std::vector<ControlNodeMapping *> *mappings)
{
    if (!node || !document->mappingTable())
        return;
    for (ControlNodeMapping *mapping : document->mappingTable()->mappingsOfSubtree(node)) {
        if (mapping && mapping->node())
            mappings->push_back(mapping);
    }
}

// The removal of the mappings of the project's surfaces whose names no
// preset stores: the surface controller removes their nodes, mappings and
// all, when the surfaces leave the project.
// Whether a mapping lies below a surface's node: most projects map few
// surfaces, or none, and need not gather every name the presets store.
bool hasSurfaceMappings(Document *document)
{
    ControlNodeRegistry *registry = document->controlNodeRegistry();
    const ControlNode *surfaces = registry ? registry->findNode("/surfaces") : nullptr;
    if (!surfaces || !document->mappingTable())
        return false;
    for (const ControlNodeMapping *mapping : document->mappingTable()->mappings()) {
        for (const ControlNode *node = mapping ? mapping->node() : nullptr; node; node = node->parent()) {
            if (node->parent() == surfaces)
                return true;
        }
    }
    return false;
}

std::unique_ptr<RemoveMappingsCommand> removalOfUnstoredSurfaceMappings(Document *document)
{
    std::vector<ControlNodeMapping *> mappings;
    SurfaceController *controller = hasSurfaceMappings(document) ? document->surfaceController() : nullptr;
    if (controller) {
        QSet<QString> stored;
        for (const Preset &preset : document->presetModel()->presets()) {
            for (const Surface *surface : preset.surfaces) {
                if (surface)
                    stored.insert(surface->name());
            }
        }
        for (const Surface *surface : document->surfaces()) {
            if (surface && !stored.contains(surface->name()))
                appendMappingsOfSubtree(document, controller->surfaceNode(surface->name()), &mappings);
        }
    }
    return std::make_unique<RemoveMappingsCommand>(document->controlNodeRegistry(), mappings);
}

} // namespace

// --- Adding ------------------------------------------------------------------------------

AddPresetCommand::AddPresetCommand(PresetModel *presetModel, const Preset &preset, QUndoCommand *parent)
    : QUndoCommand(parent), m_presetModel(presetModel), m_preset(preset)
{
    setText(QObject::tr("Add Preset"));
}

AddPresetCommand::~AddPresetCommand() = default;

void AddPresetCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO;
    const int row = m_presetModel->rowCount();
    m_row = row;
    m_presetModel->beginPresetInsertion(row);
    m_presetModel->insertPreset(row, m_preset);
    m_presetModel->endPresetInsertion();
    // Selected without the panel hearing of it: adding must not recall it.
    QItemSelectionModel *selection = m_presetModel->selectionModel();
    selection->blockSignals(true);
    selection->setCurrentIndex(m_presetModel->index(row, 0), QItemSelectionModel::ClearAndSelect);
    selection->blockSignals(false);
}

void AddPresetCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO;
    const int row = m_presetModel->rowCount() - 1;
    m_presetModel->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    if (row < 0)
        return;
    m_presetModel->beginPresetRemoval(row);
    m_presetModel->removePreset(row);
    m_presetModel->endPresetRemoval();
}

// --- Removing ------------------------------------------------------------------------------

RemovePresetCommand::RemovePresetCommand(Document *document, PresetModel *presetModel, int row,
    QUndoCommand *parent)
    : QUndoCommand(parent), m_presetModel(presetModel), m_document(document), m_row(row)
{
    setText(QObject::tr("Remove Preset"));
    if (row < 0 || row >= presetModel->presets().size())
        return;
    m_preset = presetModel->presets().at(row);

    std::vector<ControlNodeMapping *> mappings;
    ControlNodeRegistry *registry = document->controlNodeRegistry();
    const std::string presetPath = "/presets/" + std::string(m_preset.name.toUtf8().constData());
    if (registry)
        appendMappingsOfSubtree(document, registry->findNode(presetPath), &mappings);
    // A surface name only this preset stores loses its mappings with it; a
    // name still in the document or in another preset keeps them. A name
    // without a node has nothing to collect.
    for (const Surface *surface : qAsConst(m_preset.surfaces)) {
        const QString &name = surface->name();
        if (document->surfaceByName(name) || document->isSurfaceNameInOtherPresets(name, row))
            continue;
        SurfaceController *controller = document->surfaceController();
        appendMappingsOfSubtree(document, controller ? controller->surfaceNode(name) : nullptr, &mappings);
    }
    m_removeMappings = std::make_unique<RemoveMappingsCommand>(registry, mappings);
}

RemovePresetCommand::~RemovePresetCommand() = default;

int RemovePresetCommand::removedMappingCount() const
{
    return m_removeMappings ? m_removeMappings->count() : 0;
}

void RemovePresetCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    if (m_removeMappings)
        m_removeMappings->redo();
    m_presetModel->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    if (m_row < 0 || m_row >= m_presetModel->rowCount())
        return;
    m_presetModel->beginPresetRemoval(m_row);
    m_presetModel->removePreset(m_row);
    m_presetModel->endPresetRemoval();
}

void RemovePresetCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    if (m_row >= 0 && m_row <= m_presetModel->rowCount()) {
        m_presetModel->beginPresetInsertion(m_row);
        m_presetModel->insertPreset(m_row, m_preset);
        m_presetModel->endPresetInsertion();
    }
    // The preset's nodes exist again before their mappings are made.
    if (m_removeMappings)
        m_removeMappings->undo();
}

// --- Renaming ------------------------------------------------------------------------------

ChangePresetNameCommand::ChangePresetNameCommand(PresetModel *presetModel, int row, const QString &name,
    QUndoCommand *parent)
    : QUndoCommand(parent), m_presetModel(presetModel), m_row(row), m_newName(name)
{
    setText(QObject::tr("Change Preset Name"));
    if (row >= 0 && row < presetModel->presets().size())
        m_oldName = presetModel->presets().at(row).name;
}

ChangePresetNameCommand::~ChangePresetNameCommand() = default;

void ChangePresetNameCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row << m_newName;
    m_presetModel->renamePreset(m_row, m_newName);
}

void ChangePresetNameCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row << m_oldName;
    m_presetModel->renamePreset(m_row, m_oldName);
}

// --- Reordering ------------------------------------------------------------------------------

ChangePresetOrderCommand::ChangePresetOrderCommand(PresetModel *presetModel, int from, int to,
    QUndoCommand *parent)
    : QUndoCommand(parent), m_presetModel(presetModel)
{
    setText(QObject::tr("Change Preset Order"));
    const int count = presetModel->rowCount();
    for (int i = 0; i < count; ++i)
        m_newOrder.append(i);
    if (from >= 0 && from < count) {
        m_newOrder[from] = -1;
        m_newOrder.insert(qBound(0, to, count), from);
        m_newOrder.removeOne(-1);
    }
    m_oldOrder.resize(m_newOrder.size());
    for (int i = 0; i < m_newOrder.size(); ++i)
        m_oldOrder[m_newOrder.at(i)] = i;
}

ChangePresetOrderCommand::~ChangePresetOrderCommand() = default;

void ChangePresetOrderCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_newOrder;
    m_presetModel->applyOrder(m_newOrder);
}

void ChangePresetOrderCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_oldOrder;
    m_presetModel->applyOrder(m_oldOrder);
}

// --- Using ------------------------------------------------------------------------------

UsePresetCommand::UsePresetCommand(Document *document, int previousRow, int row, QUndoCommand *parent)
    : QUndoCommand(parent), m_document(document), m_previousRow(previousRow), m_row(row),
      m_snapshot(document->createPresetWithoutSurfaces())
{
    setText(QObject::tr("Use Preset"));
}

UsePresetCommand::~UsePresetCommand() = default;

void UsePresetCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO;
    PresetModel *presets = m_document->presetModel();
    m_document->setUndoBypassed(true);
    if (m_row >= 0 && m_row < presets->presets().size()) {
        m_leftOnRedo = removalOfUnstoredSurfaceMappings(m_document);
        m_leftOnRedo->redo();
        if (m_snapshotTaken) {
            m_document->applyPreset(presets->presets().at(m_row));
        } else {
            // The surfaces the recall takes out are the state undo returns
            // to: kept instead of cloned beforehand and deleted here. Those
            // it keeps in place changed at most their names, which the recall
            // hands back: they are copied now under the name they had, since
            // recalls that make no step of their own (from controls) may
            // change or replace them before this step is undone.
            QVector<Surface *> taken;
            QVector<QString> keptNames;
            m_document->applyPreset(presets->presets().at(m_row), &taken, &keptNames);
            for (int row = 0; row < taken.size(); ++row) {
                if (taken.at(row))
                    continue;
                Surface *copy = m_document->surfaceAt(row)->clone();
                copy->setName(keptNames.at(row));
                taken[row] = copy;
            }
            m_snapshot.adoptSurfaces(taken);
            m_snapshotTaken = true;
        }
        if (m_leftOnUndo)
            m_leftOnUndo->undo();
        // Only shown: the panel must not take the new row for a recall.
        presets->setSelectingPreset(true);
        presets->selectionModel()->select(presets->index(m_row, 0), QItemSelectionModel::ClearAndSelect);
        presets->setSelectingPreset(false);
    }
    m_document->setUndoBypassed(false);
}

void UsePresetCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO;
    PresetModel *presets = m_document->presetModel();
    m_document->setUndoBypassed(true);
    // A recall of a row that had gone applied nothing, and took nothing.
    if (!m_snapshotTaken) {
        m_document->setUndoBypassed(false);
        return;
    }
    m_leftOnUndo = removalOfUnstoredSurfaceMappings(m_document);
    m_leftOnUndo->redo();
    m_document->applyPreset(m_snapshot);
    if (m_leftOnRedo)
        m_leftOnRedo->undo();
    // The state before the recall is the snapshot, not the previous row's
    // preset: the row is only shown again, never recalled.
    presets->setSelectingPreset(true);
    if (m_previousRow < 0 || m_previousRow >= presets->rowCount())
        presets->selectionModel()->clearSelection();
    else
        presets->selectionModel()->select(presets->index(m_previousRow, 0), QItemSelectionModel::ClearAndSelect);
    presets->setSelectingPreset(false);
    m_document->setUndoBypassed(false);
}
