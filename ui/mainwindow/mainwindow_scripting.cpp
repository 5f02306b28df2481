// Python scripting in the main window: the script dialog, the project it
// reaches, and the application command tree that comes with it.
#include "ui/mainwindow/mainwindow.h"

#include "core/installable.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "scripting/scriptdialog.h"

#include <QtCore/QSettings>

void MainWindow::createScripting()
{
    QSettings settings;
    if (!readSetting(settings, SettingsKeys::EnableScripting))
        return;
    // The scripting object reaches the project through it.
    CFInstallable<Document>::install(m_document);
    m_scriptDialog = new ScriptDialog(nullptr);
    createApplicationCommands();
}

void MainWindow::deleteScripting()
{
    // Stops the script and ends the interpreter while everything the script
    // reaches still stands.
    delete m_scriptDialog;
    m_scriptDialog = nullptr;
    if (CFInstallable<Document>::installed() == m_document)
        CFInstallable<Document>::install(nullptr);
}

void MainWindow::showScriptDialog()
{
    if (!m_scriptDialog)
        return;
    m_scriptDialog->show();
    m_scriptDialog->raise();
    m_scriptDialog->activateWindow();
}
