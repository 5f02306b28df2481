#include "ui/mainwindow/mainwindow.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QToolBar>

// Project file commands, copy and paste.
// Placeholder bodies: filled in with the rest of the window.

bool MainWindow::okToContinue()
{
    return true;
}

bool MainWindow::loadFile(const QString &path)
{
    Q_UNUSED(path)
    return false;
}

bool MainWindow::saveFile(const QString &path)
{
    Q_UNUSED(path)
    return false;
}

void MainWindow::newFile()
{
}

void MainWindow::newFileNoConfirmation()
{
}

void MainWindow::open()
{
}

void MainWindow::openRecentFile()
{
}

bool MainWindow::save()
{
    return false;
}

bool MainWindow::saveAs()
{
    return false;
}

void MainWindow::copy()
{
}

void MainWindow::paste()
{
}

void MainWindow::duplicateSurface()
{
}

void MainWindow::updateWindowModified()
{
}

void MainWindow::setCurrentFile(const QString &path)
{
    Q_UNUSED(path)
}

void MainWindow::updateRecentFileActions()
{
}
