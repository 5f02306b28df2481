#pragma once

// What the application command tree reaches of the main window; included by
// the window's own sources only.

#include "control/controllers/applicationcommandhost.h"
#include "core/log.h"
#include "ui/fixtures/fixturewidget.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtWidgets/QAction>

struct MainWindow::ApplicationCommands : ApplicationCommandHost {
    explicit ApplicationCommands(MainWindow *window) : w(window) {}

    void newFileNoConfirmation() override { w->newFileNoConfirmation(); }
    bool loadFile(const QString &path) override { return w->loadFile(path); }
    bool save() override { return w->save(); }
    bool saveFile(const QString &path) override { return w->saveFile(path); }
    // The command tree has checked the path already.
    void import3DObject(const QString &path) override { w->import3DObject(path); }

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

    MainWindow *w = nullptr;
};
