#include "ui/mainwindow/mainwindow.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QToolBar>

// The application-wide event filter and update suppression.
// Placeholder bodies: filled in with the rest of the window.

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::enterEvent(QEvent *event)
{
    QMainWindow::enterEvent(event);
}

void MainWindow::disableUpdatesTemporarly()
{
}

void MainWindow::reEnableUpdates()
{
}

void MainWindow::forceMouseCursorUpdate()
{
}
