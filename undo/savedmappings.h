#pragma once

#include "control/mapping/mappingsettings.h"

#include <string>
#include <vector>

class ControlNode;
class Document;

// Control mappings kept by node path and settings, so that a command that
// removes a preset or a media can take them out of the document's mapping
// table and put them back later, when the nodes may have been made anew.
// Main thread only.
class SavedMappings
{
public:
    // Appends the mappings of the node and of every node below it; nothing
    // for a null node.
    void collectSubtree(Document *document, const ControlNode *node);
    // Appends those of the node at that path; nothing when there is none.
    void collectSubtree(Document *document, const std::string &path);

    // Removes each kept mapping that is in the table.
    void remove(Document *document) const;
    // Makes each kept mapping again on its node; a node that no longer
    // exists loses its mapping (logged).
    void restore(Document *document) const;

    int size() const { return int(m_mappings.size()); }
    bool isEmpty() const { return m_mappings.empty(); }

private:
    struct Saved {
        std::string nodePath;
        MappingSettings settings;
    };
    std::vector<Saved> m_mappings;
};
