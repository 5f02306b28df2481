/*
 * Fills the window's menu bar and its main tool bar with actions kept as members, which must exist
 * before either function runs. Several of these actions sit in both places, so a check mark or
 * disabled state set through one shows in the other. Stored settings decide at build time whether
 * the scripting and log entries go in, and which extended state the tool bar starts with. Apart
 * from the dock menu's entry nothing is connected here: a menu entry or button only triggers its
 * action.
 */
#include "ui/mainwindow/mainwindow.h"

#include "core/settingskeys.h"
#include "ui/inspector/selectiongroupcombo.h"

#include <QtCore/QSettings>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

// Menus and the main tool bar. Both are built once; later changes go through
// the actions' own visibility, enabled and check states.

void MainWindow::createMenus()
{
    // A menu bar without a parent shows nowhere on Linux: the window holds it.
    m_menuBar = new QMenuBar(nullptr);
    // setMenuBar makes the window the bar's parent, so the bar and the menus made through addMenu
    // are deleted with the window.
    setMenuBar(m_menuBar);
    // A default QSettings uses the organization and application names set on QCoreApplication, so
    // those must be set before the menus are built.
    QSettings settings;

    m_fileMenu = m_menuBar->addMenu(tr("&File"));
    m_fileMenu->addAction(m_newAction);
    m_fileMenu->addAction(m_openAction);
    QMenu *recentMenu = m_fileMenu->addMenu(tr("Open Recent"));
    // The submenu takes the actions the list holds at this moment; an action put in the list later
    // would not appear here by itself.
    for (QAction *action : m_recentFileActions)
        recentMenu->addAction(action);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_importMediaAction);
    m_fileMenu->addAction(m_import3DObjectAction);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_saveAction);
    m_fileMenu->addAction(m_saveAsAction);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_exportInputAction);
    m_fileMenu->addAction(m_exportOutputAction);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_exportFixturesAction);
    m_fileMenu->addAction(m_importFixturesAction);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_importSvgLinesAction);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_exportToMiniKorAction);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_preferencesAction);
    m_fileMenu->addAction(m_resetPreferencesAction);
    m_fileMenu->addAction(m_exitAction);

    m_editMenu = m_menuBar->addMenu(tr("&Edit"));
    m_editMenu->addAction(m_undoAction);
    m_editMenu->addAction(m_redoAction);
    m_editMenu->addSeparator();
    m_editMenu->addAction(m_copyAction);
    m_editMenu->addAction(m_pasteAction);
    m_editMenu->addSeparator();
    m_editMenu->addAction(m_duplicateSurfaceAction);
    m_editMenu->addAction(m_groupSurfacesAction);
    m_editMenu->addAction(m_lockSurfacesAction);
    m_editMenu->addAction(m_snapAction);

    m_controlsMenu = m_menuBar->addMenu(tr("&Controls"));
    m_controlsMenu->addAction(m_editKeyboardControlsAction);
    m_controlsMenu->addAction(m_editMidiControlsAction);
    m_controlsMenu->addAction(m_editDmxControlsAction);
    m_controlsMenu->addAction(m_editOscControlsAction);
    m_controlsMenu->addSeparator();
    m_controlsMenu->addAction(m_controlsListAction);
    m_controlsMenu->addSeparator();
    m_controlsMenu->addAction(m_clearAllControlsAction);

    m_viewMenu = m_menuBar->addMenu(tr("&View"));
    m_viewMenu->addAction(m_zoomToSelectedAction);
    m_viewMenu->addAction(m_fitToWindowAction);
    m_viewMenu->addAction(m_zoomInAction);
    m_viewMenu->addAction(m_zoomOutAction);
    m_viewMenu->addAction(m_actualSizeAction);
    m_viewMenu->addSeparator();
    // These three layouts are also tool bar buttons, and changeEditMode triggers them when the
    // side tab changes. Menu, button and tab thus work on the same action.
    m_viewMenu->addAction(m_expandInputAction);
    m_viewMenu->addAction(m_expandPreviewAction);
    m_viewMenu->addAction(m_dualViewAction);
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(m_switchOrientationAction);
    // createLeftPanel hands this same action to the left tab widget as its collapse action.
    m_viewMenu->addAction(m_collapseViewsAction);
    m_viewMenu->addSeparator();

    m_outputMenu = m_menuBar->addMenu(tr("&Output"));
    // The modes appear in the order they joined the group, which must be complete by now because
    // its actions are copied into the menu once.
    m_outputMenu->addActions(m_outputModeGroup->actions());
    m_outputMenu->addSeparator();
    m_outputMenu->addAction(m_showInfoAction);
    m_outputMenu->addAction(m_testCardAction);
    // The check state of this action outlives single views: createOutputView reads it to give a
    // new output view the cursor setting.
    m_outputMenu->addAction(m_cursorAction);
    m_outputMenu->addSeparator();
    m_outputMenu->addAction(m_highlightBackgroundAction);
    m_outputMenu->addAction(m_highlightSelectionAction);
    m_outputMenu->addSeparator();
    m_outputMenu->addAction(m_saveOutputsAsDefaultAction);
    m_outputMenu->addAction(m_resetOutputsToFactoryAction);
    m_outputMenu->addAction(m_importOutputsAction);
    m_outputMenu->addAction(m_exportOutputsAction);

    m_toolsMenu = m_menuBar->addMenu(tr("&Tools"));
    m_toolsMenu->addAction(m_spatialScannerAction);
    m_toolsMenu->addAction(m_ledScannerAction);
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(m_fixturesEditorAction);
    m_toolsMenu->addAction(m_dmxMonitorAction);
    m_toolsMenu->addSeparator();
    // The separator belongs to the scripting entry and is added with it. With scripting off, the
    // separator above leads straight to the log entries instead of being doubled.
    if (readSetting(settings, SettingsKeys::EnableScripting)) {
        m_toolsMenu->addAction(m_scriptingAction);
        m_toolsMenu->addSeparator();
    }
    m_toolsMenu->addAction(m_enableLogAction);
    m_toolsMenu->addAction(m_disableLogAction);
    // "Enable Log" shows only while the Control key is down (eventFilter).
    if (readSetting(settings, SettingsKeys::LogEnabled))
        m_toolsMenu->addAction(m_sendLogAction);
    else
        m_disableLogAction->setVisible(false);
    // Holds in both cases. With logging on, the menu starts with the disable and send entries;
    // with logging off it shows none of the three, and the send entry is not in the menu at all,
    // so making that action visible later would not bring it up here.
    m_enableLogAction->setVisible(false);

    m_menuBar->addSeparator();
    m_helpMenu = m_menuBar->addMenu(tr("&Help"));
    m_helpMenu->addAction(m_aboutAction);
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(m_keyboardShortcutsAction);
    m_helpMenu->addAction(m_oscChannelListAction);
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(m_websiteAction);
    m_helpMenu->addAction(m_tutorialsAction);
    m_helpMenu->addAction(m_forumAction);

    // Linux has no dock to hand it to; the window owns it so that it does not
    // outlive the window.
    m_dockMenu = new QMenu(this);
    QAction *raiseAction = m_dockMenu->addAction(tr("Main Window"));
    // raise only lifts the window above its siblings in the stacking order; it neither gives it
    // the keyboard focus nor restores it when minimized.
    connect(raiseAction, &QAction::triggered, this, &QWidget::raise);
}

// QToolBar lays its items out in the order they are added, so the sequence here is the layout:
// view buttons, stretching spacer, then snapping, isolation and the selection group combo.
void MainWindow::createToolBars()
{
    QSettings settings;
    m_mainToolBar = new QToolBar(tr("Main"), this);
    m_mainToolBar->setObjectName(tr("MainToolbar"));
    m_mainToolBar->setFloatable(false);
    m_mainToolBar->setMovable(false);
    m_mainToolBar->setIconSize(QSize(22, 22));
    // With 22 pixel icons the fixed 48 pixels leave 26 for margins and button frames.
    m_mainToolBar->setFixedHeight(48);

    // Pairs each action with the object name of its button, the handle by which a style sheet or
    // findChild can reach it. The names do not follow the members: m_expandInputAction gets
    // "expandUvViewToolbutton". Change a name only together with whatever selects by it.
    const struct {
        QAction *action;
        const char *buttonName;
    } leftButtons[] = {
        {m_dualViewAction, "dualViewToolbutton"},
        {m_expandInputAction, "expandUvViewToolbutton"},
        {m_expandPreviewAction, "expandPreviewToolbutton"},
        {m_switchOrientationAction, "toggleOrientationToolbutton"},
    };
    for (const auto &entry : leftButtons) {
        m_mainToolBar->addAction(entry.action);
        // widgetForAction finds a button only after the action was added to this bar and returns
        // null before that, so the two calls cannot be swapped.
        m_mainToolBar->widgetForAction(entry.action)->setObjectName(QLatin1String(entry.buttonName));
    }

    // Pushes what follows to the right end.
    auto *spacer = new QWidget(nullptr);
    spacer->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding, QSizePolicy::DefaultType));
    // The fixed height overrides the expanding vertical policy, so the spacer stretches in width
    // only and adds nothing to the bar's height.
    spacer->setFixedHeight(0);
    m_mainToolBar->addWidget(spacer);

    m_mainToolBar->addAction(m_snapAction);
    m_mainToolBar->addAction(m_objectIsolationAction);
    m_mainToolBar->widgetForAction(m_objectIsolationAction)
        ->setObjectName(QStringLiteral("toggleObjecIsolationToolbutton"));
    m_selectionGroupCombo = new SelectionGroupCombo(m_document, this);
    m_selectionGroupCombo->setObjectName(QStringLiteral("selectionGroupCombo"));
    // addWidget moves the combo from the window to the tool bar, which owns it from here on.
    m_mainToolBar->addWidget(m_selectionGroupCombo);

    // Setting and clearing the attribute leaves the tool bar forcing native
    // windows on its children, as the GL views beside it have.
    for (QAction *action : m_mainToolBar->actions()) {
        // The loop has to follow the last addition, or later items would be missed. The spacer and
        // the combo are reached too, because addWidget wraps each in an action of its own.
        if (QWidget *widget = m_mainToolBar->widgetForAction(action)) {
            widget->setAttribute(Qt::WA_NativeWindow, true);
            widget->setAttribute(Qt::WA_NativeWindow, false);
        }
    }

    // The stored choice is applied last, when the bar and all its items exist.
    setExtendedToolbarVisible(readSetting(settings, SettingsKeys::MainWindowShowExtendedToolbar));
}
