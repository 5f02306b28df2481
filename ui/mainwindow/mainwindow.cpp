#include "ui/mainwindow/mainwindow.h"

#include "control/controllers/applicationcontroller.h"
#include "control/mapping/mappablewidget.h"
#include "control/mapping/mappingeditionmode.h"
#include "core/applicationservices.h"
#include "core/installable.h"
#include "core/log.h"
#include "core/savequeue.h"
#include "core/settingskeys.h"
#include "dmx/dmxrouter.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/glwidget.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"
#include "media/library/mediamodel.h"
#include "ui/control/learnnotice.h"
#include "ui/control/mappingsdialog.h"
#include "ui/dmx/dmxtabledialog.h"
#include "ui/inspector/selectiongroupcombo.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/applicationcommands.h"
#include "ui/mainwindow/korsplitter.h"
#include "ui/mainwindow/modelloadrunner.h"
#include "ui/media/medialistwidget.h"
#include "ui/media/mediapreviewglwidget.h"
#include "ui/media/mediawidget.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsLineItem>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <openssl/crypto.h>
#include <openssl/opensslv.h>

MainWindow *MainWindow::s_instance = nullptr;

namespace {

const int kTextureCacheLimitKb = 524288;

} // namespace

struct MainWindow::MappingEditionObserver : CFObjectObserver<MappingEditionModeVariable> {
};

MainWindow::MainWindow() : QMainWindow(nullptr)
{
    s_instance = this;
    setObjectName(QStringLiteral("MainWindow"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAnimated(false);
    setAcceptDrops(true);

    QSettings settings;
    if (readSetting(settings, SettingsKeys::MainWindowNoSystemBackground))
        setAttribute(Qt::WA_NoSystemBackground);

    // The formats every GL widget is built with.
    QGLFormat &display = GLWidget::displayFormat();
    display.setSampleBuffers(true);
    display.setSwapInterval(1);
    display.setDoubleBuffer(true);
    QGLFormat &offscreen = GLWidget::offscreenFormat();
    offscreen.setSampleBuffers(true);
    offscreen.setSwapInterval(0);
    offscreen.setDoubleBuffer(false);

    // The hidden widget whose context every other GL widget shares.
    m_sharedGLWidget = new GLWidget(display, nullptr, nullptr);
    QGLContext::setTextureCacheLimit(kTextureCacheLimitKb);
    m_sharedGLWidget->setObjectName(QStringLiteral("sharedWidget"));
    m_sharedGLWidget->hide();
    m_sharedGLWidget->makeCurrent();

    // Output views, blanks and GL-resource code reach the window from here on.
    OutputWindowHost::install(this);
    GraphicsViewHost::install(this);
    CFInstallable<SharedGlContext>::install(this);

    m_document = new Document(this);
    // The library moves dropped definitions and removes the selected ones
    // through the document's history.
    if (FixtureDefinitionsLibrary *library = CFInstallable<FixtureDefinitionsLibrary>::installed()) {
        library->setDocument(m_document);
        connect(library, &FixtureDefinitionsLibrary::removeFixtureDefinitions, m_document,
            &Document::removeFixtureDefinition);
    }
    connect(m_document, &Document::cleanChanged, this, &MainWindow::updateWindowModified);
    connect(m_document, &Document::modeChanged, this, &MainWindow::onEditionModeChanged);
    m_document->setAlwaysShowFixtureGrid(readSetting(settings, SettingsKeys::AlwaysShowFixtureGrid));
    m_mappingsDialog = new MappingsDialog(nullptr, m_document->controlNodeRegistry());

    qApp->installEventFilter(this);
    setMinimumSize(800, 600);

    createScenes();
    createActions();
    createMenus();
    // Copy and Paste work in the control list too, where they act on its
    // selected mapping (see copy and paste).
    m_mappingsDialog->addAction(m_copyAction);
    m_mappingsDialog->addAction(m_pasteAction);
    // The window paints opaque and never clears under its children: the bar
    // clears its own area, or each message would be drawn over the last.
    statusBar()->setAutoFillBackground(true);
    statusBar()->showMessage(tr("Ready"));
    // Learn mode says here when nothing of its kind can arrive.
    new LearnModeNotice(statusBar(), this);

    m_dmxRouter = new DmxRouter(this);

    createViews();
    createLeftPanel();
    createRightPanel();
    createCentralArea();
    createMediaPreview(m_mediaWidget->mediaPreviewGroupBox->layout(), m_mediaWidget->enableMediaPreviewCheckBox);
    connect(m_document, &Document::selectionGroupChanged, m_selectionGroupCombo,
        &SelectionGroupCombo::updateSelectionGroups);

    readSettings();

    // Both editor views fit once the window has its size.
    QMetaObject::invokeMethod(m_uvView, &GraphicsView::fitVisibleInView, Qt::QueuedConnection);
    QMetaObject::invokeMethod(m_previewView, &GraphicsView::fitVisibleInView, Qt::QueuedConnection);

    setCurrentFile(QString());
    // The application tells of every set-up and stop of its DMX transmitter.
    if (ApplicationServices *application = CFInstallable<ApplicationServices>::installed())
        application->onArtNetTransmitterChanged(this, [this] { artNetTransmitterChanged(); });
    artNetTransmitterChanged();
    updateActions();

    // The version the program was built against, and the one the loader found.
    qLogMsg().noquote() << "Compile time version:" << QStringLiteral(OPENSSL_VERSION_TEXT);
    qLogMsg().noquote() << "Runtime version:" << QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION));

    restoreDefaultOutputSetup();
    // The restored set-up is where the project starts, not a step to undo.
    m_document->clearUndoStack();

    m_mappingEditionObserver = std::make_unique<MappingEditionObserver>();
    MappingEditionModeVariable::instance()->addObserver(m_mappingEditionObserver.get(),
        [this](MappingEditionModeVariable &variable) { showMappingEditionMode(variable.mode); });

    m_document->changeSelectionMode(Document::OutputsSelectionMode, Document::SurfacesSelectionMode);
    connectDmxRouter();
    connectLayerCommands();
    connectWindowCommands();

    m_refreshTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MainWindow::refreshIfNeeded, Qt::UniqueConnection);
    m_refreshTimer.start(1);

    connectScenesAndViews();
    connectMediaPanel();
    // New surfaces show the media panel's current media.
    CFInstallable<NewSurfaceVisual>::install(this);
    // Imports and drops load their models with a progress dialog; the
    // runner is the window's child and withdraws itself when it goes.
    CFInstallable<Mesh3DLoadRunner>::install(new ModelLoadRunner(this));
    // The document made the default media its edited one while it was built,
    // before anything listened: the UV scene is handed it here, and the media
    // panel starts on it.
    const int defaultVisual = m_document->getDefaultVisualId();
    if (defaultVisual != -1)
        m_mediaWidget->activateVisual(defaultVisual);
    if (m_document->editedVisualId() == defaultVisual)
        editedVisualChanged(defaultVisual);
    else
        m_document->setEditedVisualId(defaultVisual);

    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_quitting = true; });

    // A stored script runs here, before the window is shown.
    createScripting();

    // The first tick draws.
    m_repaintRequested = true;
}

MainWindow::~MainWindow()
{
    // The control ticks look the window up here; they must not find a
    // window that is going.
    if (s_instance == this)
        s_instance = nullptr;

    // The saves under way end first: the program's end waits until the files
    // are safe on disk. Their outcome is not told any more.
    m_saves.reset();

    // Every bound control lets go of its nodes before the control tree goes:
    // the tree's tear-down tells no observer.
    const std::vector<MappableWidget *> controls = mappableWidgetRegistry();
    for (MappableWidget *control : controls)
        control->clearControlNodes();

    // No tick, and no display-link thread reporting a blank, during the
    // tear-down: every link is joined before anything it could reach goes.
    m_refreshTimer.stop();
    deleteScripting();
    for (GraphicsView *view : {m_uvView, m_previewView, m_fixtureRenderView})
        if (view)
            view->stopDisplayLink();
    for (GraphicsView *view : m_outputViews)
        view->stopDisplayLink();
    GraphicsViewHost::install(nullptr);

    // Clearing the document below announces a new edited visual; handed to
    // the UV scene it would outlive the media model that owns it.
    QObject::disconnect(m_document, nullptr, this, nullptr);
    QObject::disconnect(m_document->selectionModel(), nullptr, this, nullptr);
    // Nor does the surface panel follow it while it is emptied.
    if (m_surfaceWidget) {
        QObject::disconnect(m_document, nullptr, m_surfaceWidget, nullptr);
        QObject::disconnect(m_document->surfacesSelectionModel(), nullptr, m_surfaceWidget, nullptr);
        QObject::disconnect(m_positionScene, nullptr, m_surfaceWidget, nullptr);
        QObject::disconnect(m_uvScene, nullptr, m_surfaceWidget, nullptr);
    }
    // Nor the fixture panel.
    if (m_fixtureWidget) {
        QObject::disconnect(m_document, nullptr, m_fixtureWidget, nullptr);
        QObject::disconnect(m_document->fixturesSelectionModel(), nullptr, m_fixtureWidget, nullptr);
        QObject::disconnect(m_uvScene, nullptr, m_fixtureWidget, nullptr);
    }
    if (m_uvScene)
        m_uvScene->setEditedVisual(nullptr, false);
    // The preview's displayer lets go of its visual before the media go.
    if (m_mediaPreview)
        m_mediaPreview->setVisual(nullptr);

    // The media panel goes before the document it shows: its controller lets
    // go of the document's nodes, and emptying the media model must not run
    // the panel's refresh against visuals on their way out.
    if (CFInstallable<NewSurfaceVisual>::installed() == this)
        CFInstallable<NewSurfaceVisual>::install(nullptr);
    if (m_mediaWidget) {
        QObject::disconnect(m_mediaWidget, nullptr, this, nullptr);
        QObject::disconnect(m_mediaWidget->mediaListWidget, nullptr, this, nullptr);
        // The preview lives in the panel's preview box.
        delete m_mediaWidget;
        m_mediaWidget = nullptr;
        m_mediaPreview = nullptr;
        m_mediaPreviewSwitch = nullptr;
    }

    deleteApplicationCommands();
    // Deleting the outputs deletes their views through deleteOutputView.
    m_document->outputModel()->clear();
    m_document->clear();
    m_document->selectionModel()->select(QItemSelection(), QItemSelectionModel::ClearAndSelect);

    m_positionScene->setDocument(nullptr);
    m_uvScene->setDocument(nullptr);
    for (GraphicsView *view : m_outputViews)
        if (GraphicsScene *scene = view->graphicsScene())
            scene->setDocument(nullptr);

    // It observes the document's control tree and mapping table.
    delete m_mappingsDialog;
    m_mappingsDialog = nullptr;
    // It shows the document's fixtures and the transmitter's values.
    delete m_dmxTableDialog.data();
    m_dmxTableDialog = nullptr;
    delete m_document;
    m_document = nullptr;
    // Its callback reaches the actions, which go with the window.
    m_mappingEditionObserver.reset();

    OutputWindowHost::install(nullptr);
    if (CFInstallable<SharedGlContext>::installed() == this)
        CFInstallable<SharedGlContext>::install(nullptr);

    // The views are not children of the window: the fixture render view has
    // no parent, the editor views are deleted with the splitter.
    delete m_fixtureRenderView;
    m_fixtureRenderView = nullptr;
    delete m_splitter;
    m_splitter = nullptr;
    m_uvView = nullptr;
    m_previewView = nullptr;
    delete m_sharedGLWidget;
    m_sharedGLWidget = nullptr;
}

// Construction ---------------------------------------------------------------------------

void MainWindow::createScenes()
{
    m_positionScene = new GraphicsScene(this);
    m_positionScene->setObjectName(QStringLiteral("PositionScene"));
    m_positionScene->setDocument(m_document);
    m_positionScene->setStageRect(0, 0, 800, 600);
    m_positionScene->setBackgroundBrush(QBrush(Qt::black, Qt::SolidPattern));
    connect(m_document, &Document::selectionModeChanged, m_positionScene, &GraphicsScene::selectionModeChanged);
    // Fully transparent: it only makes the scene's item index non-empty.
    m_positionScene->addLine(0, 0, 100, 100, QPen(QColor(0, 0, 0, 0)));

    m_uvScene = new GraphicsSceneUv(this);
    m_uvScene->setObjectName(QStringLiteral("UvScene"));
    m_uvScene->setDocument(m_document);
    m_uvScene->setStageRect(0, 0, 1024, 768);
    m_uvScene->setBackgroundBrush(QBrush(Qt::black, Qt::SolidPattern));
    connect(m_document, &Document::selectionModeChanged, m_uvScene, &GraphicsScene::selectionModeChanged);
    m_uvScene->addLine(0, 0, 100, 100, QPen(QColor(0, 0, 0, 0)));
}

GLWidget *MainWindow::createViewport(const QString &name, bool offscreen, QWidget *parent)
{
    const QGLFormat &format = offscreen ? GLWidget::offscreenFormat() : GLWidget::displayFormat();
    auto *glWidget = new GLWidget(format, parent, m_sharedGLWidget);
    QGLContext::setTextureCacheLimit(kTextureCacheLimitKb);
    glWidget->setObjectName(name);
    return glWidget;
}

void MainWindow::setUpEditorView(GraphicsView *view, GLWidget *glWidget)
{
    view->setViewport(glWidget);
    view->grabGesture(Qt::PinchGesture);
    glWidget->makeCurrent();
    glWidget->initializeGL();
    view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    view->setAcceptDrops(true);
    view->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void MainWindow::createViews()
{
    m_splitter = new KorSplitter(Qt::Horizontal, this);
    m_splitter->setAttribute(Qt::WA_OpaquePaintEvent);

    GLWidget *uvGl = createViewport(QStringLiteral("glUvView"), false, this);
    m_uvView = new GraphicsView(m_uvScene, nullptr);
    m_uvView->setObjectName(QStringLiteral("UvView"));
    setUpEditorView(m_uvView, uvGl);

    GLWidget *previewGl = createViewport(QStringLiteral("glPreview"), false, this);
    m_previewView = new GraphicsView(m_positionScene, nullptr);
    m_previewView->setObjectName(QStringLiteral("Preview"));
    setUpEditorView(m_previewView, previewGl);

    GLWidget *fixtureGl = createViewport(QStringLiteral("glFixtureRenderView"), true, this);
    m_fixtureRenderView = new GraphicsView(m_positionScene, nullptr);
    m_fixtureRenderView->setObjectName(QStringLiteral("FixtureRenderView"));
    m_fixtureRenderView->setViewport(fixtureGl);
    m_fixtureRenderView->setFixtureRenderView(true);
    fixtureGl->makeCurrent();
    fixtureGl->initializeGL();
    m_fixtureRenderView->hide();
}

QToolBar *MainWindow::createViewToolBar(const QString &title, const QString &objectName,
    const QList<QAction *> &zoomActions, QAction *highlightAction, const QString &label,
    const QString &labelName)
{
    auto *toolBar = new QToolBar(title, this);
    toolBar->setObjectName(objectName);
    // The column under the bar draws nothing of its own (it is marked
    // opaque for the view below), so the bar fills its whole width itself:
    // otherwise what another bar drew there before a change of the views'
    // layout stays on the screen under the label.
    toolBar->setAutoFillBackground(true);
    toolBar->setFloatable(false);
    toolBar->setMovable(false);
    toolBar->addActions(zoomActions);
    auto *spacer = new QWidget(toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    spacer->setFixedHeight(0);
    toolBar->addWidget(spacer);
    toolBar->addAction(highlightAction);
    auto *text = new QLabel(label, toolBar);
    text->setContentsMargins(0, 4, 8, 4);
    text->setObjectName(labelName);
    toolBar->addWidget(text);
    return toolBar;
}

QWidget *MainWindow::createViewColumn(QToolBar *toolBar, GraphicsView *view)
{
    auto *column = new QWidget(m_splitter);
    column->setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(view);
    return column;
}

void MainWindow::createCentralArea()
{
    m_centralLayout = new QHBoxLayout;
    m_centralLayout->setContentsMargins(2, 0, 2, 0);
    m_centralLayout->setSpacing(0);
    m_centralLayout->addWidget(m_leftTabWidget);

    // The zoom actions of each column act on that column's view.
    connect(m_uvZoomInAction, &QAction::triggered, m_uvView, &GraphicsView::zoomIn);
    connect(m_uvZoomOutAction, &QAction::triggered, m_uvView, &GraphicsView::zoomOut);
    connect(m_uvFitAction, &QAction::triggered, m_uvView, &GraphicsView::fitVisibleInView);
    connect(m_uvZoomToSelectedAction, &QAction::triggered, m_uvView, &GraphicsView::fitSelSurfInView);
    m_uvToolBar = createViewToolBar(tr("Uv"), QStringLiteral("UvToolbar"),
        {m_uvZoomInAction, m_uvZoomOutAction, m_uvFitAction, m_uvZoomToSelectedAction},
        m_highlightInputBackgroundAction, tr("Input"), QStringLiteral("SurfacesLabel"));
    QWidget *uvColumn = createViewColumn(m_uvToolBar, m_uvView);

    connect(m_previewZoomInAction, &QAction::triggered, m_previewView, &GraphicsView::zoomIn);
    connect(m_previewZoomOutAction, &QAction::triggered, m_previewView, &GraphicsView::zoomOut);
    connect(m_previewFitAction, &QAction::triggered, m_previewView, &GraphicsView::fitVisibleInView);
    connect(m_previewZoomToSelectedAction, &QAction::triggered, m_previewView, &GraphicsView::fitSelSurfInView);
    m_previewToolBar = createViewToolBar(tr("Preview"), QStringLiteral("PreviewToolbar"),
        {m_previewZoomInAction, m_previewZoomOutAction, m_previewFitAction, m_previewZoomToSelectedAction},
        m_highlightBackgroundAction, tr("Preview Output"), QStringLiteral("PreviewLabel"));
    QWidget *previewColumn = createViewColumn(m_previewToolBar, m_previewView);
    updateViewToolBarIcons();

    m_splitter->addWidget(uvColumn);
    m_splitter->addWidget(previewColumn);
    m_splitter->setCollapsible(0, false);
    m_splitter->setCollapsible(1, false);

    createToolBars();

    m_rightWidget = new QWidget(this);
    m_rightWidget->setObjectName(QStringLiteral("rightWidget"));
    auto *rightLayout = new QVBoxLayout(m_rightWidget);
    rightLayout->setContentsMargins(4, 0, 4, 0);
    rightLayout->setSpacing(0);
    if (m_mainToolBar)
        rightLayout->addWidget(m_mainToolBar);
    rightLayout->addWidget(m_splitter);
    m_centralLayout->addWidget(m_rightWidget);
    m_centralLayout->addWidget(m_rightTabWidget);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    central->setLayout(m_centralLayout);
    setCentralWidget(central);
}

void MainWindow::restoreDefaultOutputSetup()
{
    QSettings settings;
    // Without a stored set-up the project gets one default output; a stored
    // set-up without a stage size leaves the stage as it is.
    if (settings.contains(QLatin1String(SettingsKeys::OutputSetup.name))) {
        m_document->outputModel()->fromVariantMap(readSetting(settings, SettingsKeys::OutputSetup));
        if (settings.contains(QLatin1String(SettingsKeys::StageRect.name))) {
            const QSize stage = readSetting(settings, SettingsKeys::StageRect);
            m_document->setStageSize(stage.width(), stage.height());
        }
    } else {
        m_document->addOutput();
    }
}

void MainWindow::showMappingEditionMode(int mode)
{
    m_editMidiControlsAction->setChecked(mode == 1);
    m_editKeyboardControlsAction->setChecked(mode == 2);
    m_editDmxControlsAction->setChecked(mode == 3);
    m_editOscControlsAction->setChecked(mode == 4);
}

void MainWindow::connectScenesAndViews()
{
    connect(m_uvScene, &GraphicsScene::stageRectChanged, m_uvView, &GraphicsView::fitVisibleInView);
    connect(m_uvScene, &GraphicsScene::visualNewImageAvailable, this, &MainWindow::onVisualUpdated);
    connect(m_uvScene, &GraphicsScene::repaintNeeded, this, &MainWindow::onRepaintRequest, Qt::QueuedConnection);
    for (GraphicsView *view : {m_previewView, m_fixtureRenderView})
        connect(m_positionScene, &GraphicsScene::stageRectChanged, view, &GraphicsView::fitVisibleInView);
    connect(m_positionScene, &GraphicsScene::repaintNeeded, this, &MainWindow::onRepaintRequest,
        Qt::QueuedConnection);

    for (GraphicsView *view : {m_previewView, m_fixtureRenderView}) {
        connect(m_document, &Document::outputRatioChanged, view, &GraphicsView::fitVisibleInView);
        connect(m_document, &Document::stageBackgroundChanged, view,
            qOverload<QString>(&GraphicsView::setStageBackgroundImage));
        connect(m_document, &Document::stageBackgroundOpacityChanged, view, &GraphicsView::setStageBackgroundOpacity);
        connect(m_document, &Document::stageMaskChanged, view, qOverload<QString>(&GraphicsView::setStageMaskImage));
        connect(m_document, &Document::stageMaskOpacityChanged, view, &GraphicsView::setStageMaskOpacity);
    }

    connect(m_document, &Document::editedVisualChanged, this, &MainWindow::editedVisualChanged);
    connect(m_document->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &MainWindow::updateEditedMedia);
    connect(m_document, &Document::surfaceChanged, this, [this](int, SurfaceField field, int, const void *) {
        if (field == SurfaceField::MediaNumber)
            updateEditedMedia();
    });

    // Files dropped on the editor views; a new medium size of the input view
    // changes which surfaces lie outside their medium.
    connect(m_uvView, &GraphicsView::mediasDropped, this, &MainWindow::mediasToAddAndSelect);
    connect(m_previewView, &GraphicsView::mediasDropped, this, &MainWindow::mediasDroppedOnOutputPreview);
    connect(m_uvScene, &GraphicsSceneUv::mediaSizeChanged, m_document, &Document::updateSurfaceMediaVisibility);
}

// Window ----------------------------------------------------------------------------------

void MainWindow::updateViewToolBarIcons()
{
    // The zoom pictures are 16 pixels wide, drawn one for one on the display
    // that shows the window: that display's scale, not the largest of all
    // (a projector at 2 beside a control screen at 1 would halve them here).
    const QWindow *window = windowHandle();
    const QScreen *screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const qreal ratio = screen && screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    const QSize size(int(16 / ratio), int(16 / ratio));
    for (QToolBar *bar : {m_uvToolBar, m_previewToolBar})
        if (bar && bar->iconSize() != size)
            bar->setIconSize(size);
}

bool MainWindow::event(QEvent *event)
{
    // The native window exists from the first showing on; it says when the
    // window goes to another display.
    if (event->type() == QEvent::Show) {
        if (QWindow *window = windowHandle())
            connect(window, &QWindow::screenChanged, this, &MainWindow::updateViewToolBarIcons, Qt::UniqueConnection);
        updateViewToolBarIcons();
    }
    if (event->type() == QEvent::Paint)
        return QWidget::event(event);
    return QMainWindow::event(event);
}

void MainWindow::paintEvent(QPaintEvent *event)
{
    // The window paints no background of its own.
    Q_UNUSED(event)
}

QWidget *MainWindow::mainWindow() const
{
    return const_cast<MainWindow *>(this);
}

bool MainWindow::viewUpdatesEnabled() const
{
    return !testAttribute(Qt::WA_UpdatesDisabled);
}
