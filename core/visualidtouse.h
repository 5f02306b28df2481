#pragma once

#include "core/singleton.h"

// The visual a surface shows when its saved map names none: the document's
// default visual, or while a project is read, the visual made for surfaces
// without media.
class VisualIdToUseIfNoMediaOnSurface : public CFSingleton<VisualIdToUseIfNoMediaOnSurface>
{
public:
    int visualId = 0;
};
