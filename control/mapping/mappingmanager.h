#pragma once

#include "core/controlevents.h"
#include "core/namedobject.h"
#include "core/observers.h"
#include "core/singleton.h"

#include <string>
#include <vector>

class Channel;
class ControlDevice;
class ControlDeviceRegistry;
class ControlNode;
class MappableControlNode;

// Learn mode: the user switches on the learn mode of one device family,
// clicks controls (which selects their nodes) and moves a knob; the channel
// that reported input becomes the selected nodes' mapping of that family, in
// one undo step. Backspace removes the selected nodes' mappings of the
// family instead.
//
// Holds the nodes selected for learning and the channel learned for them.
// Mode changes, selection changes, every removal of a mapping and the
// departure of the channel's device clear both channels, so that the same
// channel can be learned again and no channel of a deleted device is used.
// Created on first use, never deleted by the program. Main thread only.
class MappingManager : public CFSingleton<MappingManager>,
                       public CFNamedObject,
                       public CFObservableObject<MappingManager>,
                       public CFContainerObserver<ControlNode, ControlNode>,
                       public CFUrlEventObserver<ControlDevice>,
                       public CFContainerObserver<ControlDeviceRegistry, ControlDevice>
{
public:
    MappingManager();
    // Leaves learn mode first.
    ~MappingManager() override;

    std::string name() const override { return "MappingManager"; }

    // 0 off, 1 MIDI, 2 keyboard, 3 DMX, 4 OSC, 5 GPIO. Entering learn mode
    // listens to the URL events of every device available now.
    void setEditionMode(int mode);
    // The device kind a learn mode learns; 13 (none) for 0 and unknown modes.
    static int deviceKindOfMode(int mode);

    void selectNodes(const std::vector<MappableControlNode *> &nodes);
    void selectNode(MappableControlNode *node);
    const std::vector<MappableControlNode *> &selectedNodes() const { return m_selectedNodes; }
    bool isSelected(const MappableControlNode *node) const;

    // The learn step of every tick: the channel learned since the last tick
    // becomes the selected nodes' mapping.
    void processLearnedChannel();
    void onUrlEvent(ControlDevice &device, const std::string &url);
    void onChildNodeRemoved(const ControlNode &parent, ControlNode &child);
    void learnChannelForNodes(const std::vector<MappableControlNode *> &nodes, Channel *channel);
    void learnChannelForNode(MappableControlNode *node, Channel *channel);

    // Compared by identity only, never followed.
    Channel *learnedChannel() const { return m_learnedChannel; }
    void setLearnedChannel(Channel *channel) { m_learnedChannel = channel; }
    Channel *lastLearnedChannel() const { return m_lastLearnedChannel; }
    void setLastLearnedChannel(Channel *channel) { m_lastLearnedChannel = channel; }
    void clearLearnedChannels();

private:
    void watchParent(ControlNode *parent);
    void unwatchParents();
    void onParentDestroyed(const ControlNode &parent);
    void onDeviceRemoved(ControlDevice &device);

    // Not owned.
    std::vector<MappableControlNode *> m_selectedNodes;
    // The parent of each selected node, noted when it was selected.
    std::vector<ControlNode *> m_selectedParents;
    std::vector<ControlNode *> m_watchedParents;
    Channel *m_learnedChannel = nullptr;
    Channel *m_lastLearnedChannel = nullptr;
};
