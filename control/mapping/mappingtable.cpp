/*
 * Owns the mappings between control nodes and device channels and keeps their connections in step
 * with the devices that come, change and go. A mapping is looked up by its node's path and the
 * kind of its channel's device, and setMapping overwrites a match instead of adding a second one.
 * activate connects the mappings and lets device events connect them again; deactivate ends both.
 * Removals end in removeHeld, which also resets what the MappingManager has learned. Saving and
 * loading work on the table from outside, through its public methods.
 */
#include "control/mapping/mappingtable.h"

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controldeviceregistry.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingmanager.h"
#include "core/log.h"
#include "core/threadcheck.h"

#include <algorithm>

MappingTable::MappingTable()
{
    // Registered for the table's whole life, so that a device leaving the
    // registry never leaves a mapping holding its channels; arrivals and
    // state changes are followed only from activate on.
    ControlDeviceRegistry::instance()->addObserver(this,
        [this](const ControlDeviceRegistry &, ControlDevice &device) { onDeviceAdded(device); },
        [this](const ControlDeviceRegistry &, ControlDevice &device) { onDeviceChanged(device); },
        [this](const ControlDeviceRegistry &, ControlDevice &device) { onDeviceRemoved(device); });
}

MappingTable::~MappingTable()
{
    clear();
}

ControlNodeMapping *MappingTable::findMapping(const MappableControlNode *node, int kind) const
{
    KOR_MAIN_THREAD_ONLY();
    if (!node)
        return nullptr;
    const std::string path = node->path();
    // Matched by path and not by pointer, so another node object at the same path finds the
    // mapping too. A mapping without a node is passed over; the first match wins.
    for (ControlNodeMapping *mapping : m_mappings) {
        if (mapping->settings().channelInfos.device.kind == kind && mapping->node()
            && mapping->node()->path() == path)
            return mapping;
    }
    return nullptr;
}

ControlNodeMapping *MappingTable::setMapping(MappableControlNode *node, const MappingSettings &settings)
{
    KOR_MAIN_THREAD_ONLY();
    return setMapping(node, settings, -1);
}

ControlNodeMapping *MappingTable::setMapping(MappableControlNode *node, const MappingSettings &settings, int row)
{
    KOR_MAIN_THREAD_ONLY();
    if (ControlNodeMapping *mapping = findMapping(node, settings.channelInfos.device.kind)) {
        // The mapping object and its row stay, so row is ignored here. For a node with only a MIDI
        // mapping (kind 1), settings of kind 0 add a second mapping below instead.
        mapping->setSettings(settings);
        if (m_active)
            mapping->connect();
        return mapping;
    }
    ControlNodeMapping *mapping = new ControlNodeMapping(node, settings);
    // With three mappings, row 2 inserts before the last one, and -1, 3 or 7 append.
    if (row < 0 || std::size_t(row) >= m_mappings.size())
        m_mappings.push_back(mapping);
    else
        m_mappings.insert(m_mappings.begin() + row, mapping);
    // Connected before the table observes the mapping, so nothing reported while connecting
    // reaches the table's observers before they know the item.
    if (m_active)
        mapping->connect();
    mapping->addObserver(this, [this](ControlNodeMapping &changed) { onMappingChanged(changed); });
    notifyItemAdded(*mapping);
    return mapping;
}

int MappingTable::rowOf(const ControlNodeMapping *mapping) const
{
    KOR_MAIN_THREAD_ONLY();
    const auto found = std::find(m_mappings.begin(), m_mappings.end(), mapping);
    return found != m_mappings.end() ? int(found - m_mappings.begin()) : -1;
}

void MappingTable::removeMapping(const ControlNodeMapping &mapping)
{
    KOR_MAIN_THREAD_ONLY();
    // The argument stands for a node path and a kind and need not be the held object itself. If it
    // is, this call deletes it and the caller must not use it afterwards.
    ControlNodeMapping *held = findMapping(mapping.node(), mapping.settings().channelInfos.device.kind);
    if (held && std::find(m_mappings.begin(), m_mappings.end(), held) != m_mappings.end())
        removeHeld(held);
}

void MappingTable::removeHeld(ControlNodeMapping *held)
{
    // The order matters: observing ends first, so nothing more is reported as a change; observers
    // then hear of the removal while the mapping is alive and rowOf still finds it.
    held->removeObserver(this);
    notifyItemRemoved(*held);
    m_mappings.erase(std::find(m_mappings.begin(), m_mappings.end(), held));
    // A pointer left in this list could be followed by a later onDeviceAdded, after the deletion.
    m_awaitingDevices.erase(std::remove(m_awaitingDevices.begin(), m_awaitingDevices.end(), held),
        m_awaitingDevices.end());
    delete held;
    // After any removal the same channel can be learned again.
    MappingManager::instance()->clearLearnedChannels();
}

void MappingTable::removeMappings(const std::vector<ControlNodeMapping *> &mappings)
{
    KOR_MAIN_THREAD_ONLY();
    for (const ControlNodeMapping *mapping : mappings)
        removeMapping(*mapping);
}

void MappingTable::removeMappingsOfNode(const ControlNode &node)
{
    KOR_MAIN_THREAD_ONLY();
    if (!dynamic_cast<const MappableControlNode *>(&node))
        return;
    // Collected by node pointer into a separate list, because each removal changes m_mappings.
    // removeMapping deletes by path and kind, so an entry can vanish before its turn.
    const std::vector<ControlNodeMapping *> mappings = mappingsOfNode(&node);
    for (const ControlNodeMapping *mapping : mappings) {
        // A mapping may already be gone with an earlier one of the same identity.
        if (std::find(m_mappings.begin(), m_mappings.end(), mapping) != m_mappings.end())
            removeMapping(*mapping);
    }
}

void MappingTable::clear()
{
    KOR_MAIN_THREAD_ONLY();
    // Each mapping is its own entry here: no lookup by node path, so a table
    // whose nodes are already gone still empties safely.
    while (!m_mappings.empty())
        removeHeld(m_mappings.front());
}

void MappingTable::activate()
{
    KOR_MAIN_THREAD_ONLY();
    if (m_active)
        return;
    m_active = true;
    for (std::size_t i = 0; i < m_mappings.size(); ++i)
        m_mappings[i]->connect();
    // Set only after the loop: a device arriving during it is handled through m_awaitingDevices
    // and does not start connecting all mappings again.
    m_followingDevices = true;
}

void MappingTable::deactivate()
{
    KOR_MAIN_THREAD_ONLY();
    if (!m_active)
        return;
    // The flags fall before the disconnects, so a device event raised by one of them cannot
    // connect a mapping again.
    m_active = false;
    m_followingDevices = false;
    m_awaitingDevices.clear();
    for (std::size_t i = 0; i < m_mappings.size(); ++i)
        m_mappings[i]->disconnect();
}

void MappingTable::applyPendingValues()
{
    KOR_MAIN_THREAD_ONLY();
    if (!m_active)
        return;
    ControlNodeMapping::applyPendingValues(m_mappings);
}

ControlNodeMapping *MappingTable::setMappingForChannel(MappableControlNode *node, Channel *channel)
{
    KOR_MAIN_THREAD_ONLY();
    if (!node || !channel)
        return nullptr;
    if (ControlNodeMapping *mapping = findMapping(node, channel->device()->kind())) {
        // Only the channel infos are handed over, not fresh settings, so a mapping that is learned
        // again is not reset to the default ranges and filter.
        mapping->setChannelInfos(ChannelInfos(*channel));
        return mapping;
    }
    const int type = channel->value().type;
    // A new mapping needs a channel value with a control position, or one of the node's own value
    // type; otherwise nothing is added and null is returned.
    if (hasControlPosition(channel->value()) || type == node->value().type) {
        MappingSettings settings;
        settings.channelInfos = ChannelInfos(*channel);
        return setMapping(node, settings);
    }
    return nullptr;
}

ControlNodeMapping *MappingTable::setMappingForUrl(MappableControlNode *node, const std::string &url)
{
    KOR_MAIN_THREAD_ONLY();
    if (Channel *channel = ControlDeviceRegistry::instance()->findChannel(url, true))
        return setMappingForChannel(node, channel);
    qLogMsg().noquote() << "Could not do the mapping, channel with Url" << url << "does not exist";
    return nullptr;
}

std::vector<ControlNodeMapping *> MappingTable::mappingsOfNodesForKind(
    const std::vector<MappableControlNode *> &nodes, int kind) const
{
    KOR_MAIN_THREAD_ONLY();
    std::vector<ControlNodeMapping *> result;
    for (const MappableControlNode *node : nodes) {
        // Nodes without a mapping are left out, so positions in the result need not match
        // positions in nodes.
        if (ControlNodeMapping *mapping = findMapping(node, kind))
            result.push_back(mapping);
    }
    return result;
}

std::string MappingTable::channelName(const MappableControlNode *node, int kind) const
{
    const ControlNodeMapping *mapping = findMapping(node, kind);
    return mapping ? mapping->settings().channelInfos.name : std::string();
}

std::string MappingTable::keyChannelName(const MappableControlNode *node) const
{
    KOR_MAIN_THREAD_ONLY();
    // The numbers here and in the next four methods are device kinds, not learn modes: the
    // keyboard is kind 0 but mode 2, GPIO input kind 7 but mode 5.
    return channelName(node, 0);
}

std::string MappingTable::midiChannelName(const MappableControlNode *node) const
{
    KOR_MAIN_THREAD_ONLY();
    return channelName(node, 1);
}

std::string MappingTable::dmxChannelName(const MappableControlNode *node) const
{
    KOR_MAIN_THREAD_ONLY();
    return channelName(node, 2);
}

std::string MappingTable::oscChannelName(const MappableControlNode *node) const
{
    KOR_MAIN_THREAD_ONLY();
    return channelName(node, 3);
}

std::string MappingTable::gpioChannelName(const MappableControlNode *node) const
{
    KOR_MAIN_THREAD_ONLY();
    return channelName(node, 7);
}

void MappingTable::onDeviceAdded(ControlDevice &)
{
    KOR_MAIN_THREAD_ONLY();
    if (!m_active)
        return;
    if (m_followingDevices) {
        m_awaitingDevices.clear();
        for (std::size_t i = 0; i < m_mappings.size(); ++i)
            m_mappings[i]->connect();
        return;
    }
    // Mappings that lost a device connect again once their channel is back.
    const std::vector<ControlNodeMapping *> awaiting = m_awaitingDevices;
    // The loop runs over a copy, since connected mappings are erased from m_awaitingDevices; the
    // others stay for the next device.
    for (ControlNodeMapping *mapping : awaiting) {
        mapping->connect();
        if (mapping->isConnected())
            m_awaitingDevices.erase(std::find(m_awaitingDevices.begin(), m_awaitingDevices.end(), mapping));
    }
}

void MappingTable::onDeviceChanged(ControlDevice &device)
{
    KOR_MAIN_THREAD_ONLY();
    if (!m_active)
        return;
    // A changed pairing must not leave a mapping writing feedback into the
    // old partner's channel (which may be on its way out).
    for (std::size_t i = 0; i < m_mappings.size(); ++i) {
        ControlNodeMapping *mapping = m_mappings[i];
        Channel *input = mapping->inputChannel();
        Channel *feedback = mapping->feedbackChannel();
        // isConnected comes first because the input channel is followed right after it. If the
        // device was paired with A and is now paired with B, a feedback channel of A no longer
        // matches and the mapping connects anew.
        if (mapping->isConnected() && input->device() == &device && feedback
            && feedback->device() != device.feedbackDevice()) {
            mapping->disconnect();
            mapping->connect();
        }
    }
    if (!m_followingDevices)
        return;
    for (std::size_t i = 0; i < m_mappings.size(); ++i) {
        ControlNodeMapping *mapping = m_mappings[i];
        if (mapping->settings().channelInfos.device.url != device.url())
            continue;
        if (device.onlineStatus() != 0)
            mapping->connect();
        else
            mapping->disconnect();
    }
}

void MappingTable::onDeviceRemoved(ControlDevice &device)
{
    KOR_MAIN_THREAD_ONLY();
    // The device is closed or being destroyed: no mapping may keep pointers
    // to its channels, whether it listens to one or writes feedback into one.
    for (std::size_t i = 0; i < m_mappings.size(); ++i) {
        ControlNodeMapping *mapping = m_mappings[i];
        // m_active is not tested before this, as an inactive table must let go of the device's
        // channels too.
        if (!mapping->isConnected())
            continue;
        const bool holdsInput = mapping->inputChannel()->device() == &device;
        const bool holdsFeedback = mapping->feedbackChannel() && mapping->feedbackChannel()->device() == &device;
        if (!holdsInput && !holdsFeedback)
            continue;
        mapping->disconnect();
        // Listed once: reconnectAll can connect a waiting mapping without taking it off the list,
        // and it may then lose its device again.
        if (m_active && std::find(m_awaitingDevices.begin(), m_awaitingDevices.end(), mapping)
                == m_awaitingDevices.end())
            m_awaitingDevices.push_back(mapping);
    }
}

void MappingTable::reconnectAll()
{
    KOR_MAIN_THREAD_ONLY();
    if (!m_active)
        return;
    for (ControlNodeMapping *mapping : m_mappings)
        mapping->connect();
}

std::vector<ControlNodeMapping *> MappingTable::mappingsOfNode(const ControlNode *node) const
{
    KOR_MAIN_THREAD_ONLY();
    std::vector<ControlNodeMapping *> result;
    for (ControlNodeMapping *mapping : m_mappings) {
        // Compared by node pointer, unlike findMapping, so another node of the same path does not
        // match. A null node finds the mappings that have no node.
        if (static_cast<const ControlNode *>(mapping->node()) == node)
            result.push_back(mapping);
    }
    return result;
}

std::vector<ControlNodeMapping *> MappingTable::mappingsOfNodes(const std::vector<ControlNode *> &nodes) const
{
    KOR_MAIN_THREAD_ONLY();
    std::vector<ControlNodeMapping *> result;
    for (const ControlNode *node : nodes) {
        const std::vector<ControlNodeMapping *> ofNode = mappingsOfNode(node);
        result.insert(result.end(), ofNode.begin(), ofNode.end());
    }
    return result;
}

std::vector<ControlNodeMapping *> MappingTable::mappingsOfSubtree(const ControlNode *node) const
{
    KOR_MAIN_THREAD_ONLY();
    std::vector<ControlNodeMapping *> result;
    if (!node)
        return result;
    // The node's own mappings come first, then those of each child's subtree in child order.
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
    // Reports what is held under the path and kind the mapping has after the change; without a
    // node nothing is found and no observer is told.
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
    // Without clearing, an entry whose node and kind are already mapped overwrites that mapping,
    // and the others are appended.
    if (clearFirst)
        table.clear();
    // Inactive while filling, so setMapping does not connect; activate at the end connects all
    // mappings together. The table ends up active even if it was not before.
    table.deactivate();
    if (list.size() % 2 != 0)
        qLogMsg().noquote() << "Error restoring mapping table: control node" << list.last().toString()
                            << "has no settings; dropped";
    for (int i = 0; i + 1 < list.size(); i += 2) {
        const QString path = list.at(i).toString();
        // Without a registry each entry is logged and skipped, and the table gains no mapping.
        MappableControlNode *node = registry ? registry->findMappableNode(path.toUtf8().toStdString()) : nullptr;
        if (!node) {
            qLogMsg().noquote() << "Error restoring mapping table: control node" << path << "is not present";
            continue;
        }
        table.setMapping(node, mappingSettingsFromVariant(list.at(i + 1).toMap(), path));
    }
    table.activate();
    return true;
}
