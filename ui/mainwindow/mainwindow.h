#pragma once

#include "core/namedobject.h"
#include "document/newsurfacevisual.h"
#include "editor/graphicsviewhost.h"
#include "media/library/sharedglcontext.h"
#include "outputs/outputwindow.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QMainWindow>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class ApplicationController;
class Document;
class DMXTableDialog;
class DmxRouter;
class ScriptDialog;
class FixtureDefinition;
class FixtureDefinitionsEditor;
class GLWidget;
class GraphicsScene;
class GraphicsSceneUv;
class GraphicsView;
class KorSplitter;
class LabelDialog;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class Surface;
class MappingsDialog;
class MediaPreviewGLWidget;
class QAbstractButton;
class QAction;
class QActionGroup;
class QHBoxLayout;
class QLayout;
class QMenu;
class QToolBar;
class SaveQueue;
class SelectionGroupCombo;
class SurfaceWidget;
class FixtureWidget;
class StyledWidget;
class MasterWidget;
class MediaWidget;
class OutputWidget;
class PresetWidget;
class TabWidget;

// The one top-level window: it owns the document, the two stage scenes, the
// UV, preview and fixture render views and the views of the output windows,
// and runs the render tick that draws them all. It is the host of the output
// windows. Main thread only, except onVBL(), which the display-link threads
// call.
class MainWindow : public QMainWindow,
                   public CFNamedObject,
                   public OutputWindowHost,
                   public GraphicsViewHost,
                   public SharedGlContext,
                   public NewSurfaceVisual
{
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    // Set as the constructor's first step and cleared as the destructor's
    // first, so that nothing finds a window that is going.
    static MainWindow *s_instance;

    std::string name() const override { return "MainWindow"; }

    Document *document() const { return m_document; }
    DmxRouter *dmxRouter() const { return m_dmxRouter; }
    GLWidget *sharedGLWidget() const { return m_sharedGLWidget; }
    GraphicsScene *positionScene() const { return m_positionScene; }
    GraphicsSceneUv *uvScene() const { return m_uvScene; }
    GraphicsView *uvView() const { return m_uvView; }
    GraphicsView *previewView() const { return m_previewView; }
    SurfaceWidget *surfaceWidget() const { return m_surfaceWidget; }
    FixtureWidget *fixtureWidget() const { return m_fixtureWidget; }
    MediaWidget *mediaWidget() const { return m_mediaWidget; }
    GraphicsView *fixtureRenderView() const { return m_fixtureRenderView; }
    MediaPreviewGLWidget *mediaPreview() const { return m_mediaPreview; }
    const std::vector<GraphicsView *> &outputViews() const { return m_outputViews; }
    QTimer *refreshTimer() { return &m_refreshTimer; }
    // The script dialog, made only when "enableScripting" is set; else null.
    ScriptDialog *scriptDialog() const { return m_scriptDialog; }

    // --- Render tick ------------------------------------------------------------

    // Called on a display-link thread: records a vertical blank of the view.
    void onVBL(GraphicsView *view) override;
    bool viewUpdatesEnabled() const override;
    bool quitting() const override { return m_quitting; }
    // The time of the end of the last drawn frame (Clock microseconds), or
    // kInvalidTime before the first.
    qint64 lastRefreshTime() const { return m_lastRefreshTime; }
    qint64 lastOutputVblTime() const { return m_lastOutputVblTime.load(std::memory_order_acquire); }
    bool outputVblPending() const { return m_outputVblPending.load(std::memory_order_acquire) != 0; }
    bool editorVblPending() const { return m_editorVblPending.load(std::memory_order_acquire) != 0; }
    static constexpr qint64 kInvalidTime = INT64_MIN;

    // --- Output window host ---------------------------------------------------------

    QGraphicsView *createOutputView(Output *output) override;
    void deleteOutputView(QGraphicsView *view) override;
    QWidget *mainWindow() const override;
    bool outputPreview() const override { return m_desktopMode; }
    bool fullScreenNoticeEnabled() const override { return m_showFullScreenHint; }
    void leaveFullScreen() override;
    void setKeepAspect(QGraphicsView *view, bool enabled, int width, int height) override;
    QSizeF mapSizeFromNormalized(QGraphicsView *view, const QSizeF &size) const override;

    bool m_desktopMode = true;
    bool m_showFullScreenHint = true;

public Q_SLOTS:
    // The tick of the 1 ms refresh timer.
    void refreshIfNeeded();
    // Finishes the GL work of the last drawn frame and makes the shared
    // context current; code that creates or releases GL resources outside a
    // paint calls it first.
    void finishGlAndMakeSharedContextCurrent() override;
    void onVisualUpdated();
    void onRepaintRequest();
    // A visible line container runs a line animation.
    bool anyLineAnimationRunning();
    void editedVisualChanged(int editedVisualId);

    // --- Media import and assignment (ui/mainwindow/mainwindow_media.cpp) ---------

    void assignVisualToSelectedSurfaces(int visualId);
    void assignVisualToAllSurfaces(int visualId);
    // Selects the rows showing the media (switching to the fixtures or the
    // surfaces mode when they are all of one kind) and makes it the edited one.
    void selectSurfacesFromVisualRequest(int visualId);
    void replaceVisualSourceRequest(int visualId);
    void removeVisualSourceRequest(int visualId);
    int selectedSurfacesUsingVisualCount(int visualId);
    // Makes the media the media panel's current one.
    void selectMedia(int visualId);
    // Hands the input view's mouse and keys to the composition shown, or
    // takes them back.
    void quartzInteractiveMode(bool enable);

    // --- Window frame, panels, settings, edition modes and project files ----------

    void changeEditMode(int tabIndex);
    bool okToContinue();
    bool loadFile(const QString &path);
    // Saves and returns once the file is safe on disk or the save failed,
    // for callers that go on with the file; the show stops meanwhile.
    bool saveFile(const QString &path);
    // Saves while the show goes on: the project is read now, the file is
    // written on the save queue's thread, and the status bar says when it is
    // safe. False only when nothing could be queued.
    bool startSave(const QString &path);
    // Waits for every save under way and handles its outcome; true when the
    // last one succeeded (or none was under way).
    bool finishSaves();
    void newFile();
    void newFileNoConfirmation();
    void open();
    void openRecentFile();
    bool save();
    bool saveAs();
    void copy();
    void paste();
    void duplicateSurface();
    void updateWindowModified();
    // A request to end the program from outside the window (a quit signal):
    // the way closing the window takes, asking about unsaved changes. A
    // request while that question is open ends the program without an
    // answer, once the settings are written; the project stays unsaved.
    void requestQuit();
    // A project file handed to the program from outside (the command line):
    // opened unless a modal dialog is up, the user keeps the open project or
    // the path is empty. Outputs of a project opened so go full screen when
    // "fullscreen_fileopen_at_startup" is set.
    bool openFileFromSystem(const QString &path);

    // --- Actions, menus, tool bars, event filter and view commands --------------

    void updateActions();
    void groupSelectedSurfaces();
    // Each switches its own learn mode on, or off when it is the current one.
    void editMidiMap();
    void editKeyboardMap();
    void editDmxMap();
    void editOscMap();
    // Rescans the control devices, then brings the control list up.
    void showMappingEditionDialog();
    // The list of OSC addresses the program answers, modal and centred.
    void openOscChannels();
    void disableUpdatesTemporarly();
    void reEnableUpdates();
    void forceMouseCursorUpdate();
    void actualSize();
    void zoomToSelSurf();
    void zoomToFit();
    void zoomIn();
    void zoomOut();
    void toggleOrientation();
    void setOrientation(bool horizontal);
    void expandView();
    void collapseViews(bool collapse);
    // The output menu's choice: desktop windows for none or the desktop
    // action, full screen otherwise; the outputs rebuild their views.
    void chooseOutput(QAction *action = nullptr);
    void setBackgroundColor(const QColor &color);
    void setUvBackgroundColor(const QColor &color);
    void setHighlightBackground(bool enable);
    void setHighlightUvBackground(bool enable);
    // Sound of the media in the input preview; stored under "enableAudioInUv".
    void setEnableAudioInUv(bool enable);
    // Commits the shape being drawn in either scene; true when nothing is
    // left half-drawn.
    bool validateEditedItem();
    // Drops the shape being drawn in the position scene, with its step.
    void cancelEditedItem();

    // --- Fixture definitions library (ui/mainwindow/mainwindow_fixtures.cpp) -------

    // Each asks for the file, has the library write or read it and warns when
    // that failed; the folder of a chosen file is where the next dialog starts.
    void exportFixtureAs(FixtureDefinition *definition);
    void exportFixturesAs();
    void importFixtures();

    // The fixtures editor window, made on first demand: on, it opens on the
    // library's default definition; off, it is deleted. The action follows.
    void showFixturesEditor(bool show);
    // The editor finished (closed, accepted or rejected): toggles it.
    void showFixturesEditor();
    // Shows that definition while the editor is open.
    void showFixtureInEditor(const QString &fixtureId);

    // --- Export to the MiniKor player (ui/mainwindow/mainwindow_minikor.cpp) ---------

    // File > "Export to MiniKor": the export dialog, modal, or a word that
    // the project has no output to export. Always true.
    bool exportToMiniKor();
public:
    // The surface's corners, mapped onto the output, meet its square. Quads
    // (circles included) and triangles only.
    bool isSurfaceOnOutput(int row, int outputRow) const;
    // Rows on the output: all; quads and their kinds but circles; triangles.
    int countSurfacesOnOutput(int outputRow) const;
    int countQuadsOnOutput(int outputRow) const;
    int countTrianglesOnOutput(int outputRow) const;
    // A quad or a kind of it other than a circle, or a triangle.
    bool isMiniKorCompatibleSurface(int row) const;
    // Writes the player's "mapping.minikor" through SaveFile: the exact quads
    // and triangles on the output, last row first; false, with *error (may be
    // null) saying why, when it was not written.
    bool exportMiniKorMapping(const QString &path, int outputRow, const QSize &resolution, int frequency,
        const QString &version, const QString &media, int audio, QString *error = nullptr) const;
public Q_SLOTS:

    // --- DMX output (ui/mainwindow/mainwindow_dmx.cpp) ------------------------------

    // The application's DMX transmitter was set up or stopped: a monitor left
    // without a transmitter closes.
    void artNetTransmitterChanged();

Q_SIGNALS:
    void fadeToBlackValueChanged(double value);
    void highlightBackgroundChanged(bool enabled);
    void highlightUvBackgroundChanged(bool enabled);
    void outputCursorChanged(bool enabled);
    void testPatternChanged(bool enabled);

public:
    // The media a new surface shows: the media panel's current one, else the
    // document's default media.
    int currentVisualId() const;
    // NewSurfaceVisual: currentVisualId for the window's own document.
    int visualIdForNewSurface(const Document &document) const override;

private Q_SLOTS:
    // The audio switch and the audio input level's way to the program.
    void connectAudio();
    void updateEditedMedia();
    // "Import Media...": one undoable "Add Media" step for the chosen files.
    void importMedia();
    // Dropped files into the media model (not undoable), with a warning for
    // media over the texture limit.
    void importMedias(QStringList filenames);
    // Files dropped on the input view: imported, the first one assigned to
    // the selected surfaces.
    void mediasToAddAndSelect(QStringList urls);
    // Files dropped on the preview: imported, a quad for each of the first
    // twelve, in one undoable "Import visuals" step.
    void mediasDroppedOnOutputPreview(QStringList urls);
    void assignVisual(int visualId, bool onlySelection);
    void onMediaListSelectionChanged(int visualId);
    void mediaPreviewEnabled(bool enable);
    void onEditionModeChanged(int row, int oldMode, int newMode);
    // "DMX Monitor", and the monitor's closing: closes the monitor when it is
    // open, else opens it on the running DMX transmitter, or says that the
    // DMX output is off and unchecks the action.
    void showHideDMXOutput();
    // Tools > "Scripting...": shows, raises and activates the script dialog
    // (ui/mainwindow/mainwindow_scripting.cpp); nothing without scripting.
    void showScriptDialog();
    // Tools > "LED Scanner...": runs the scanner with the render tick stopped
    // and turns every strip it found into a fixture, in one "LED Scan" step.
    void showLedScanner();
    // Tools > "Spacial Scanner..." (ui/mainwindow/mainwindow_capture.cpp):
    // runs the scanner with the outputs blacked out; its picture becomes the
    // chosen output's background, and its file once saved.
    void captureProjectorImage();
    // "Import SVG Lines..." (ui/mainwindow/mainwindow_svglines.cpp): asks for a
    // drawing and runs the line generator on it; accepted, a new line container
    // (line style 0, width 0) holds its lines. False when no file was chosen,
    // the lines were cancelled or no line container came of it.
    bool generateLinesFromSVG();

public Q_SLOTS:
    // File > "Import 3D Object..." (ui/mainwindow/mainwindow_3dobjects.cpp): a
    // chosen model that loads becomes a mesh file with a new 3D surface on it.
    void create3DObject();

public:
    // Asks for a model file ("filedialog/last3dmeshdir") and imports it; -1
    // without a file.
    int import3DObject();
    // The mesh row of the model, added when new; a file that does not load
    // gives the "File load error" box and a negative result, a load the user
    // cancelled a negative result alone.
    int import3DObject(const QString &path);
    // NewSurfaceVisual: the visible part of the preview for the window's own
    // document.
    bool previewPlacement(const Document &document, QRectF *visible, QSizeF *stageSize) const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void enterEvent(QEvent *event) override;

private:
    void createScenes();
    void createViews();
    GLWidget *createViewport(const QString &name, bool offscreen, QWidget *parent);
    void setUpEditorView(GraphicsView *view, GLWidget *glWidget);
    // The media preview, added to the layout of the media panel's preview
    // area; enableSwitch (may be null) is the panel's "Enable Preview" box.
    void createMediaPreview(QLayout *area, QAbstractButton *enableSwitch);
    bool isMediaPreviewSwitchedOn() const;
    void connectScenesAndViews();
    void tick();
    // Makes the fixtures editor when there is none.
    void ensureFixturesEditor();

    // --- Window frame, panels, settings, edition modes and project files ----------

    void createLeftPanel();
    void createRightPanel();
    // The master tab's widgets to the window's slots, and its signals back.
    void connectMasterWidget();
    // The media panel's requests to the window, and the window's and the
    // document's to the panel.
    void connectMediaPanel();
    // The DMX router's commands to the media panel, the master tab, the
    // actions and the document.
    void connectDmxRouter();
    void readSettings();
    void writeSettings();
    void setCurrentFile(const QString &path);
    void updateRecentFileActions();
    void createCentralArea();
    QToolBar *createViewToolBar(const QString &title, const QString &objectName,
        const QList<QAction *> &zoomActions, QAction *highlightAction, const QString &label,
        const QString &labelName);
    QWidget *createViewColumn(QToolBar *toolBar, GraphicsView *view);
    // The icon size of the views' zoom bars for the display the window is on.
    void updateViewToolBarIcons();
    void restoreDefaultOutputSetup();
    // Checks the learn-mode action of the mode (1 MIDI, 2 keyboard, 3 DMX,
    // 4 OSC) and unchecks the others.
    void showMappingEditionMode(int mode);
    QString loadFailureReason(const QString &path) const;

    // --- Actions, menus, tool bars, event filter and view commands --------------

    void createActions();
    void createOutputActions();
    void createMenus();
    void createToolBars();
    GraphicsView *zoomTargetView() const;
    static QIcon colorSwatchIcon(const QColor &color);
    // The view layout of one of the three layout actions; any other action
    // (or none) shows both views.
    void expandViewFor(QAction *action);
    // Marks an action whose command comes with a later part of the window.
    static void setNotYetAvailable(QAction *action);

    Document *m_document = nullptr;
    // Child of the window.
    DmxRouter *m_dmxRouter = nullptr;
    GLWidget *m_sharedGLWidget = nullptr;
    GraphicsScene *m_positionScene = nullptr;
    GraphicsSceneUv *m_uvScene = nullptr;
    GraphicsView *m_uvView = nullptr;
    GraphicsView *m_previewView = nullptr;
    GraphicsView *m_fixtureRenderView = nullptr;
    std::vector<GraphicsView *> m_outputViews;
    KorSplitter *m_splitter = nullptr;
    MediaPreviewGLWidget *m_mediaPreview = nullptr;
    QAbstractButton *m_mediaPreviewSwitch = nullptr;

    QTimer m_refreshTimer;
    bool m_visualUpdated = false;
    bool m_repaintRequested = false;
    // Something new was drawn on the outputs while the editor views waited
    // for their own blank: they draw it at that blank.
    bool m_editorRepaintOwed = false;
    bool m_frameDrawn = false;
    // Written by the display-link threads, cleared by the tick.
    std::atomic<int> m_outputVblPending{1};
    std::atomic<int> m_editorVblPending{1};
    std::atomic<qint64> m_lastOutputVblTime{kInvalidTime};
    qint64 m_lastRefreshTime = kInvalidTime;
    bool m_quitting = false;
    // Set while the close asks whether to save.
    bool m_askingToClose = false;

    // --- Window frame, panels, settings, edition modes and project files ----------

    QHBoxLayout *m_centralLayout = nullptr;
    QWidget *m_rightWidget = nullptr;
    TabWidget *m_leftTabWidget = nullptr;
    TabWidget *m_rightTabWidget = nullptr;
    QWidget *m_collapsiblePanel = nullptr;
    QToolBar *m_uvToolBar = nullptr;
    QToolBar *m_previewToolBar = nullptr;
    StyledWidget *m_mediaTabPage = nullptr;
    StyledWidget *m_leftMediaTabPage = nullptr;
    int m_rightMediaTabIndex = -1;
    int m_leftMediaTabIndex = -1;
    int m_surfaceTabIndex = -1;
    SurfaceWidget *m_surfaceWidget = nullptr;
    FixtureWidget *m_fixtureWidget = nullptr;
    int m_fixtureTabIndex = -1;
    int m_outputTabIndex = -1;
    int m_masterTabIndex = -1;
    PresetWidget *m_presetWidget = nullptr;
    MasterWidget *m_masterWidget = nullptr;
    MediaWidget *m_mediaWidget = nullptr;
    QStringList m_recentFiles;
    QString m_currentFile;
    // The saves written on their own thread (made at the first save); the
    // window's end waits for them. See ui/mainwindow/mainwindow_file.cpp.
    struct PendingSave {
        // The document's change count and the project when it was read.
        quint64 changeCount = 0;
        quint64 project = 0;
        // Asked for by a control: a failure is logged and shown in the status
        // bar, never in a box.
        bool nobodyToAsk = false;
    };
    std::unique_ptr<SaveQueue> m_saves;
    std::map<quint64, PendingSave> m_pendingSaves;
    // The file the last queued save writes: a Save while it is written goes
    // there too.
    QString m_lastSavePath;
    bool m_lastSaveSucceeded = true;
    // Goes up with every project put in the window (new, opened), so that a
    // save of the one before never marks the current one saved.
    quint64 m_projectGeneration = 0;
    void onSaveWritten(quint64 ticket, const QString &path, bool ok, const QString &reason);
    QColor m_backgroundColor;
    QColor m_uvBackgroundColor;
    int m_collapseWidth = 0;
    // Registered with the learn-mode variable for the window's lifetime.
    struct MappingEditionObserver;
    std::unique_ptr<MappingEditionObserver> m_mappingEditionObserver;
    // The control list: no parent, made with the window, deleted before the document.
    MappingsDialog *m_mappingsDialog = nullptr;
    // The DMX monitor: no parent, open from "DMX Monitor" until it is closed.
    QPointer<DMXTableDialog> m_dmxTableDialog;
    // The fixtures editor while it is open; the window is its parent.
    QPointer<FixtureDefinitionsEditor> m_fixturesEditor;
    // The application command tree and what it reaches of the window.
    struct ApplicationCommands;
    std::unique_ptr<ApplicationCommands> m_applicationCommands;
    std::unique_ptr<ApplicationController> m_applicationController;
    void createApplicationCommands();
    void deleteApplicationCommands();
    // The project is being replaced: the model loads under way stop and the
    // imports waiting are dropped (ui/mainwindow/mainwindow_file.cpp).
    void cancelModelLoads();
    // Python scripting, with "enableScripting" only: the script dialog (no
    // parent) and then the application command tree, made at the end of the
    // construction; the dialog goes right after the refresh timer stops.
    ScriptDialog *m_scriptDialog = nullptr;
    void createScripting();
    void deleteScripting();

    // --- Actions, menus, tool bars, event filter and view commands --------------

    static constexpr int kRecentFileCount = 5;
    QAction *m_recentFileActions[kRecentFileCount] = {};
    QAction *m_newAction = nullptr;
    QAction *m_openAction = nullptr;
    QAction *m_importMediaAction = nullptr;
    QAction *m_import3DObjectAction = nullptr;
    QAction *m_saveAction = nullptr;
    QAction *m_saveAsAction = nullptr;
    QAction *m_exportInputAction = nullptr;
    QAction *m_exportOutputAction = nullptr;
    QAction *m_exportFixturesAction = nullptr;
    QAction *m_importFixturesAction = nullptr;
    QAction *m_importSvgLinesAction = nullptr;
    QAction *m_exportToMiniKorAction = nullptr;
    QAction *m_exitAction = nullptr;
    QAction *m_undoAction = nullptr;
    QAction *m_redoAction = nullptr;
    QAction *m_copyAction = nullptr;
    QAction *m_pasteAction = nullptr;
    QAction *m_duplicateSurfaceAction = nullptr;
    QAction *m_groupSurfacesAction = nullptr;
    QAction *m_lockSurfacesAction = nullptr;
    QAction *m_snapAction = nullptr;
    QAction *m_preferencesAction = nullptr;
    QAction *m_resetPreferencesAction = nullptr;
    QAction *m_zoomInAction = nullptr;
    QAction *m_zoomOutAction = nullptr;
    QAction *m_zoomToSelectedAction = nullptr;
    QAction *m_fitToWindowAction = nullptr;
    QAction *m_actualSizeAction = nullptr;
    QAction *m_uvZoomInAction = nullptr;
    QAction *m_uvZoomOutAction = nullptr;
    QAction *m_uvFitAction = nullptr;
    QAction *m_uvZoomToSelectedAction = nullptr;
    QAction *m_previewZoomInAction = nullptr;
    QAction *m_previewZoomOutAction = nullptr;
    QAction *m_previewFitAction = nullptr;
    QAction *m_previewZoomToSelectedAction = nullptr;
    QAction *m_expandPreviewAction = nullptr;
    QAction *m_expandInputAction = nullptr;
    QAction *m_dualViewAction = nullptr;
    QAction *m_lastViewLayoutAction = nullptr;
    QAction *m_switchOrientationAction = nullptr;
    QAction *m_collapseViewsAction = nullptr;
    QAction *m_highlightBackgroundAction = nullptr;
    QAction *m_highlightInputBackgroundAction = nullptr;
    QAction *m_highlightSelectionAction = nullptr;
    QAction *m_objectIsolationAction = nullptr;
    QAction *m_showInfoAction = nullptr;
    QAction *m_cursorAction = nullptr;
    QAction *m_testCardAction = nullptr;
    QAction *m_enableAudioInInputPreviewAction = nullptr;
    QAction *m_desktopModeAction = nullptr;
    QAction *m_fullScreenModeAction = nullptr;
    QAction *m_exportOutputsAction = nullptr;
    QAction *m_importOutputsAction = nullptr;
    QAction *m_saveOutputsAsDefaultAction = nullptr;
    QAction *m_resetOutputsToFactoryAction = nullptr;
    QAction *m_editMidiControlsAction = nullptr;
    QAction *m_editKeyboardControlsAction = nullptr;
    QAction *m_editDmxControlsAction = nullptr;
    QAction *m_editOscControlsAction = nullptr;
    QAction *m_controlsListAction = nullptr;
    QAction *m_clearAllControlsAction = nullptr;
    QAction *m_oscChannelListAction = nullptr;
    QAction *m_dmxMonitorAction = nullptr;
    QAction *m_fixturesEditorAction = nullptr;
    QAction *m_ledScannerAction = nullptr;
    QAction *m_spatialScannerAction = nullptr;
    QAction *m_keyboardShortcutsAction = nullptr;
    QAction *m_scriptingAction = nullptr;
    QAction *m_enableLogAction = nullptr;
    QAction *m_disableLogAction = nullptr;
    QAction *m_sendLogAction = nullptr;
    QAction *m_aboutAction = nullptr;
    QAction *m_websiteAction = nullptr;
    QAction *m_forumAction = nullptr;
    QAction *m_tutorialsAction = nullptr;
    QActionGroup *m_viewLayoutGroup = nullptr;
    QActionGroup *m_outputModeGroup = nullptr;
    QIcon m_expandPreviewHIcon;
    QIcon m_expandInputHIcon;
    QIcon m_dualViewHIcon;
    QIcon m_expandPreviewVIcon;
    QIcon m_expandInputVIcon;
    QIcon m_dualViewVIcon;
    QToolBar *m_mainToolBar = nullptr;
    SelectionGroupCombo *m_selectionGroupCombo = nullptr;
    int m_updatesDisabledCount = 0;
    QMenuBar *m_menuBar = nullptr;
    QMenu *m_fileMenu = nullptr;
    QMenu *m_editMenu = nullptr;
    QMenu *m_controlsMenu = nullptr;
    QMenu *m_viewMenu = nullptr;
    QMenu *m_outputMenu = nullptr;
    QMenu *m_toolsMenu = nullptr;
    QMenu *m_helpMenu = nullptr;
    // Built for a dock that Linux does not have: never installed.
    QMenu *m_dockMenu = nullptr;
    // --- Output tab and preferences (mainwindow_outputs.cpp, mainwindow_preferences.cpp) ---
public:
    OutputWidget *outputWidget() const { return m_outputWidget; }
    // The Output tab's panel, made once with the window's views.
    QWidget *createOutputWidget();

public Q_SLOTS:
    // File › Preferences: the devices rescanned, the dialog run, and after OK
    // the settings the window itself applies read back.
    void showPreferences();

private:
    OutputWidget *m_outputWidget = nullptr;

    // --- Master fade, output switches, layers, exports, set-ups, help and log --------
    // (mainwindow_master.cpp, mainwindow_layers.cpp, mainwindow_exports.cpp,
    // mainwindow_help.cpp)

public:
    // Starts the program again once the window has closed for a restart;
    // tests put their own in place of the detached start of the executable.
    using RestartLauncher = std::function<void()>;
    void setRestartLauncher(RestartLauncher launcher) { m_restartLauncher = std::move(launcher); }
    // True once the settings were reset: from then on the window keeps its
    // hands off the settings store, so the next start reads the defaults.
    bool settingsWereReset() const { return m_settingsReset; }

public Q_SLOTS:
    // The master fade: 1 shows everything, 0 draws black and blacks the
    // outputs out. Values outside [0, 1] are clamped; NaN is ignored.
    void fadeToBlack(double fade);
    void setOutputOverlay(bool enable);
    void setOutputCursor(bool enable);
    void setTestPattern(bool enable);
    void updateOutputActions();
    void openKeyboardShortcuts();
    void setExtendedToolbarVisible(bool visible);
    void resetPreferencesWithWarning();
    void resetPreferences(bool showWarning);
    void exportAs();
    void saveOutputSetupAsDefault();
    void resetOutputSetupToFactory();
    void importOutputSetup();
    void exportOutputSetup();
    void clearAllMappings();
    void about();
    void openWebsite();
    void focusChanged(QWidget *old, QWidget *now);
    void enableLog();
    void disableLog();
    void sendLog();
    // The layer commands of the DMX router: one undoable edit of the surface
    // at that row. Rows out of range and surfaces locked themselves are left.
    void setLayerVisible(int layer, bool visible);
    void setLayerOpacity(int layer, double opacity);
    void setLayerBlendMode(int layer, int blend);
    void setLayerFlip(int layer, int flip);
    void setLayerRed(int layer, double red);
    void setLayerGreen(int layer, double green);
    void setLayerBlue(int layer, double blue);
    void changeTabToSurfaces();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The layer commands' common guard: the surface at that row when it may
    // be changed, else null.
    Surface *layerSurface(int layer) const;
    // The master tab's fade, cursor and test pattern through the window's
    // commands, and the layer commands of the DMX router.
    void connectMasterCommands();
    void connectLayerCommands();
    // The entries whose commands are built here, enabled and connected.
    void connectWindowCommands();
    // The writer of the export kind (0 PNG, 1 SVG, 2 PDF) into path; false
    // with *error set when the file could not be written.
    // exportAs for the action: the input scene for "Export Input", else the
    // position scene.
    void exportFrom(QAction *action);
    // The address the web entry opens (setting), empty when none is set.
    QString websiteAddress(QAction *action) const;
    void openWebsiteFor(QAction *action);
    bool writeExport(GraphicsScene *scene, int kind, const QString &path, const QRect &rect, QString *error);

    LabelDialog *m_keyboardShortcutsDialog = nullptr;
    RestartLauncher m_restartLauncher;
    bool m_settingsReset = false;
};
