#pragma once

#include <QtCore/QStringList>

#include <string>
#include <vector>

class Document;
class MappableControlNode;

// The controllers remove a surface's or a preset's nodes with it and build
// them anew when it comes back, so tests find nodes by path after each step
// rather than keep pointers.
MappableControlNode *mappableNodeAt(Document &document, const std::string &path);

// Each node as "path: max" (the target maximum of its mapping of the device
// kind), "path: unmapped" or "path: no node", then "N mappings" for the size
// of the whole table: one value to compare after every undo and redo.
QStringList mappingState(Document &document, const std::vector<std::string> &paths, int kind = 1);
