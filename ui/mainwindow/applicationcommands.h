#pragma once

// What the application command tree reaches of the main window; included by
// the window's own sources only.

#include "control/controllers/applicationcommandhost.h"
#include "core/log.h"
#include "ui/fixtures/fixturewidget.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtWidgets/QAction>

class ModelLoadRunner;

struct MainWindow::ApplicationCommands : ApplicationCommandHost {
    explicit ApplicationCommands(MainWindow *window);

    // The project files (ui/mainwindow/mainwindow_file.cpp). The tree has
    // checked the paths when the commands came.
    bool newProject() override;
    bool openProject(const QString &path) override;
    bool saveProject() override;
    bool saveProjectAs(const QString &path) override;
    // Imports (ui/mainwindow/mainwindow_3dobjects.cpp).
    bool import3DObject(const QString &path) override;
    // The imports not started yet are dropped: the project that asked for
    // them is being replaced.
    void dropPendingImports();
    // How many imports may wait; more are refused.
    static constexpr int MaxPendingImports = 8;

    void triggerViewAction(ViewAction action) override
    {
        QAction *target = nullptr;
        switch (action) {
        case ViewAction::FullScreenMode:
            target = w->m_fullScreenModeAction;
            break;
        case ViewAction::DesktopMode:
            target = w->m_desktopModeAction;
            break;
        case ViewAction::Input:
            target = w->m_expandInputAction;
            break;
        case ViewAction::OutputPreview:
            target = w->m_expandPreviewAction;
            break;
        case ViewAction::DualView:
            target = w->m_dualViewAction;
            break;
        }
        if (target)
            target->trigger();
    }
    void collapseViews(bool collapse) override { w->collapseViews(collapse); }
    void setOrientation(bool horizontal) override { w->setOrientation(horizontal); }
    int leftTabCount() const override { return w->m_leftTabWidget ? w->m_leftTabWidget->count() : 0; }
    bool leftTabHasButton(int index) const override
    {
        return w->m_leftTabWidget && w->m_leftTabWidget->isTabVisible(index);
    }
    void setLeftTab(int index) override
    {
        if (w->m_leftTabWidget)
            w->m_leftTabWidget->setCurrentIndex(index);
    }

    // The surface and fixture panels' add buttons.
    void addQuad(bool isLine) override
    {
        if (w->m_surfaceWidget)
            w->m_surfaceWidget->addQuad(isLine);
    }
    void addTriangle() override
    {
        if (w->m_surfaceWidget)
            w->m_surfaceWidget->addTriangle();
    }
    void addCircle() override
    {
        if (w->m_surfaceWidget)
            w->m_surfaceWidget->addCircle();
    }
    void addSurface3D() override
    {
        if (w->m_surfaceWidget)
            w->m_surfaceWidget->addSurface3D();
    }
    void addFixture(bool isLine) override
    {
        if (w->m_fixtureWidget)
            w->m_fixtureWidget->addFixture(isLine);
    }

    QSet<QString> mediaSuffixes() const override;

    // Logs and shows in the status bar that a command from a control was
    // refused, and why; false.
    bool refuse(const QString &command, const QString &reason);

    MainWindow *w = nullptr;

private:
    // Runs the next waiting import from the event loop, unless a model load
    // is under way (its end asks again).
    void scheduleImports();
    void runNextImport();
    ModelLoadRunner *runner() const;

    // The posted import runs belong to it, so that they die with the commands.
    QObject m_context;
    QStringList m_pendingImports;
    bool m_importing = false;
};
