/*
 * Turns values arriving on control nodes into a single stored row number and hands that row to the
 * document later, while list and selection changes flow the other way, onto the nodes. The value
 * callbacks share m_pendingPresetIndex, where the last accepted value wins until
 * changePresetIfNeeded() consumes it. Nodes and presets are tied together by name alone, not by
 * pointer or row. The handlers of model signals therefore depend on when the model emits: after an
 * insertion, before a removal, and after a rename with the old name passed along.
 */
#include "control/controllers/presetcontroller.h"

#include "control/controllers/controller.h"
#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingeditionmode.h"
#include "core/applicationservices.h"
#include "core/cfvalue.h"
#include "core/installable.h"
#include "core/log.h"
#include "document/document.h"

#include <QtCore/QItemSelectionModel>

#include <algorithm>

namespace {

// Creating, finding and renaming a preset's node all convert the name here, so names compare equal
// as the same UTF-8 bytes.
std::string nodeName(const QString &presetName)
{
    return std::string(presetName.toUtf8().constData());
}

bool learning()
{
    return MappingEditionModeVariable::instance()->mode != 0;
}

} // namespace

// The model calls this from its own constructor, with its selection model in place and its list
// still empty. No nodes are made for existing presets here; each one arrives later through
// itemInserted.
PresetController::PresetController(Document *document, PresetModel *model)
    : QObject(nullptr), m_document(document), m_model(model)
{
    ControlNodeRegistry *registry = document->controlNodeRegistry();
    m_presetsNode = registry->root()->addChildNode("presets", "Presets");

    m_selectNode = m_presetsNode->addMappableChildNode("select", "Select", CFValue(1, 0, 255), false);
    observe(m_selectNode, &PresetController::onSelectNodeValue);
    m_nextNode = m_presetsNode->addMappableChildNode("next", "Next", CFValue(false), true);
    observe(m_nextNode, &PresetController::onNextNodeValue);
    m_previousNode = m_presetsNode->addMappableChildNode("previous", "Previous", CFValue(false), true);
    observe(m_previousNode, &PresetController::onPreviousNodeValue);

    connect(model, &PresetModel::itemInserted, this, &PresetController::onPresetAdded);
    connect(model, &PresetModel::itemAboutToBeRemoved, this, &PresetController::onPresetAboutToBeRemoved);
    connect(model, &PresetModel::itemRenamed, this, &PresetController::onPresetRenamed);
    connect(model->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &PresetController::onSelectPresetChanged);

    m_selectNode->setInt(0);

    if (ApplicationServices *application = CFInstallable<ApplicationServices>::installed())
        application->onPresetRequest(this, [this] { changePresetIfNeeded(); });
}

// The observer base unregisters from every node; the nodes stay in the tree.
PresetController::~PresetController() = default;

void PresetController::observe(MappableControlNode *node, Callback callback)
{
    // The callback pointer is copied into the lambda, so one helper serves all four handlers.
    // Passing this as the observer is what lets removeObserver(this) find the registration again.
    node->addValueObserver(this, [this, callback](const MappableControlNode &source, const CFValue &value) {
        (this->*callback)(source, value);
    });
}

MappableControlNode *PresetController::presetNode(const std::string &name) const
{
    // A preset may be called "select", "next" or "previous": its node is
    // never the fixed one of that name, which must outlive every preset.
    for (ControlNode *child : m_presetsNode->children()) {
        if (child == m_selectNode || child == m_nextNode || child == m_previousNode)
            continue;
        if (child->nodeName() == name)
            return dynamic_cast<MappableControlNode *>(child);
    }
    return nullptr;
}

// Goes through the name the model holds at that row now, so it has to run while the preset is
// still in the list.
MappableControlNode *PresetController::presetNode(int row) const
{
    if (row < 0 || row >= m_model->presets().size())
        return nullptr;
    return presetNode(nodeName(m_model->presets().at(row).name));
}

QList<int> PresetController::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_model->selectionModel()->selectedRows(0))
        rows.append(index.row());
    return rows;
}

// --- Control values -------------------------------------------------------------------------

void PresetController::onSelectNodeValue(const MappableControlNode &node, const CFValue &value)
{
    if (learning())
        return;
    // Whole numbers count presets from 1: a value of 3 requests row 2. Other value types are first
    // normalized and then mapped onto the node's own range.
    int number = value.intValue;
    if (value.type != CFValue::Int && value.type != CFValue::Choice)
        number = controlValueAtPosition(node.value(), controlNormalizedValue(value)).intValue;
    // 0 (and anything below) stands for no preset.
    if (number <= m_model->rowCount())
        m_pendingPresetIndex = std::max(number - 1, -1);
}

void PresetController::onNextNodeValue(const MappableControlNode &, const CFValue &value)
{
    if (learning() || !value.boolValue)
        return;
    const QList<int> rows = selectedRows();
    // Counts from the selected row, not from a pending one, so two triggers before the selection
    // changes still advance one step. With no row or several rows selected it starts at row 0.
    const int next = rows.size() == 1 ? rows.first() + 1 : 0;
    // No wrap-around at the last preset.
    if (next < m_model->rowCount())
        m_pendingPresetIndex = next;
}

void PresetController::onPreviousNodeValue(const MappableControlNode &, const CFValue &value)
{
    if (learning() || !value.boolValue)
        return;
    const QList<int> rows = selectedRows();
    // Row 0 has no predecessor, so nothing is requested there. Without exactly one selected row
    // the first preset is taken, as for "next".
    if (rows.size() == 1) {
        if (rows.first() > 0)
            m_pendingPresetIndex = rows.first() - 1;
    } else if (m_model->rowCount() > 0) {
        m_pendingPresetIndex = 0;
    }
}

void PresetController::onPresetNodeValue(const MappableControlNode &node, const CFValue &value)
{
    if (learning() || !value.boolValue)
        return;
    // The node stands for the preset of exactly its name. The model's name
    // test is a prefix test (right for keeping new names apart, wrong here):
    // node "A" would recall "AB" whenever "AB" stands above "A".
    const QVector<Preset> &presets = m_model->presets();
    for (int row = 0; row < presets.size(); ++row) {
        if (nodeName(presets.at(row).name) == node.nodeName()) {
            m_pendingPresetIndex = row;
            return;
        }
    }
}

void PresetController::changePresetIfNeeded()
{
    if (m_pendingPresetIndex < 0)
        return;
    const int row = m_pendingPresetIndex;
    // Cleared before the call, so a value that arrives while the document is recalling stays
    // pending instead of being wiped afterwards.
    m_pendingPresetIndex = -1;
    m_document->changePresetFromController(row);
}

// --- Following the list ---------------------------------------------------------------------

void PresetController::onPresetAdded(int row)
{
    if (row < 0 || row >= m_model->presets().size())
        return;
    // The preset is already in the list when the signal arrives, which is why its name can be read
    // by row.
    const std::string name = nodeName(m_model->presets().at(row).name);
    MappableControlNode *node = m_presetsNode->addMappableChildNode(name, name, CFValue(false), true);
    observe(node, &PresetController::onPresetNodeValue);
    node->setBool(false);
}

void PresetController::onPresetAboutToBeRemoved(int row)
{
    MappableControlNode *node = presetNode(row);
    if (!node)
        return;
    node->setBool(false);
    // Observer and value are dealt with while the node is still in the tree; the pointer is not
    // used after removeChildNode().
    node->CFControlEventProducer<MappableControlNode>::removeObserver(this);
    m_presetsNode->removeChildNode(node);
}

void PresetController::onPresetRenamed(const QString &current, const QString &previous)
{
    // The model already holds the new name here, so the node can only be found under the previous
    // one. The node object itself is kept, and its observer with it.
    if (MappableControlNode *node = presetNode(nodeName(previous))) {
        const std::string newName = nodeName(current);
        node->rename(newName, newName);
    }
}

void PresetController::onSelectPresetChanged(const QItemSelection &current, const QItemSelection &previous)
{
    // Qt passes the newly selected and the newly deselected ranges, not the whole selection.
    // Moving from row 0 to row 2 sets "select" to 3, switches the node of row 2 on and then that
    // of row 0 off.
    if (current.size() == 1 && !current.indexes().isEmpty()) {
        const int row = current.indexes().first().row();
        m_selectNode->setInt(row + 1);
        if (MappableControlNode *node = presetNode(row))
            node->setBool(true);
    } else {
        m_selectNode->setInt(0);
    }
    if (previous.size() == 1 && !previous.indexes().isEmpty()) {
        if (MappableControlNode *node = presetNode(previous.indexes().first().row()))
            node->setBool(false);
    }
}
