#include "ui/mainwindow/mainwindow.h"

#include "control/controllers/mastercontroller.h"
#include "document/document.h"
#include "ui/fixtures/fixturewidget.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/masterwidget.h"
#include "ui/mainwindow/styledwidget.h"
#include "ui/media/medialistwidget.h"
#include "ui/media/mediawidget.h"
#include "ui/presets/presetwidget.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QIcon>
#include <QtWidgets/QAction>
#include <QtWidgets/QVBoxLayout>

// The side panels. The panels of the surfaces, fixtures, presets, outputs,
// master and media are separate widgets that join their tabs as they come;
// until then each tab shows an empty page. The media panel sits in the right
// Media tab, or in the left one while the views are collapsed.

namespace {

const int kPanelWidth = 270;
// The surface, preset and master tabs need more room than the media panel:
// their field rows and the master tab's longest switch show whole at this
// width without a sideways scroll.
const int kLeftPanelWidth = 320;

// The tab's picture, and the one it shows while checked.
QIcon tabIcon(const QString &normal, const QString &on)
{
    QIcon icon;
    icon.addFile(normal, QSize(), QIcon::Normal, QIcon::Off);
    if (!on.isEmpty())
        icon.addFile(on, QSize(), QIcon::Normal, QIcon::On);
    return icon;
}

StyledWidget *emptyPage(const QString &objectName)
{
    auto *page = new StyledWidget;
    page->setObjectName(objectName);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return page;
}

} // namespace

void MainWindow::createLeftPanel()
{
    m_leftTabWidget = new TabWidget(this);
    m_leftTabWidget->setObjectName(QStringLiteral("leftWidget"));
    m_leftTabWidget->setFixedWidth(kLeftPanelWidth);

    // Collapsing the views moves the media panel here.
    m_leftMediaTabPage = emptyPage(QStringLiteral("leftMediaTabPage"));
    m_leftMediaTabIndex = m_leftTabWidget->addTab(m_leftMediaTabPage,
        tabIcon(QStringLiteral(":tab_media.png"), QStringLiteral(":tab_media_on.png")), tr("Media"),
        tr("Manage Media Input"));
    m_leftTabWidget->setTabVisible(m_leftMediaTabIndex, false);

    m_surfaceWidget = new SurfaceWidget(m_document, this, this);
    m_surfaceTabIndex = m_leftTabWidget->addTab(m_surfaceWidget,
        tabIcon(QStringLiteral(":tab_surface.png"), QStringLiteral(":tab_surface_on.png")), tr("Surface"),
        tr("Manage Surfaces"));
    m_fixtureWidget = new FixtureWidget(m_document, this, this);
    // The panel's editor button and its definition list reach the fixtures editor.
    connect(m_fixtureWidget, QOverload<bool>::of(&FixtureWidget::showFixturesEditor), this,
        QOverload<bool>::of(&MainWindow::showFixturesEditor));
    connect(m_fixtureWidget, &FixtureWidget::showFixtureInEditor, this, &MainWindow::showFixtureInEditor);
    // A new fixture selection first commits a shape still being drawn.
    connect(m_document->fixturesSelectionModel(), &QItemSelectionModel::selectionChanged, this,
        &MainWindow::validateEditedItem);
    m_fixtureTabIndex = m_leftTabWidget->addTab(m_fixtureWidget,
        tabIcon(QStringLiteral(":tab_fixture.png"), QStringLiteral(":tab_fixture_on.png")), tr("Fixture"),
        tr("Manage KorLight"));
    m_presetWidget = new PresetWidget(m_document);
    m_leftTabWidget->addTab(m_presetWidget,
        tabIcon(QStringLiteral(":tab_preset.png"), QStringLiteral(":tab_preset_on.png")), tr("Preset"),
        tr("Manage Presets"));
    m_outputTabIndex = m_leftTabWidget->addTab(createOutputWidget(),
        tabIcon(QStringLiteral(":tab_output.png"), QStringLiteral(":tab_output_on.png")), tr("Output"),
        tr("Manage Outputs"));
    m_masterWidget = new MasterWidget(m_document);
    connectMasterWidget();
    m_masterTabIndex = m_leftTabWidget->addTab(m_masterWidget,
        tabIcon(QStringLiteral(":tab_master.png"), QStringLiteral(":tab_master_on.png")), tr("Master"),
        tr("Manage Master Settings"));

    m_leftTabWidget->setCollapseAction(m_collapseViewsAction);
    m_collapsiblePanel = m_leftTabWidget;

    // The master tab's switches start off.
    m_cursorAction->setChecked(false);
    m_testCardAction->setChecked(false);
    m_highlightBackgroundAction->setChecked(false);

    m_leftTabWidget->setCurrentIndex(m_surfaceTabIndex);
    // Connected once the tabs exist, so building them changes no mode.
    connect(m_leftTabWidget, &TabWidget::currentIndexChanged, this, &MainWindow::changeEditMode);
}

void MainWindow::connectMasterWidget()
{
    MasterWidget *master = m_masterWidget;
    MasterController *controller = master->masterController();
    // Toggled, not clicked: a control value moves the box as the user's
    // click would, and the window has to follow it too.
    connect(master->highlightBackgroundColorCheckBox, &QCheckBox::toggled, this, &MainWindow::setHighlightBackground);
    connect(master->backgroundColorPicker, &QtColorPicker::colorChanged, this, &MainWindow::setBackgroundColor);
    connect(master->highlightUvBackgroundColorCheckBox, &QCheckBox::toggled, this,
        &MainWindow::setHighlightUvBackground);
    connect(master->uvBackgroundColorPicker, &QtColorPicker::colorChanged, this, &MainWindow::setUvBackgroundColor);
    // The fade, the output cursor and the test pattern through the window's
    // commands, which tell the controller below.
    connectMasterCommands();

    // The window's state back to the tab and the controller's nodes.
    // The boxes follow the window with their signals blocked: now that their
    // toggles drive the window, the window's own change must not come back.
    for (QCheckBox *box : {static_cast<QCheckBox *>(master->highlightBackgroundColorCheckBox),
             static_cast<QCheckBox *>(master->highlightUvBackgroundColorCheckBox)}) {
        const auto follow = [box](bool enabled) {
            const QSignalBlocker blocker(box);
            box->setChecked(enabled);
        };
        if (box == master->highlightBackgroundColorCheckBox)
            connect(this, &MainWindow::highlightBackgroundChanged, box, follow);
        else
            connect(this, &MainWindow::highlightUvBackgroundChanged, box, follow);
    }
    connect(this, &MainWindow::fadeToBlackValueChanged, controller, &MasterController::onFadeToBlackValueChanged);
    connect(this, &MainWindow::highlightBackgroundChanged, controller,
        &MasterController::onHighlightBackgroundChanged);
    connect(this, &MainWindow::highlightUvBackgroundChanged, controller,
        &MasterController::onHighlightUvBackgroundChanged);
    connect(this, &MainWindow::outputCursorChanged, controller, &MasterController::onOutputCursorChanged);
    connect(this, &MainWindow::testPatternChanged, controller, &MasterController::onTestPatternChanged);
    master->highlightBackgroundColorCheckBox->setStatusTip(m_highlightBackgroundAction->statusTip());
}

void MainWindow::createRightPanel()
{
    m_rightTabWidget = new TabWidget(this);
    m_rightTabWidget->setObjectName(QStringLiteral("rightTabWidget"));
    m_rightTabWidget->setFixedWidth(kPanelWidth);

    m_mediaTabPage = new StyledWidget;
    m_mediaTabPage->setObjectName(QStringLiteral("mediaTabPage"));
    auto *layout = new QVBoxLayout(m_mediaTabPage);
    layout->setContentsMargins(0, 3, 0, 0);
    layout->setSpacing(0);
    m_mediaWidget = new MediaWidget(m_document, this, m_mediaTabPage);
    m_mediaWidget->setFixedWidth(kPanelWidth);
    layout->addWidget(m_mediaWidget);
    m_rightMediaTabIndex = m_rightTabWidget->addTab(m_mediaTabPage,
        tabIcon(QStringLiteral(":tab_transparent.png"), QString()), tr("Media"), tr("Manage Media Input"));
    m_rightTabWidget->setCurrentIndex(m_rightMediaTabIndex);
}

void MainWindow::connectMediaPanel()
{
    MediaWidget *panel = m_mediaWidget;
    MediaListWidget *list = panel->mediaListWidget;
    connect(panel, &MediaWidget::visualChosen, this, &MainWindow::onMediaListSelectionChanged);
    connect(panel, &MediaWidget::visualAssigned, this, &MainWindow::assignVisualToSelectedSurfaces);
    connect(panel, &MediaWidget::visualAssignedToAllSurfaces, this, &MainWindow::assignVisualToAllSurfaces);
    connect(list, &MediaListWidget::visualDropped, this, &MainWindow::importMedias);
    connect(list, &MediaListWidget::selectSurfacesFromVisualRequest, this,
        &MainWindow::selectSurfacesFromVisualRequest);
    connect(list, &MediaListWidget::replaceVisualSourceRequest, this, &MainWindow::replaceVisualSourceRequest);
    connect(list, &MediaListWidget::removeVisualSourceRequest, this, &MainWindow::removeVisualSourceRequest);
    connect(m_document, &Document::editedVisualChanged, panel, &MediaWidget::activateVisual);
    // Another page of either side panel ends the composition's hold on the
    // input view.
    for (TabWidget *tabs : {m_rightTabWidget, m_leftTabWidget})
        connect(tabs, &TabWidget::currentIndexChanged, panel, [panel] { panel->quartzInteractiveMode(); });
    // The rows' badges count the selected surfaces showing each media.
    connect(m_document->selectionModel(), &QItemSelectionModel::selectionChanged, list,
        [list] { list->viewport()->update(); });
}
