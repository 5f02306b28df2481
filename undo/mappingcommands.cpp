/*
 * Turns edits of control mappings into undo steps that look their target up afresh on each run. A
 * constructor only copies the settings, the node's path and the table pointer; the table changes
 * in redo and undo, which go through the small helpers at the top. Those resolve the path in the
 * registry and then set or remove the entry for that node and device kind. Removing several
 * mappings, or clearing a table, drives a list of single removals but keeps its own record of
 * rows. The handler at the end builds these commands and hands them to the document.
 */
#include "undo/mappingcommands.h"

#include "control/devices/controldevicekind.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingtable.h"
#include "core/clock.h"
#include "document/document.h"
#include "undo/undocommand.h"

#include <QtCore/QObject>

#include <algorithm>
#include <limits>

namespace {

// The source text shows; the disambiguation names the device kind so that a
// translation may tell the kinds apart.
QString commandText(const char *source, const std::string &disambiguation)
{
    return QObject::tr(source, disambiguation.c_str());
}

std::string kindName(const MappingSettings &settings)
{
    return controlDeviceKindDisplayName(settings.channelInfos.device.kind);
}

// A null node gives a null table, and with a null table the helpers below and restoreAt do
// nothing, so a command made without a node runs without effect.
MappingTable *tableOf(const MappableControlNode *node)
{
    return node ? node->mappingTable() : nullptr;
}

MappableControlNode *findNode(ControlNodeRegistry *registry, const std::string &path)
{
    return registry ? registry->findMappableNode(path) : nullptr;
}

void setSettings(ControlNodeRegistry *registry, MappingTable *table, const std::string &path,
    const MappingSettings &settings)
{
    MappableControlNode *node = findNode(registry, path);
    if (node && table)
        table->setMapping(node, settings);
}

// The entry is looked up by node and device kind alone. The other fields of the settings play no
// part, so a mapping whose settings have changed since they were copied is still found and
// removed.
void removeSettings(ControlNodeRegistry *registry, MappingTable *table, const std::string &path,
    const MappingSettings &settings)
{
    MappableControlNode *node = findNode(registry, path);
    if (!node || !table)
        return;
    if (const ControlNodeMapping *mapping = table->findMapping(node, settings.channelInfos.device.kind))
        table->removeMapping(*mapping);
}

} // namespace

AddMappingCommand::AddMappingCommand(ControlNodeRegistry *registry, MappableControlNode *node,
    const MappingSettings &settings)
    : m_registry(registry), m_mappingTable(tableOf(node)), m_settings(settings),
      m_nodePath(node ? node->path() : std::string())
{
    setText(commandText("Add Controls Command", "Add " + kindName(m_settings) + " Mapping"));
}

AddMappingCommand::~AddMappingCommand() = default;

void AddMappingCommand::redo()
{
    setSettings(m_registry, m_mappingTable, m_nodePath, m_settings);
}

void AddMappingCommand::undo()
{
    removeSettings(m_registry, m_mappingTable, m_nodePath, m_settings);
}

// The old settings are copied from the mapping here, so the command has to be made before the
// mapping takes its new settings; otherwise undo would restore the new ones.
ChangeMappingCommand::ChangeMappingCommand(ControlNodeRegistry *registry, const ControlNodeMapping &mapping,
    const MappingSettings &settings)
    : m_registry(registry), m_mappingTable(tableOf(mapping.node())), m_oldSettings(mapping.settings()),
      m_newSettings(settings), m_nodePath(mapping.node() ? mapping.node()->path() : std::string())
{
    setText(commandText("Change Controls Command", "Change " + kindName(m_oldSettings) + " Mapping"));
    m_time = Clock::current().milliseconds();
}

ChangeMappingCommand::~ChangeMappingCommand() = default;

// Folds a newer change into this one by taking over its settings and time stamp. m_oldSettings
// stays untouched, which is what lets one undo go back to before the first change.
bool ChangeMappingCommand::mergeWith(const QUndoCommand *other)
{
    if (!other || other->id() != id())
        return false;
    const auto *change = dynamic_cast<const ChangeMappingCommand *>(other);
    if (!change || change->m_nodePath != m_nodePath)
        return false;
    if (change->m_newSettings.channelInfos.device.kind != m_newSettings.channelInfos.device.kind)
        return false;
    if (!UndoCommand::withinMergeWindow(m_time, change->m_time))
        return false;
    // The next change is measured from this stamp. With changes at 0, 150 and 300 ms, the second
    // moves the stamp to 150, so the third is 150 ms away and merges too.
    m_time = change->m_time;
    m_newSettings = change->m_newSettings;
    return true;
}

void ChangeMappingCommand::redo()
{
    setSettings(m_registry, m_mappingTable, m_nodePath, m_newSettings);
}

void ChangeMappingCommand::undo()
{
    setSettings(m_registry, m_mappingTable, m_nodePath, m_oldSettings);
}

RemoveMappingCommand::RemoveMappingCommand(ControlNodeRegistry *registry, const ControlNodeMapping &mapping)
    : m_registry(registry), m_mappingTable(tableOf(mapping.node())), m_settings(mapping.settings()),
      m_nodePath(mapping.node() ? mapping.node()->path() : std::string())
{
    setText(commandText("Remove Controls Command", "Remove " + kindName(m_settings) + " Mapping"));
}

RemoveMappingCommand::~RemoveMappingCommand() = default;

void RemoveMappingCommand::redo()
{
    // The row must be read before the removal, since afterwards the lookup finds nothing and undo
    // would lose the position.
    m_row = currentRow();
    removeSettings(m_registry, m_mappingTable, m_nodePath, m_settings);
}

void RemoveMappingCommand::undo()
{
    restoreAt(m_row);
}

int RemoveMappingCommand::currentRow() const
{
    MappableControlNode *node = findNode(m_registry, m_nodePath);
    if (!node || !m_mappingTable)
        return -1;
    return m_mappingTable->rowOf(m_mappingTable->findMapping(node, m_settings.channelInfos.device.kind));
}

void RemoveMappingCommand::restoreAt(int row)
{
    MappableControlNode *node = findNode(m_registry, m_nodePath);
    if (node && m_mappingTable)
        m_mappingTable->setMapping(node, m_settings, row);
}

RemoveMappingsCommand::RemoveMappingsCommand(ControlNodeRegistry *registry,
    const std::vector<ControlNodeMapping *> &mappings)
{
    setText(QObject::tr("Remove mutiple controls", "Remove mutiple controls"));
    for (const ControlNodeMapping *mapping : mappings) {
        // Null entries are skipped, so count() can be smaller than the list passed in.
        if (mapping)
            m_commands.push_back(std::make_unique<RemoveMappingCommand>(registry, *mapping));
    }
}

RemoveMappingsCommand::~RemoveMappingsCommand() = default;

void RemoveMappingsCommand::redo()
{
    // All rows are read before the first removal, because each removal can shift the rows behind
    // it. For mappings at rows 0, 1 and 2 this records 0, 1, 2, whereas the inner commands, each
    // reading its row just before its own removal, would see 0, 0, 0. That is why undo uses m_rows
    // and not the inner undo.
    m_rows.clear();
    for (const auto &command : m_commands)
        m_rows.push_back(command->currentRow());
    for (const auto &command : m_commands)
        command->redo();
}

void RemoveMappingsCommand::undo()
{
    // Put back from the lowest former row up, each at that row: every row
    // above it holds again what it held, so the table reads as before. A
    // mapping that was not there comes last; ties keep the list order.
    std::vector<std::size_t> order(m_commands.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto rowOf = [this](std::size_t i) {
        // m_rows is empty until redo has run; the bounds check then treats every mapping as having
        // no row. The largest int serves only as a sort key, and restoreAt still receives -1.
        const int row = i < m_rows.size() ? m_rows[i] : -1;
        return row < 0 ? std::numeric_limits<int>::max() : row;
    };
    std::stable_sort(
        order.begin(), order.end(), [&rowOf](std::size_t a, std::size_t b) { return rowOf(a) < rowOf(b); });
    // With recorded rows 4, 1 and -1 the order becomes 1, 0, 2: the second mapping goes in at row
    // 1, the first at row 4, and the third at the end.
    for (std::size_t i : order)
        m_commands[i]->restoreAt(i < m_rows.size() ? m_rows[i] : -1);
}

// The list is fixed at construction, so mappings of other nodes or device kinds added later are
// not removed by redo. A null table gives an empty list.
ClearAllMappingsCommand::ClearAllMappingsCommand(ControlNodeRegistry *registry, MappingTable *table)
    : m_removeMappings(registry, table ? table->mappings() : std::vector<ControlNodeMapping *>())
{
    setText(QObject::tr("Clear all controls", "Clear all controls"));
}

ClearAllMappingsCommand::~ClearAllMappingsCommand() = default;

void ClearAllMappingsCommand::redo()
{
    m_removeMappings.redo();
}

void ClearAllMappingsCommand::undo()
{
    m_removeMappings.undo();
}

// The document pointer is used unchecked by every method below, so it must not be null and must
// outlive the handler's use.
KorMappingCommandHandler::KorMappingCommandHandler(Document *document) : m_document(document) {}

KorMappingCommandHandler::~KorMappingCommandHandler() = default;

void KorMappingCommandHandler::beginMacro(const std::string &text)
{
    m_document->beginMacro(QString::fromStdString(text));
}

void KorMappingCommandHandler::endMacro()
{
    m_document->endMacro();
}

void KorMappingCommandHandler::addMapping(MappableControlNode *node, const MappingSettings &settings)
{
    m_document->pushCommand(new AddMappingCommand(m_document->controlNodeRegistry(), node, settings));
}

void KorMappingCommandHandler::changeMapping(const ControlNodeMapping &mapping, const MappingSettings &settings)
{
    m_document->pushCommand(new ChangeMappingCommand(m_document->controlNodeRegistry(), mapping, settings));
}

void KorMappingCommandHandler::removeMapping(const ControlNodeMapping &mapping)
{
    m_document->pushCommand(new RemoveMappingCommand(m_document->controlNodeRegistry(), mapping));
}

void KorMappingCommandHandler::removeMappings(const std::vector<ControlNodeMapping *> &mappings)
{
    m_document->pushCommand(new RemoveMappingsCommand(m_document->controlNodeRegistry(), mappings));
}
