#pragma once

#include "control/mapping/mappingedits.h"
#include "control/mapping/mappingsettings.h"

#include <QtCore/QtGlobal>
#include <QtWidgets/QUndoCommand>

#include <memory>
#include <string>
#include <vector>

class ControlNodeMapping;
class ControlNodeRegistry;
class Document;
class MappableControlNode;
class MappingTable;

// The undo commands of the control mappings. Mapping objects and control
// nodes come and go as the project changes, so a command keeps the node's
// path and a full copy of the settings, and finds the node again through the
// registry each time it runs; a node that no longer resolves, or a mapping
// that is not there to remove, is passed over. None writes a log line. They
// are made without a parent. Main thread only.

// Gives a node a mapping (ids 10000, never merges).
class AddMappingCommand : public QUndoCommand
{
public:
    AddMappingCommand(ControlNodeRegistry *registry, MappableControlNode *node, const MappingSettings &settings);
    ~AddMappingCommand() override;

    int id() const override { return 10000; }
    void redo() override;
    void undo() override;

private:
    ControlNodeRegistry *m_registry = nullptr;
    MappingTable *m_mappingTable = nullptr;
    MappingSettings m_settings;
    std::string m_nodePath;
};

// New settings for a mapping (id 10001). Changes of the same node and device
// kind at most 200 ms apart on the program clock merge into one step, the
// window sliding with each merge; undo restores the settings from before the
// first change.
class ChangeMappingCommand : public QUndoCommand
{
public:
    ChangeMappingCommand(ControlNodeRegistry *registry, const ControlNodeMapping &mapping,
        const MappingSettings &settings);
    ~ChangeMappingCommand() override;

    int id() const override { return 10001; }
    bool mergeWith(const QUndoCommand *other) override;
    void redo() override;
    void undo() override;

private:
    ControlNodeRegistry *m_registry = nullptr;
    MappingTable *m_mappingTable = nullptr;
    MappingSettings m_oldSettings;
    MappingSettings m_newSettings;
    std::string m_nodePath;
    // Milliseconds of the program clock; -1 before the stamp.
    qint64 m_time = -1;
};

// Removes a mapping and puts it back on undo at the row it had (id 10002,
// never merges).
class RemoveMappingCommand : public QUndoCommand
{
public:
    RemoveMappingCommand(ControlNodeRegistry *registry, const ControlNodeMapping &mapping);
    ~RemoveMappingCommand() override;

    int id() const override { return 10002; }
    void redo() override;
    void undo() override;

    // The row of the mapping in its table now, or -1 when it is not there.
    int currentRow() const;
    // Makes the mapping again at that row (negative: the last).
    void restoreAt(int row);

private:
    ControlNodeRegistry *m_registry = nullptr;
    MappingTable *m_mappingTable = nullptr;
    MappingSettings m_settings;
    std::string m_nodePath;
    // Where redo found the mapping; -1 before redo or when it was not there.
    int m_row = -1;
};

// Removes a list of mappings as one step: one inner removal per mapping,
// never pushed, run in list order; undo puts each back at its row, in the
// order of those rows. Also the inner command with which removing a surface,
// a media or a preset takes its mappings along.
class RemoveMappingsCommand : public QUndoCommand
{
public:
    RemoveMappingsCommand(ControlNodeRegistry *registry, const std::vector<ControlNodeMapping *> &mappings);
    ~RemoveMappingsCommand() override;

    void redo() override;
    void undo() override;

    int count() const { return int(m_commands.size()); }

private:
    std::vector<std::unique_ptr<RemoveMappingCommand>> m_commands;
    // Each mapping's row before redo took any of them out.
    std::vector<int> m_rows;
};

// Removes every mapping of the table; one step even for an empty table.
class ClearAllMappingsCommand : public QUndoCommand
{
public:
    // Takes the table's mappings as they are now. Neither pointer is owned.
    ClearAllMappingsCommand(ControlNodeRegistry *registry, MappingTable *table);
    ~ClearAllMappingsCommand() override;

    void redo() override;
    void undo() override;

    int mappingCount() const { return m_removeMappings.count(); }

private:
    RemoveMappingsCommand m_removeMappings;
};

// The document's way of making the user's mapping edits undoable: each edit
// becomes one of the commands above on the document's stack; macros open
// with the next pushed command, so an empty one leaves no step.
class KorMappingCommandHandler : public MappingTableCommandHandler
{
public:
    // Not owned.
    explicit KorMappingCommandHandler(Document *document);
    ~KorMappingCommandHandler() override;

    void beginMacro(const std::string &text) override;
    void endMacro() override;
    void addMapping(MappableControlNode *node, const MappingSettings &settings) override;
    void changeMapping(const ControlNodeMapping &mapping, const MappingSettings &settings) override;
    void removeMapping(const ControlNodeMapping &mapping) override;
    void removeMappings(const std::vector<ControlNodeMapping *> &mappings) override;

private:
    Document *m_document = nullptr;
};
