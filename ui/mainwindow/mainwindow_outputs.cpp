// The output views of MainWindow, made and deleted for the outputs' windows.
#include "ui/mainwindow/mainwindow.h"

#include "document/document.h"
#include "editor/glwidget.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "outputs/output.h"
#include "ui/outputs/outputwidget.h"

#include <QtCore/QSettings>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QApplication>

#include <algorithm>

// Keeps the widget in m_outputWidget and also returns it, so that createLeftPanel can add it as
// the Output tab.
QWidget *MainWindow::createOutputWidget()
{
    m_outputWidget = new OutputWidget(m_document, this, this);
    return m_outputWidget;
}

// Builds a view of the shared position scene with a GL viewport and enters it in m_outputViews,
// from which deleteOutputView removes it. A null output is accepted and gives the view an empty
// name.
QGraphicsView *MainWindow::createOutputView(Output *output)
{
    const QString name = output ? output->name() : QString();
    auto *view = new GraphicsView(nullptr);
    view->setObjectName(name);

    auto *glWidget = new GLWidget(GLWidget::displayFormat(), view, m_sharedGLWidget);
    // The limit is in kilobytes: 524288 / 1024 = 512 MB. It is a static setting, not one of this
    // view.
    QGLContext::setTextureCacheLimit(524288);
    glWidget->setObjectName(name + QStringLiteral("View"));
    glWidget->setAcceptDrops(false);
    view->setViewport(glWidget);
    // OpenGL calls act on the current context, so it has to be made current before initializeGL.
    glWidget->makeCurrent();
    glWidget->initializeGL();

    // A GL viewport does not support partial updates well, so the whole view is repainted on each
    // change.
    view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    view->setAcceptDrops(false);
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view->setZoomEnabled(false);
    view->setScrollEnabled(false);
    view->setScene(m_positionScene);
    view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    QSettings settings;
    view->setOverlayEnabled(settings.value(QStringLiteral("overlayEnabled"), false).toBool());
    // The pointer is hidden unless the setting says otherwise, as the default is true.
    if (settings.value(QStringLiteral("hide_cursor_on_output"), true).toBool())
        view->setCursor(Qt::BlankCursor);
    view->setSyphonPublishing(settings.value(QStringLiteral("syphon_publish_2"), false).toBool());
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setOutput(output);

    m_outputViews.push_back(view);
    // Brings a view made later in line with the cursor action's present state.
    if (m_cursorAction && m_cursorAction->isChecked())
        view->setFullsceneCursor(true);
    return view;
}

// Deletes only views listed in m_outputViews; null, a foreign view or one already removed is
// ignored, as the pointer is merely compared.
void MainWindow::deleteOutputView(QGraphicsView *view)
{
    const auto it = std::find(m_outputViews.begin(), m_outputViews.end(), view);
    if (it == m_outputViews.end())
        return;
    GraphicsView *outputView = *it;
    // Taken off the list before deletion, so that loops over m_outputViews, as in changeEditMode,
    // never meet a dead view.
    m_outputViews.erase(it);
    // Joined before the view goes, so no blank of it is reported afterwards.
    outputView->stopDisplayLink();
    delete outputView;
}

void MainWindow::setKeepAspect(QGraphicsView *view, bool enabled, int width, int height)
{
    // Any other kind of view, or null, is silently left alone.
    if (auto *graphicsView = qobject_cast<GraphicsView *>(view))
        graphicsView->setKeepRatio(enabled, width, height);
}

// Uses the view's own scene if it has one, else m_positionScene; with neither, the size comes back
// unchanged.
QSizeF MainWindow::mapSizeFromNormalized(QGraphicsView *view, const QSizeF &size) const
{
    auto *graphicsView = qobject_cast<GraphicsView *>(view);
    GraphicsScene *scene = graphicsView && graphicsView->graphicsScene() ? graphicsView->graphicsScene()
                                                                          : m_positionScene;
    return scene ? scene->mapSizeFromNormalized(size) : size;
}

// Runs on each change of the left tab. Going from Output to Preset, for instance, returns to the
// surfaces' mode, while going from Fixture to Preset keeps the fixtures' mode.
void MainWindow::changeEditMode(int tabIndex)
{
    // The selection mode follows the tab: a tab of its own for outputs and
    // for fixtures; the other tabs leave the outputs' mode for the surfaces'.
    if (tabIndex == m_outputTabIndex)
        m_document->_setSelectionMode(Document::OutputsSelectionMode);
    else if (tabIndex == m_fixtureTabIndex)
        m_document->_setSelectionMode(Document::FixturesSelectionMode);
    else if (tabIndex == m_surfaceTabIndex)
        m_document->_setSelectionMode(Document::SurfacesSelectionMode);
    else if (m_document->selectionMode() == Document::OutputsSelectionMode)
        m_document->_setSelectionMode(Document::SurfacesSelectionMode);

    // Outputs are picked and moved on their own windows only on the Output tab.
    const bool outputsMode = m_document->selectionMode() == Document::OutputsSelectionMode;
    for (GraphicsView *view : m_outputViews)
        view->setInteractive(outputsMode);

    // The view layout follows the tab as well, and a tab not named here leaves it as it is. The
    // surface tab brings back the last layout recorded, if there is one.
    if (tabIndex == m_surfaceTabIndex) {
        if (m_lastViewLayoutAction)
            m_lastViewLayoutAction->trigger();
    } else if (tabIndex == m_outputTabIndex) {
        m_expandPreviewAction->trigger();
    } else if (tabIndex == m_fixtureTabIndex) {
        m_expandInputAction->trigger();
    } else if (tabIndex == m_masterTabIndex) {
        // The master tab changes the layout only when the input view alone is expanded, and then
        // shows both views.
        if (m_viewLayoutGroup && m_viewLayoutGroup->checkedAction() == m_expandInputAction)
            m_dualViewAction->trigger();
    }
}

void MainWindow::onEditionModeChanged(int row, int oldMode, int newMode)
{
    Q_UNUSED(row)
    // Mode 1: the surface's shape is being drawn.
    const int drawing = 1;
    // While a shape is being drawn the pointer is a cross, set once however
    // many surfaces enter the mode.
    if (oldMode == drawing && newMode != drawing) {
        // Qt keeps override cursors on a stack. When two surfaces leave the mode, the first pops
        // the cross and the second finds no override, so nothing is popped twice.
        if (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    } else if (oldMode != drawing && newMode == drawing) {
        // Pushing a second cross would need a second restore, so a surface that finds the cross
        // already set adds none.
        const QCursor *current = QApplication::overrideCursor();
        if (!current || current->shape() != Qt::CrossCursor)
            QApplication::setOverrideCursor(Qt::CrossCursor);
    }
}
