#pragma once

#include "core/installable.h"

class ControlNodeMapping;
class MappableControlNode;

// The window that edits mappings for the controls' menus. The mappings dialog
// installs itself (CFInstallable<MappingEditionUI>) while it lives; without one,
// the menus open a standalone edition dialog.
class MappingEditionUI
{
public:
    virtual ~MappingEditionUI() = default;

    // Starts a new mapping of the device kind `kind` on `node`.
    virtual void addMapping(MappableControlNode *node, int kind) = 0;
    // Shows `mapping` for editing.
    virtual void editMapping(const ControlNodeMapping &mapping) = 0;
};
