#pragma once

#include "core/installable.h"

#include <string>
#include <vector>

class ControlNodeMapping;
class MappableControlNode;
class MappingTable;
struct MappingSettings;

// Turns the user's edits of mappings into undo steps. The document installs
// its implementation (CFInstallable<MappingTableCommandHandler>); without one,
// the edits below change the table at once. Every operation receives copies
// that the caller destroys when it returns.
class MappingTableCommandHandler
{
public:
    virtual ~MappingTableCommandHandler();

    // Groups the following edits into one undo step.
    virtual void beginMacro(const std::string &text) = 0;
    virtual void endMacro() = 0;
    virtual void addMapping(MappableControlNode *node, const MappingSettings &settings) = 0;
    virtual void changeMapping(const ControlNodeMapping &mapping, const MappingSettings &settings) = 0;
    virtual void removeMapping(const ControlNodeMapping &mapping) = 0;
    virtual void removeMappings(const std::vector<ControlNodeMapping *> &mappings) = 0;
};

// Through the installed handler, else directly on the table of the mapping's node.
void changeMappingUndoable(const ControlNodeMapping &mapping, const MappingSettings &settings);
void removeMappingUndoable(const ControlNodeMapping &mapping);
// Changes the node's mapping of the settings' device kind, or adds one;
// settings equal to the existing mapping's change nothing and push nothing.
void setMappingUndoable(MappableControlNode *node, const MappingSettings &settings);
// setMappingUndoable for each node; two or more nodes make one undo step
// ("Change midiin controls").
void applyMappingSettingsToNodes(const std::vector<MappableControlNode *> &nodes, const MappingSettings &settings);
// One undo step for the whole list, or directly on the table without a handler.
void removeMappingsUndoable(MappingTable *table, const std::vector<ControlNodeMapping *> &mappings);
