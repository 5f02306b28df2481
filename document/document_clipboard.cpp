// Copy, paste and duplicate of surfaces, with their members and the control
// mappings of their nodes.
#include "document/document.h"

#include "control/controllers/surfacecontroller.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingsettings.h"
#include "control/mapping/mappingtable.h"
#include "core/dialogs.h"
#include "core/variantstream.h"
#include "fixtures/fixture.h"
#include "surface3d/mesh3dfilepath.h"
#include "surfaces/surfacegroup.h"
#include "undo/surfacelistcommands.h"

#include <QtCore/QDataStream>
#include <QtCore/QItemSelectionModel>

#include <algorithm>
#include <map>
#include <memory>

namespace {

typedef AddSurfaceCommand::Mappings Mappings;

// The mappings of a surface's control node and of the nodes below it, by the
// path relative to the surface's node; a later mapping of a path wins. Empty
// while the surface has no node.
Mappings collectMappings(const Document &document, const Surface *surface)
{
    Mappings mappings;
    const SurfaceController *controller = document.surfaceController();
    const ControlNode *node = controller ? controller->surfaceNode(surface->name()) : nullptr;
    if (!node)
        return mappings;
    for (const ControlNodeMapping *mapping : document.mappingTable()->mappingsOfSubtree(node))
        mappings[mapping->node()->relativePath(node)] = mapping->settings();
    return mappings;
}

} // namespace

void Document::collectSurfaceTree(QModelIndexList &list, const QModelIndex &index) const
{
    if (!index.isValid() || list.contains(index))
        return;
    list.append(index);
    if (const auto *group = dynamic_cast<const SurfaceGroup *>(surfaceAt(index.row()))) {
        for (const Surface *member : group->children())
            collectSurfaceTree(list, this->index(surfaceRow(member)));
    }
}

QByteArray Document::copySurfaces() const
{
    if (!m_selectionModel->hasSelection())
        return QByteArray();
    QModelIndexList collected;
    for (const QModelIndex &selected : m_selectionModel->selectedIndexes())
        collectSurfaceTree(collected, selected);
    std::sort(collected.begin(), collected.end());

    QVariantList entries;
    for (const QModelIndex &entryIndex : qAsConst(collected)) {
        const Surface *surface = surfaceAt(entryIndex.row());
        QVariantMap map = surface->toVariantMap();
        map.insert(QStringLiteral("mappings"), copyMappings(collectMappings(*this, surface)));
        const int parent = collected.indexOf(index(parentRow(entryIndex.row())));
        if (parent >= 0)
            map.insert(QStringLiteral("parentInternalIdx"), parent);
        entries.append(map);
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly | QIODevice::Append);
    out << QVariant(entries);
    return bytes;
}

void Document::pasteSurfaces(const QByteArray &bytes)
{
    // The bytes come from any program's clipboard: read them like a file.
    QVariant read;
    QDataStream in(bytes);
    const QVariantList entries = VariantStream::readVariant(in, &read) ? read.toList() : QVariantList();

    // Entries the factory cannot build are left out; the parent links count
    // positions among the entries, so each surface keeps its entry's position.
    QVector<Surface *> surfaces;
    QVector<int> entryOf;
    QVector<int> pastedOf(entries.size(), -1);
    // Pasted 3D surfaces on one model file read it once.
    Mesh3DFileReading modelFiles;
    for (int i = 0; i < entries.size(); ++i) {
        for (Surface *surface : Surface::create(QVariantList{entries.at(i)})) {
            pastedOf[i] = surfaces.size();
            surfaces.append(surface);
            entryOf.append(i);
        }
    }

    beginMacro(tr("Paste Surfaces"));
    QList<QPersistentModelIndex> pasted;
    if (!surfaces.isEmpty()) {
        const int groupRow = insertionGroupRow();
        const int firstRow = groupRow + 1;
        for (int k = surfaces.size() - 1; k >= 0; --k) {
            Surface *surface = surfaces.at(k);
            if (auto *fixture = dynamic_cast<Fixture *>(surface))
                assignFixtureAddress(fixture);
            const QVariantMap entry = entries.at(entryOf.at(k)).toMap();
            const Mappings mappings = pasteMappings(entry.value(QStringLiteral("mappings")).toList());
            surface->setName(generateUniqueSurfaceName(surface->name()));
            pushCommand(new AddSurfaceCommand(this, surface, groupRow, -1, &mappings));
            pasted.prepend(QPersistentModelIndex(index(firstRow)));
        }
        for (int k = 0; k < surfaces.size(); ++k) {
            const QVariantMap entry = entries.at(entryOf.at(k)).toMap();
            const int parentEntry = entry.value(QStringLiteral("parentInternalIdx"), -1).toInt();
            const int parent = parentEntry >= 0 && parentEntry < pastedOf.size() ? pastedOf.at(parentEntry) : -1;
            // Only an earlier entry is above the member; a link to a later one
            // (and with it any ring of links) leaves the member at the top.
            if (parent < 0 || parent >= k)
                continue;
            auto *group = dynamic_cast<SurfaceGroup *>(surfaceAt(firstRow + parent));
            if (!group)
                continue;
            pushCommand(new MoveSurfaceCommand(this, {firstRow + k}, group, firstRow + k));
        }
    }
    endMacro();

    QItemSelection selection;
    for (const QPersistentModelIndex &index : qAsConst(pasted)) {
        if (index.isValid())
            selection.select(index, index);
    }
    if (!selection.isEmpty())
        m_selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
}

void Document::duplicateSurface()
{
    if (!m_selectionModel->hasSelection())
        return;
    const QModelIndexList selected = m_selectionModel->selectedIndexes();
    QList<QPersistentModelIndex> kept;
    for (const QModelIndex &index : selected) {
        const Surface *surface = surfaceAt(index.row());
        bool inside = false;
        for (const QModelIndex &other : selected) {
            const auto *group = dynamic_cast<const SurfaceGroup *>(surfaceAt(other.row()));
            if (group && group != surface && group->containsRecursive(surface))
                inside = true;
        }
        if (surface && !inside)
            kept.append(QPersistentModelIndex(index));
    }

    QList<QPersistentModelIndex> duplicates;
    beginMacro(tr("Duplicate Surface"));
    for (int i = kept.size() - 1; i >= 0; --i) {
        if (kept.at(i).isValid())
            duplicateSurface(kept.at(i).row(), duplicates, QModelIndex(), QModelIndex());
    }
    endMacro();

    QItemSelection selection;
    for (const QPersistentModelIndex &index : qAsConst(duplicates)) {
        if (index.isValid())
            selection.select(index, index);
    }
    if (!selection.isEmpty())
        m_selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
}

void Document::duplicateSurface(int idx, QList<QPersistentModelIndex> &duplicatesIndexList, QModelIndex toIndex,
    QModelIndex toGroupIndex)
{
    const Surface *source = surfaceAt(idx);
    if (!source)
        return;
    std::unique_ptr<Surface> clone(source->clone());
    if (auto *fixture = dynamic_cast<Fixture *>(clone.get())) {
        if (!assignFixtureAddress(fixture)) {
            Dialogs::warning(nullptr, tr("Duplicate Fixture"),
                tr("No channels available to duplicate this fixture, channel overlaping will be necesary."),
                QMessageBox::Ok);
            return;
        }
    }
    clone->setName(generateUniqueSurfaceName(clone->name()));
    const bool isGroup = dynamic_cast<const SurfaceGroup *>(source) != nullptr;
    if (!isGroup)
        clone->translate(QPointF(0.05, -0.05));
    const Mappings mappings = collectMappings(*this, source);

    if (!toGroupIndex.isValid()) {
        const int parent = parentRow(idx);
        toGroupIndex = parent >= 0 ? index(parent) : QModelIndex();
    }
    if (!toIndex.isValid())
        toIndex = toGroupIndex.isValid() ? index(toGroupIndex.row() + 1) : index(0);
    const int groupRow = toGroupIndex.isValid() ? toGroupIndex.row() : -1;
    // Past the last row the index is invalid: the command then inserts
    // directly after the group.
    int row = toIndex.isValid() ? toIndex.row() : -1;
    if (!toIndex.isValid() && groupRow < 0)
        row = 0;

    // The source's members, in the group's order, before the rows move.
    QVector<Surface *> members;
    if (isGroup) {
        QVector<int> memberRows = groupMemberRows(idx);
        std::sort(memberRows.begin(), memberRows.end());
        for (int memberRow : memberRows)
            members.append(surfaceAt(memberRow));
    }

    pushCommand(new AddSurfaceCommand(this, clone.release(), groupRow, row, &mappings));
    const int duplicateRow = row >= 0 ? row : groupRow + 1;
    const QModelIndex duplicateIndex = index(duplicateRow);
    duplicatesIndexList.append(QPersistentModelIndex(duplicateIndex));

    for (int i = members.size() - 1; i >= 0; --i) {
        const int memberRow = surfaceRow(members.at(i));
        if (memberRow >= 0)
            duplicateSurface(memberRow, duplicatesIndexList, index(duplicateRow + 1), duplicateIndex);
    }
}
