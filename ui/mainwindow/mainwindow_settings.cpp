#include "ui/mainwindow/mainwindow.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QToolBar>

// Reading and writing the window's settings.
// Placeholder bodies: filled in with the rest of the window.

void MainWindow::readSettings()
{
}

void MainWindow::writeSettings()
{
}
