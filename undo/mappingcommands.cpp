#include "undo/mappingcommands.h"

#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "core/log.h"

#include <QtCore/QObject>

ClearAllMappingsCommand::ClearAllMappingsCommand(ControlNodeRegistry *registry, MappingTable *table,
    QUndoCommand *parent)
    : QUndoCommand(parent)
    , m_registry(registry)
    , m_table(table)
{
    setText(QObject::tr("Clear all controls"));
    if (!m_registry || !m_table)
        return;
    for (const ControlNodeMapping *mapping : m_table->mappingsOfSubtree(m_registry->root())) {
        if (mapping && mapping->node())
            m_savedMappings.push_back({mapping->node()->path(), mapping->settings()});
    }
}

ClearAllMappingsCommand::~ClearAllMappingsCommand() = default;

void ClearAllMappingsCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << mappingCount();
    if (!m_registry || !m_table)
        return;
    for (const SavedMapping &saved : m_savedMappings) {
        const MappableControlNode *node = m_registry->findMappableNode(saved.nodePath);
        if (!node)
            continue;
        if (const ControlNodeMapping *mapping = m_table->findMapping(node, saved.settings.channelInfos.device.kind))
            m_table->removeMapping(*mapping);
    }
}

void ClearAllMappingsCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << mappingCount();
    if (!m_registry || !m_table)
        return;
    for (const SavedMapping &saved : m_savedMappings) {
        MappableControlNode *node = m_registry->findMappableNode(saved.nodePath);
        if (!node) {
            qLogMsg() << Q_FUNC_INFO << "no control node" << saved.nodePath << "; its mapping is not restored";
            continue;
        }
        m_table->setMapping(node, saved.settings);
    }
}
