#include "ui/mainwindow/mainwindow.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QToolBar>

// The side panels.
// Placeholder bodies: filled in with the rest of the window.

void MainWindow::createLeftPanel()
{
}

void MainWindow::createRightPanel()
{
}
