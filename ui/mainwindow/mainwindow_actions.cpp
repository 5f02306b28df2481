/*
 * Builds the window's QAction objects, wires them to slots of the window, the document and the two
 * scenes, and holds several of those slots. createActions runs first and dereferences the document
 * and both scenes, so these must exist before it is called. Most actions get their text, key, tip
 * and check state before any connection, so initial values reach no slot. Later, updateActions
 * follows the document's selection and the splitter's orientation, while the learn mode slots pass
 * through one shared toggle. The actions that stay disabled are complete except for a slot.
 */
#include "ui/mainwindow/mainwindow.h"

#include "control/devices/controldeviceregistry.h"
#include "control/mapping/mappingeditionmode.h"
#include "control/mapping/mappingmanager.h"

#include "core/settingskeys.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "ui/control/mappingsdialog.h"
#include "ui/control/oscchannelsdialog.h"
#include "ui/mainwindow/korsplitter.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeySequence>
#include <QtGui/QScreen>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>

// The window's actions: one per command, created once with the window.

// A shortcut text that translators may change, read as the platform writes it.
static QKeySequence keyText(const QString &text)
{
    // An empty text gives an empty sequence, which leaves the action without a shortcut. The text
    // usually comes from tr(), so a translation can change the key itself as well as its spelling.
    return QKeySequence(text, QKeySequence::NativeText);
}

// A standard key as the platform binds it, or, where the platform's key
// scheme binds none (Save As on a bare X11 desktop), the key given.
static QKeySequence standardKey(QKeySequence::StandardKey key, const QString &otherwise)
{
    // The platform lists its bindings with the preferred one first, and only that one is taken.
    // For Save As with an empty list, the result is the fallback text, Ctrl+Shift+S, parsed by
    // keyText.
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    return bindings.isEmpty() ? keyText(otherwise) : bindings.first();
}

// A disabled action can be triggered neither from a menu nor by its shortcut, though its check
// mark can still be set from code. To bring such an action to life, replace this call with a
// connection.
void MainWindow::setNotYetAvailable(QAction *action)
{
    // Complete in text, keys, tip and icon, but nothing behind it yet.
    action->setEnabled(false);
}

// The order inside matters in three places: the output group is made before createOutputActions
// fills it, the audio action before connectAudio, and the final updateActions comes last because
// it dereferences actions made here. Calling this twice would leave the first set of actions alive
// as children of the window, with their shortcuts clashing with the second set.
void MainWindow::createActions()
{
    // Read twice below, for the initial check marks of the info action and of the audio action.
    QSettings settings;

    // --- File --------------------------------------------------------------------------

    m_newAction = new QAction(tr("&New Project"), this);
    m_newAction->setShortcut(QKeySequence::New);
    // The second argument of tr() is never shown. It is part of the key under which a translation
    // is looked up, so changing even one letter of it detaches the existing translations and the
    // tip falls back to the source text.
    m_newAction->setStatusTip(tr("Create a new document", "New Projet statustip"));
    connect(m_newAction, &QAction::triggered, this, &MainWindow::newFile);

    m_openAction = new QAction(tr("&Open Project..."), this);
    m_openAction->setShortcut(QKeySequence::Open);
    m_openAction->setStatusTip(tr("Open an existing document", "Open Project statustip"));
    connect(m_openAction, &QAction::triggered, this, &MainWindow::open);

    // The loop variable is a reference to the pointer, so the assignment fills the member array
    // itself. The entries start hidden and without text. They share one slot, and the signal
    // carries only the checked flag, not which entry was chosen.
    for (QAction *&action : m_recentFileActions) {
        action = new QAction(this);
        action->setVisible(false);
        connect(action, &QAction::triggered, this, &MainWindow::openRecentFile);
    }

    m_importMediaAction = new QAction(tr("Import Media..."), this);
    m_importMediaAction->setShortcut(keyText(tr("Ctrl+I")));
    m_importMediaAction->setStatusTip(tr("Import new media"));
    connect(m_importMediaAction, &QAction::triggered, this, &MainWindow::importMedia);

    m_import3DObjectAction = new QAction(tr("Import 3D Object..."), this);
    m_import3DObjectAction->setShortcut(keyText(tr("Ctrl+3")));
    m_import3DObjectAction->setStatusTip(tr("Import new 3D object as a new Surface"));
    connect(m_import3DObjectAction, &QAction::triggered, this, &MainWindow::create3DObject);

    m_saveAction = new QAction(tr("&Save Project"), this);
    m_saveAction->setShortcut(QKeySequence::Save);
    m_saveAction->setStatusTip(tr("Save this document", "Save Projet statustip"));
    connect(m_saveAction, &QAction::triggered, this, &MainWindow::save);

    m_saveAsAction = new QAction(tr("&Save Project As..."), this);
    // Goes through standardKey because a plain QKeySequence::SaveAs would leave the action without
    // any key where the platform binds none.
    m_saveAsAction->setShortcut(standardKey(QKeySequence::SaveAs, tr("Ctrl+Shift+S")));
    m_saveAsAction->setStatusTip(tr("Save this document with a different filename", "SaveProjectAs statustip"));
    connect(m_saveAsAction, &QAction::triggered, this, &MainWindow::saveAs);

    m_exportInputAction = new QAction(tr("&Export Input..."), this);
    m_exportInputAction->setStatusTip(tr("Export the input objects in various formats", "ExportInput statustip"));
    setNotYetAvailable(m_exportInputAction);

    m_exportOutputAction = new QAction(tr("&Export Output..."), this);
    m_exportOutputAction->setStatusTip(tr("Export the output objects in various formats", "ExportOutput statustip"));
    setNotYetAvailable(m_exportOutputAction);

    m_exportFixturesAction = new QAction(tr("&Export Fixtures..."), this);
    m_exportFixturesAction->setStatusTip(tr("Export the fixtures library", "ExportFixture statustip"));
    connect(m_exportFixturesAction, &QAction::triggered, this, &MainWindow::exportFixturesAs);

    m_importFixturesAction = new QAction(tr("&Import Fixtures..."), this);
    m_importFixturesAction->setStatusTip(tr("Import the fixtures from a file", "ImportFixture statustip"));
    connect(m_importFixturesAction, &QAction::triggered, this, &MainWindow::importFixtures);

    m_importSvgLinesAction = new QAction(tr("Import SVG Lines..."), this);
    m_importSvgLinesAction->setStatusTip(tr("Generate lines from an SVG file."));
    connect(m_importSvgLinesAction, &QAction::triggered, this, &MainWindow::generateLinesFromSVG);

    m_exportToMiniKorAction = new QAction(tr("Export to MiniKor"), this);
    m_exportToMiniKorAction->setStatusTip(tr("Export the mapping to MiniKor."));
    connect(m_exportToMiniKorAction, &QAction::triggered, this, &MainWindow::exportToMiniKor);

    m_preferencesAction = new QAction(tr("&Preferences..."), this);
    m_preferencesAction->setShortcut(QKeySequence::Preferences);
    // On macOS this role moves the entry into the application menu, whichever menu it was added
    // to. Without an explicit role Qt guesses from the text, which is unreliable once the text is
    // translated.
    m_preferencesAction->setMenuRole(QAction::PreferencesRole);
    m_preferencesAction->setStatusTip(tr("Open the preferences", "Preferences statustip"));
    connect(m_preferencesAction, &QAction::triggered, this, &MainWindow::showPreferences);

    m_resetPreferencesAction = new QAction(tr("Reset to Factory defaults"), this);
    m_resetPreferencesAction->setStatusTip(
        tr("Reset the preferences to factory defaults", "Reset preferences statustip"));
    setNotYetAvailable(m_resetPreferencesAction);

    m_exitAction = new QAction(tr("E&xit"), this);
    // Being a translatable text, this key does not follow the platform's own Quit binding.
    m_exitAction->setShortcut(keyText(tr("Ctrl+Q")));
    // Heard in every window of the program: an output's desktop window or a
    // tool window with the keyboard must not swallow the way out.
    m_exitAction->setShortcutContext(Qt::ApplicationShortcut);
    m_exitAction->setStatusTip(tr("Exit the application", "Exit statustip"));
    // Closing the window, rather than quitting the application directly, sends a close event
    // first, so the window's close handling can still refuse.
    connect(m_exitAction, &QAction::triggered, this, &QWidget::close);

    // --- Edit --------------------------------------------------------------------------

    // The undo stack keeps their enabled state and completes their texts.
    m_undoAction = m_document->createUndoAction(this, tr("&Undo"));
    // The plural call takes every binding the platform has for undo, for example both Ctrl+Z and
    // Alt+Backspace on Windows, where setShortcut would keep just the first. Redo does the same.
    m_undoAction->setShortcuts(QKeySequence::Undo);
    QIcon undoIcon(QStringLiteral(":undo.png"));
    // The first file serves the normal state, and these two add images for the selected and
    // disabled modes. The disabled one appears when the undo stack has nothing to undo. Without it
    // Qt would derive a greyed version from the normal image.
    undoIcon.addFile(QStringLiteral(":undo_pressed.png"), QSize(), QIcon::Selected, QIcon::Off);
    undoIcon.addFile(QStringLiteral(":undo_disabled.png"), QSize(), QIcon::Disabled, QIcon::Off);
    m_undoAction->setIcon(undoIcon);
    m_undoAction->setStatusTip(tr("Undo"));

    m_redoAction = m_document->createRedoAction(this, tr("&Redo"));
    m_redoAction->setShortcuts(QKeySequence::Redo);
    QIcon redoIcon(QStringLiteral(":redo.png"));
    redoIcon.addFile(QStringLiteral(":redo_pressed.png"), QSize(), QIcon::Selected, QIcon::Off);
    redoIcon.addFile(QStringLiteral(":redo_disabled.png"), QSize(), QIcon::Disabled, QIcon::Off);
    m_redoAction->setIcon(redoIcon);
    m_redoAction->setStatusTip(tr("Redo"));

    m_copyAction = new QAction(tr("C&opy"), this);
    m_copyAction->setShortcut(keyText(tr("Ctrl+C")));
    m_copyAction->setStatusTip(tr("Copy the selected surfaces to the clipboard", "Copy statustip"));
    connect(m_copyAction, &QAction::triggered, this, &MainWindow::copy);

    m_pasteAction = new QAction(tr("Paste"), this);
    m_pasteAction->setShortcut(keyText(tr("Ctrl+V")));
    m_pasteAction->setStatusTip(tr("Paste the surfaces on the clipboard", "Copy statustip"));
    connect(m_pasteAction, &QAction::triggered, this, &MainWindow::paste);

    // A shape still being drawn is committed before the copy is made.
    m_duplicateSurfaceAction = new QAction(tr("&Duplicate Selected Surface"), this);
    m_duplicateSurfaceAction->setShortcut(keyText(tr("Ctrl+D")));
    // Slots of one signal run in the order they were connected, so this connection must stay above
    // the one to duplicateSurface. Swapping the two would make the copy before the shape being
    // drawn is dealt with.
    connect(m_duplicateSurfaceAction, &QAction::triggered, this, &MainWindow::validateEditedItem);
    connect(m_duplicateSurfaceAction, &QAction::triggered, this, &MainWindow::duplicateSurface);

    m_groupSurfacesAction = new QAction(tr("&Group Selected Surfaces"), this);
    m_groupSurfacesAction->setShortcut(keyText(tr("Ctrl+G")));
    connect(m_groupSurfacesAction, &QAction::triggered, this, &MainWindow::groupSelectedSurfaces);

    m_lockSurfacesAction = new QAction(tr("Lock Surfaces Movement"), this);
    m_lockSurfacesAction->setCheckable(true);
    m_lockSurfacesAction->setChecked(false);
    QIcon lockIcon(QStringLiteral(":blockAffine.png"));
    // The On state selects this image while the action is checked, so the icon itself shows
    // whether the lock is active.
    lockIcon.addFile(QStringLiteral(":blockAffine_pressed.png"), QSize(), QIcon::Normal, QIcon::On);
    m_lockSurfacesAction->setIcon(lockIcon);
    m_lockSurfacesAction->setStatusTip(
        tr("Lock affine transformations ( block the possibility to move, scale or rotate any surface)",
            "BlockAffine statustip"));
    // Uses toggled rather than triggered, so a change made by setChecked reaches the scenes as
    // well as a click does. Both scenes are connected, which keeps the lock the same in the
    // position view and the UV view.
    connect(m_lockSurfacesAction, &QAction::toggled, m_positionScene, &GraphicsScene::setBlockAffineModification);
    connect(m_lockSurfacesAction, &QAction::toggled, m_uvScene, &GraphicsScene::setBlockAffineModification);

    // Checked before it is connected: the scenes start snapping on their own.
    m_snapAction = new QAction(tr("Snap To Objects"), this);
    m_snapAction->setShortcut(keyText(tr("Alt+S")));
    m_snapAction->setCheckable(true);
    m_snapAction->setChecked(true);
    m_snapAction->setStatusTip(
        tr("Snap the currently selected handle to other objects handles when being close enough", "Snapping statustip"));
    // Both scenes follow the same switch. Because the initial check mark was set above without a
    // listener, it must keep matching the state in which the scenes start.
    connect(m_snapAction, &QAction::toggled, m_positionScene, &GraphicsScene::setSnapping);
    connect(m_snapAction, &QAction::toggled, m_uvScene, &GraphicsScene::setSnapping);
    QIcon snapIcon(QStringLiteral(":snap.png"));
    snapIcon.addFile(QStringLiteral(":snap_pressed.png"), QSize(), QIcon::Normal, QIcon::On);
    snapIcon.addFile(QStringLiteral(":snap_disabled.png"), QSize(), QIcon::Disabled, QIcon::Off);
    m_snapAction->setIcon(snapIcon);

    // --- Controls ----------------------------------------------------------------------

    // Their check marks follow the learn mode, which the window observes.
    const struct {
        // The address of the member pointer, so that the loop below can store each new action in
        // its own field. The slot column likewise lets a single connect call serve all the rows.
        QAction **member;
        QString text;
        QString keys;
        QString tip;
        void (MainWindow::*slot)();
    } editControls[] = {
        {&m_editKeyboardControlsAction, tr("Edit &Keyboard Controls"), tr("Ctrl+Shift+K"), tr("Edit Keyboard Controls"),
            &MainWindow::editKeyboardMap},
        {&m_editMidiControlsAction, tr("Edit &MIDI Controls"), tr("Ctrl+Shift+M"), tr("Edit MIDI Controls"),
            &MainWindow::editMidiMap},
        {&m_editDmxControlsAction, tr("Edit &DMX Controls"), tr("Ctrl+Shift+D"), tr("Edit DMX Controls"),
            &MainWindow::editDmxMap},
        {&m_editOscControlsAction, tr("Edit &OSC Controls"), tr("Ctrl+Shift+O"), tr("Edit OSC Controls"),
            &MainWindow::editOscMap},
    };
    // A new kind of control needs a row in the table, a member and a slot; the loop does the rest.
    // The table is local, but nothing refers to it afterwards, since the strings and the slot
    // pointer are copied into the action and the connection.
    for (const auto &entry : editControls) {
        auto *action = new QAction(entry.text, this);
        action->setShortcut(keyText(entry.keys));
        action->setCheckable(true);
        action->setChecked(false);
        action->setStatusTip(entry.tip);
        // Here triggered is essential: it fires for the user's choice but not for setChecked. When
        // the check marks are updated to match the learn mode, the slot is therefore not called
        // again, which would toggle the mode straight back.
        connect(action, &QAction::triggered, this, entry.slot);
        *entry.member = action;
    }

    m_controlsListAction = new QAction(tr("&Controls List"), this);
    m_controlsListAction->setShortcut(keyText(tr("Ctrl+L")));
    m_controlsListAction->setStatusTip(tr("Controls List"));
    connect(m_controlsListAction, &QAction::triggered, this, &MainWindow::showMappingEditionDialog);

    m_clearAllControlsAction = new QAction(tr("&Clear all controls"), this);
    m_clearAllControlsAction->setStatusTip(tr("Clear all controls"));
    setNotYetAvailable(m_clearAllControlsAction);

    // --- View --------------------------------------------------------------------------

    m_zoomToSelectedAction = new QAction(tr("Zoom to selected surface"), this);
    m_zoomToSelectedAction->setShortcut(keyText(tr("Alt+z")));
    // Also while an output window or a dialog is the active window.
    m_zoomToSelectedAction->setShortcutContext(Qt::ApplicationShortcut);
    m_zoomToSelectedAction->setIcon(QIcon(QStringLiteral(":zoomselsurf.png")));
    connect(m_zoomToSelectedAction, &QAction::triggered, this, &MainWindow::zoomToSelSurf);

    m_fitToWindowAction = new QAction(tr("Fit To Window"), this);
    m_fitToWindowAction->setShortcut(keyText(tr("Ctrl+=")));
    m_fitToWindowAction->setIcon(QIcon(QStringLiteral(":zoomfit.png")));
    connect(m_fitToWindowAction, &QAction::triggered, this, &MainWindow::zoomToFit);

    m_zoomInAction = new QAction(tr("Zoom In"), this);
    m_zoomInAction->setShortcut(QKeySequence::ZoomIn);
    m_zoomInAction->setIcon(QIcon(QStringLiteral(":zoomin.png")));
    connect(m_zoomInAction, &QAction::triggered, this, &MainWindow::zoomIn);

    m_zoomOutAction = new QAction(tr("Zoom Out"), this);
    m_zoomOutAction->setShortcut(QKeySequence::ZoomOut);
    m_zoomOutAction->setIcon(QIcon(QStringLiteral(":zoomout.png")));
    connect(m_zoomOutAction, &QAction::triggered, this, &MainWindow::zoomOut);

    m_actualSizeAction = new QAction(tr("Actual Pixel Size"), this);
    // Restores a fixed scale, whereas the fit action above adapts the scale to the window; each
    // has its own slot.
    m_actualSizeAction->setShortcut(keyText(tr("Ctrl+0")));
    connect(m_actualSizeAction, &QAction::triggered, this, &MainWindow::actualSize);

    // The per-view zoom actions: each pair of views shares one icon; the
    // constructor connects them to their view once the views exist.
    QIcon viewZoomIn(QStringLiteral(":zoomin.png"));
    // The pressed image is tied to the selected mode and not to the On state, because these
    // actions are not checkable and never reach On.
    viewZoomIn.addFile(QStringLiteral(":zoomin_pressed.png"), QSize(), QIcon::Selected, QIcon::Off);
    QIcon viewZoomOut(QStringLiteral(":zoomout.png"));
    viewZoomOut.addFile(QStringLiteral(":zoomout_pressed.png"), QSize(), QIcon::Selected, QIcon::Off);
    QIcon viewFit(QStringLiteral(":zoomfit.png"));
    viewFit.addFile(QStringLiteral(":zoomfit_pressed.png"), QSize(), QIcon::Selected, QIcon::Off);
    QIcon viewZoomToSelected(QStringLiteral(":zoomselsurf.png"));
    viewZoomToSelected.addFile(QStringLiteral(":zoomselsurf_pressed.png"), QSize(), QIcon::Selected, QIcon::Off);
    const struct {
        QAction **member;
        QString text;
        // A reference to one of the four icons above, which outlive the table. Each icon serves
        // two rows, one for the UV view and one for the preview.
        const QIcon &icon;
    } viewZooms[] = {
        {&m_uvZoomInAction, tr("Zoom In UV View"), viewZoomIn},
        {&m_uvZoomOutAction, tr("Zoom Out UV View"), viewZoomOut},
        {&m_uvFitAction, tr("Fit UV View to Window"), viewFit},
        {&m_uvZoomToSelectedAction, tr("Zoom to fit selected surface"), viewZoomToSelected},
        {&m_previewZoomInAction, tr("Zoom In Preview"), viewZoomIn},
        {&m_previewZoomOutAction, tr("Zoom Out Preview"), viewZoomOut},
        {&m_previewFitAction, tr("Fit Preview To Window"), viewFit},
        {&m_previewZoomToSelectedAction, tr("Zoom to fit selected surface"), viewZoomToSelected},
    };
    // The text doubles as the status tip. No shortcut is set, so the keys for zooming belong only
    // to the general zoom actions above.
    for (const auto &entry : viewZooms) {
        auto *action = new QAction(entry.text, this);
        action->setIcon(entry.icon);
        action->setStatusTip(entry.text);
        *entry.member = action;
    }

    // Six icons are prepared, two for each layout action, with a plain image for unchecked and a
    // pressed one for checked. They are kept as members because updateActions swaps between the H
    // and V sets whenever it runs with a splitter present.
    m_expandPreviewHIcon.addFile(QStringLiteral(":expandPreviewH.png"), QSize(), QIcon::Normal, QIcon::Off);
    m_expandPreviewHIcon.addFile(QStringLiteral(":expandPreviewH_pressed.png"), QSize(), QIcon::Normal, QIcon::On);
    m_expandInputHIcon.addFile(QStringLiteral(":expandSurfaceH.png"), QSize(), QIcon::Normal, QIcon::Off);
    m_expandInputHIcon.addFile(QStringLiteral(":expandSurfaceH_pressed.png"), QSize(), QIcon::Normal, QIcon::On);
    m_dualViewHIcon.addFile(QStringLiteral(":doubleH.png"), QSize(), QIcon::Normal, QIcon::Off);
    m_dualViewHIcon.addFile(QStringLiteral(":doubleH_pressed.png"), QSize(), QIcon::Normal, QIcon::On);
    m_expandPreviewVIcon.addFile(QStringLiteral(":expandPreviewV.png"), QSize(), QIcon::Normal, QIcon::Off);
    m_expandPreviewVIcon.addFile(QStringLiteral(":expandPreviewV_pressed.png"), QSize(), QIcon::Normal, QIcon::On);
    m_expandInputVIcon.addFile(QStringLiteral(":expandSurfaceV.png"), QSize(), QIcon::Normal, QIcon::Off);
    m_expandInputVIcon.addFile(QStringLiteral(":expandSurfaceV_pressed.png"), QSize(), QIcon::Normal, QIcon::On);
    m_dualViewVIcon.addFile(QStringLiteral(":doubleV.png"), QSize(), QIcon::Normal, QIcon::Off);
    m_dualViewVIcon.addFile(QStringLiteral(":doubleV_pressed.png"), QSize(), QIcon::Normal, QIcon::On);

    m_viewLayoutGroup = new QActionGroup(this);
    // Checking one layout unchecks the others, and the checked one cannot be unchecked by clicking
    // it. Such a click still emits triggered, so the handler below also runs when the current
    // layout is chosen again.
    m_viewLayoutGroup->setExclusive(true);

    // The icons given to the three layout actions here are only a starting point; updateActions
    // replaces them according to the splitter's orientation once there is a splitter.
    m_expandPreviewAction = new QAction(m_expandPreviewHIcon, tr("Output Preview"), this);
    m_expandPreviewAction->setCheckable(true);
    m_expandPreviewAction->setChecked(false);
    m_expandPreviewAction->setStatusTip(tr("Use maximum space for the preview output view", "OutputPreview statustip"));
    m_viewLayoutGroup->addAction(m_expandPreviewAction);

    m_expandInputAction = new QAction(m_expandInputHIcon, tr("Input"), this);
    m_expandInputAction->setCheckable(true);
    m_expandInputAction->setChecked(false);
    m_expandInputAction->setStatusTip(tr("Use maximum space for the input view", "ExpandSurface statustip"));
    m_viewLayoutGroup->addAction(m_expandInputAction);

    // Checked before it is connected: the views start side by side anyway.
    m_dualViewAction = new QAction(m_dualViewVIcon, tr("Dual View"), this);
    m_dualViewAction->setCheckable(true);
    m_dualViewAction->setChecked(true);
    m_dualViewAction->setStatusTip(tr("Show the two views side by side", "DualView statustip"));
    m_viewLayoutGroup->addAction(m_dualViewAction);

    // The lambda captures the action pointer by value. Capturing the loop variable by reference
    // would leave it dangling as soon as the loop ends. Passing the window as context ends the
    // connection together with the window.
    for (QAction *action : {m_expandPreviewAction, m_expandInputAction, m_dualViewAction})
        connect(action, &QAction::triggered, this, [this, action] { expandViewFor(action); });

    m_switchOrientationAction = new QAction(tr("Switch &Orientation"), this);
    QIcon orientationIcon(QStringLiteral(":switchOrientation.png"));
    orientationIcon.addFile(QStringLiteral(":switchOrientation_pressed.png"), QSize(), QIcon::Selected, QIcon::Off);
    m_switchOrientationAction->setIcon(orientationIcon);
    m_switchOrientationAction->setStatusTip(
        tr("Toggle orientation of the input and preview output views", "ToggleOrientation statustip"));
    connect(m_switchOrientationAction, &QAction::triggered, this, &MainWindow::toggleOrientation);

    m_collapseViewsAction = new QAction(tr("Collapse Views"), this);
    m_collapseViewsAction->setShortcut(keyText(tr("Shift+Ctrl+V")));
    // Checkable, so the check mark holds whether the views are collapsed and switches the icon
    // between plus and minus.
    m_collapseViewsAction->setCheckable(true);
    m_collapseViewsAction->setChecked(false);
    QIcon collapseIcon(QStringLiteral(":plus.png"));
    collapseIcon.addFile(QStringLiteral(":minus.png"), QSize(), QIcon::Normal, QIcon::On);
    m_collapseViewsAction->setIcon(collapseIcon);
    m_collapseViewsAction->setStatusTip(tr("Show/hide the UV view and preview", "CollapseView statustip"));
    connect(m_collapseViewsAction, &QAction::triggered, this, &MainWindow::collapseViews);

    // Starts at the layout checked above, so it agrees with the exclusive group and is not null
    // once the actions exist.
    m_lastViewLayoutAction = m_dualViewAction;

    // --- Output ------------------------------------------------------------------------

    m_outputModeGroup = new QActionGroup(this);
    // Must follow the creation of the group on the line above, because both output actions are
    // added to it and its signal is connected there.
    createOutputActions();

    m_showInfoAction = new QAction(tr("Show Info"), this);
    m_showInfoAction->setShortcut(keyText(tr("Shift+Ctrl+I")));
    m_showInfoAction->setCheckable(true);
    // The saved choice is shown although the action is then disabled: the check mark and the
    // enabled state are independent. Nothing is connected, so setting it has no further effect
    // here.
    m_showInfoAction->setChecked(readSetting(settings, SettingsKeys::OverlayEnabled));
    setNotYetAvailable(m_showInfoAction);

    m_testCardAction = new QAction(tr("Show Testcard"), this);
    m_testCardAction->setShortcut(keyText(tr("Shift+Ctrl+T")));
    m_testCardAction->setCheckable(true);
    m_testCardAction->setChecked(false);
    m_testCardAction->setStatusTip(
        tr("Display a test pattern, disabling overlay/cursor/master opacity", "ShowTestCard statustip"));
    setNotYetAvailable(m_testCardAction);

    m_cursorAction = new QAction(tr("&Cursor"), this);
    m_cursorAction->setShortcut(keyText(tr("Shift+Ctrl+C")));
    m_cursorAction->setCheckable(true);
    m_cursorAction->setChecked(false);
    m_cursorAction->setStatusTip(
        tr("Show cursor in the output when the mouse is over the desktop preview or output", "Cursor statustip"));
    setNotYetAvailable(m_cursorAction);

    // Its icon is the swatch of the background colour (setBackgroundColor).
    m_highlightBackgroundAction = new QAction(tr("Highlight &Background"), this);
    m_highlightBackgroundAction->setShortcut(keyText(tr("Shift+Ctrl+B")));
    m_highlightBackgroundAction->setCheckable(true);
    m_highlightBackgroundAction->setChecked(false);
    m_highlightBackgroundAction->setStatusTip(
        tr("Use the configured color as background color in output and preview", "HighlightBackround statustip"));
    // With toggled, setting the check mark from code applies the highlight too, so the mark and
    // the background cannot drift apart through that route.
    connect(m_highlightBackgroundAction, &QAction::toggled, this, &MainWindow::setHighlightBackground);

    m_highlightSelectionAction = new QAction(tr("Highlight Selection"), this);
    m_highlightSelectionAction->setShortcut(keyText(tr("Ctrl+Alt+S")));
    m_highlightSelectionAction->setCheckable(true);
    m_highlightSelectionAction->setChecked(false);
    m_highlightSelectionAction->setStatusTip(
        tr("Render the selected objects in white", "HighlightSelection statustip"));
    // Only the position scene is connected; unlike locking and snapping, this switch does not
    // reach the UV scene.
    connect(m_highlightSelectionAction, &QAction::toggled, m_positionScene, &GraphicsScene::setHighlightSelection);

    m_saveOutputsAsDefaultAction = new QAction(tr("Save Outputs as default"), this);
    m_saveOutputsAsDefaultAction->setStatusTip(
        tr("Save current output setup as default. Will be used when starting a new project.",
            "SaveOutoutSetupAsDefault statustip"));
    setNotYetAvailable(m_saveOutputsAsDefaultAction);

    m_resetOutputsToFactoryAction = new QAction(tr("Reset Outputs to factory"), this);
    m_resetOutputsToFactoryAction->setStatusTip(
        tr("Reset stored outputs setup to default", "ResetOutoutSetupToFactory statustip"));
    setNotYetAvailable(m_resetOutputsToFactoryAction);

    m_importOutputsAction = new QAction(tr("Import Outputs..."), this);
    m_importOutputsAction->setStatusTip(tr("Import output setup from file", "ImportOutoutSetup statustip"));
    setNotYetAvailable(m_importOutputsAction);

    m_exportOutputsAction = new QAction(tr("Export Outputs..."), this);
    m_exportOutputsAction->setStatusTip(tr("Export output setup to a file", "ExportOutoutSetupAction statustip"));
    setNotYetAvailable(m_exportOutputsAction);

    // --- Tools -------------------------------------------------------------------------

    m_spatialScannerAction = new QAction(tr("&Spacial Scanner..."), this);
    m_spatialScannerAction->setStatusTip(
        tr("Capture the image of the scene as seen by the projector", "ProjectionScan statustip"));
    connect(m_spatialScannerAction, &QAction::triggered, this, &MainWindow::captureProjectorImage);

    m_ledScannerAction = new QAction(tr("LED Scanner..."), this);
    m_ledScannerAction->setStatusTip(
        tr("Shows LED scanner window to auto map your LED pixels", "LEDScanner statustip"));
    connect(m_ledScannerAction, &QAction::triggered, this, &MainWindow::showLedScanner);

    m_fixturesEditorAction = new QAction(tr("Fixtures Editor"), this);
    m_fixturesEditorAction->setCheckable(true);
    m_fixturesEditorAction->setChecked(false);
    m_fixturesEditorAction->setStatusTip(tr("Shows/Hides the fixtures editor window", "FixturesEditor statustip"));
    // The slot's name is overloaded, so the version taking a bool has to be picked explicitly. It
    // receives the new check state, true to show the editor and false to hide it. Being bound to
    // triggered, it is not called when code merely sets the check mark to match the window.
    connect(m_fixturesEditorAction, &QAction::triggered, this, QOverload<bool>::of(&MainWindow::showFixturesEditor));

    m_dmxMonitorAction = new QAction(tr("DMX Monitor"), this);
    m_dmxMonitorAction->setCheckable(true);
    m_dmxMonitorAction->setChecked(false);
    m_dmxMonitorAction->setStatusTip(tr("Shows/Hides the DMX monitor window", "DMXMonitor statustip"));
    connect(m_dmxMonitorAction, &QAction::triggered, this, &MainWindow::showHideDMXOutput);

    m_scriptingAction = new QAction(tr("Scripting..."), this);
    connect(m_scriptingAction, &QAction::triggered, this, &MainWindow::showScriptDialog);

    // Which of the three shows is decided by the Tools menu and the Control key.
    m_enableLogAction = new QAction(tr("Enable Log"), this);
    m_enableLogAction->setStatusTip(
        tr("Enable the logs of Korvalite. An application restart is needed", "Korvalite Log"));
    setNotYetAvailable(m_enableLogAction);

    m_disableLogAction = new QAction(tr("Disable Log"), this);
    m_disableLogAction->setStatusTip(tr("Disable the logs of Korvalite.", "Korvalite Log"));
    setNotYetAvailable(m_disableLogAction);

    m_sendLogAction = new QAction(tr("Send Current Log"), this);
    m_sendLogAction->setStatusTip(
        tr("Send the currently captured log to Tessarwind & Quarry Atelier.", "Korvalite Log"));
    setNotYetAvailable(m_sendLogAction);

    // --- Help --------------------------------------------------------------------------

    m_aboutAction = new QAction(tr("&About"), this);
    m_aboutAction->setStatusTip(tr("About Korvalite", "About Korvalite statustip"));
    setNotYetAvailable(m_aboutAction);

    m_keyboardShortcutsAction = new QAction(tr("Keyboard Shortcuts"), this);
    m_keyboardShortcutsAction->setStatusTip(
        tr("Shows the keyboard shortcuts", "Korvalite Keyboard Shortcuts statustip"));
    setNotYetAvailable(m_keyboardShortcutsAction);

    m_oscChannelListAction = new QAction(tr("OSC Channel List"), this);
    m_oscChannelListAction->setStatusTip(tr("Shows the OSC channels", "Korvalite OSC Channels statustip"));
    connect(m_oscChannelListAction, &QAction::triggered, this, &MainWindow::openOscChannels);

    m_websiteAction = new QAction(tr("Korvalite Website"), this);
    m_websiteAction->setStatusTip(tr("Korvalite Website", "Korvalite Website statustip"));
    setNotYetAvailable(m_websiteAction);

    m_tutorialsAction = new QAction(tr("Korvalite Online Tutorials"), this);
    m_tutorialsAction->setStatusTip(tr("Korvalite Online Tutorials", "Korvalite Online Tutorials statustip"));
    setNotYetAvailable(m_tutorialsAction);

    m_forumAction = new QAction(tr("Online Forum"), this);
    m_forumAction->setStatusTip(tr("Online Forum", "Online Forum statustip"));
    setNotYetAvailable(m_forumAction);

    // --- Outside the menus -------------------------------------------------------------

    m_objectIsolationAction = new QAction(tr("Object Isolation"), this);
    m_objectIsolationAction->setCheckable(true);
    m_objectIsolationAction->setChecked(false);
    m_objectIsolationAction->setStatusTip(tr("Show selected objects only", "ObjectIsolation statustip"));
    // Goes straight to the document with the new check state, without a slot of the window in
    // between. Since triggered ignores setChecked, code that changes the mark must tell the
    // document itself.
    connect(m_objectIsolationAction, &QAction::triggered, m_document, &Document::setObjectIsolation);

    // Its icon is the swatch of the input background colour.
    m_highlightInputBackgroundAction = new QAction(tr("Highlight Input &Background"), this);
    m_highlightInputBackgroundAction->setCheckable(true);
    m_highlightInputBackgroundAction->setChecked(false);
    m_highlightInputBackgroundAction->setStatusTip(
        tr("Use the configured color as background color in input", "HighlightInputBackround statustip"));
    connect(m_highlightInputBackgroundAction, &QAction::toggled, this, &MainWindow::setHighlightUvBackground);

    // Carries the state only; no menu or tool bar shows it.
    m_enableAudioInInputPreviewAction = new QAction(tr("Enable audio in Input Preview"), this);
    m_enableAudioInInputPreviewAction->setCheckable(true);
    QIcon audioIcon(QStringLiteral(":audio_mute_on_button.png"));
    audioIcon.addFile(QStringLiteral(":audio_mute_off_button.png"), QSize(), QIcon::Normal, QIcon::On);
    m_enableAudioInInputPreviewAction->setIcon(audioIcon);
    // Takes the saved value before connectAudio runs, so this first change is announced to nothing
    // connected there.
    m_enableAudioInInputPreviewAction->setChecked(readSetting(settings, SettingsKeys::EnableAudioInUv));
    m_enableAudioInInputPreviewAction->setStatusTip(
        tr("Specify if a media playing in Input Preview should playback audio", "EnableAudioInUV statustip"));
    connectAudio();

    // The connection is tied to the selection model object the document returns at this moment,
    // and that object must stay in use for the enabled states to keep following the selection.
    connect(m_document->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::updateActions);
    updateActions();
}

// The two modes share an exclusive group, so exactly one is checked, starting with the desktop
// mode. createActions must have made the group before calling this.
void MainWindow::createOutputActions()
{
    // Created under a provisional text, then given their own.
    m_desktopModeAction = new QAction(tr("Output"), this);
    m_desktopModeAction->setText(tr("Desktop Mode"));
    m_desktopModeAction->setShortcut(keyText(tr("Ctrl+T")));
    // Heard in the output windows too: a full-screen output on the only
    // display covers this window and takes the keyboard.
    m_desktopModeAction->setShortcutContext(Qt::ApplicationShortcut);
    m_desktopModeAction->setCheckable(true);
    m_desktopModeAction->setChecked(true);
    m_desktopModeAction->setStatusTip(tr("Show the outputs in desktop windows", "Desktop Output statustip"));
    m_outputModeGroup->addAction(m_desktopModeAction);

    m_fullScreenModeAction = new QAction(tr("Output"), this);
    m_fullScreenModeAction->setText(tr("Full Screen Mode"));
    // Unlike the desktop mode key, this one keeps the default context and is heard only while this
    // window is active.
    m_fullScreenModeAction->setShortcut(keyText(tr("Ctrl+U")));
    m_fullScreenModeAction->setCheckable(true);
    m_fullScreenModeAction->setChecked(false);
    m_fullScreenModeAction->setStatusTip(tr("Show the outputs in full screen windows", "Desktop Output statustip"));
    m_outputModeGroup->addAction(m_fullScreenModeAction);
    // One connection on the group covers both modes and hands the slot the action that was chosen.
    // Only a user's choice emits it; checking a mode from code changes the mark without calling
    // chooseOutput.
    connect(m_outputModeGroup, &QActionGroup::triggered, this, &MainWindow::chooseOutput);
}

// Recomputes everything from the current state, so it can be called at any time after
// createActions. Selection changes call it through the signal connected there, but a change of the
// splitter's orientation needs its own call for the icons to follow.
void MainWindow::updateActions()
{
    QItemSelectionModel *selection = m_document->selectionModel();
    // Any selection is enough here, whereas grouping counts whole rows. With one row selected,
    // duplicating is enabled and grouping is not.
    m_duplicateSurfaceAction->setEnabled(selection->hasSelection());

    // Surfaces that a selected group already holds do not count twice, and a
    // group may only gather siblings.
    const bool severalRows = selection->selectedRows(0).size() >= 2;
    // The order of the condition spares the document a question for small selections: one row
    // gives 1 >= 2, false, and the parents are not looked at. With two rows the parents decide, so
    // two rows under different parents leave the action disabled.
    m_groupSurfacesAction->setEnabled(severalRows && m_document->rowsShareParent(m_document->selectedOuterRows()));

    // Without a splitter the icons stay as they were created.
    if (m_splitter) {
        // A horizontal splitter places its widgets next to each other, with an upright divider
        // between them. That is why Qt::Horizontal selects the V icons and a vertical splitter the
        // H icons.
        const bool sideBySide = m_splitter->orientation() == Qt::Horizontal;
        m_expandPreviewAction->setIcon(sideBySide ? m_expandPreviewVIcon : m_expandPreviewHIcon);
        m_expandInputAction->setIcon(sideBySide ? m_expandInputVIcon : m_expandInputHIcon);
        m_dualViewAction->setIcon(sideBySide ? m_dualViewVIcon : m_dualViewHIcon);
    }
}

// Returns true when nothing stands in the way of going on and false when a scene could not commit
// the shape being drawn. A caller that gets false should leave the editing state as it is. With no
// position scene there is nothing to commit, and the UV scene is not asked either.
bool MainWindow::validateEditedItem()
{
    if (!m_positionScene)
        return true;
    // The UV scene is asked only once the position scene has committed: a
    // shape left half-drawn there keeps the user where he is.
    if (!m_positionScene->validateEditedItem())
        return false;
    // A missing UV scene counts as success, since the position scene has already committed by now.
    return m_uvScene ? m_uvScene->validateEditedItem() : true;
}

// The counterpart of validateEditedItem for giving up a shape. It addresses the position scene
// alone and does nothing when there is none.
void MainWindow::cancelEditedItem()
{
    if (m_positionScene)
        m_positionScene->cancelEditedItem();
}

// Relies on updateActions having enabled the action for a suitable selection: the number of rows
// and their common parent are not checked again here, so a direct call bypasses those conditions.
void MainWindow::groupSelectedSurfaces()
{
    // A shortcut reaching a window that is not the active one groups nothing.
    if (!isActiveWindow())
        return;
    // Only the selection mode is passed along, not the rows to be gathered.
    m_document->addGroup(m_document->selectionMode());
}

// Learn modes ------------------------------------------------------------------------------

namespace {

// Choosing the active mode again switches learning off, and choosing another replaces it, since a
// single number holds the mode. With mode 1 active, calling this with 1 sets 0, while calling it
// with 2 sets 2 without passing through 0.
void toggleLearnMode(int mode)
{
    // The current mode is read from one singleton and changed through another, so the check marks
    // of the actions play no part in the decision.
    const int current = MappingEditionModeVariable::instance()->mode;
    MappingManager::instance()->setEditionMode(current == mode ? 0 : mode);
}

} // namespace

// The numbers passed by these four slots identify the modes for the mapping manager and must match
// its numbering. They do not follow the order of the action table, where the keyboard comes before
// MIDI, so reordering that table leaves them untouched.
void MainWindow::editMidiMap()
{
    toggleLearnMode(1);
}

void MainWindow::editKeyboardMap()
{
    toggleLearnMode(2);
}

void MainWindow::editDmxMap()
{
    toggleLearnMode(3);
}

void MainWindow::editOscMap()
{
    toggleLearnMode(4);
}

// Opens the existing dialog without blocking, so the main window stays usable beside it. Repeated
// calls bring the same dialog back instead of creating another.
void MainWindow::showMappingEditionDialog()
{
    // Done before the check for the dialog, so the search for devices takes place even when there
    // is no dialog to show, and is requested before the dialog appears.
    ControlDeviceRegistry::instance()->checkForNewDevices(true);
    if (!m_mappingsDialog)
        return;
    m_mappingsDialog->show();
    // Showing a dialog that is already visible changes nothing, so it also has to be raised above
    // other windows and given the keyboard.
    m_mappingsDialog->raise();
    m_mappingsDialog->activateWindow();
}

// The dialog lives on the stack for the length of this call, so each opening starts with a fresh
// one and nothing needs deleting. It has no parent window, hence the explicit placement on the
// primary screen.
void MainWindow::openOscChannels()
{
    OscChannelsDialog dialog;
    // Must come before the placement below, because the centring is computed from the final size.
    dialog.adjustSize();
    // Without a primary screen the placement is skipped and the window system chooses the
    // position; the dialog still opens.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = dialog.frameGeometry();
        // The available area leaves out task bars and docks. For an area of 1920 by 1040 starting
        // at 0,0 and a frame of 400 by 300, the centre is 959,519 and the frame's top left corner
        // lands at 760,370.
        frame.moveCenter(screen->availableGeometry().center());
        // For a top-level window, move() positions the frame and not the content, so the frame's
        // corner is the right one to pass.
        dialog.move(frame.topLeft());
    }
    // Blocks in its own event loop until the dialog is closed, which keeps the stack object alive
    // while it is shown. The result is not used.
    dialog.exec();
}
