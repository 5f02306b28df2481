/*
 * Takes the control mappings of a node and of everything below it out of the document's mapping
 * table, and puts them back later. collectSubtree fills the list and has to run while the nodes
 * still exist. remove and restore only read that list, so undo and redo can alternate between
 * them. Both look the nodes up again by path on each run, as no node pointer is kept.
 */
#include "undo/savedmappings.h"

#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingtable.h"
#include "core/log.h"
#include "document/document.h"

void SavedMappings::collectSubtree(Document *document, const ControlNode *node)
{
    if (!document || !node || !document->mappingTable())
        return;
    for (const ControlNodeMapping *mapping : document->mappingTable()->mappingsOfSubtree(node)) {
        if (mapping && mapping->node())
            m_mappings.push_back({mapping->node()->path(), mapping->settings()});
    }
}

void SavedMappings::collectSubtree(Document *document, const std::string &path)
{
    if (!document || !document->controlNodeRegistry())
        return;
    // A path that finds no node ends in the null check of the other overload.
    collectSubtree(document, document->controlNodeRegistry()->findNode(path));
}

void SavedMappings::remove(Document *document) const
{
    ControlNodeRegistry *registry = document ? document->controlNodeRegistry() : nullptr;
    MappingTable *table = document ? document->mappingTable() : nullptr;
    if (!registry || !table)
        return;
    for (const Saved &saved : m_mappings) {
        const MappableControlNode *node = registry->findMappableNode(saved.nodePath);
        if (!node)
            continue;
        // The lookup takes the device kind besides the node, so a mapping of the same node for
        // another kind stays. An entry without a match in the table is skipped.
        if (const ControlNodeMapping *mapping = table->findMapping(node, saved.settings.channelInfos.device.kind))
            table->removeMapping(*mapping);
    }
}

void SavedMappings::restore(Document *document) const
{
    ControlNodeRegistry *registry = document ? document->controlNodeRegistry() : nullptr;
    MappingTable *table = document ? document->mappingTable() : nullptr;
    if (!registry || !table)
        return;
    for (const Saved &saved : m_mappings) {
        MappableControlNode *node = registry->findMappableNode(saved.nodePath);
        if (!node) {
            qLogMsg() << Q_FUNC_INFO << "no control node" << saved.nodePath << "; its mapping is not restored";
            continue;
        }
        table->setMapping(node, saved.settings);
    }
}
