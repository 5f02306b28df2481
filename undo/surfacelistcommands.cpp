#include "undo/surfacelistcommands.h"

#include "control/controllers/surfacecontroller.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "core/log.h"
#include "document/document.h"
#include "document/selectionmodel.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "surfaces/surface.h"
#include "surfaces/surfacegroup.h"

#include <QtCore/QHash>
#include <QtCore/QItemSelectionModel>

#include <algorithm>
#include <numeric>

namespace {

// The control node the surface controller keeps for a surface, or null.
ControlNode *surfaceControlNode(Document *document, const Surface *surface)
{
    SurfaceController *controller = document->surfaceController();
    return controller && surface ? controller->surfaceNode(surface->name()) : nullptr;
}

// Lets a kept fixture go of its definition, which is returned; null for
// other surfaces.
FixtureDefinition *detachFixtureDefinition(Surface *surface)
{
    auto *fixture = dynamic_cast<Fixture *>(surface);
    if (!fixture)
        return nullptr;
    FixtureDefinition *definition = fixture->fixtureDefinition();
    fixture->setFixtureDefinition(nullptr);
    return definition;
}

// Makes a fresh clone of a fixture ready for insertion: it takes the
// definition the command noted.
void attachFixtureDefinition(Surface *surface, FixtureDefinition *definition)
{
    if (auto *fixture = dynamic_cast<Fixture *>(surface))
        fixture->setFixtureDefinition(definition);
}

bool isFixtureItem(Document *document, int row)
{
    return document->index(row).data(Document::IsFixtureRole).toBool();
}

// Whether an inserted row is selected in the current selection mode.
bool selectableInMode(Document *document, int row)
{
    const bool fixture = isFixtureItem(document, row);
    return (!fixture && document->isSelectionMode(Document::SurfacesSelectionMode))
        || (fixture && document->isSelectionMode(Document::FixturesSelectionMode));
}

// Sorted, each row once, only rows of the list.
QVector<int> validRows(const QVector<int> &rows, int rowCount, const char *function)
{
    QVector<int> valid;
    valid.reserve(rows.size());
    for (int row : rows) {
        if (row < 0 || row >= rowCount) {
            qLogMsg() << function << "row" << row << "is outside the list of" << rowCount << "surfaces; left out";
            continue;
        }
        valid.append(row);
    }
    std::sort(valid.begin(), valid.end());
    valid.erase(std::unique(valid.begin(), valid.end()), valid.end());
    return valid;
}

// 0, 1, ... count - 1.
QVector<int> allRows(int count)
{
    QVector<int> rows(count);
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

// Each surface's row, for the parents and members of a whole list found in
// one pass.
QHash<const Surface *, int> rowsOf(const QVector<Surface *> &surfaces)
{
    QHash<const Surface *, int> rows;
    rows.reserve(surfaces.size());
    for (int row = 0; row < surfaces.size(); ++row)
        rows.insert(surfaces.at(row), row);
    return rows;
}

// The row of the surface's group, -1 at the top level.
int parentRowOf(const Document *document, const QHash<const Surface *, int> &rows, const Surface *surface)
{
    const SurfaceGroup *group = document->parentGroup(surface);
    return group ? rows.value(group, -1) : -1;
}

// Every group of the list with more than one member, by row, with the rows
// of its members in its own order, for undo to give the order back.
void noteMemberOrders(const QVector<Surface *> &surfaces, const QHash<const Surface *, int> &rows,
    QVector<int> *groups, QVector<QVector<int>> *orders)
{
    for (int row = 0; row < surfaces.size(); ++row) {
        const auto *group = dynamic_cast<const SurfaceGroup *>(surfaces.at(row));
        if (!group || group->children().size() < 2)
            continue;
        QVector<int> members;
        members.reserve(group->children().size());
        for (const Surface *member : group->children())
            members.append(rows.value(member, -1));
        groups->append(row);
        orders->append(members);
    }
}

} // namespace

// --- AddSurfacesCommand ------------------------------------------------------------------

AddSurfacesCommand::AddSurfacesCommand(Document *document, QUndoCommand *parent)
    : UndoCommand(document, parent)
{
    setText(QObject::tr("Add Surface"));
}

AddSurfacesCommand::~AddSurfacesCommand() = default;

void AddSurfacesCommand::add(Surface *prototype, int row, int parentRow, const Mappings *mappings)
{
    Entry entry;
    entry.prototype.reset(prototype);
    entry.row = row;
    entry.parentRow = parentRow;
    entry.fixtureDefinition = detachFixtureDefinition(prototype);
    if (mappings)
        entry.mappings = *mappings;
    m_entries.push_back(std::move(entry));
}

void AddSurfacesCommand::sortEntries()
{
    const auto byRow = [](const Entry &a, const Entry &b) { return a.row < b.row; };
    if (!std::is_sorted(m_entries.begin(), m_entries.end(), byRow))
        std::stable_sort(m_entries.begin(), m_entries.end(), byRow);
}

void AddSurfacesCommand::makeMappings(const Entry &entry, const Surface *inserted)
{
    if (entry.mappings.empty() || !inserted)
        return;
    ControlNodeRegistry *registry = m_document->controlNodeRegistry();
    MappingTable *table = m_document->mappingTable();
    const ControlNode *node = registry ? surfaceControlNode(m_document, inserted) : nullptr;
    if (!node) {
        qLogMsg() << Q_FUNC_INFO << "no control node for" << inserted->name() << "; its mappings are not made";
        return;
    }
    for (const auto &mapped : entry.mappings) {
        MappableControlNode *target = const_cast<ControlNode *>(node)->findMappableNode(mapped.first);
        if (!target) {
            qLogMsg() << Q_FUNC_INFO << "no control node" << mapped.first << "below" << inserted->name();
            continue;
        }
        table->setMapping(target, mapped.second);
    }
}

void AddSurfacesCommand::insertAll()
{
    const bool firstRun = !m_pushed;
    m_pushed = true;
    sortEntries();
    QVector<int> inserted;

    std::vector<std::unique_ptr<Surface>> clones;
    clones.reserve(m_entries.size());
    for (const Entry &entry : m_entries) {
        Surface *clone = entry.prototype ? entry.prototype->clone() : nullptr;
        attachFixtureDefinition(clone, entry.fixtureDefinition);
        clones.emplace_back(clone);
    }

    // From the lowest row down, so that every row above the one going in is
    // already where it ends: a parent above its member is in place. A run of
    // neighbouring rows is announced once.
    QVector<std::size_t> done;
    QVector<std::size_t> lateParents;
    std::size_t i = 0;
    while (i < m_entries.size()) {
        const int first = m_entries.at(i).row;
        if (!clones.at(i) || first < 0 || first > m_document->rowCount()) {
            qLogMsg() << Q_FUNC_INFO << "nothing inserted at row" << first << "of" << m_document->rowCount();
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < m_entries.size() && clones.at(end) && m_entries.at(end).row == m_entries.at(end - 1).row + 1)
            ++end;
        m_document->beginSurfaceInsertion(first, first + int(end - i) - 1);
        for (std::size_t k = i; k < end; ++k) {
            const Entry &entry = m_entries.at(k);
            const bool parentIsBack = entry.parentRow < entry.row;
            if (!m_document->_insertSurface(entry.row, parentIsBack ? entry.parentRow : -1, clones.at(k).release()))
                continue;
            inserted.append(entry.row);
            done.append(k);
            if (!parentIsBack)
                lateParents.append(k);
        }
        m_document->endSurfaceInsertion();
        i = end;
    }
    if (inserted.isEmpty()) {
        // A command that did nothing when pushed does not enter the history.
        if (firstRun)
            setObsolete(true);
        return;
    }
    for (std::size_t k : qAsConst(lateParents))
        m_document->_setSurfaceParent(m_entries.at(k).row, m_entries.at(k).parentRow);
    for (std::size_t k : qAsConst(done))
        makeMappings(m_entries.at(k), m_document->surfaceAt(m_entries.at(k).row));

    QVector<int> selectable;
    for (int row : qAsConst(inserted)) {
        if (selectableInMode(m_document, row))
            selectable.append(row);
    }
    if (!selectable.isEmpty())
        m_document->selectionModel()->select(rowRangesSelection(m_document, selectable), QItemSelectionModel::ClearAndSelect);
}

void AddSurfacesCommand::removeAll()
{
    sortEntries();
    m_document->selectionModel()->clear();
    // From the highest row up, so that the lower rows keep their numbers; a
    // run of neighbouring rows is announced once.
    int i = int(m_entries.size()) - 1;
    while (i >= 0) {
        const int last = m_entries.at(std::size_t(i)).row;
        if (last < 0 || last >= m_document->rowCount()) {
            qLogMsg() << Q_FUNC_INFO << "row" << last << "is outside the list; nothing removed";
            --i;
            continue;
        }
        int begin = i;
        while (begin > 0 && m_entries.at(std::size_t(begin - 1)).row == m_entries.at(std::size_t(begin)).row - 1)
            --begin;
        const int first = m_entries.at(std::size_t(begin)).row;
        m_document->beginSurfaceRemoval(first, last);
        for (int row = last; row >= first; --row)
            m_document->_removeSurface(row, true);
        m_document->endSurfaceRemoval();
        i = begin - 1;
    }
}

void AddSurfacesCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_entries.size();
    insertAll();
}

void AddSurfacesCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_entries.size();
    removeAll();
}

// --- AddSurfaceCommand ------------------------------------------------------------------

AddSurfaceCommand::AddSurfaceCommand(Document *document, Surface *surface, int parentRow, int row,
    const Mappings *mappings, QUndoCommand *parent)
    : AddSurfacesCommand(document, parent)
{
    if (row < 0)
        row = parentRow >= 0 ? parentRow + 1 : 0;
    // The group row is counted before the insertion: a group at or below the
    // new row moves down by one.
    else if (parentRow >= row)
        ++parentRow;
    add(surface, row, parentRow, mappings);
    setText(QObject::tr("Add Surface"));
}

AddSurfaceCommand::~AddSurfaceCommand() = default;

void AddSurfaceCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << row();
    insertAll();
}

void AddSurfaceCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << row();
    removeAll();
}

// --- RemoveSurfaceCommand ------------------------------------------------------------------

RemoveSurfaceCommand::RemoveSurfaceCommand(Document *document, const QVector<int> &indexes, QUndoCommand *parent)
    : UndoCommand(document, parent)
{
    const QVector<Surface *> &surfaces = document->surfaces();
    m_indexes = validRows(indexes, surfaces.size(), Q_FUNC_INFO);
    QVector<bool> removed(surfaces.size(), false);
    for (int row : qAsConst(m_indexes))
        removed[row] = true;

    // The contents of every group, at any depth; groups found on the way are
    // looked into as well.
    for (int i = 0; i < m_indexes.size(); ++i) {
        const auto *group = dynamic_cast<const SurfaceGroup *>(surfaces.at(m_indexes.at(i)));
        if (!group)
            continue;
        for (int row = 0; row < surfaces.size(); ++row) {
            if (!removed.at(row) && group->containsRecursive(surfaces.at(row))) {
                m_indexes.append(row);
                removed[row] = true;
            }
        }
    }
    std::sort(m_indexes.begin(), m_indexes.end());

    // Members come back by being added to their group, which appends them:
    // the order of every group concerned is noted to be put back after.
    const QHash<const Surface *, int> rows = rowsOf(surfaces);
    QVector<int> groups;
    QVector<QVector<int>> orders;
    noteMemberOrders(surfaces, rows, &groups, &orders);
    for (int i = 0; i < groups.size(); ++i) {
        const QVector<int> &members = orders.at(i);
        if (removed.at(groups.at(i))
            || std::any_of(members.cbegin(), members.cend(), [&removed](int member) { return member >= 0 && removed.at(member); })) {
            m_orderedGroups.append(groups.at(i));
            m_memberOrders.append(members);
        }
    }

    ControlNodeRegistry *registry = document->controlNodeRegistry();
    std::vector<ControlNodeMapping *> mappings;
    for (int row : m_indexes) {
        const Surface *surface = surfaces.at(row);
        m_savedSurfaces.emplace_back(surface->clone());
        m_fixtureDefinitions.append(detachFixtureDefinition(m_savedSurfaces.back().get()));
        m_parentRows.append(parentRowOf(document, rows, surface));

        // A preset that holds the name still drives it through these mappings.
        if (!registry || document->isSurfaceNameInPresets(surface->name()))
            continue;
        const ControlNode *node = surfaceControlNode(document, surface);
        if (!node)
            continue;
        for (ControlNodeMapping *mapping : document->mappingTable()->mappingsOfSubtree(node)) {
            if (mapping && mapping->node())
                mappings.push_back(mapping);
        }
    }
    m_removeMappings = std::make_unique<RemoveMappingsCommand>(registry, mappings);

    setText(QObject::tr("Remove Surface(s)", "", m_indexes.size()));
}

RemoveSurfaceCommand::~RemoveSurfaceCommand() = default;

void RemoveSurfaceCommand::removeMappings()
{
    if (m_removeMappings)
        m_removeMappings->redo();
}

void RemoveSurfaceCommand::restoreMappings()
{
    if (m_removeMappings)
        m_removeMappings->undo();
}

void RemoveSurfaceCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes;
    const bool firstRun = !m_pushed;
    m_pushed = true;
    if (m_indexes.isEmpty()) {
        // Nothing to remove: the push leaves no empty step in the history.
        if (firstRun)
            setObsolete(true);
        return;
    }
    removeMappings();
    m_document->selectionModel()->clear();
    // From the highest row down, so that the lower rows keep their numbers.
    for (int i = m_indexes.size() - 1; i >= 0; --i) {
        const int row = m_indexes.at(i);
        if (row >= m_document->rowCount()) {
            qLogMsg() << Q_FUNC_INFO << "row" << row << "is outside the list; left in place";
            continue;
        }
        m_document->beginSurfaceRemoval(row);
        m_document->_removeSurface(row, true);
        m_document->endSurfaceRemoval();
    }
}

void RemoveSurfaceCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes;

    // From the lowest row up, so that every surface returns to its former row.
    // A group row above the surface is back already; a group listed below its
    // member is not, so that member rejoins its group once all rows are back.
    QVector<int> restored;
    QVector<int> lateParents;
    for (int i = 0; i < m_indexes.size(); ++i) {
        const int row = m_indexes.at(i);
        const int parentRow = m_parentRows.at(i);
        if (row > m_document->rowCount()) {
            qLogMsg() << Q_FUNC_INFO << "row" << row << "is outside the list; not restored";
            continue;
        }
        const bool parentIsBack = parentRow < row;
        Surface *clone = m_savedSurfaces.at(std::size_t(i))->clone();
        attachFixtureDefinition(clone, m_fixtureDefinitions.at(i));
        m_document->beginSurfaceInsertion(row);
        const bool inserted = m_document->_insertSurface(row, parentIsBack ? parentRow : -1, clone);
        m_document->endSurfaceInsertion();
        if (!inserted)
            continue;
        restored.append(row);
        if (!parentIsBack)
            lateParents.append(i);
    }
    for (int i : lateParents)
        m_document->_setSurfaceParent(m_indexes.at(i), m_parentRows.at(i));
    for (int i = 0; i < m_orderedGroups.size(); ++i)
        m_document->_setGroupMemberOrder(m_orderedGroups.at(i), m_memberOrders.at(i));

    restoreMappings();

    if (m_document->isSelectionMode(Document::OutputsSelectionMode))
        return;
    // The rows come back selected in one change: every listener (panels,
    // scenes, actions) answers once for the lot, not once per row.
    QVector<int> selectable;
    for (int row : qAsConst(restored)) {
        if (selectableInMode(m_document, row))
            selectable.append(row);
    }
    m_document->selectionModel()->select(rowRangesSelection(m_document, selectable), QItemSelectionModel::ClearAndSelect);
}

// --- MoveSurfaceCommand -------------------------------------------------------------------

MoveSurfaceCommand::MoveSurfaceCommand(Document *document, const QVector<int> &indexes, SurfaceGroup *group,
    int destinationRow, QUndoCommand *parent)
    : UndoCommand(document, parent)
{
    setText(QObject::tr("Change Surface Order"));

    const QVector<Surface *> &surfaces = document->surfaces();
    const int count = surfaces.size();
    // Every row and group found in one pass: a move of a thousand rows into
    // or out of a group costs the rows, not the rows squared.
    const QHash<const Surface *, int> rows = rowsOf(surfaces);

    // Only the address of the group is trusted until it is found in the list.
    const int groupRow = group ? rows.value(group, -1) : -1;
    if (group && groupRow < 0) {
        qLogMsg() << Q_FUNC_INFO << "the group is not in the list; the rows go to the top level";
        group = nullptr;
    }

    QVector<int> given;
    QVector<bool> isGiven(count, false);
    for (int row : validRows(indexes, count, Q_FUNC_INFO)) {
        const auto *movedGroup = dynamic_cast<const SurfaceGroup *>(surfaces.at(row));
        if (group && (surfaces.at(row) == group || (movedGroup && movedGroup->containsRecursive(group)))) {
            qLogMsg() << Q_FUNC_INFO << "row" << row << "would go into itself; left out";
            continue;
        }
        given.append(row);
        isGiven[row] = true;
    }
    destinationRow = qBound(0, destinationRow, count);

    noteMemberOrders(surfaces, rows, &m_orderedGroups, &m_memberOrders);

    m_oldParentRows.reserve(count);
    m_newParentRows.reserve(count);
    for (int row = 0; row < count; ++row) {
        const int oldParent = parentRowOf(document, rows, surfaces.at(row));
        m_oldParentRows.append(oldParent);
        m_newParentRows.append(isGiven.at(row) ? groupRow : oldParent);
    }

    // The moved set: the given rows and everything inside the groups among them.
    QVector<bool> isMoved = isGiven;
    for (int row : qAsConst(given)) {
        const auto *movedGroup = dynamic_cast<const SurfaceGroup *>(surfaces.at(row));
        if (!movedGroup)
            continue;
        for (int other = 0; other < count; ++other) {
            if (!isMoved.at(other) && movedGroup->containsRecursive(surfaces.at(other)))
                isMoved[other] = true;
        }
    }

    // The rows before the destination that stay, the moved rows in their
    // order, then the rows from the destination on that stay.
    m_newOrder.reserve(count);
    for (int row = 0; row < destinationRow; ++row) {
        if (!isMoved.at(row))
            m_newOrder.append(row);
    }
    for (int row = 0; row < count; ++row) {
        if (isMoved.at(row))
            m_newOrder.append(row);
    }
    for (int row = destinationRow; row < count; ++row) {
        if (!isMoved.at(row))
            m_newOrder.append(row);
    }

    m_newRows.resize(count);
    for (int newRow = 0; newRow < count; ++newRow)
        m_newRows[m_newOrder.at(newRow)] = newRow;
}

MoveSurfaceCommand::~MoveSurfaceCommand() = default;

bool MoveSurfaceCommand::fitsDocument() const
{
    if (m_document->rowCount() == m_newOrder.size())
        return true;
    qLogMsg() << "MoveSurfaceCommand: made for" << m_newOrder.size() << "rows, the list has"
              << m_document->rowCount() << "; nothing moved";
    return false;
}

void MoveSurfaceCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_newOrder;
    if (!fitsDocument())
        return;
    Q_EMIT m_document->layoutAboutToBeChanged();
    // The surfaces still stand at their old rows: the old numbering holds.
    m_document->_setSurfaceParents(allRows(m_newParentRows.size()), m_newParentRows);
    m_document->_reorderSurfaces(m_newOrder);
    Q_EMIT m_document->layoutChanged();
}

void MoveSurfaceCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_newRows;
    if (!fitsDocument())
        return;
    Q_EMIT m_document->layoutAboutToBeChanged();
    m_document->_reorderSurfaces(m_newRows);
    Q_EMIT m_document->layoutChanged();
    m_document->_setSurfaceParents(allRows(m_oldParentRows.size()), m_oldParentRows);
    // A member that comes back into its group is appended to it.
    for (int i = 0; i < m_orderedGroups.size(); ++i)
        m_document->_setGroupMemberOrder(m_orderedGroups.at(i), m_memberOrders.at(i));
}
