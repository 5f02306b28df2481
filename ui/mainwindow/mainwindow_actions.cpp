#include "ui/mainwindow/mainwindow.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QToolBar>

// The window's actions.
// Placeholder bodies: filled in with the rest of the window.

void MainWindow::createActions()
{
    m_newAction = new QAction(this);
    m_openAction = new QAction(this);
    m_importMediaAction = new QAction(this);
    m_import3DObjectAction = new QAction(this);
    m_saveAction = new QAction(this);
    m_saveAsAction = new QAction(this);
    m_exportInputAction = new QAction(this);
    m_exportOutputAction = new QAction(this);
    m_exportFixturesAction = new QAction(this);
    m_importFixturesAction = new QAction(this);
    m_importSvgLinesAction = new QAction(this);
    m_exportToMiniKorAction = new QAction(this);
    m_exitAction = new QAction(this);
    m_undoAction = new QAction(this);
    m_redoAction = new QAction(this);
    m_copyAction = new QAction(this);
    m_pasteAction = new QAction(this);
    m_duplicateSurfaceAction = new QAction(this);
    m_groupSurfacesAction = new QAction(this);
    m_lockSurfacesAction = new QAction(this);
    m_snapAction = new QAction(this);
    m_preferencesAction = new QAction(this);
    m_resetPreferencesAction = new QAction(this);
    m_zoomInAction = new QAction(this);
    m_zoomOutAction = new QAction(this);
    m_zoomToSelectedAction = new QAction(this);
    m_fitToWindowAction = new QAction(this);
    m_actualSizeAction = new QAction(this);
    m_uvZoomInAction = new QAction(this);
    m_uvZoomOutAction = new QAction(this);
    m_uvFitAction = new QAction(this);
    m_uvZoomToSelectedAction = new QAction(this);
    m_previewZoomInAction = new QAction(this);
    m_previewZoomOutAction = new QAction(this);
    m_previewFitAction = new QAction(this);
    m_previewZoomToSelectedAction = new QAction(this);
    m_expandPreviewAction = new QAction(this);
    m_expandInputAction = new QAction(this);
    m_dualViewAction = new QAction(this);
    m_switchOrientationAction = new QAction(this);
    m_collapseViewsAction = new QAction(this);
    m_highlightBackgroundAction = new QAction(this);
    m_highlightInputBackgroundAction = new QAction(this);
    m_highlightSelectionAction = new QAction(this);
    m_objectIsolationAction = new QAction(this);
    m_showInfoAction = new QAction(this);
    m_cursorAction = new QAction(this);
    m_testCardAction = new QAction(this);
    m_enableAudioInInputPreviewAction = new QAction(this);
    m_desktopModeAction = new QAction(this);
    m_fullScreenModeAction = new QAction(this);
    m_exportOutputsAction = new QAction(this);
    m_importOutputsAction = new QAction(this);
    m_saveOutputsAsDefaultAction = new QAction(this);
    m_resetOutputsToFactoryAction = new QAction(this);
    m_editMidiControlsAction = new QAction(this);
    m_editKeyboardControlsAction = new QAction(this);
    m_editDmxControlsAction = new QAction(this);
    m_editOscControlsAction = new QAction(this);
    m_controlsListAction = new QAction(this);
    m_clearAllControlsAction = new QAction(this);
    m_oscChannelListAction = new QAction(this);
    m_dmxMonitorAction = new QAction(this);
    m_fixturesEditorAction = new QAction(this);
    m_ledScannerAction = new QAction(this);
    m_spatialScannerAction = new QAction(this);
    m_keyboardShortcutsAction = new QAction(this);
    m_scriptingAction = new QAction(this);
    m_enableLogAction = new QAction(this);
    m_disableLogAction = new QAction(this);
    m_sendLogAction = new QAction(this);
    m_aboutAction = new QAction(this);
    m_websiteAction = new QAction(this);
    m_forumAction = new QAction(this);
    m_tutorialsAction = new QAction(this);
    for (QAction *&action : m_recentFileActions)
        action = new QAction(this);
    m_lastViewLayoutAction = m_dualViewAction;
}

void MainWindow::createOutputActions()
{
}

void MainWindow::updateActions()
{
}

void MainWindow::groupSelectedSurfaces()
{
}
