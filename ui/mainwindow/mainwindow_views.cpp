#include "ui/mainwindow/mainwindow.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QToolBar>

// View and display commands.
// Placeholder bodies: filled in with the rest of the window.

void MainWindow::actualSize()
{
}

void MainWindow::zoomToSelSurf()
{
}

void MainWindow::zoomToFit()
{
}

void MainWindow::zoomIn()
{
}

void MainWindow::zoomOut()
{
}

void MainWindow::toggleOrientation()
{
}

void MainWindow::setOrientation(bool horizontal)
{
    Q_UNUSED(horizontal)
}

void MainWindow::expandView()
{
}

void MainWindow::collapseViews(bool collapse)
{
    Q_UNUSED(collapse)
}

void MainWindow::setBackgroundColor(const QColor &color)
{
    Q_UNUSED(color)
}

void MainWindow::setUvBackgroundColor(const QColor &color)
{
    Q_UNUSED(color)
}

void MainWindow::setHighlightBackground(bool enable)
{
    Q_UNUSED(enable)
}

void MainWindow::setHighlightUvBackground(bool enable)
{
    Q_UNUSED(enable)
}

GraphicsView *MainWindow::zoomTargetView() const
{
    return nullptr;
}

QIcon MainWindow::colorSwatchIcon(const QColor &color)
{
    Q_UNUSED(color)
    return QIcon();
}
