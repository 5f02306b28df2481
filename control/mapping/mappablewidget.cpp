/*
 * Ties a user-interface control to control nodes and draws its learn-mode overlay. Binding goes
 * through setControlNodes, which undoes the former binding, stores the list without nulls, then
 * registers on the first node's table, on each node, and on the learn mode and selection. The
 * callbacks about mappings, mode and selection end in refreshMappingDisplay, which the concrete
 * control implements. Painting asks for the mode, the selection and the labels afresh each time,
 * so no overlay state is stored that could go stale.
 */
#include "control/mapping/mappablewidget.h"

#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingeditionmode.h"
#include "control/mapping/mappingmanager.h"
#include "control/mapping/mappingtable.h"

#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <QtGui/QPaintDevice>
#include <QtGui/QPen>

#include <algorithm>

std::vector<MappableWidget *> &mappableWidgetRegistry()
{
    // Never destroyed: widgets that outlive static destruction still find it.
    static auto *registry = new std::vector<MappableWidget *>;
    return *registry;
}

MappableWidget::MappableWidget()
{
    // The pointer is listed before the derived constructors have run, so until they finish a
    // walker of the registry must not count on derived overrides such as refreshMappingDisplay.
    mappableWidgetRegistry().push_back(this);
}

MappableWidget::~MappableWidget()
{
    std::vector<MappableWidget *> &registry = mappableWidgetRegistry();
    // Erases by address and keeps the construction order of the remaining widgets.
    registry.erase(std::remove(registry.begin(), registry.end(), this), registry.end());
    // The observer bases leave whatever is still watched as they go.
}

void MappableWidget::setControlNode(MappableControlNode *node)
{
    // A null node unbinds rather than binding a list that holds a null.
    setControlNodes(node ? NodeList{node} : NodeList());
}

void MappableWidget::setControlNodes(const NodeList &nodes)
{
    // Order counts: {A, B} and {B, A} differ, because the first node decides which mapping table
    // is watched. An equal list leaves all registrations as they are and repaints nothing.
    if (nodes == m_controlNodes)
        return;
    // Has to run before the new list is stored, since it unregisters from the nodes that
    // m_controlNodes holds at that moment. For an empty new list this is the whole job.
    clearControlNodes();
    if (nodes.empty())
        return;
    m_controlNodes = nodes;
    // Dropping nulls here lets the loops over m_controlNodes, and front() below, use each node
    // without a check.
    m_controlNodes.erase(std::remove(m_controlNodes.begin(), m_controlNodes.end(), nullptr), m_controlNodes.end());
    if (m_controlNodes.empty())
        return;

    // Only the first node's table is watched, even if later nodes belong to another one. A null
    // table is accepted and leaves nothing watched.
    watchMappingTable(m_controlNodes.front()->mappingTable());
    for (MappableControlNode *node : m_controlNodes) {
        // The widget observes two kinds of container, so the base is named on both sides.
        // clearControlNodes must pass the same observer base to removeObserver.
        auto *observable = static_cast<CFObservableContainer<ControlNode, ControlNode> *>(node);
        NodeObserver *observer = this;
        observable->addObserver(observer,
            [this](const ControlNode &owner, ControlNode &item) { onNodeChildAdded(owner, item); },
            [this](const ControlNode &owner, ControlNode &item) { onNodeChanged(owner, item); },
            [this](const ControlNode &owner, ControlNode &item) { onNodeChildRemoved(owner, item); });
        observable->addDestroyedObserver(observer, [this](const ControlNode &gone) { onNodeDestroyed(gone); });
    }
    // Comes last because it refreshes the display at once, which needs the complete node list.
    attachMappingObservers();
}

void MappableWidget::clearControlNodes()
{
    // An unbound widget has nothing registered, so clearing it again neither detaches nor
    // repaints.
    if (m_controlNodes.empty())
        return;
    // The registrations go while the list still names the nodes; the refresh waits until the list
    // is empty, so that the control is redrawn as unbound.
    detachMappingObservers();
    leaveMappingTable();
    NodeObserver *observer = this;
    for (MappableControlNode *node : m_controlNodes)
        static_cast<CFObservableContainer<ControlNode, ControlNode> *>(node)->removeObserver(observer);
    m_controlNodes.clear();
    // With learning off there is no overlay on screen to take away.
    if (mappingEditionMode() != 0)
        refreshMappingDisplay();
}

void MappableWidget::removeControlNode(MappableControlNode *node)
{
    // Edits a copy, because setControlNodes compares its argument with m_controlNodes: a list
    // changed in place would look equal and the node's observer would stay registered. A node that
    // is not bound leaves the copy equal, and nothing happens.
    NodeList nodes = m_controlNodes;
    nodes.erase(std::remove(nodes.begin(), nodes.end(), node), nodes.end());
    setControlNodes(nodes);
}

void MappableWidget::triggerControlNodes()
{
    // A copy: a controller reacting to the trigger may rebind this control.
    const NodeList nodes = m_controlNodes;
    for (MappableControlNode *node : nodes)
        node->trigger();
}

void MappableWidget::attachMappingObservers()
{
    MappingEditionModeVariable *variable = MappingEditionModeVariable::instance();
    MappingManager *manager = MappingManager::instance();
    ModeObserver *modeObserver = this;
    ManagerObserver *managerObserver = this;
    variable->addObserver(modeObserver,
        [this](MappingEditionModeVariable &changed) { onMappingEditionModeChanged(changed); });
    manager->CFObservableObject<MappingManager>::addObserver(managerObserver,
        [this](MappingManager &changed) { onMappingManagerChanged(changed); });
    // Runs the handler by hand so that a control bound while learning is already on shows its
    // overlay without waiting for the next mode change.
    onMappingEditionModeChanged(*variable);
}

void MappableWidget::detachMappingObservers()
{
    ModeObserver *modeObserver = this;
    ManagerObserver *managerObserver = this;
    MappingEditionModeVariable::instance()->removeObserver(modeObserver);
    MappingManager::instance()->CFObservableObject<MappingManager>::removeObserver(managerObserver);
}

void MappableWidget::onMappingEditionModeChanged(MappingEditionModeVariable &)
{
    // Not conditional on the mode, unlike the handlers below: a change to 0 has to repaint too, to
    // remove the overlay.
    refreshMappingDisplay();
}

void MappableWidget::onMappingManagerChanged(MappingManager &)
{
    // The selection only affects the overlay's colour, which is visible only while learning is on.
    if (mappingEditionMode() != 0)
        refreshMappingDisplay();
}

void MappableWidget::onMappingAdded(const MappingTable &, ControlNodeMapping &mapping)
{
    // The table reports mappings of nodes that this control does not show as well, so the
    // mapping's node is looked up among the bound ones before repainting.
    if (mappingEditionMode() != 0 && hasControlNode(mapping.node()))
        refreshMappingDisplay();
}

void MappableWidget::onMappingChanged(const MappingTable &, ControlNodeMapping &mapping)
{
    if (mappingEditionMode() != 0 && hasControlNode(mapping.node()))
        refreshMappingDisplay();
}

void MappableWidget::onMappingRemoved(const MappingTable &, ControlNodeMapping &mapping)
{
    if (mappingEditionMode() != 0 && hasControlNode(mapping.node()))
        refreshMappingDisplay();
}

// Does nothing by default: a new child does not alter the list of bound nodes.
void MappableWidget::onNodeChildAdded(const ControlNode &, ControlNode &) {}

void MappableWidget::onNodeChanged(const ControlNode &, ControlNode &) {}

void MappableWidget::onNodeChildRemoved(const ControlNode &, ControlNode &item)
{
    // The removed child matters only if it is bound itself, as in a list that holds both a parent
    // and its child. The remaining nodes are then bound anew from a copy, which setControlNodes
    // can tell from the current list.
    NodeList nodes = m_controlNodes;
    const auto found = std::find(nodes.begin(), nodes.end(), &item);
    if (found == nodes.end())
        return;
    nodes.erase(found);
    setControlNodes(nodes);
}

void MappableWidget::onNodeDestroyed(const ControlNode &node)
{
    // Compared by address only: the node is half destroyed by now.
    NodeList nodes = m_controlNodes;
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                    [&node](const MappableControlNode *bound) {
                        // The upcast puts both sides on the same base, so that comparing the two
                        // addresses is meaningful.
                        return static_cast<const ControlNode *>(bound) == &node;
                    }),
        nodes.end());
    if (nodes.size() == m_controlNodes.size())
        return;
    // The dying node must not be touched while unbinding: forget it first.
    NodeObserver *observer = this;
    for (MappableControlNode *bound : m_controlNodes) {
        if (static_cast<const ControlNode *>(bound) == &node)
            const_cast<ControlNode &>(node).CFObservableContainer<ControlNode, ControlNode>::removeObserver(observer);
    }
    m_controlNodes.erase(std::remove_if(m_controlNodes.begin(), m_controlNodes.end(),
                             [&node](const MappableControlNode *bound) {
                                 return static_cast<const ControlNode *>(bound) == &node;
                             }),
        m_controlNodes.end());
    setControlNodes(nodes);
}

bool MappableWidget::hasControlNode(const MappableControlNode *node) const
{
    // Null is answered with false, so a mapping without a node never causes a repaint.
    return node && std::find(m_controlNodes.begin(), m_controlNodes.end(), node) != m_controlNodes.end();
}

int MappableWidget::mappingEditionMode()
{
    return MappingEditionModeVariable::instance()->mode;
}

void MappableWidget::watchMappingTable(MappingTable *table)
{
    // One table at a time: the former one is left even when the new one is null.
    leaveMappingTable();
    if (!table)
        return;
    m_watchedTable = table;
    TableObserver *observer = this;
    auto *observable = static_cast<CFObservableContainer<MappingTable, ControlNodeMapping> *>(table);
    observable->addObserver(observer,
        [this](const MappingTable &owner, ControlNodeMapping &mapping) { onMappingAdded(owner, mapping); },
        [this](const MappingTable &owner, ControlNodeMapping &mapping) { onMappingChanged(owner, mapping); },
        [this](const MappingTable &owner, ControlNodeMapping &mapping) { onMappingRemoved(owner, mapping); });
    // A table that goes first must not be reached later.
    observable->addDestroyedObserver(observer, [this](const MappingTable &) { leaveMappingTable(); });
}

void MappableWidget::leaveMappingTable()
{
    // Makes repeated calls harmless, as when watchMappingTable runs with nothing watched yet.
    if (!m_watchedTable)
        return;
    TableObserver *observer = this;
    static_cast<CFObservableContainer<MappingTable, ControlNodeMapping> *>(m_watchedTable)->removeObserver(observer);
    // Cleared so that a later call does not reach for a table that may be gone by then.
    m_watchedTable = nullptr;
}

// --- Overlay ----------------------------------------------------------------------

QColor MappableWidget::mappingOverlayColour(const NodeList &nodes)
{
    // Highlights only an exact match in nodes and order: a control bound to {A, B} keeps its mode
    // colour while A alone is selected. The alpha of 128 out of 255 lets the control show through.
    if (nodes == MappingManager::instance()->selectedNodes())
        return QColor(255, 255, 255, 128);
    switch (mappingEditionMode()) {
    case 1:
        return QColor(0, 255, 0, 128);
    case 2:
        return QColor(100, 100, 255, 128);
    case 3:
        return QColor(255, 0, 0, 128);
    case 4:
        return QColor(255, 255, 0, 128);
    default:
        // Learn modes without a colour of their own (GPIO) show a neutral grey.
        return QColor(128, 128, 128, 128);
    }
}

std::string MappableWidget::mappingOverlayLabel(const MappableControlNode *node)
{
    if (!node)
        return std::string();
    const MappingTable *table = node->mappingTable();
    if (!table)
        return std::string();
    switch (mappingEditionMode()) {
    case 1:
        return table->midiChannelName(node);
    case 2:
        return table->keyChannelName(node);
    case 3:
        return table->dmxChannelName(node);
    case 4:
        return table->oscChannelName(node);
    default:
        return std::string();
    }
}

std::string MappableWidget::mappingOverlayText(const NodeList &nodes)
{
    if (nodes.empty())
        return std::string();
    const std::string label = mappingOverlayLabel(nodes.front());
    // An unmapped node counts with its empty label: "1/cc1" beside "" gives "*", while nodes that
    // are all unmapped give an empty text and so a frame without a label.
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        if (mappingOverlayLabel(nodes[i]) != label)
            return "*";
    }
    return label;
}

void MappableWidget::paintMappingOverlay(const NodeList &nodes, const QRect &rect, QPainter *painter,
    int textFlags) const
{
    // Insets the text on the left only. QRect's right edge is inclusive: with left 10 and width 50
    // the right is 59, so the text gets 12 to 59, 48 pixels.
    paintOverlay(nodes, rect, QRect(QPoint(rect.left() + 2, rect.top()), rect.bottomRight()), painter, textFlags);
}

void MappableWidget::paintNodeMappingOverlay(MappableControlNode *node, const QRect &rect, QPainter *painter,
    int textFlags) const
{
    if (!node)
        return;
    // Insets the text on both sides: with left 10 and width 50 it gets 12 to 57, 46 pixels.
    paintOverlay(NodeList{node}, rect, rect.adjusted(2, 0, -2, 0), painter, textFlags);
}

void MappableWidget::paintNodeMappingOverlay(MappableControlNode *node, const QRect &rect, const QRect &labelRect,
    QPainter *painter, int textFlags) const
{
    if (!node)
        return;
    paintOverlay(NodeList{node}, rect, labelRect, painter, textFlags, true);
}

void MappableWidget::paintOverlay(const NodeList &nodes, const QRect &frameSource, const QRect &textRect,
    QPainter *painter, int textFlags, bool elideLabel) const
{
    if (!painter || mappingEditionMode() == 0 || nodes.empty())
        return;
    QRect frame = frameSource;
    // At ratio 1 a one-pixel outline drawn on the full rectangle would fall
    // off the right and bottom edges.
    const QPaintDevice *device = painter->device();
    // A frame 50 pixels wide becomes 49, and drawRect with a one-pixel pen then covers exactly 50
    // columns. Other ratios keep the full rectangle. The text rectangle is not changed.
    if (device && device->devicePixelRatioF() == 1.0)
        frame = QRect(frame.topLeft(), QPoint(frame.right() - 1, frame.bottom() - 1));

    // Paired with restore() at the end, so that the caller gets its own pen and brush back.
    painter->save();
    const QColor colour = mappingOverlayColour(nodes);
    painter->fillRect(frame, colour);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QBrush(QColor(255, 255, 255, 255)), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawRect(frame);
    // The outline's white pen would otherwise colour the text as well.
    painter->setPen(QColor(0, 0, 0, 255));

    QString label = QString::fromStdString(mappingOverlayText(nodes));
    // A label wider than a place of its own shows its start and its end.
    if (elideLabel)
        label = painter->fontMetrics().elidedText(label, Qt::ElideMiddle, textRect.width());
    if (!label.isEmpty())
        painter->drawText(textRect, textFlags, label);
    painter->restore();
}
