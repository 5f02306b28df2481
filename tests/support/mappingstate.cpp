/*
 * Resolves nodes by path through the document's registry and turns their mappings into comparable
 * text. Nothing is kept between calls, so the result reflects the document as it is at that
 * moment.
 */
#include "tests/support/mappingstate.h"

#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"

MappableControlNode *mappableNodeAt(Document &document, const std::string &path)
{
    ControlNodeRegistry *registry = document.controlNodeRegistry();
    return registry ? registry->findMappableNode(path) : nullptr;
}

QStringList mappingState(Document &document, const std::vector<std::string> &paths, int kind)
{
    MappingTable *table = document.mappingTable();
    QStringList state;
    for (const std::string &path : paths) {
        const MappableControlNode *node = mappableNodeAt(document, path);
        // Without a mapping table, a node that exists reads "unmapped" and the closing line says
        // "0 mappings".
        const ControlNodeMapping *mapping = node && table ? table->findMapping(node, kind) : nullptr;
        QString text;
        if (!node)
            text = QStringLiteral("no node");
        else if (!mapping)
            text = QStringLiteral("unmapped");
        else
            text = QString::number(mapping->settings().targetMax);
        // Lines follow the order of paths, so two states compare equal only when taken with the
        // same order.
        state.append(QString::fromStdString(path) + QStringLiteral(": ") + text);
    }
    state.append(QStringLiteral("%1 mappings").arg(table ? table->mappings().size() : 0));
    return state;
}
