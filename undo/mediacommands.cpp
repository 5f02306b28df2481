/*
 * Each command gathers what it needs as ids, URLs and rows in its constructor and acts in redo and
 * undo, which write through the document, its presets and its media model. The removal is a
 * composite: it carries a ChooseVisualCommand and, where a control node matches, a
 * RemoveMappingsCommand, and runs both by hand from its own redo and undo. Rows are kept as plain
 * numbers, so the commands count on the undo stack replaying edits in order.
 */
#include "undo/mediacommands.h"

#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "surfaces/surface.h"
#include "surfaces/surfacegroup.h"
#include "undo/mappingcommands.h"

#include <QtCore/QItemSelectionModel>

#include <typeinfo>

// --- Choosing a visual ------------------------------------------------------------------------

namespace {

// The rows a visual reaches from a row: the row itself, or for a group every
// member at any depth (the group keeps no visual of its own).
void collectVisualRows(Document *document, int row, QVector<int> *rows)
{
    const Surface *surface = document->surfaceAt(row);
    if (!surface)
        return;
    // The comparison is with the exact type, so a class derived from SurfaceGroup would count as a
    // plain surface here. Leaves are collected once each, in the order met: a group at row 2
    // holding row 3 and a group at row 4 that holds row 5 yields 3, 5.
    if (typeid(*surface) != typeid(SurfaceGroup)) {
        if (!rows->contains(row))
            rows->append(row);
        return;
    }
    for (const Surface *member : static_cast<const SurfaceGroup *>(surface)->children())
        collectVisualRows(document, document->surfaceRow(member), rows);
}

} // namespace

ChooseVisualCommand::ChooseVisualCommand(Document *document, const QVector<int> &indexes, int visualId,
    QUndoCommand *parent)
    : QUndoCommand(parent), m_document(document), m_indexes(indexes), m_visualId(visualId)
{
    setText(QObject::tr("Change surface media"));
    // Each surface the change reaches keeps its own old visual: a group only
    // answers the visual its members share, which would give members that
    // differed no visual at all on undo.
    for (int row : indexes) {
        // The reach is worked out once, here, and redo reuses these rows; a group that has gained
        // or lost members since is not walked again. Rows without a surface contribute nothing, so
        // surfaceAt(leaf) below is not null.
        QVector<int> reached;
        collectVisualRows(document, row, &reached);
        m_reachedRows.append(reached);
        for (int leaf : qAsConst(reached)) {
            // With rows 2 and 3 given, where 2 is a group holding 3, row 3 is in two reached lists
            // but has one entry here, so undo writes it once.
            if (!m_oldVisualIds.contains(leaf))
                m_oldVisualIds.insert(leaf, document->surfaceAt(leaf)->visualId());
        }
    }
}

ChooseVisualCommand::~ChooseVisualCommand() = default;

void ChooseVisualCommand::redo()
{
    for (const QVector<int> &reached : qAsConst(m_reachedRows)) {
        // The lock is asked for at each redo, not remembered from construction, so locking a
        // surface between undo and redo changes what the redo reaches.
        for (int row : reached) {
            // Locked itself or through any enclosing group.
            if (m_document->surfaceAt(row) && !m_document->finalLocked(row))
                m_document->_setVisualId(row, m_visualId);
        }
    }
}

void ChooseVisualCommand::undo()
{
    // There is no lock check here: a surface locked since the redo still gets its old visual back.
    for (auto it = m_oldVisualIds.constBegin(); it != m_oldVisualIds.constEnd(); ++it) {
        if (m_document->surfaceAt(it.key()))
            m_document->_setVisualId(it.key(), it.value());
    }
}

// --- Importing ------------------------------------------------------------------------------

AddVisualCommand::AddVisualCommand(Document *document, const QStringList &urls, QUndoCommand *parent)
    : QUndoCommand(parent), m_document(document)
{
    setText(QObject::tr("Add Media"));
    for (const QString &url : urls) {
        if (!document->mediaModel()->visualByUrl(url))
            m_urls.append(url);
    }
}

AddVisualCommand::~AddVisualCommand() = default;

void AddVisualCommand::redo()
{
    MediaModel *media = m_document->mediaModel();
    for (const QString &url : qAsConst(m_urls)) {
        // After an undo the visual comes back with the id it had, which the
        // surface choices further up the history refer to.
        const auto record = m_records.constFind(url);
        // On the first redo m_records is empty and each URL is imported. Later the record is used
        // when neither its URL nor its id is present in the model.
        if (record != m_records.constEnd() && !media->visualByUrl(url) && !media->visualById(record->id, false))
            media->addVisualFromRecord(*record);
        else
            media->importVisual(url);
    }
}

void AddVisualCommand::undo()
{
    MediaModel *media = m_document->mediaModel();
    for (const QString &url : qAsConst(m_urls)) {
        KVVisual *visual = media->visualByUrl(url);
        if (!visual)
            continue;
        // The record has to be copied out before removeVisual, after which the pointer must not be
        // used. A URL without a visual is skipped above and keeps any record from an earlier undo.
        m_records.insert(url, visual->record());
        media->removeVisual(visual);
    }
}

// --- Removing ------------------------------------------------------------------------------

RemoveVisualCommand::RemoveVisualCommand(Document *document, const VisualRecord &visual, QUndoCommand *parent)
    : QUndoCommand(parent), m_document(document), m_visual(visual)
{
    setText(QObject::tr("Remove Media"));
    const int id = visual.id;

    QVector<int> rows;
    for (int row = 0; row < document->rowCount(); ++row) {
        // A group answers the visual its members share, so a group and its members can all be
        // listed; the choose command reduces them to the plain surfaces, with one old visual each.
        if (document->surfaceAt(row)->visualId() == id)
            rows.append(row);
    }
    // Built without a parent, so QUndoCommand does not run it as a child: redo and undo below call
    // it themselves.
    m_chooseVisualCommand.reset(new ChooseVisualCommand(document, rows, document->getDefaultVisualId()));

    const QVector<Preset> &presets = document->presetModel()->presets();
    for (int p = 0; p < presets.size(); ++p) {
        const Preset &preset = presets.at(p);
        for (int i = 0; i < preset.surfaces.size(); ++i) {
            if (preset.surfaces.at(i)->visualId() == id)
                m_presetSurfaces[p].append(i);
        }
        if (preset.visualId == id)
            m_presetRows.append(p);
    }

    // A visual named Clip is looked up as /medias/Clip. Without such a node m_removeMappings stays
    // null and both directions skip the mapping step.
    const std::string path = "/medias/" + std::string(visual.name.toUtf8().constData());
    if (const ControlNode *node = document->controlNodeRegistry()->findNode(path)) {
        std::vector<ControlNodeMapping *> mappings;
        for (ControlNodeMapping *mapping : document->mappingTable()->mappingsOfSubtree(node)) {
            if (mapping && mapping->node())
                mappings.push_back(mapping);
        }
        m_removeMappings = std::make_unique<RemoveMappingsCommand>(document->controlNodeRegistry(), mappings);
    }
}

RemoveVisualCommand::~RemoveVisualCommand() = default;

namespace {

// The stored surface at a position of the preset at a row, or null: the
// preset list may have changed since the command was made.
Surface *presetSurface(QVector<Preset> &presets, int row, int position)
{
    if (row < 0 || row >= presets.size() || position < 0 || position >= presets.at(row).surfaces.size())
        return nullptr;
    return presets[row].surfaces.at(position);
}

} // namespace

void RemoveVisualCommand::redo()
{
    // Selecting an invalid index with ClearAndSelect leaves nothing selected; undo does not bring
    // the selection back.
    m_document->selectionModel()->select(QModelIndex(), QItemSelectionModel::ClearAndSelect);
    if (m_removeMappings)
        m_removeMappings->redo();
    m_chooseVisualCommand->redo();

    QVector<Preset> &presets = m_document->presetModel()->presets();
    for (auto it = m_presetSurfaces.constBegin(); it != m_presetSurfaces.constEnd(); ++it) {
        for (int position : it.value()) {
            if (Surface *surface = presetSurface(presets, it.key(), position))
                surface->setVisualId(m_document->getDefaultVisualId());
        }
    }
    for (int row : qAsConst(m_presetRows)) {
        if (row >= 0 && row < presets.size())
            presets[row].visualId = m_document->getDefaultVisualId();
    }

    // The visual goes last, so the steps above still run with it in the model.
    m_document->mediaModel()->removeVisualById(m_visual.id);
}

void RemoveVisualCommand::undo()
{
    MediaModel *media = m_document->mediaModel();
    // Two visuals of one id would shadow each other in every look-up.
    if (!media->visualById(m_visual.id, false))
        media->addVisualFromRecord(m_visual);
    // The mappings return once the visual is back in the model, before surfaces and presets take
    // its id again.
    if (m_removeMappings)
        m_removeMappings->undo();
    m_chooseVisualCommand->undo();

    QVector<Preset> &presets = m_document->presetModel()->presets();
    for (auto it = m_presetSurfaces.constBegin(); it != m_presetSurfaces.constEnd(); ++it) {
        for (int position : it.value()) {
            if (Surface *surface = presetSurface(presets, it.key(), position))
                surface->setVisualId(m_visual.id);
        }
    }
    for (int row : qAsConst(m_presetRows)) {
        if (row >= 0 && row < presets.size())
            presets[row].visualId = m_visual.id;
    }
}

// --- Replacing the file ------------------------------------------------------------------------

ReplaceVisualFileCommand::ReplaceVisualFileCommand(Document *document, int visualId, const QString &url,
    QUndoCommand *parent)
    : QUndoCommand(parent), m_document(document), m_visualId(visualId), m_newUrl(url)
{
    // Both directions address the visual by the same id, so nothing that refers to it has to
    // change. An id without a visual leaves the old URL empty.
    if (const KVVisual *visual = document->mediaModel()->visualById(visualId, false))
        m_oldUrl = visual->url();
}

ReplaceVisualFileCommand::~ReplaceVisualFileCommand() = default;

void ReplaceVisualFileCommand::redo()
{
    m_document->mediaModel()->replaceVisualFile(m_visualId, m_newUrl);
}

void ReplaceVisualFileCommand::undo()
{
    m_document->mediaModel()->replaceVisualFile(m_visualId, m_oldUrl);
}
