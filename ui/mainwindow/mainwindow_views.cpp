/*
 * Carries out the zoom, layout, collapse and background commands of the main window. A zoom goes
 * to the view that zoomTargetView() picks, from pointer, focus and visibility in that order, and
 * otherwise mostly to both views. The layout commands show and hide the two splitter columns,
 * while collapseViews() folds the right side away and moves the one media panel between two tab
 * pages. Each background command keeps a stored colour, the action's icon or check mark and the
 * scene's brush in step.
 */
#include "ui/mainwindow/mainwindow.h"

#include "core/log.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/korsplitter.h"
#include "ui/mainwindow/styledwidget.h"
#include "ui/media/mediawidget.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QHBoxLayout>

// View and display commands: zooming the editor views, their layout, the
// collapsed window and the background colours.

// --- Zoom ----------------------------------------------------------------------------------

GraphicsView *MainWindow::zoomTargetView() const
{
    // The order of the tests decides: the view under the pointer wins over the focused one, and
    // focus wins over being the one view on screen.
    GraphicsView *preview = m_previewView;
    GraphicsView *uv = m_uvView;
    if (preview && preview->underMouse())
        return preview;
    if (uv && uv->underMouse())
        return uv;
    if (preview && preview->hasFocus() && preview->isVisible())
        return preview;
    if (uv && uv->hasFocus() && uv->isVisible())
        return uv;
    const bool previewVisible = preview && preview->isVisible();
    const bool uvVisible = uv && uv->isVisible();
    if (previewVisible && !uvVisible)
        return preview;
    if (uvVisible && !previewVisible)
        return uv;
    // Reached when both views or neither are visible and neither has the pointer or the focus.
    // actualSize() then does nothing, whereas zoomCommand() acts on both.
    return nullptr;
}

void MainWindow::actualSize()
{
    if (GraphicsView *view = zoomTargetView()) {
        qLogMsg() << "void MainWindow::actualSize()" << view->objectName();
        view->actualSize();
    }
}

// The four zoom commands: on the target view, else on both views (the input
// view first) without a log line.
static void zoomCommand(GraphicsView *target, GraphicsView *uv, GraphicsView *preview, const char *signature,
    void (GraphicsView::*operation)())
{
    if (target) {
        qLogMsg() << signature << target->objectName();
        (target->*operation)();
        return;
    }
    // Visibility is not asked here, so a hidden view is zoomed as well and shows the new zoom when
    // it comes back.
    for (GraphicsView *view : {uv, preview})
        if (view)
            (view->*operation)();
}

void MainWindow::zoomToSelSurf()
{
    zoomCommand(zoomTargetView(), m_uvView, m_previewView, "void MainWindow::zoomToSelSurf()",
        &GraphicsView::fitSelSurfInView);
}

void MainWindow::zoomToFit()
{
    zoomCommand(zoomTargetView(), m_uvView, m_previewView, "void MainWindow::zoomToFit()",
        &GraphicsView::fitVisibleInView);
}

void MainWindow::zoomIn()
{
    zoomCommand(zoomTargetView(), m_uvView, m_previewView, "void MainWindow::zoomIn()", &GraphicsView::zoomIn);
}

void MainWindow::zoomOut()
{
    zoomCommand(zoomTargetView(), m_uvView, m_previewView, "void MainWindow::zoomOut()", &GraphicsView::zoomOut);
}

// --- Layout of the editor views ------------------------------------------------------------

void MainWindow::toggleOrientation()
{
    qLogMsg() << "void MainWindow::setOrientation(bool)";
    // The argument means "horizontal", so passing "is vertical now" flips the splitter: a vertical
    // one yields true and becomes horizontal.
    if (m_splitter)
        setOrientation(m_splitter->orientation() == Qt::Vertical);
}

void MainWindow::setOrientation(bool horizontal)
{
    qLogMsg() << "void MainWindow::setOrientation(bool)" << horizontal;
    if (m_splitter)
        m_splitter->setOrientation(horizontal ? Qt::Horizontal : Qt::Vertical);
    // Runs without a splitter too, so the actions are brought up to date either way.
    updateActions();
}

void MainWindow::expandView()
{
    // Null matches neither expand action once these exist, so this call shows both columns.
    expandViewFor(nullptr);
}

void MainWindow::expandViewFor(QAction *action)
{
    // Both columns are fetched by index below, so fewer than two leaves the layout alone.
    if (!m_splitter || m_splitter->count() < 2)
        return;
    qLogMsg() << "void MainWindow::expandView()";
    QWidget *inputColumn = m_splitter->widget(0);
    QWidget *previewColumn = m_splitter->widget(1);
    // Focus follows the column that stays, which also makes its view the second choice of
    // zoomTargetView(). What is remembered at the end is the checked action of the group, not this
    // argument.
    if (action == m_expandInputAction) {
        inputColumn->show();
        previewColumn->hide();
        if (m_uvView)
            m_uvView->setFocus();
    } else if (action == m_expandPreviewAction) {
        inputColumn->hide();
        previewColumn->show();
        if (m_previewView)
            m_previewView->setFocus();
    } else {
        inputColumn->show();
        previewColumn->show();
    }
    // Only the surfaces layout is remembered: the other modes choose their own.
    if (m_document->selectionMode() == Document::SurfacesSelectionMode)
        m_lastViewLayoutAction = m_viewLayoutGroup->checkedAction();
}

void MainWindow::collapseViews(bool collapse)
{
    qLogMsg() << "void MainWindow::collapseViews(bool)" << collapse;
    // The panels come with the window's frame; without them there is nothing
    // to fold away.
    if (!m_centralLayout || !m_rightWidget || !m_collapsiblePanel)
        return;
    // The layout rests while panels are hidden, moved and resized, so it does not rearrange the
    // window for half-finished states. Nothing may return between here and the line that enables
    // it again.
    m_centralLayout->setEnabled(false);
    // isVisible() is also false while the window itself is not shown. A collapse made then, such
    // as one from readSettings() before the first show, keeps the width already loaded into
    // m_collapseWidth.
    if (collapse) {
        // A second collapse keeps the width saved by the first.
        if (m_rightWidget->isVisible())
            m_collapseWidth = width();
        m_rightWidget->hide();
        if (m_rightTabWidget)
            m_rightTabWidget->hide();
        // The media panel goes along into the left side panel.
        if (m_mediaWidget && m_leftMediaTabPage) {
            // Adding the panel to this page's layout reparents it, which takes it out of the
            // right-hand page. Qt hides a widget whose parent changes, hence the explicit show().
            m_leftMediaTabPage->layout()->addWidget(m_mediaWidget);
            m_mediaWidget->show();
        }
        if (m_leftTabWidget)
            m_leftTabWidget->setTabVisible(m_leftMediaTabIndex, true);
        // Sets minimum and maximum width alike, so the user can change only the height. A panel
        // 300 pixels wide gives a window of 302.
        setFixedWidth(m_collapsiblePanel->width() + 2);
        resize(m_collapsiblePanel->width() + 2, height());
    } else {
        // Pins the panel at its present width, so the space won by widening the window goes to the
        // right side.
        m_collapsiblePanel->setFixedWidth(m_collapsiblePanel->width());
        // The media tab is left before it is hidden further down, and its panel is about to move
        // out of it.
        if (m_leftTabWidget && m_leftMediaTabIndex >= 0 && m_leftTabWidget->currentIndex() == m_leftMediaTabIndex)
            m_leftTabWidget->setCurrentIndex(m_surfaceTabIndex);
        m_rightWidget->show();
        if (m_mediaWidget && m_mediaTabPage) {
            m_mediaTabPage->layout()->addWidget(m_mediaWidget);
            m_mediaWidget->show();
        }
        if (m_rightTabWidget) {
            m_rightTabWidget->show();
            m_rightTabWidget->setCurrentIndex(m_rightMediaTabIndex);
        }
        if (m_leftTabWidget)
            m_leftTabWidget->setTabVisible(m_leftMediaTabIndex, false);
        // The order matters: resize() is bounded by the size limits, so the fixed width of the
        // collapsed state has to be lifted first. The minimum comes last and corrects a small
        // stored width: 1200 stays 1200, but 700 ends as 800.
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        resize(m_collapseWidth, height());
        setMinimumSize(800, 600);
    }
    m_centralLayout->setEnabled(true);
}

// --- Backgrounds ---------------------------------------------------------------------------

void MainWindow::setBackgroundColor(const QColor &color)
{
    qLogMsg() << "void MainWindow::setBackgroundColor(const QColor &)" << color.red() << color.green()
              << color.blue();
    // The colour is kept and shown in the icon even with the highlight off; the scene takes it at
    // once only while the action is checked.
    m_backgroundColor = color;
    m_highlightBackgroundAction->setIcon(colorSwatchIcon(color));
    if (m_highlightBackgroundAction->isChecked())
        m_positionScene->setBackgroundBrush(QBrush(color, Qt::SolidPattern));
}

void MainWindow::setUvBackgroundColor(const QColor &color)
{
    qLogMsg() << "void MainWindow::setUvBackgroundColor(const QColor &)" << color.red() << color.green()
              << color.blue();
    m_uvBackgroundColor = color;
    m_highlightInputBackgroundAction->setIcon(colorSwatchIcon(color));
    if (m_highlightInputBackgroundAction->isChecked())
        m_uvScene->setBackgroundBrush(QBrush(color, Qt::SolidPattern));
}

void MainWindow::setHighlightBackground(bool enable)
{
    qLogMsg() << "void MainWindow::setHighlightBackground(bool)" << enable;
    // Switching off paints black but leaves m_backgroundColor as it is, so switching on again
    // brings the chosen colour back.
    const QColor color = enable ? m_backgroundColor : QColor(Qt::black);
    m_positionScene->setBackgroundBrush(QBrush(color, Qt::SolidPattern));
    m_positionScene->setHighlightColor(enable, color);
    {
        // The action is this slot's own trigger: checking it must not come
        // back here a second time.
        const QSignalBlocker blocker(m_highlightBackgroundAction);
        m_highlightBackgroundAction->setChecked(enable);
    }
    // The blocker silences the action alone, so this signal of the window still goes out.
    emit highlightBackgroundChanged(enable);
}

void MainWindow::setHighlightUvBackground(bool enable)
{
    qLogMsg() << "void MainWindow::setHighlightUvBackground(bool)" << enable;
    const QColor color = enable ? m_uvBackgroundColor : QColor(Qt::black);
    m_uvScene->setBackgroundBrush(QBrush(color, Qt::SolidPattern));
    m_uvScene->setHighlightColor(enable, color);
    {
        // As for the other scene, setChecked() would otherwise emit toggled() and could enter this
        // slot again.
        const QSignalBlocker blocker(m_highlightInputBackgroundAction);
        m_highlightInputBackgroundAction->setChecked(enable);
    }
    emit highlightUvBackgroundChanged(enable);
}

QIcon MainWindow::colorSwatchIcon(const QColor &color)
{
    // On: the colour itself; off: a cyan outline on black.
    QPixmap on(8, 8);
    on.fill(color);
    QPixmap off(8, 8);
    off.fill(Qt::black);
    {
        // The block ends the painter before the pixmap is handed to the icon; a pixmap should not
        // be copied while it is painted on. With a pen one pixel wide, a 6 by 6 rectangle covers
        // pixels 0 to 6, which leaves the last row and column black.
        QPainter painter(&off);
        painter.setPen(QColor(11, 215, 243));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(0, 0, 6, 6);
    }
    QIcon icon;
    // QIcon picks between the two by the checked state of the action.
    icon.addPixmap(on, QIcon::Normal, QIcon::On);
    icon.addPixmap(off, QIcon::Normal, QIcon::Off);
    return icon;
}
