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

#include <QtCore/QItemSelectionModel>

#include <algorithm>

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
    for (int row : rows) {
        if (row < 0 || row >= rowCount) {
            qLogMsg() << function << "row" << row << "is outside the list of" << rowCount << "surfaces; left out";
            continue;
        }
        if (!valid.contains(row))
            valid.append(row);
    }
    std::sort(valid.begin(), valid.end());
    return valid;
}

} // namespace

// --- AddSurfaceCommand ------------------------------------------------------------------

AddSurfaceCommand::AddSurfaceCommand(Document *document, Surface *surface, int parentRow, int row,
    const Mappings *mappings, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_surface(surface)
    , m_parentRow(parentRow)
{
    if (mappings)
        m_mappings = *mappings;
    if (row >= 0)
        m_row = row;
    else if (parentRow >= 0)
        m_row = parentRow + 1;
    else
        m_row = 0;
    m_fixtureDefinition = detachFixtureDefinition(m_surface.get());
    setText(QObject::tr("Add Surface"));
}

AddSurfaceCommand::~AddSurfaceCommand() = default;

void AddSurfaceCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    const bool firstRun = !m_pushed;
    m_pushed = true;

    Surface *clone = m_surface ? m_surface->clone() : nullptr;
    if (!clone || m_row < 0 || m_row > m_document->rowCount()) {
        qLogMsg() << Q_FUNC_INFO << "nothing inserted at row" << m_row << "of" << m_document->rowCount();
        delete clone;
        // A command that did nothing when pushed does not enter the history.
        if (firstRun)
            setObsolete(true);
        return;
    }
    attachFixtureDefinition(clone, m_fixtureDefinition);

    m_document->beginSurfaceInsertion(m_row);
    const bool inserted = m_document->_insertSurface(m_row, m_parentRow, clone);
    m_document->endSurfaceInsertion();
    if (!inserted)
        return;

    if (!m_mappings.empty()) {
        ControlNodeRegistry *registry = m_document->controlNodeRegistry();
        MappingTable *table = m_document->mappingTable();
        const ControlNode *node = registry ? surfaceControlNode(m_document, clone) : nullptr;
        if (!node) {
            qLogMsg() << Q_FUNC_INFO << "no control node for" << clone->name() << "; its mappings are not made";
        } else {
            for (const auto &entry : m_mappings) {
                MappableControlNode *target = const_cast<ControlNode *>(node)->findMappableNode(entry.first);
                if (!target) {
                    qLogMsg() << Q_FUNC_INFO << "no control node" << entry.first << "below" << clone->name();
                    continue;
                }
                table->setMapping(target, entry.second);
            }
        }
    }

    if (selectableInMode(m_document, m_row))
        m_document->selectionModel()->select(m_document->index(m_row), QItemSelectionModel::ClearAndSelect);
}

void AddSurfaceCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    m_document->selectionModel()->clear();
    if (m_row < 0 || m_row >= m_document->rowCount()) {
        qLogMsg() << Q_FUNC_INFO << "row" << m_row << "is outside the list; nothing removed";
        return;
    }
    m_document->beginSurfaceRemoval(m_row);
    m_document->_removeSurface(m_row, true);
    m_document->endSurfaceRemoval();
}

// --- RemoveSurfaceCommand ------------------------------------------------------------------

RemoveSurfaceCommand::RemoveSurfaceCommand(Document *document, const QVector<int> &indexes, QUndoCommand *parent)
    : UndoCommand(document, parent)
{
    const QVector<Surface *> &surfaces = document->surfaces();
    m_indexes = validRows(indexes, surfaces.size(), Q_FUNC_INFO);

    // The contents of every group, at any depth; groups found on the way are
    // looked into as well.
    for (int i = 0; i < m_indexes.size(); ++i) {
        const auto *group = dynamic_cast<const SurfaceGroup *>(surfaces.at(m_indexes.at(i)));
        if (!group)
            continue;
        for (int row = 0; row < surfaces.size(); ++row) {
            if (group->containsRecursive(surfaces.at(row)) && !m_indexes.contains(row))
                m_indexes.append(row);
        }
    }
    std::sort(m_indexes.begin(), m_indexes.end());

    // Members come back by being added to their group, which appends them:
    // the order of every group concerned is noted to be put back after.
    for (int row = 0; row < surfaces.size(); ++row) {
        const QVector<int> members = document->groupMemberRows(row);
        const bool concerned = m_indexes.contains(row)
            || std::any_of(members.cbegin(), members.cend(), [this](int member) { return m_indexes.contains(member); });
        if (concerned && members.size() > 1) {
            m_orderedGroups.append(row);
            m_memberOrders.append(members);
        }
    }

    ControlNodeRegistry *registry = document->controlNodeRegistry();
    std::vector<ControlNodeMapping *> mappings;
    for (int row : m_indexes) {
        const Surface *surface = surfaces.at(row);
        m_savedSurfaces.emplace_back(surface->clone());
        m_fixtureDefinitions.append(detachFixtureDefinition(m_savedSurfaces.back().get()));
        m_parentRows.append(document->parentRow(surface));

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

    // Only the address of the group is trusted until it is found in the list.
    const int groupRow = group ? surfaces.indexOf(group) : -1;
    if (group && groupRow < 0) {
        qLogMsg() << Q_FUNC_INFO << "the group is not in the list; the rows go to the top level";
        group = nullptr;
    }

    QVector<int> given;
    for (int row : validRows(indexes, count, Q_FUNC_INFO)) {
        const auto *movedGroup = dynamic_cast<const SurfaceGroup *>(surfaces.at(row));
        if (group && (surfaces.at(row) == group || (movedGroup && movedGroup->containsRecursive(group)))) {
            qLogMsg() << Q_FUNC_INFO << "row" << row << "would go into itself; left out";
            continue;
        }
        given.append(row);
    }
    destinationRow = qBound(0, destinationRow, count);

    for (int row = 0; row < count; ++row) {
        const QVector<int> members = document->groupMemberRows(row);
        if (members.size() > 1) {
            m_orderedGroups.append(row);
            m_memberOrders.append(members);
        }
    }

    for (int row = 0; row < count; ++row) {
        m_newOrder.append(row);
        const int oldParent = document->parentRow(row);
        m_oldParentRows.append(oldParent);
        m_newParentRows.append(given.contains(row) ? groupRow : oldParent);
    }

    // The moved set: the given rows and everything inside the groups among them.
    QVector<int> moved = given;
    for (int row : given) {
        const auto *movedGroup = dynamic_cast<const SurfaceGroup *>(surfaces.at(row));
        if (!movedGroup)
            continue;
        for (int other = 0; other < count; ++other) {
            if (movedGroup->containsRecursive(surfaces.at(other)) && !moved.contains(other))
                moved.append(other);
        }
    }
    std::sort(moved.begin(), moved.end());

    // Mark the moved rows, insert them at the destination (counted with the
    // marks still in place), then drop the marks.
    for (int row : moved)
        m_newOrder[row] = -1;
    for (int i = 0; i < moved.size(); ++i)
        m_newOrder.insert(destinationRow + i, moved.at(i));
    m_newOrder.removeAll(-1);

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
    for (int row = 0; row < m_newParentRows.size(); ++row)
        m_document->_setSurfaceParent(row, qMax(-1, m_newParentRows.at(row)));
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
    for (int row = 0; row < m_oldParentRows.size(); ++row)
        m_document->_setSurfaceParent(row, qMax(-1, m_oldParentRows.at(row)));
    // A member that comes back into its group is appended to it.
    for (int i = 0; i < m_orderedGroups.size(); ++i)
        m_document->_setGroupMemberOrder(m_orderedGroups.at(i), m_memberOrders.at(i));
}
