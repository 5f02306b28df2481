#pragma once

#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingsettings.h"
#include "core/namedobject.h"
#include "core/observers.h"

#include <QtCore/QVariantList>

#include <string>
#include <vector>

class Channel;
class ControlDevice;
class ControlDeviceRegistry;
class ControlNode;
class ControlNodeRegistry;
class MappableControlNode;

// The control mappings of a project: creates, owns and deletes them, keeps at
// most one mapping per (node path, device kind), connects them while active,
// follows the control devices as they come and go, applies the pending mapped
// values on every tick, and tells its observers when mappings are added,
// changed and removed. Main thread only.
class MappingTable : public CFNamedObject,
                     public CFObservableContainer<MappingTable, ControlNodeMapping>,
                     public CFObjectObserver<ControlNodeMapping>,
                     public CFContainerObserver<ControlDeviceRegistry, ControlDevice>
{
public:
    MappingTable();
    // Removes every mapping (observers hear each removal), then tells the
    // observers the table is gone.
    ~MappingTable() override;

    std::string name() const override { return "MappingTable"; }

    ControlNodeMapping *findMapping(const MappableControlNode *node, int kind) const;
    // Creates the mapping of (node, kind of the settings) as the last row or
    // updates it in place.
    ControlNodeMapping *setMapping(MappableControlNode *node, const MappingSettings &settings);
    // The same with a new mapping going to that row (past the end or
    // negative: the last), so that an undone removal leaves the table, and
    // the project as saved, in the order it had.
    ControlNodeMapping *setMapping(MappableControlNode *node, const MappingSettings &settings, int row);
    // Maps the node to the channel with default settings, or moves its
    // mapping of the channel's device kind to the channel. Null when a text,
    // colour or map channel meets a node of another type.
    ControlNodeMapping *setMappingForChannel(MappableControlNode *node, Channel *channel);
    // The same for the channel of a URL (created when its device allows it).
    ControlNodeMapping *setMappingForUrl(MappableControlNode *node, const std::string &url);
    // Removes the table's mapping with the identity of the given one (which
    // may be a copy); nothing when there is none.
    void removeMapping(const ControlNodeMapping &mapping);
    void removeMappings(const std::vector<ControlNodeMapping *> &mappings);
    virtual void removeMappingsOfNode(const ControlNode &node);
    // Removes every mapping.
    void clear();

    bool isActive() const { return m_active; }
    // Connects every mapping and from then on follows the devices.
    void activate();
    // Stops following the devices and disconnects every mapping.
    void deactivate();
    void reconnectAll();
    // The tick's apply step, in table order; nothing while inactive.
    void applyPendingValues();

    const std::vector<ControlNodeMapping *> &mappings() const { return m_mappings; }
    // The mapping's row in the table, or -1.
    int rowOf(const ControlNodeMapping *mapping) const;
    std::vector<ControlNodeMapping *> mappingsOfNode(const ControlNode *node) const;
    std::vector<ControlNodeMapping *> mappingsOfNodes(const std::vector<ControlNode *> &nodes) const;
    // Depth first, a node's mappings before its children's.
    std::vector<ControlNodeMapping *> mappingsOfSubtree(const ControlNode *node) const;
    std::vector<ControlNodeMapping *> mappingsOfNodesForKind(const std::vector<MappableControlNode *> &nodes,
        int kind) const;
    // The channel path of the node's mapping of that kind, or empty.
    std::string keyChannelName(const MappableControlNode *node) const;
    std::string midiChannelName(const MappableControlNode *node) const;
    std::string dmxChannelName(const MappableControlNode *node) const;
    std::string oscChannelName(const MappableControlNode *node) const;
    std::string gpioChannelName(const MappableControlNode *node) const;

private:
    void onMappingChanged(ControlNodeMapping &mapping);
    void removeHeld(ControlNodeMapping *held);
    std::string channelName(const MappableControlNode *node, int kind) const;

    void onDeviceAdded(ControlDevice &device);
    void onDeviceChanged(ControlDevice &device);
    void onDeviceRemoved(ControlDevice &device);

    std::vector<ControlNodeMapping *> m_mappings;
    bool m_active = true;
    // Set by activate: device arrivals and state changes connect and
    // disconnect the mappings.
    bool m_followingDevices = false;
    // Mappings disconnected because a device holding their input or feedback
    // channel left the registry: they try again whenever a device arrives.
    std::vector<ControlNodeMapping *> m_awaitingDevices;
};

// The table a document holds.
class QPersistentMappingTable : public MappingTable
{
};

// The project form: node path and settings map alternating, in table order.
QVariantList saveMappingTable(const MappingTable &table);
// Recreates the mappings of a list on the registry's nodes; paths with no
// mappable node are logged and skipped. Always true.
bool loadMappingTable(MappingTable &table, const QVariantList &list, ControlNodeRegistry *registry,
    bool clearFirst);
