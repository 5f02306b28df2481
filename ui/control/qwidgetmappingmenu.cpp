/*
 * Builds one shared context menu for a set of nodes and runs the chosen entry later on the nodes
 * that can still be found. The static show calls lead to popupForNodes, which clears and rebuilds
 * the menu; on the way rememberNodes stores the paths and the registry. An entry puts its device
 * kind in m_triggeredKind and calls its slot, which looks the nodes up again through nodes().
 * Adding and editing go to the installed edition window or, without one, to a modal dialog, and
 * removals go through removeMappingsUndoable.
 */
#include "ui/control/qwidgetmappingmenu.h"

#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingeditionui.h"
#include "control/mapping/mappingedits.h"
#include "control/mapping/mappingtable.h"
#include "core/log.h"
#include "ui/control/qmappingeditiondialog.h"

namespace {

// The menu offers kinds 0 to 12, in that order.
constexpr int DeviceKindCount = 13;

// Directions 0 and 2 count as input, and one such device is enough. With no device of the kind the
// result is false, so an unmapped kind gets no Add entry.
bool hasInputDeviceOfKind(int kind)
{
    for (const ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(kind)) {
        if (device->direction() == 0 || device->direction() == 2)
            return true;
    }
    return false;
}

// A vector of derived pointers does not convert to a vector of base pointers, so the pointers are
// converted one by one into a new vector. The nodes themselves are not copied.
std::vector<ControlNode *> asControlNodes(const std::vector<MappableControlNode *> &nodes)
{
    return std::vector<ControlNode *>(nodes.begin(), nodes.end());
}

} // namespace

QWidgetMappingMenu::QWidgetMappingMenu()
    : QMenu(nullptr)
{
}

QWidgetMappingMenu *QWidgetMappingMenu::sharedMenu()
{
    // A static pointer, not a static object: no destructor runs at exit, when the QApplication a
    // widget needs may already be gone.
    static QWidgetMappingMenu *menu = new QWidgetMappingMenu;
    return menu;
}

void QWidgetMappingMenu::showForNodes(const std::vector<MappableControlNode *> &nodes, const QPoint &globalPos)
{
    sharedMenu()->popupForNodes(nodes, globalPos);
}

void QWidgetMappingMenu::showForNode(MappableControlNode *node, const QPoint &globalPos)
{
    showForNodes(std::vector<MappableControlNode *>{node}, globalPos);
}

void QWidgetMappingMenu::popupForNodes(const std::vector<MappableControlNode *> &nodes, const QPoint &globalPos)
{
    // buildForNodes only appends, so the old entries must go first. The menu owns them, and
    // deleting them also drops their connections with the captured kinds.
    clear();
    buildForNodes(nodes);
    popup(globalPos);
}

void QWidgetMappingMenu::rememberNodes(const std::vector<MappableControlNode *> &nodes)
{
    // Detach from the previous registry first, or each rebuild would leave one more observer
    // behind.
    forgetRegistry();
    m_nodePaths.clear();
    for (MappableControlNode *node : nodes) {
        if (!node)
            continue;
        m_nodePaths.push_back(node->path());
        // The first node with a registry supplies it for all the paths, so the nodes of one call
        // should belong to the same tree.
        if (!m_registry && node->registry()) {
            m_registry = node->registry();
            m_registry->addDestroyedObserver(this, [this](const ControlNodeRegistry &) { forgetRegistry(); });
        }
    }
}

// Runs both on a rebuild and when the registry is destroyed. The paths stay, but without a
// registry nodes() returns nothing and the slots give up early.
void QWidgetMappingMenu::forgetRegistry()
{
    if (m_registry)
        m_registry->removeObserver(this);
    m_registry = nullptr;
}

std::vector<MappableControlNode *> QWidgetMappingMenu::nodes() const
{
    std::vector<MappableControlNode *> found;
    if (!m_registry)
        return found;
    // The lookup goes by path, so the result can be shorter than the list of paths, and a node
    // created anew under a remembered path is found in place of the old one.
    for (const std::string &path : m_nodePaths) {
        if (MappableControlNode *node = m_registry->findMappableNode(path))
            found.push_back(node);
    }
    return found;
}

QAction *QWidgetMappingMenu::addKindAction(const QString &text, int kind, void (QWidgetMappingMenu::*slot)())
{
    QAction *action = addAction(text);
    action->setData(kind);
    connect(action, &QAction::triggered, this, [this, kind, slot]() {
        // The slots take no argument, so the kind reaches them through this member for the length
        // of the call. Back at -1, a slot called outside an entry does nothing, except the
        // clear-all slot, which needs no kind.
        m_triggeredKind = kind;
        (this->*slot)();
        m_triggeredKind = -1;
    });
    return action;
}

void QWidgetMappingMenu::buildForNodes(const std::vector<MappableControlNode *> &nodes)
{
    rememberNodes(nodes);
    const std::vector<MappableControlNode *> live = this->nodes();
    if (live.empty())
        return;
    // The table of the first live node serves the whole menu; without one the menu stays empty.
    const MappingTable *table = live.front()->mappingTable();
    if (!table)
        return;
    for (int kind = 0; kind < DeviceKindCount; ++kind) {
        const QString name = QString::fromStdString(controlDeviceKindDisplayName(kind));
        // A kind gets either Edit and Remove or Add, never both. Once the table returns a mapping
        // for it, Add is left out, and no input device is needed to edit or remove.
        if (!table->mappingsOfNodesForKind(live, kind).empty()) {
            addKindAction(tr("Edit %1 control...").arg(name), kind, &QWidgetMappingMenu::on_MenuEditMappingTriggered);
            addKindAction(tr("Remove %1 control").arg(name), kind, &QWidgetMappingMenu::on_MenuRemoveMappingTriggered);
        } else if (hasInputDeviceOfKind(kind)) {
            addKindAction(tr("Add %1 control").arg(name), kind, &QWidgetMappingMenu::on_MenuAddMappingTriggered);
        }
    }
    if (!table->mappingsOfNodes(asControlNodes(live)).empty()) {
        addSeparator();
        QAction *clearAll = addAction(tr("Clear all controls"));
        connect(clearAll, &QAction::triggered, this, &QWidgetMappingMenu::on_MenuClearAllMappingsTriggered);
    }
}

void QWidgetMappingMenu::on_MenuAddMappingTriggered()
{
    const std::vector<MappableControlNode *> live = nodes();
    // Copied because a dialog below runs a nested event loop, in which another entry could change
    // the member and set it back to -1.
    const int kind = m_triggeredKind;
    if (live.empty() || kind < 0)
        return;
    for (MappableControlNode *node : live) {
        if (MappingEditionUI *ui = CFInstallable<MappingEditionUI>::installed()) {
            ui->addMapping(node, kind);
            continue;
        }
        // There is no mapping to start from, so the dialog opens on default settings. If it is
        // cancelled, nothing is applied.
        MappingSettings settings;
        if (!runStandaloneEdition(node, kind, settings))
            continue;
        // The dialog ran its own event loop: take the nodes that are still there.
        applyMappingSettingsToNodes(nodes(), settings);
    }
}

void QWidgetMappingMenu::on_MenuEditMappingTriggered()
{
    const std::vector<MappableControlNode *> live = nodes();
    const int kind = m_triggeredKind;
    if (live.empty() || kind < 0)
        return;
    const MappingTable *table = live.front()->mappingTable();
    if (!table)
        return;
    const ControlNodeMapping *mapping = nullptr;
    // The search runs backwards and stops at the first hit: with nodes A, B, C and mappings on A
    // and B, the mapping of B is edited.
    for (auto it = live.rbegin(); it != live.rend() && !mapping; ++it)
        mapping = table->findMapping(*it, kind);
    if (!mapping)
        return;
    if (MappingEditionUI *ui = CFInstallable<MappingEditionUI>::installed()) {
        ui->editMapping(*mapping);
        return;
    }
    // Work on a copy: `mapping` may be deleted while the dialog runs, and it is not used after
    // this point.
    MappingSettings settings = mapping->settings();
    if (runStandaloneEdition(live.front(), settings.channelInfos.device.kind, settings))
        applyMappingSettingsToNodes(nodes(), settings);
}

bool QWidgetMappingMenu::runStandaloneEdition(MappableControlNode *node, int kind, MappingSettings &settings)
{
    // Without an installed edition window, a modal edition dialog restricted
    // to the kind stands in for it; `settings` gets what the user accepted.
    QMappingEditionDialog dialog(this, true, kind);
    dialog.setModal(true);
    // The dialog starts from the incoming settings. They are overwritten only on acceptance, so
    // the caller must check the result before applying them.
    dialog.setControlNode(node, settings);
    dialog.show();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    settings = dialog.currentMappingSettings();
    return true;
}

void QWidgetMappingMenu::on_MenuRemoveMappingTriggered()
{
    const std::vector<MappableControlNode *> live = nodes();
    const int kind = m_triggeredKind;
    if (live.empty() || kind < 0)
        return;
    MappingTable *table = live.front()->mappingTable();
    if (!table)
        return;
    // Covers the mappings of this kind on the live nodes, handed over as one list.
    const std::vector<ControlNodeMapping *> mappings = table->mappingsOfNodesForKind(live, kind);
    if (!mappings.empty())
        removeMappingsUndoable(table, mappings);
}

void QWidgetMappingMenu::on_MenuClearAllMappingsTriggered()
{
    const std::vector<MappableControlNode *> live = nodes();
    if (live.empty())
        return;
    MappingTable *table = live.front()->mappingTable();
    if (!table)
        return;
    // Collect first, remove afterwards in one call, so that the table does not change while it is
    // being queried.
    std::vector<ControlNodeMapping *> mappings;
    for (MappableControlNode *node : live) {
        const std::vector<ControlNodeMapping *> own = table->mappingsOfNode(node);
        mappings.insert(mappings.end(), own.begin(), own.end());
    }
    if (!mappings.empty())
        removeMappingsUndoable(table, mappings);
}
