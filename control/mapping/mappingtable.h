#pragma once

#include "control/mapping/mappingsettings.h"
#include "core/namedobject.h"
#include "core/observers.h"

#include <QtCore/QVariantList>

#include <string>
#include <vector>

class ControlNode;
class ControlNodeRegistry;
class MappableControlNode;

// One control mapping: a node driven by the channel its settings name. The
// node is not owned and outlives the mapping. Tells its observers when it
// takes new settings or connects or disconnects.
class ControlNodeMapping : public CFObservableObject<ControlNodeMapping>
{
public:
    ControlNodeMapping(MappableControlNode *node, const MappingSettings &settings);
    ControlNodeMapping(const ControlNodeMapping &other);
    ~ControlNodeMapping() override;

    MappableControlNode *node() const { return m_node; }
    const MappingSettings &settings() const { return m_settings; }
    // Nothing for equal settings; else takes them and tells the observers.
    void setSettings(const MappingSettings &settings);
    void setChannelInfos(const ChannelInfos &infos);
    bool isConnected() const { return m_connected; }
    // Connecting needs the channel of the settings' URL from the control
    // devices; without a device behind it the mapping stays disconnected.
    void connect();
    void disconnect();

private:
    MappableControlNode *m_node = nullptr;
    MappingSettings m_settings;
    bool m_connected = false;
};

// The control mappings of a project: creates, owns and deletes them, keeps at
// most one mapping per (node path, device kind), and tells its observers when
// mappings are added, changed and removed. Main thread only.
class MappingTable : public CFNamedObject,
                     public CFObservableContainer<MappingTable, ControlNodeMapping>,
                     public CFObjectObserver<ControlNodeMapping>
{
public:
    MappingTable();
    // Removes every mapping (observers hear each removal), then tells the
    // observers the table is gone.
    ~MappingTable() override;

    std::string name() const override { return "MappingTable"; }

    ControlNodeMapping *findMapping(const MappableControlNode *node, int kind) const;
    // Creates the mapping of (node, kind of the settings) or updates it in place.
    ControlNodeMapping *setMapping(MappableControlNode *node, const MappingSettings &settings);
    // Removes the table's mapping with the identity of the given one (which
    // may be a copy); nothing when there is none.
    void removeMapping(const ControlNodeMapping &mapping);
    void removeMappings(const std::vector<ControlNodeMapping *> &mappings);
    virtual void removeMappingsOfNode(const ControlNode &node);
    // Removes every mapping.
    void clear();

    bool isActive() const { return m_active; }
    void activate();
    void deactivate();
    void reconnectAll();

    const std::vector<ControlNodeMapping *> &mappings() const { return m_mappings; }
    std::vector<ControlNodeMapping *> mappingsOfNode(const ControlNode *node) const;
    std::vector<ControlNodeMapping *> mappingsOfNodes(const std::vector<ControlNode *> &nodes) const;
    // Depth first, a node's mappings before its children's.
    std::vector<ControlNodeMapping *> mappingsOfSubtree(const ControlNode *node) const;

private:
    void onMappingChanged(ControlNodeMapping &mapping);
    void removeHeld(ControlNodeMapping *held);

    std::vector<ControlNodeMapping *> m_mappings;
    bool m_active = true;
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
