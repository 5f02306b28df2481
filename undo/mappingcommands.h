#pragma once

#include "control/mapping/mappingsettings.h"

#include <QtWidgets/QUndoCommand>

#include <string>
#include <vector>

class ControlNodeRegistry;
class MappingTable;

// Removes every control mapping of the project in one step and puts them back
// on undo. The mappings are kept as node path and settings, taken over the
// whole control-node tree when the command is built, so undo finds the nodes
// again even when the table's own mapping objects are gone.
// Main thread only.
class ClearAllMappingsCommand : public QUndoCommand
{
public:
    // Neither is owned; both belong to the document and outlive its history.
    ClearAllMappingsCommand(ControlNodeRegistry *registry, MappingTable *table, QUndoCommand *parent = nullptr);
    ~ClearAllMappingsCommand() override;

    void redo() override;
    void undo() override;

    // How many mappings the command removes.
    int mappingCount() const { return int(m_savedMappings.size()); }

private:
    struct SavedMapping {
        std::string nodePath;
        MappingSettings settings;
    };

    ControlNodeRegistry *m_registry = nullptr;
    MappingTable *m_table = nullptr;
    std::vector<SavedMapping> m_savedMappings;
};
