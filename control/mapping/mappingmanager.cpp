/*
 * Runs learn mode, in which a control moved on a device of the taught kind becomes the mapping of
 * the selected nodes. setEditionMode starts and stops listening to devices, and selectNodes sets
 * the targets. onUrlEvent filters the incoming events and merely notes a channel;
 * processLearnedChannel turns the noted channel into mappings afterwards. Nodes and channels are
 * held as plain pointers, so observers on the nodes' parents and on the device registry drop them
 * when they leave.
 */
#include "control/mapping/mappingmanager.h"

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/keyboarddevice.h"
#include "control/devices/midi/midiservice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingeditionmode.h"
#include "control/mapping/mappingedits.h"
#include "control/mapping/mappingtable.h"
#include "core/log.h"
#include "dmx/dmxdevice.h"

#include <algorithm>

MappingManager::MappingManager()
{
    // A device that leaves takes its channels along: a channel learned from
    // it must not be applied at the next tick.
    ControlDeviceRegistry::instance()->addObserver(this, [](const ControlDeviceRegistry &, ControlDevice &) {},
        [](const ControlDeviceRegistry &, ControlDevice &) {},
        [this](const ControlDeviceRegistry &, ControlDevice &device) { onDeviceRemoved(device); });
}

MappingManager::~MappingManager()
{
    setEditionMode(0);
    // Still needed after the line above, which returns at once when the mode is already 0 and then
    // leaves a selection and its watched parents in place.
    unwatchParents();
}

int MappingManager::deviceKindOfMode(int mode)
{
    switch (mode) {
    case 1: return ControlDeviceMidiIn;
    case 2: return ControlDeviceKey;
    case 3: return ControlDeviceDmxIn;
    case 4: return ControlDeviceOsc;
    case 5: return ControlDeviceGpioIn;
    default: return ControlDeviceNone;
    }
}

void MappingManager::setEditionMode(int mode)
{
    MappingEditionModeVariable *variable = MappingEditionModeVariable::instance();
    const int current = variable->mode;
    if (mode == current)
        return;
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    // A switch between two learn modes, say 1 to 3, takes neither branch: the selection and the
    // device observers stay, and onUrlEvent filters by the new kind.
    if (current != 0 && mode == 0) {
        // Emptying the selection also has the tables reconnect the mappings that learning had
        // disconnected.
        selectNode(nullptr);
        // Every device, not only those available now: one that became
        // unavailable since must not go on feeding learn mode.
        const std::vector<ControlDevice *> devices = registry->devices();
        for (ControlDevice *device : devices)
            device->CFUrlEventProducer<ControlDevice>::removeObserver(this);
    } else if (current == 0 && mode != 0) {
        selectNode(nullptr);
        const std::vector<ControlDevice *> devices = registry->devices();
        // Devices of all kinds are listened to, not just those of the taught kind, so a later
        // change of mode needs no new registration and the keyboard is heard in MIDI mode too.
        for (ControlDevice *device : devices) {
            if (device->isAvailable()) {
                device->CFUrlEventProducer<ControlDevice>::addObserver(this,
                    [this](ControlDevice &source, const std::string &url) { onUrlEvent(source, url); });
            }
        }
    }
    // Set before notify(), because observers read the mode back from the variable.
    variable->mode = mode;
    variable->notify();
    // A channel noted under the former mode must not be applied under the new one.
    clearLearnedChannels();
}

void MappingManager::selectNode(MappableControlNode *node)
{
    selectNodes(node ? std::vector<MappableControlNode *>{node} : std::vector<MappableControlNode *>());
}

void MappingManager::selectNodes(const std::vector<MappableControlNode *> &nodes)
{
    // The same nodes in the same order change nothing: mappings that learning disconnected stay
    // so, and the learned channel is not forgotten.
    if (nodes == m_selectedNodes)
        return;
    unwatchParents();
    // Learning disconnected the selected nodes' mappings; they drive their
    // nodes again once the nodes leave the selection.
    for (MappableControlNode *node : m_selectedNodes) {
        if (MappingTable *table = node->mappingTable())
            table->reconnectAll();
    }
    m_selectedNodes = nodes;
    m_selectedParents.clear();
    for (MappableControlNode *node : m_selectedNodes) {
        // Runs parallel to m_selectedNodes, null parents included, so index i names the parent of
        // node i. onParentDestroyed depends on this, as it cannot ask the nodes any more. The
        // nodes themselves must not be null.
        m_selectedParents.push_back(node->parent());
        if (node->parent())
            watchParent(node->parent());
    }
    clearLearnedChannels();
    notify();
}

bool MappingManager::isSelected(const MappableControlNode *node) const
{
    return std::find(m_selectedNodes.begin(), m_selectedNodes.end(), node) != m_selectedNodes.end();
}

// Forgetting the last learned channel too allows the same control to be learned again for the next
// selection.
void MappingManager::clearLearnedChannels()
{
    m_learnedChannel = nullptr;
    m_lastLearnedChannel = nullptr;
}

void MappingManager::watchParent(ControlNode *parent)
{
    // Selected siblings share a parent, which is registered on once.
    if (std::find(m_watchedParents.begin(), m_watchedParents.end(), parent) != m_watchedParents.end())
        return;
    m_watchedParents.push_back(parent);
    parent->CFObservableContainer<ControlNode, ControlNode>::addObserver(this,
        [](const ControlNode &, ControlNode &) {}, [](const ControlNode &, ControlNode &) {},
        [this](const ControlNode &owner, ControlNode &child) { onChildNodeRemoved(owner, child); });
    parent->CFObservableContainer<ControlNode, ControlNode>::addDestroyedObserver(this,
        [this](const ControlNode &owner) { onParentDestroyed(owner); });
}

void MappingManager::unwatchParents()
{
    const std::vector<ControlNode *> parents = m_watchedParents;
    m_watchedParents.clear();
    for (ControlNode *parent : parents)
        parent->CFObservableContainer<ControlNode, ControlNode>::removeObserver(this);
}

void MappingManager::onParentDestroyed(const ControlNode &parent)
{
    // The parent's children, selected ones included, are gone already: only
    // addresses may be compared.
    ControlNode *dying = const_cast<ControlNode *>(&parent);
    dying->CFObservableContainer<ControlNode, ControlNode>::removeObserver(this);
    m_watchedParents.erase(std::remove(m_watchedParents.begin(), m_watchedParents.end(), dying),
        m_watchedParents.end());
    std::vector<MappableControlNode *> nodes;
    std::vector<ControlNode *> parents;
    // Filters both lists in step to keep the indexes matched: with A under P, B under Q and C
    // under P, the end of P leaves B and Q.
    for (std::size_t i = 0; i < m_selectedNodes.size(); ++i) {
        if (m_selectedParents[i] == dying)
            continue;
        nodes.push_back(m_selectedNodes[i]);
        parents.push_back(m_selectedParents[i]);
    }
    if (nodes.size() == m_selectedNodes.size())
        return;
    // Assigned directly, since selectNodes would ask the former nodes for their tables and the
    // dead ones can no longer answer.
    m_selectedNodes = nodes;
    m_selectedParents = parents;
    clearLearnedChannels();
    notify();
}

void MappingManager::onChildNodeRemoved(const ControlNode &, ControlNode &child)
{
    std::vector<MappableControlNode *> remaining;
    for (MappableControlNode *node : m_selectedNodes) {
        if (node != &child)
            remaining.push_back(node);
    }
    if (remaining.size() != m_selectedNodes.size())
        selectNodes(remaining);
}

void MappingManager::onDeviceRemoved(ControlDevice &device)
{
    // Relies on the device still listing its channels when the registry reports the removal. A
    // match with either pointer clears both.
    for (const Channel *channel : device.channels()) {
        if (channel == m_learnedChannel || channel == m_lastLearnedChannel) {
            clearLearnedChannels();
            return;
        }
    }
}

void MappingManager::onUrlEvent(ControlDevice &device, const std::string &url)
{
    if (m_selectedNodes.empty())
        return;
    Channel *channel = ControlDeviceRegistry::instance()->findChannel(url, true);
    if (!channel) {
        qLogPrintf("Error, channel %s doesn't exist", url.c_str());
        return;
    }
    // A channel named after a node drives it directly and is not learned.
    if (ControlNodeRegistry *nodes = m_selectedNodes.front()->registry()) {
        if (nodes->findNode(channel->path()))
            return;
    }
    if (!channel->isLearnable())
        return;
    const int modeKind = deviceKindOfMode(MappingEditionModeVariable::instance()->mode);
    // Tested before the device's kind is compared with the mode's, so this key works in each learn
    // mode: with mode 1 it removes the selected nodes' MIDI input mappings, although the event
    // comes from the keyboard.
    if (channel->device()->kind() == ControlDeviceKey) {
        const auto *key = dynamic_cast<const KeyboardChannel *>(channel);
        if (key && key->keyName() == "BSP") {
            // A copy, because removing a mapping may lead to a change of the selection during the
            // loop.
            const std::vector<MappableControlNode *> nodes = m_selectedNodes;
            for (MappableControlNode *node : nodes) {
                MappingTable *table = node->mappingTable();
                if (const ControlNodeMapping *mapping = table ? table->findMapping(node, modeKind) : nullptr)
                    removeMappingUndoable(*mapping);
            }
            return;
        }
    }
    if (device.kind() != modeKind)
        return;
    if (modeKind == ControlDeviceMidiIn) {
        // With mapping through the virtual input switched on, channels of other MIDI inputs are
        // ignored. Without a service, or with it switched off, any MIDI input may be learned.
        const MidiService *midi = CFInstallable<MidiService>::installed();
        if (midi && midi->mapUsingMidiVirtualInput() && channel->device() != midi->virtualInputDevice())
            return;
    }
    if (modeKind == ControlDeviceDmxIn && DmxDevice::virtualDevicesOnly()) {
        // The virtual input stands for the selected DMX input: the physical
        // device behind it must not be learned as well.
        const auto *dmx = dynamic_cast<const DmxDevice *>(channel->device());
        if (!dmx || dmx->dmxType() != DmxTypeVirtual)
            return;
    }
    // Further movement of the control just learned is ignored. If several others move before the
    // next processing, the last one wins.
    if (channel != m_lastLearnedChannel)
        m_learnedChannel = channel;
}

void MappingManager::processLearnedChannel()
{
    // After learning, both pointers hold the same channel, so repeated calls stop here. With X
    // learned, moving Y makes them differ and lets the next call through.
    if (m_selectedNodes.empty() || !m_learnedChannel || m_learnedChannel == m_lastLearnedChannel)
        return;
    Channel *channel = m_learnedChannel;
    m_lastLearnedChannel = channel;
    const std::vector<MappableControlNode *> nodes = m_selectedNodes;
    learnChannelForNodes(nodes, channel);
    // While the nodes stay selected, moving the control just learned must not
    // move them.
    const int kind = channel->device()->kind();
    // Walks the current selection rather than the copy, so a node that left it during the edits
    // keeps its mapping connected. selectNodes reconnects the others later.
    for (MappableControlNode *node : m_selectedNodes) {
        MappingTable *table = node->mappingTable();
        if (ControlNodeMapping *mapping = table ? table->findMapping(node, kind) : nullptr)
            mapping->disconnect();
    }
}

void MappingManager::learnChannelForNodes(const std::vector<MappableControlNode *> &nodes, Channel *channel)
{
    MappingTableCommandHandler *handler = CFInstallable<MappingTableCommandHandler>::installed();
    // A single node needs no macro, and without a handler there is nothing to group.
    const bool grouped = nodes.size() >= 2 && handler;
    if (grouped)
        handler->beginMacro("Add " + controlDeviceKindKeyword(channel->device()->kind()) + " controls");
    for (MappableControlNode *node : nodes)
        learnChannelForNode(node, channel);
    if (grouped)
        handler->endMacro();
}

void MappingManager::learnChannelForNode(MappableControlNode *node, Channel *channel)
{
    if (!node || !channel)
        return;
    // A channel value without a control position is accepted only if its type equals that of the
    // node's value.
    if (!hasControlPosition(channel->value()) && channel->value().type != node->value().type)
        return;
    MappingTable *table = node->mappingTable();
    if (!table)
        return;
    MappingTableCommandHandler *handler = CFInstallable<MappingTableCommandHandler>::installed();
    if (!handler) {
        table->setMappingForChannel(node, channel);
        return;
    }
    const ControlNodeMapping *existing = table->findMapping(node, channel->device()->kind());
    // Learning the channel that is already mapped creates no undo step.
    if (existing && existing->settings().channelInfos.url == channel->url())
        return;
    if (existing) {
        // Only the channel changes: ranges, toggle, sensitivity and filter stay.
        MappingSettings settings = existing->settings();
        settings.channelInfos = ChannelInfos(*channel);
        // The handler may change the mapping in the table while it runs, so it is given a separate
        // copy.
        const ControlNodeMapping copy(*existing);
        handler->changeMapping(copy, settings);
        return;
    }
    // A first mapping of this kind takes the default settings for everything but the channel.
    MappingSettings settings;
    settings.channelInfos = ChannelInfos(*channel);
    handler->addMapping(node, settings);
}
