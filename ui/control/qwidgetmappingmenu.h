#pragma once

#include "core/observers.h"

#include <QtWidgets/QMenu>

#include <string>
#include <vector>

class ControlNode;
class ControlNodeRegistry;
class MappableControlNode;
struct MappingSettings;

// The one context menu through which the user adds, edits and removes the
// mappings of a control's nodes. It does not block: the chosen entry runs
// later from the event loop, by which time a node may be gone (a surface
// deleted over OSC), so the menu keeps the nodes' paths and finds them again
// when an entry runs, skipping those that no longer exist.
class QWidgetMappingMenu : public QMenu, public CFContainerObserver<ControlNodeRegistry, ControlNode>
{
    Q_OBJECT
public:
    // Created without a parent on first use, never deleted.
    static QWidgetMappingMenu *sharedMenu();
    static void showForNodes(const std::vector<MappableControlNode *> &nodes, const QPoint &globalPos);
    static void showForNode(MappableControlNode *node, const QPoint &globalPos);

    // Rebuilds the menu for the nodes and pops it up without an active entry.
    virtual void popupForNodes(const std::vector<MappableControlNode *> &nodes, const QPoint &globalPos);
    virtual void buildForNodes(const std::vector<MappableControlNode *> &nodes);

    // The nodes the menu was last built for that still exist, in order.
    std::vector<MappableControlNode *> nodes() const;

public Q_SLOTS:
    void on_MenuEditMappingTriggered();
    void on_MenuAddMappingTriggered();
    void on_MenuRemoveMappingTriggered();
    void on_MenuClearAllMappingsTriggered();

private:
    QWidgetMappingMenu();
    void rememberNodes(const std::vector<MappableControlNode *> &nodes);
    void forgetRegistry();
    QAction *addKindAction(const QString &text, int kind, void (QWidgetMappingMenu::*slot)());
    bool runStandaloneEdition(MappableControlNode *node, int kind, MappingSettings &settings);

    std::vector<std::string> m_nodePaths;
    // The tree the paths belong to; null once it is gone.
    ControlNodeRegistry *m_registry = nullptr;
    // The device kind of the entry that is running; -1 outside an entry.
    int m_triggeredKind = -1;
};
