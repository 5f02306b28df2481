#pragma once

#include "core/installable.h"

// Told by the project reader how far an open has come, so that the window
// opening a large project can show it. Installed by whoever opens a project
// for the length of the open (CFInstallable<ProjectOpenProgress>), then
// cleared. Called on the main thread from inside the open: an
// implementation processes no events (the document is half built) and
// touches nothing of the document.
class ProjectOpenProgress
{
public:
    enum class Stage { Surfaces, Views };

    virtual ~ProjectOpenProgress() = default;

    // The file is read and checked and the document not yet changed; the
    // project holds that many surfaces.
    virtual void openStarted(int surfaces) = 0;
    // Within a stage, done of total items are through. Surfaces: the
    // document's own list; Views: the editor's items, reported by each view
    // as it builds them.
    virtual void openAdvanced(Stage stage, int done, int total) = 0;
};
