// The main window's share of the application command tree: what the tree's
// commands reach of the window, and the output mode they switch.

#include "ui/mainwindow/mainwindow.h"

#include "control/controllers/applicationcontroller.h"
#include "core/applicationservices.h"
#include "core/installable.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "ui/mainwindow/applicationcommands.h"

QSet<QString> MainWindow::ApplicationCommands::mediaSuffixes() const
{
    const ApplicationServices *application = CFInstallable<ApplicationServices>::installed();
    return application ? application->mediaExtensions() : QSet<QString>();
}

void MainWindow::createApplicationCommands()
{
    m_applicationCommands = std::make_unique<ApplicationCommands>(this);
    CFInstallable<ApplicationCommandHost>::install(m_applicationCommands.get());
    m_applicationController = std::make_unique<ApplicationController>(m_document);
}

void MainWindow::deleteApplicationCommands()
{
    m_applicationController.reset();
    if (CFInstallable<ApplicationCommandHost>::installed() == m_applicationCommands.get())
        CFInstallable<ApplicationCommandHost>::install(nullptr);
    m_applicationCommands.reset();
}

void MainWindow::leaveFullScreen()
{
    if (!m_desktopModeAction->isChecked())
        m_desktopModeAction->trigger();
}

void MainWindow::chooseOutput(QAction *action)
{
    m_desktopMode = !action || action == m_desktopModeAction;
    if (OutputModel *outputs = m_document ? m_document->outputModel() : nullptr)
        outputs->updateOutputs();
}
