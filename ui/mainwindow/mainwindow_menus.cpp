#include "ui/mainwindow/mainwindow.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QToolBar>

// Menus and the main tool bar.
// Placeholder bodies: filled in with the rest of the window.

void MainWindow::createMenus()
{
}

void MainWindow::createToolBars()
{
    m_mainToolBar = new QToolBar(this);
}
