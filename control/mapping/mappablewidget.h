#pragma once

#include "core/namedobject.h"
#include "core/observers.h"

#include <QtCore/QRect>

#include <string>
#include <vector>

class ControlNode;
class ControlNodeMapping;
class MappableControlNode;
class MappingEditionModeVariable;
class MappingManager;
class MappingTable;
class QColor;
class QPainter;

// The part of a user-interface control that stands for one or several control
// nodes: it holds the nodes (not owned) and, while bound, watches the nodes,
// the first node's mapping table, the learn mode and the learn selection, so
// that the control repaints whenever its learn-mode look changes. It never
// reads or writes the nodes' values. Main thread only.
class MappableWidget : public CFNamedObject,
                       public CFContainerObserver<MappingTable, ControlNodeMapping>,
                       public CFContainerObserver<ControlNode, ControlNode>,
                       public CFObjectObserver<MappingEditionModeVariable>,
                       public CFObjectObserver<MappingManager>
{
public:
    using NodeList = std::vector<MappableControlNode *>;

    // Appends itself to mappableWidgetRegistry().
    MappableWidget();
    // Unbinds silently: no callback runs and nothing repaints.
    ~MappableWidget() override;

    virtual void setControlNode(MappableControlNode *node);
    virtual void setControlNodes(const NodeList &nodes);
    virtual void clearControlNodes();
    // Binds the list without every occurrence of the node.
    virtual void removeControlNode(MappableControlNode *node);
    // Fires every bound node with its own value definition, in list order.
    virtual void triggerControlNodes();
    // Starts and stops following the learn mode and the learn selection.
    virtual void attachMappingObservers();
    virtual void detachMappingObservers();
    virtual void refreshMappingDisplay() = 0;

    virtual void onMappingEditionModeChanged(MappingEditionModeVariable &variable);
    virtual void onMappingManagerChanged(MappingManager &manager);
    virtual void onMappingAdded(const MappingTable &table, ControlNodeMapping &mapping);
    virtual void onMappingChanged(const MappingTable &table, ControlNodeMapping &mapping);
    virtual void onMappingRemoved(const MappingTable &table, ControlNodeMapping &mapping);
    virtual void onNodeChildAdded(const ControlNode &owner, ControlNode &item);
    virtual void onNodeChanged(const ControlNode &owner, ControlNode &item);
    virtual void onNodeChildRemoved(const ControlNode &owner, ControlNode &item);
    virtual void onNodeDestroyed(const ControlNode &node);

    bool hasControlNode(const MappableControlNode *node) const;
    const NodeList &controlNodes() const { return m_controlNodes; }

    // The learn-mode overlay of a node list or of one node; nothing while the
    // learn mode is 0.
    void paintMappingOverlay(const NodeList &nodes, const QRect &rect, QPainter *painter, int textFlags) const;
    void paintNodeMappingOverlay(MappableControlNode *node, const QRect &rect, QPainter *painter,
        int textFlags) const;
    // The overlay of one node over the rectangle, with its label in a
    // rectangle of its own, shortened in the middle where it is wider.
    void paintNodeMappingOverlay(MappableControlNode *node, const QRect &rect, const QRect &labelRect,
        QPainter *painter, int textFlags) const;
    static QColor mappingOverlayColour(const NodeList &nodes);
    // Where the node is mapped for the device family being taught; empty when
    // it is not, or when the learn mode teaches no family.
    static std::string mappingOverlayLabel(const MappableControlNode *node);
    // The label of a node list: the first node's, or "*" when the nodes'
    // labels differ.
    static std::string mappingOverlayText(const NodeList &nodes);

    // The current learn mode (0 off).
    static int mappingEditionMode();

protected:
    using TableObserver = CFContainerObserver<MappingTable, ControlNodeMapping>;
    using NodeObserver = CFContainerObserver<ControlNode, ControlNode>;
    using ModeObserver = CFObjectObserver<MappingEditionModeVariable>;
    using ManagerObserver = CFObjectObserver<MappingManager>;

    // Watches the table's mapping notifications (and its end) with the given
    // handlers' owner; leaveMappingTable undoes it.
    void watchMappingTable(MappingTable *table);
    void leaveMappingTable();
    MappingTable *watchedMappingTable() const { return m_watchedTable; }

private:
    void paintOverlay(const NodeList &nodes, const QRect &frameSource, const QRect &textRect,
        QPainter *painter, int textFlags, bool elideLabel = false) const;

    NodeList m_controlNodes;
    // The first node's table while bound (or, for the list view, its root's).
    MappingTable *m_watchedTable = nullptr;
};

// Every live MappableWidget, in construction order. The main window unbinds
// them all when it goes, before the control tree does.
std::vector<MappableWidget *> &mappableWidgetRegistry();
