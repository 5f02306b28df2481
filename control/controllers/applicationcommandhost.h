#pragma once

#include "core/installable.h"

#include <QtCore/QSet>
#include <QtCore/QString>

// What the application command tree asks of the main window and its panels.
// The main window installs itself (CFInstallable<ApplicationCommandHost>) while
// it lives; without one the commands that need it do nothing. Main thread only.
class ApplicationCommandHost
{
public:
    // The view actions the tree triggers as if chosen from the menu.
    enum class ViewAction { FullScreenMode, DesktopMode, Input, OutputPreview, DualView };

    virtual ~ApplicationCommandHost() = default;

    // The project file commands a control asks for. The tree calls them once
    // the tick that received the command has returned. None asks a question
    // or opens a box: what would need one is refused, and a refusal or a
    // failure is logged and shown in the status bar. True when done.
    // A new, empty project; refused while the open one has unsaved changes.
    virtual bool newProject() = 0;
    // Opens the project file; refused while the open one has unsaved changes.
    virtual bool openProject(const QString &path) = 0;
    // Saves the project to its own file; refused when it has none yet.
    virtual bool saveProject() = 0;
    // Saves the project as a new file; refused when anything (a file, a
    // symbolic link) is at that path by now.
    virtual bool saveProjectAs(const QString &path) = 0;
    // Queues the model file for import into the open project as File >
    // Import 3D Object... loads it (worker thread, progress, Cancel); the
    // imports run one at a time, after any model load under way. Replacing
    // the project drops the imports it asked for. False when refused.
    virtual bool import3DObject(const QString &path) = 0;

    virtual void triggerViewAction(ViewAction action) = 0;
    virtual void collapseViews(bool collapse) = 0;
    virtual void setOrientation(bool horizontal) = 0;
    // The left tab widget: its pages, whether a page has a button, and
    // making a page current.
    virtual int leftTabCount() const = 0;
    virtual bool leftTabHasButton(int index) const = 0;
    virtual void setLeftTab(int index) = 0;

    // The surface and fixture panels' add buttons.
    virtual void addQuad(bool isLine) = 0;
    virtual void addTriangle() = 0;
    virtual void addCircle() = 0;
    virtual void addSurface3D() = 0;
    virtual void addFixture(bool isLine) = 0;

    // The suffixes (lower case, without the dot) of the files that can be
    // imported as media.
    virtual QSet<QString> mediaSuffixes() const = 0;
};
