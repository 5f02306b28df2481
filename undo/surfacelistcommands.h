#pragma once

#include "control/mapping/mappingsettings.h"
#include "undo/mappingcommands.h"
#include "undo/undocommand.h"

#include <QtCore/QPointer>
#include <QtCore/QVector>

#include <map>
#include <memory>
#include <string>
#include <vector>

class Document;
class FixtureDefinition;
class Surface;
class SurfaceGroup;

// The commands that change which surfaces the document holds and in which
// order. A surface is never handed back and forth between the document and a
// command: a command keeps private clones, every insertion inserts a fresh
// clone of what it keeps, and every removal deletes the removed surface. So a
// command owns exactly what it keeps, and the document exactly what is listed.
//
// The makers pass rows that exist; the commands still check them when they
// run, and leave out (with a log line) a row that is out of range, so that a
// history that no longer fits the list never crashes. None of them merges.

// Inserts surfaces, each made from a prototype the command keeps, in one
// step: the surfaces of a paste or a duplicate of many. Each goes to the row
// it holds once all are in, under the group at its parent row (counted the
// same way; -1 for the top level). Neighbouring rows go in as one run that
// the views hear of once, and the rows come out selected in one change, so
// that a step of a thousand surfaces costs about what opening them costs
// rather than a thousand selection changes over the whole show.
class AddSurfacesCommand : public UndoCommand
{
public:
    typedef std::map<std::string, MappingSettings> Mappings;

    explicit AddSurfacesCommand(Document *document, QUndoCommand *parent = nullptr);
    ~AddSurfacesCommand() override;

    // Before the push: takes ownership of the prototype, which is never
    // inserted itself. The mappings, keyed by the path of the mapped node
    // below the surface's own control node, are made again on every
    // insertion.
    void add(Surface *prototype, int row, int parentRow, const Mappings *mappings = nullptr);

    void undo() override;
    void redo() override;

protected:
    // What redo() and undo() do, for the one-surface command's own log lines.
    void insertAll();
    void removeAll();

    struct Entry {
        std::unique_ptr<Surface> prototype;
        int row = 0;
        int parentRow = -1;
        // The prototype's definition when it is a fixture. The prototype
        // itself is detached, so that only listed fixtures count as the
        // definition's users; every inserted copy is attached again. Null
        // once the library has destroyed the definition.
        QPointer<FixtureDefinition> fixtureDefinition;
        Mappings mappings;
    };
    // Ascending by row once the command first runs.
    std::vector<Entry> m_entries;

private:
    void sortEntries();
    void makeMappings(const Entry &entry, const Surface *inserted);

    bool m_pushed = false;
};

// Inserts one surface, made from a prototype the command keeps.
class AddSurfaceCommand : public AddSurfacesCommand
{
public:
    // Takes ownership of the prototype, which is never inserted itself. The
    // surface goes to `row`, or with -1 just below the group at parentRow, or
    // on top of the list without a group.
    AddSurfaceCommand(Document *document, Surface *surface, int parentRow, int row,
        const Mappings *mappings = nullptr, QUndoCommand *parent = nullptr);
    ~AddSurfaceCommand() override;

    void undo() override;
    void redo() override;

    int row() const { return m_entries.front().row; }
    int parentRow() const { return m_entries.front().parentRow; }
    const Surface *prototype() const { return m_entries.front().prototype.get(); }
};

// Removes a set of rows together with every surface inside the groups among
// them, and puts clones back at the same rows and in the same groups on undo.
// The control mappings of the removed surfaces leave with them, unless a
// preset still uses the surface's name.
class RemoveSurfaceCommand : public UndoCommand
{
public:
    // Rows in any order; a row given twice counts once.
    RemoveSurfaceCommand(Document *document, const QVector<int> &indexes, QUndoCommand *parent = nullptr);
    ~RemoveSurfaceCommand() override;

    void undo() override;
    void redo() override;

    // The removed rows, groups' contents included, ascending.
    const QVector<int> &indexes() const { return m_indexes; }
    const QVector<int> &parentRows() const { return m_parentRows; }

private:
    void removeMappings();
    void restoreMappings();

    QVector<int> m_indexes;
    QVector<int> m_parentRows;
    std::vector<std::unique_ptr<Surface>> m_savedSurfaces;
    // For each saved surface, its definition when it is a fixture; the saved
    // copies are detached like the add command's prototype.
    QVector<QPointer<FixtureDefinition>> m_fixtureDefinitions;
    // The mappings of the removed surfaces' nodes, as one inner command.
    std::unique_ptr<RemoveMappingsCommand> m_removeMappings;
    // The groups that lose members or are removed, by row, each with its
    // member rows in its own order, which undo gives back.
    QVector<int> m_orderedGroups;
    QVector<QVector<int>> m_memberOrders;
    bool m_pushed = false;
};

// Reorders the surface list and moves surfaces into or out of a group. The
// moved rows, with the contents of the groups among them, are taken out and
// put, in ascending order, before the surface that stood at destinationRow
// (the row count puts them at the end). The given rows join `group` (null:
// the top level); the contents of a moved group stay in it.
class MoveSurfaceCommand : public UndoCommand
{
public:
    // Rows outside the list, repeated rows and rows that would put a group
    // into itself or one of its own members are left out; destinationRow is
    // clamped to 0..rowCount().
    MoveSurfaceCommand(Document *document, const QVector<int> &indexes, SurfaceGroup *group, int destinationRow,
        QUndoCommand *parent = nullptr);
    ~MoveSurfaceCommand() override;

    void undo() override;
    void redo() override;

    // For each new row, the old row of the surface that goes there.
    const QVector<int> &newOrder() const { return m_newOrder; }
    // For each old row, its row after the move.
    const QVector<int> &newRows() const { return m_newRows; }
    const QVector<int> &newParentRows() const { return m_newParentRows; }
    const QVector<int> &oldParentRows() const { return m_oldParentRows; }

private:
    bool fitsDocument() const;

    QVector<int> m_newOrder;
    QVector<int> m_newParentRows;
    QVector<int> m_newRows;
    QVector<int> m_oldParentRows;
    // Every group's row and member rows in its own order, before the move.
    QVector<int> m_orderedGroups;
    QVector<QVector<int>> m_memberOrders;
};
