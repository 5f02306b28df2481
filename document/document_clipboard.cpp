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
#include "document/selectionmodel.h"
#include "undo/surfacelistcommands.h"

#include <QtCore/QDataStream>
#include <QtCore/QHash>
#include <QtCore/QItemSelectionModel>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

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
    if (surfaces.isEmpty())
        return;

    // The surfaces stand at firstRow, firstRow + 1, ... in clipboard order.
    // They take their addresses and names from the last to the first, each
    // as if those named before it were in the list already.
    const int groupRow = insertionGroupRow();
    const int firstRow = groupRow + 1;
    QVector<Surface *> namingOrder;
    QVector<const Fixture *> placed;
    for (int k = surfaces.size() - 1; k >= 0; --k) {
        if (auto *fixture = dynamic_cast<Fixture *>(surfaces.at(k))) {
            assignFixtureAddress(fixture, placed);
            placed.append(fixture);
        }
        namingOrder.append(surfaces.at(k));
    }
    nameNewSurfaces(namingOrder);

    auto *command = new AddSurfacesCommand(this);
    command->setText(tr("Paste Surfaces"));
    for (int k = 0; k < surfaces.size(); ++k) {
        const QVariantMap entry = entries.at(entryOf.at(k)).toMap();
        const Mappings mappings = pasteMappings(entry.value(QStringLiteral("mappings")).toList());
        const int parentEntry = entry.value(QStringLiteral("parentInternalIdx"), -1).toInt();
        const int parent = parentEntry >= 0 && parentEntry < pastedOf.size() ? pastedOf.at(parentEntry) : -1;
        // Only an earlier entry is above the member; a link to a later one
        // (and with it any ring of links) leaves the member in the group it
        // is pasted into.
        const bool inPastedGroup = parent >= 0 && parent < k && dynamic_cast<SurfaceGroup *>(surfaces.at(parent));
        command->add(surfaces.at(k), firstRow + k, inPastedGroup ? firstRow + parent : groupRow, &mappings);
    }
    const int before = rowCount();
    pushCommand(command);

    // The command selected the pasted rows of the selection mode; the paste
    // selects them all.
    if (rowCount() - before != surfaces.size())
        return;
    QVector<int> pasted;
    for (int k = 0; k < surfaces.size(); ++k)
        pasted.append(firstRow + k);
    m_selectionModel->select(rowRangesSelection(this, pasted), QItemSelectionModel::ClearAndSelect);
}

namespace {

// A surface to duplicate: its row, and where its duplicate goes: before the
// surface now at beforeRow (the row count: at the end), under the group now
// at parentRow (-1: the top level).
struct DuplicateSource {
    int row = 0;
    int beforeRow = 0;
    int parentRow = -1;
};

// A duplicate on its way in, made in the order the step names them: with
// its source's mappings and the duplicates of its members, in the order of
// their rows.
struct Duplicate {
    std::unique_ptr<Surface> clone;
    Mappings mappings;
    std::vector<std::size_t> members;
};

// The duplicate and those of its members, at any depth, in list order: the
// group first, its members after it.
void listInOrder(const std::vector<Duplicate> &duplicates, std::size_t at, std::vector<std::size_t> &out)
{
    out.push_back(at);
    for (std::size_t member : duplicates.at(at).members)
        listInOrder(duplicates, member, out);
}

// Duplicates the sources with their members in one step with the text; the
// duplicates of one place stand there in the order of their sources. A
// fixture that finds no room is left out with its members, after a warning
// box. The rows of the duplicates, once all are in, are appended to `rows`
// (in list order); false when nothing was added.
bool pushDuplicates(Document &document, const QVector<DuplicateSource> &sources, QVector<int> *rows)
{
    const QVector<Surface *> &listed = document.surfaces();
    // A row lookup for the members of duplicated groups, made once.
    QHash<const Surface *, int> rowOf;
    const auto memberRows = [&](const SurfaceGroup *group) {
        if (rowOf.isEmpty()) {
            rowOf.reserve(listed.size());
            for (int r = 0; r < listed.size(); ++r)
                rowOf.insert(listed.at(r), r);
        }
        QVector<int> members;
        for (const Surface *member : group->children())
            members.append(rowOf.value(member, -1));
        members.removeAll(-1);
        std::sort(members.begin(), members.end());
        return members;
    };

    std::vector<Duplicate> duplicates;
    QVector<const Fixture *> placed;
    // The duplicate of the surface at the row, then those of its members
    // from the last to the first; false when left out.
    std::function<bool(int, std::size_t *)> duplicate = [&](int sourceRow, std::size_t *made) {
        const Surface *source = document.surfaceAt(sourceRow);
        if (!source)
            return false;
        std::unique_ptr<Surface> clone(source->clone());
        if (auto *fixture = dynamic_cast<Fixture *>(clone.get())) {
            if (!document.assignFixtureAddress(fixture, placed)) {
                Dialogs::warning(nullptr, Document::tr("Duplicate Fixture"),
                    Document::tr(
                        "No channels available to duplicate this fixture, channel overlaping will be necesary."),
                    QMessageBox::Ok);
                return false;
            }
            placed.append(fixture);
        }
        const auto *group = dynamic_cast<const SurfaceGroup *>(source);
        if (!group)
            clone->translate(QPointF(0.05, -0.05));
        const std::size_t at = duplicates.size();
        duplicates.push_back({std::move(clone), collectMappings(document, source), {}});
        if (group) {
            const QVector<int> members = memberRows(group);
            std::vector<std::size_t> made;
            for (int i = members.size() - 1; i >= 0; --i) {
                std::size_t member = 0;
                if (duplicate(members.at(i), &member))
                    made.push_back(member);
            }
            std::reverse(made.begin(), made.end());
            duplicates.at(at).members = made;
        }
        *made = at;
        return true;
    };

    // From the last source to the first, as each duplicate once went first
    // at its place; by place (the row it goes before, its group), in the
    // order of the sources.
    std::map<std::pair<int, int>, std::vector<std::size_t>> places;
    for (int i = sources.size() - 1; i >= 0; --i) {
        const DuplicateSource &source = sources.at(i);
        std::size_t made = 0;
        if (duplicate(source.row, &made))
            places[{qBound(0, source.beforeRow, listed.size()), source.parentRow}].push_back(made);
    }
    if (places.empty())
        return false;
    for (auto &place : places)
        std::reverse(place.second.begin(), place.second.end());

    QVector<Surface *> namingOrder;
    for (const Duplicate &made : duplicates)
        namingOrder.append(made.clone.get());
    document.nameNewSurfaces(namingOrder);

    // The rows once all are in: the listed rows with each place's
    // duplicates before the row they go before.
    std::vector<int> rowOfDuplicate(duplicates.size(), -1);
    std::vector<int> parentOfDuplicate(duplicates.size(), -1);
    std::vector<std::size_t> order;
    QVector<int> shifted(listed.size() + 1);
    int next = 0;
    auto place = places.begin();
    for (int r = 0; r <= listed.size(); ++r) {
        for (; place != places.end() && place->first.first == r; ++place) {
            for (std::size_t top : place->second) {
                const std::size_t from = order.size();
                listInOrder(duplicates, top, order);
                for (std::size_t i = from; i < order.size(); ++i)
                    rowOfDuplicate[order.at(i)] = next++;
            }
        }
        shifted[r] = next++;
    }
    for (const auto &at : places) {
        for (std::size_t top : at.second) {
            const int parent = at.first.second;
            parentOfDuplicate[top] = parent >= 0 && parent < listed.size() ? shifted.at(parent) : -1;
        }
    }
    for (std::size_t at = 0; at < duplicates.size(); ++at) {
        for (std::size_t member : duplicates.at(at).members)
            parentOfDuplicate[member] = rowOfDuplicate.at(at);
    }

    auto *command = new AddSurfacesCommand(&document);
    command->setText(Document::tr("Duplicate Surface"));
    QVector<int> made;
    for (std::size_t at : order) {
        Duplicate &duplicate = duplicates.at(at);
        command->add(duplicate.clone.release(), rowOfDuplicate.at(at), parentOfDuplicate.at(at), &duplicate.mappings);
        made.append(rowOfDuplicate.at(at));
    }
    const int before = document.rowCount();
    document.pushCommand(command);
    if (document.rowCount() - before != made.size())
        return false;
    if (rows)
        *rows += made;
    return true;
}

} // namespace

void Document::duplicateSurface()
{
    if (!m_selectionModel->hasSelection())
        return;
    // Each selected surface outside another selected group, in the order of
    // the selection, goes first on its level: just below its group, or at
    // the top of the list.
    QVector<DuplicateSource> sources;
    for (int row : selectedOuterRows()) {
        const int parent = parentRow(row);
        sources.append({row, parent + 1, parent});
    }
    QVector<int> duplicates;
    if (pushDuplicates(*this, sources, &duplicates))
        m_selectionModel->select(rowRangesSelection(this, duplicates), QItemSelectionModel::ClearAndSelect);
}

void Document::duplicateSurface(int idx, QList<QPersistentModelIndex> &duplicatesIndexList, QModelIndex toIndex,
    QModelIndex toGroupIndex)
{
    if (!surfaceAt(idx))
        return;
    if (!toGroupIndex.isValid()) {
        const int parent = parentRow(idx);
        toGroupIndex = parent >= 0 ? index(parent) : QModelIndex();
    }
    const int groupRow = toGroupIndex.isValid() ? toGroupIndex.row() : -1;
    // Past the last row the index is invalid: the duplicate then goes
    // directly after the group.
    const int row = toIndex.isValid() ? toIndex.row() : groupRow + 1;
    QVector<int> duplicates;
    if (!pushDuplicates(*this, {{idx, row, groupRow}}, &duplicates))
        return;
    for (int duplicate : qAsConst(duplicates))
        duplicatesIndexList.append(QPersistentModelIndex(index(duplicate)));
}
