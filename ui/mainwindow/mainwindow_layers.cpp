#include "ui/mainwindow/mainwindow.h"

#include "core/settingskeys.h"
#include "dmx/dmxrouter.h"
#include "document/document.h"
#include "surfaces/surface.h"
#include "ui/inspector/tabwidget.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>

// The layer commands: a layer is the surface at a document row (row 0 is
// drawn on top). Each command is one undoable edit of that one surface.

void MainWindow::connectLayerCommands()
{
    // The router may emit on its DMX input's thread: the automatic
    // connections bring each command here, to the main thread.
    DmxRouter *router = m_dmxRouter;
    connect(router, &CommandRouter::layerVisible, this, &MainWindow::setLayerVisible);
    connect(router, &CommandRouter::layerOpacity, this, &MainWindow::setLayerOpacity);
    connect(router, &CommandRouter::layerBlendMode, this, &MainWindow::setLayerBlendMode);
    connect(router, &CommandRouter::layerFlip, this, &MainWindow::setLayerFlip);
    connect(router, &CommandRouter::layerRed, this, &MainWindow::setLayerRed);
    connect(router, &CommandRouter::layerGreen, this, &MainWindow::setLayerGreen);
    connect(router, &CommandRouter::layerBlue, this, &MainWindow::setLayerBlue);
}

Surface *MainWindow::layerSurface(int layer) const
{
    if (!m_document || layer < 0 || layer >= m_document->rowCount())
        return nullptr;
    Surface *surface = m_document->surfaceAt(layer);
    // Only the surface's own lock counts: a surface in a locked group still
    // follows its layer commands.
    if (!surface || surface->isLocked())
        return nullptr;
    return surface;
}

void MainWindow::setLayerVisible(int layer, bool visible)
{
    const Surface *surface = layerSurface(layer);
    if (surface && surface->isVisible() != visible)
        m_document->setVisible(QVector<int>{layer}, visible);
}

void MainWindow::setLayerOpacity(int layer, double opacity)
{
    if (layerSurface(layer))
        m_document->setOpacity(QVector<int>{layer}, opacity);
}

void MainWindow::setLayerBlendMode(int layer, int blend)
{
    // Multiply and Subtract are not among the router's four codes.
    if (blend < Surface::IgnoreAlpha || blend > Surface::OverPremultiplied)
        return;
    if (layerSurface(layer))
        m_document->setBlendMode(QVector<int>{layer}, Surface::BlendModes(blend));
}

void MainWindow::setLayerFlip(int layer, int flip)
{
    // The router counts none, X, both, Y; the surface's flags are X = 1, Y = 2.
    static const int kUvFlips[] = {0, Surface::FlipX, Surface::FlipX | Surface::FlipY, Surface::FlipY};
    if (flip < 0 || flip > 3)
        return;
    if (layerSurface(layer))
        m_document->setUvFlip(QVector<int>{layer}, Surface::Flips(kUvFlips[flip]));
}

void MainWindow::setLayerRed(int layer, double red)
{
    if (layerSurface(layer))
        m_document->setRed(QVector<int>{layer}, red);
}

void MainWindow::setLayerGreen(int layer, double green)
{
    if (layerSurface(layer))
        m_document->setGreen(QVector<int>{layer}, green);
}

void MainWindow::setLayerBlue(int layer, double blue)
{
    if (layerSurface(layer))
        m_document->setBlue(QVector<int>{layer}, blue);
}

void MainWindow::changeTabToSurfaces()
{
    if (!m_document || !m_document->surfacesSelectionModel()->hasSelection())
        return;
    QSettings settings;
    if (!readSetting(settings, SettingsKeys::AutoSurfaceSwitch))
        return;
    if (m_document->selectionMode() != Document::SurfacesSelectionMode)
        return;
    if (m_leftTabWidget && m_surfaceTabIndex >= 0)
        m_leftTabWidget->setCurrentIndex(m_surfaceTabIndex);
}
