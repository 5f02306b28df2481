#include "control/mapping/mappingtable.h"

#include "control/mapping/controlnode.h"
#include "core/log.h"

#include <algorithm>

ControlNodeMapping::ControlNodeMapping(MappableControlNode *node, const MappingSettings &settings)
    : m_node(node), m_settings(settings)
{
}

ControlNodeMapping::ControlNodeMapping(const ControlNodeMapping &other)
    : CFObservableObject<ControlNodeMapping>(other), m_node(other.m_node), m_settings(other.m_settings)
{
}

ControlNodeMapping::~ControlNodeMapping()
{
    disconnect();
}

void ControlNodeMapping::setSettings(const MappingSettings &settings)
{
    if (settings == m_settings)
        return;
    const bool wasConnected = m_connected;
    disconnect();
    m_settings = settings;
    if (wasConnected)
        connect();
    notify();
}

void ControlNodeMapping::setChannelInfos(const ChannelInfos &infos)
{
    if (infos == m_settings.channelInfos)
        return;
    MappingSettings settings = m_settings;
    settings.channelInfos = infos;
    setSettings(settings);
}

void ControlNodeMapping::connect()
{
    // No control device publishes channels to connect to yet: the mapping
    // stays disconnected and a later reconnection tries again.
}

void ControlNodeMapping::disconnect()
{
    if (!m_connected)
        return;
    m_connected = false;
    notify();
}

MappingTable::MappingTable() = default;

MappingTable::~MappingTable()
{
    clear();
}

ControlNodeMapping *MappingTable::findMapping(const MappableControlNode *node, int kind) const
{
    if (!node)
        return nullptr;
    const std::string path = node->path();
    for (ControlNodeMapping *mapping : m_mappings) {
        if (mapping->settings().channelInfos.device.kind == kind && mapping->node()
            && mapping->node()->path() == path)
            return mapping;
    }
    return nullptr;
}

ControlNodeMapping *MappingTable::setMapping(MappableControlNode *node, const MappingSettings &settings)
{
    if (ControlNodeMapping *mapping = findMapping(node, settings.channelInfos.device.kind)) {
        mapping->setSettings(settings);
        if (m_active)
            mapping->connect();
        return mapping;
    }
    ControlNodeMapping *mapping = new ControlNodeMapping(node, settings);
    m_mappings.push_back(mapping);
    if (m_active)
        mapping->connect();
    mapping->addObserver(this, [this](ControlNodeMapping &changed) { onMappingChanged(changed); });
    notifyItemAdded(*mapping);
    return mapping;
}

void MappingTable::removeMapping(const ControlNodeMapping &mapping)
{
    ControlNodeMapping *held = findMapping(mapping.node(), mapping.settings().channelInfos.device.kind);
    if (held && std::find(m_mappings.begin(), m_mappings.end(), held) != m_mappings.end())
        removeHeld(held);
}

void MappingTable::removeHeld(ControlNodeMapping *held)
{
    held->removeObserver(this);
    notifyItemRemoved(*held);
    m_mappings.erase(std::find(m_mappings.begin(), m_mappings.end(), held));
    delete held;
}

void MappingTable::removeMappings(const std::vector<ControlNodeMapping *> &mappings)
{
    for (const ControlNodeMapping *mapping : mappings)
        removeMapping(*mapping);
}

void MappingTable::removeMappingsOfNode(const ControlNode &node)
{
    if (!dynamic_cast<const MappableControlNode *>(&node))
        return;
    const std::vector<ControlNodeMapping *> mappings = mappingsOfNode(&node);
    for (const ControlNodeMapping *mapping : mappings) {
        // A mapping may already be gone with an earlier one of the same identity.
        if (std::find(m_mappings.begin(), m_mappings.end(), mapping) != m_mappings.end())
            removeMapping(*mapping);
    }
}

void MappingTable::clear()
{
    // Each mapping is its own entry here: no lookup by node path, so a table
    // whose nodes are already gone still empties safely.
    while (!m_mappings.empty())
        removeHeld(m_mappings.front());
}

void MappingTable::activate()
{
    if (m_active)
        return;
    m_active = true;
    for (ControlNodeMapping *mapping : m_mappings)
        mapping->connect();
}

void MappingTable::deactivate()
{
    if (!m_active)
        return;
    m_active = false;
    for (ControlNodeMapping *mapping : m_mappings)
        mapping->disconnect();
}

void MappingTable::reconnectAll()
{
    if (!m_active)
        return;
    for (ControlNodeMapping *mapping : m_mappings)
        mapping->connect();
}

std::vector<ControlNodeMapping *> MappingTable::mappingsOfNode(const ControlNode *node) const
{
    std::vector<ControlNodeMapping *> result;
    for (ControlNodeMapping *mapping : m_mappings) {
        if (static_cast<const ControlNode *>(mapping->node()) == node)
            result.push_back(mapping);
    }
    return result;
}

std::vector<ControlNodeMapping *> MappingTable::mappingsOfNodes(const std::vector<ControlNode *> &nodes) const
{
    std::vector<ControlNodeMapping *> result;
    for (const ControlNode *node : nodes) {
        const std::vector<ControlNodeMapping *> ofNode = mappingsOfNode(node);
        result.insert(result.end(), ofNode.begin(), ofNode.end());
    }
    return result;
}

std::vector<ControlNodeMapping *> MappingTable::mappingsOfSubtree(const ControlNode *node) const
{
    std::vector<ControlNodeMapping *> result;
    if (!node)
        return result;
    if (dynamic_cast<const MappableControlNode *>(node))
        result = mappingsOfNode(node);
    for (const ControlNode *child : node->children()) {
        const std::vector<ControlNodeMapping *> below = mappingsOfSubtree(child);
        result.insert(result.end(), below.begin(), below.end());
    }
    return result;
}

void MappingTable::onMappingChanged(ControlNodeMapping &mapping)
{
    if (ControlNodeMapping *held = findMapping(mapping.node(), mapping.settings().channelInfos.device.kind))
        notifyItemChanged(*held);
}

QVariantList saveMappingTable(const MappingTable &table)
{
    QVariantList list;
    for (const ControlNodeMapping *mapping : table.mappings()) {
        list.append(QString::fromUtf8(mapping->node() ? mapping->node()->path().c_str() : ""));
        list.append(mappingSettingsToVariant(mapping->settings()));
    }
    return list;
}

bool loadMappingTable(MappingTable &table, const QVariantList &list, ControlNodeRegistry *registry,
    bool clearFirst)
{
    if (clearFirst)
        table.clear();
    table.deactivate();
    for (int i = 0; i + 1 < list.size(); i += 2) {
        const QString path = list.at(i).toString();
        MappableControlNode *node = registry ? registry->findMappableNode(path.toUtf8().toStdString()) : nullptr;
        if (!node) {
            qLogMsg().noquote() << "Error restoring mapping table: control node" << path << "is not present";
            continue;
        }
        table.setMapping(node, mappingSettingsFromVariant(list.at(i + 1).toMap()));
    }
    table.activate();
    return true;
}
