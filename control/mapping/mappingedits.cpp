/*
 * Sends an edit of a mapping to the installed command handler, or straight to the mapping table
 * when there is none. setMappingUndoable chooses between changing, adding and doing nothing, and
 * applyMappingSettingsToNodes repeats it per node inside one macro. The handler is looked up at
 * each call, so no state is kept between edits.
 */
#include "control/mapping/mappingedits.h"

#include "control/devices/controldevicekind.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingtable.h"

MappingTableCommandHandler::~MappingTableCommandHandler() = default;

void changeMappingUndoable(const ControlNodeMapping &mapping, const MappingSettings &settings)
{
    if (MappingTableCommandHandler *handler = CFInstallable<MappingTableCommandHandler>::installed()) {
        // The handler may alter the very mapping that these references lead to, so it works from
        // copies that last until it returns.
        const ControlNodeMapping mappingCopy(mapping);
        const MappingSettings settingsCopy(settings);
        handler->changeMapping(mappingCopy, settingsCopy);
        return;
    }
    // Without a handler, a mapping with no node, or a node with no table, leaves the edit without
    // effect.
    if (MappableControlNode *node = mapping.node()) {
        if (MappingTable *table = node->mappingTable())
            table->setMapping(node, settings);
    }
}

void removeMappingUndoable(const ControlNodeMapping &mapping)
{
    if (MappingTableCommandHandler *handler = CFInstallable<MappingTableCommandHandler>::installed()) {
        const ControlNodeMapping mappingCopy(mapping);
        handler->removeMapping(mappingCopy);
        return;
    }
    if (MappableControlNode *node = mapping.node()) {
        if (MappingTable *table = node->mappingTable())
            table->removeMapping(mapping);
    }
}

void setMappingUndoable(MappableControlNode *node, const MappingSettings &settings)
{
    if (!node)
        return;
    MappingTable *table = node->mappingTable();
    MappingTableCommandHandler *handler = CFInstallable<MappingTableCommandHandler>::installed();
    if (!handler) {
        if (table)
            table->setMapping(node, settings);
        return;
    }
    if (table) {
        if (const ControlNodeMapping *existing = table->findMapping(node, settings.channelInfos.device.kind)) {
            if (existing->settings() == settings)
                return;
            changeMappingUndoable(*existing, settings);
            return;
        }
    }
    // Reached when the node has no mapping of this kind, or no table at all; the handler is then
    // given the node all the same.
    const MappingSettings settingsCopy(settings);
    handler->addMapping(node, settingsCopy);
}

void applyMappingSettingsToNodes(const std::vector<MappableControlNode *> &nodes, const MappingSettings &settings)
{
    MappingTableCommandHandler *handler = CFInstallable<MappingTableCommandHandler>::installed();
    // Kept in a variable so that beginMacro and endMacro stay paired.
    const bool macro = handler && nodes.size() >= 2;
    if (macro)
        handler->beginMacro("Change " + controlDeviceKindKeyword(settings.channelInfos.device.kind) + " controls");
    for (MappableControlNode *node : nodes)
        setMappingUndoable(node, settings);
    if (macro)
        handler->endMacro();
}

void removeMappingsUndoable(MappingTable *table, const std::vector<ControlNodeMapping *> &mappings)
{
    if (MappingTableCommandHandler *handler = CFInstallable<MappingTableCommandHandler>::installed()) {
        // Copies the list, not the mappings: the handler's list stays whole even if the caller's
        // shrinks during the removal.
        const std::vector<ControlNodeMapping *> copy(mappings);
        handler->removeMappings(copy);
        return;
    }
    if (table)
        table->removeMappings(mappings);
}
