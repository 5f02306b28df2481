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

    virtual void newFileNoConfirmation() = 0;
    virtual bool loadFile(const QString &path) = 0;
    virtual bool save() = 0;
    virtual bool saveFile(const QString &path) = 0;
    virtual void import3DObject(const QString &path) = 0;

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
