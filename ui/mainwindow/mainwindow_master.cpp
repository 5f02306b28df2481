/*
 * Applies the master fade, the output cursor, the test pattern and the overlay to the views, and
 * wires the controls that change them. A setter drives the views and then brings the other
 * controls in line with their signals blocked, since those controls are connected back to the same
 * setter and would call it again. The two connect methods join the master tab and the menu actions
 * to these setters. They are meant to run once: their connections are not unique, so a second call
 * would make a command run twice.
 */
#include "ui/mainwindow/mainwindow.h"

#include "control/controllers/mastercontroller.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "ui/control/qmappablecheckbox.h"
#include "ui/control/slider.h"
#include "ui/mainwindow/masterwidget.h"

#include <QtCore/QSettings>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>

#include <cmath>

// The master fade and the display switches of the output views: the master
// tab, the Output menu and the DMX router all reach them through here.

void MainWindow::fadeToBlack(double fade)
{
    qLogMsg() << "void MainWindow::fadeToBlack(double)" << fade;
    // A control that sends no number (NaN) leaves the fade where it is: a
    // NaN level would neither show nor black out anything.
    if (std::isnan(fade))
        return;
    // The scene gets a level held between 0 and 1: a fade of 1.2 becomes 1.0, and -0.1 becomes
    // 0.0.
    m_positionScene->setFadeLevel(float(qBound(0.0, fade, 1.0)));
    m_positionScene->update();
    emit fadeToBlackValueChanged(fade);

    // Zero and below count as blackout, which agrees with the clamped level above. A fade of 0.01
    // is still a picture, however dark, and lifts the blackout from the output views.
    const bool blackout = fade <= 0.0;
    if (m_previewView)
        m_previewView->setWarningText(blackout ? tr("BLACKOUT") : QString());
    for (GraphicsView *view : m_outputViews)
        view->setBlackout(blackout);
}

// This switch is written to the settings; the cursor and the test pattern are not stored by their
// setters. The preview is left alone, as the overlay belongs to the output views.
void MainWindow::setOutputOverlay(bool enable)
{
    qLogMsg() << "void MainWindow::setOutputOverlay(bool)" << enable;
    QSettings settings;
    settings.setValue(QLatin1String(SettingsKeys::OverlayEnabled.name), enable);
    for (GraphicsView *view : m_outputViews)
        view->setOverlayEnabled(enable);
    {
        const QSignalBlocker blocker(m_showInfoAction);
        m_showInfoAction->setChecked(enable);
    }
    updateActions();
}

void MainWindow::setOutputCursor(bool enable)
{
    qLogMsg() << "void MainWindow::setOutputCursor(bool)" << enable;
    GraphicsView *preview = m_previewView;
    // Switched off while the output views still listen, so that they hide
    // the cursor they show.
    if (!enable && preview)
        preview->setOutputCursorEnabled(false);
    for (GraphicsView *view : m_outputViews) {
        // An output view gets its cursor mode even when there is no preview; just the connections
        // that move the cursor need one.
        view->setFullsceneCursor(enable);
        if (!preview)
            continue;
        if (enable) {
            // Enabling twice in a row must not connect a view twice, or it would handle each mouse
            // move twice. The unique flag refuses the repeated connection.
            const auto unique = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
            connect(preview, &GraphicsView::cursorMoved, view, &GraphicsView::setCursorPosition, unique);
            connect(preview, &GraphicsView::cursorLeaved, view, &GraphicsView::hideCursor, unique);
        } else {
            disconnect(preview, &GraphicsView::cursorMoved, view, &GraphicsView::setCursorPosition);
            disconnect(preview, &GraphicsView::cursorLeaved, view, &GraphicsView::hideCursor);
        }
    }
    // Last: the preview reports the mouse at once when it is inside.
    if (enable && preview)
        preview->setOutputCursorEnabled(true);
    {
        const QSignalBlocker blocker(m_cursorAction);
        m_cursorAction->setChecked(enable);
    }
    // The box on the master tab follows through this signal when the switch came from the menu.
    emit outputCursorChanged(enable);
}

void MainWindow::setTestPattern(bool enable)
{
    qLogMsg() << "void MainWindow::setTestPattern(bool)" << enable;
    if (m_previewView)
        m_previewView->setTestPattern(enable);
    for (GraphicsView *view : m_outputViews)
        view->setTestPattern(enable);
    {
        const QSignalBlocker blocker(m_testCardAction);
        m_testCardAction->setChecked(enable);
    }
    emit testPatternChanged(enable);
}

void MainWindow::updateOutputActions()
{
    const QList<QAction *> modes = m_outputModeGroup->actions();
    // The position in the group decides: the desktop mode's action has to come first and the other
    // mode's second. The size check covers a group with fewer actions.
    const int index = m_desktopMode ? 0 : 1;
    if (index < modes.size())
        modes.at(index)->setChecked(true);
}

void MainWindow::connectMasterCommands()
{
    MasterWidget *master = m_masterWidget;
    Slider *fade = master->fadeToBlackSlider;
    connect(fade, QOverload<double>::of(&Slider::valueChanged), this, &MainWindow::fadeToBlack);
    // The fade back to the slider, without coming round again.
    connect(this, &MainWindow::fadeToBlackValueChanged, fade, [fade](double value) {
        const QSignalBlocker blocker(fade);
        fade->setValue(value);
    });
    connect(master->outputCursorCheckBox, &QCheckBox::toggled, this, &MainWindow::setOutputCursor);
    connect(master->testPatternCheckBox, &QCheckBox::toggled, this, &MainWindow::setTestPattern);
    // The casts give both boxes one pointer type, which the braced list needs in order to be
    // looped over.
    for (QCheckBox *box : {static_cast<QCheckBox *>(master->outputCursorCheckBox),
             static_cast<QCheckBox *>(master->testPatternCheckBox)}) {
        // The pointer is captured by value, since the loop variable is gone when the signal
        // arrives. The box is also the context of the connection, which therefore ends with it.
        const auto follow = [box](bool enabled) {
            const QSignalBlocker blocker(box);
            box->setChecked(enabled);
        };
        if (box == master->outputCursorCheckBox)
            connect(this, &MainWindow::outputCursorChanged, box, follow);
        else
            connect(this, &MainWindow::testPatternChanged, box, follow);
    }
}

void MainWindow::connectWindowCommands()
{
    // Commands without an argument: triggered carries a checked flag, which Qt drops for a slot
    // that takes none. The actions must exist before this method runs, because the loop below
    // dereferences each entry unchecked.
    const struct {
        QAction *action;
        void (MainWindow::*slot)();
    } commands[] = {
        {m_resetPreferencesAction, &MainWindow::resetPreferencesWithWarning},
        {m_clearAllControlsAction, &MainWindow::clearAllMappings},
        {m_saveOutputsAsDefaultAction, &MainWindow::saveOutputSetupAsDefault},
        {m_resetOutputsToFactoryAction, &MainWindow::resetOutputSetupToFactory},
        {m_importOutputsAction, &MainWindow::importOutputSetup},
        {m_exportOutputsAction, &MainWindow::exportOutputSetup},
        {m_enableLogAction, &MainWindow::enableLog},
        {m_disableLogAction, &MainWindow::disableLog},
        {m_sendLogAction, &MainWindow::sendLog},
        {m_aboutAction, &MainWindow::about},
        {m_keyboardShortcutsAction, &MainWindow::openKeyboardShortcuts},
    };
    for (const auto &command : commands) {
        command.action->setEnabled(true);
        connect(command.action, &QAction::triggered, this, command.slot);
    }

    // The action tells the export and the web commands which one it is.
    for (QAction *action : {m_exportInputAction, m_exportOutputAction}) {
        action->setEnabled(true);
        connect(action, &QAction::triggered, this, [this, action] { exportFrom(action); });
    }
    for (QAction *action : {m_websiteAction, m_tutorialsAction, m_forumAction}) {
        // No address is built in: an entry stays greyed until one is set.
        action->setEnabled(!websiteAddress(action).isEmpty());
        connect(action, &QAction::triggered, this, [this, action] { openWebsiteFor(action); });
    }

    // These are joined to toggled, not triggered, so they also answer a check mark set by code.
    // Code that changes one of these actions without blocking its signals runs the setter as well.
    const struct {
        QAction *action;
        void (MainWindow::*slot)(bool);
    } switches[] = {
        {m_showInfoAction, &MainWindow::setOutputOverlay},
        {m_testCardAction, &MainWindow::setTestPattern},
        {m_cursorAction, &MainWindow::setOutputCursor},
    };
    for (const auto &entry : switches) {
        entry.action->setEnabled(true);
        connect(entry.action, &QAction::toggled, this, entry.slot);
    }

    // A loaded document has the output mode's check mark set again from m_desktopMode. A click on
    // a surface brings its tab forward if changeTabToSurfaces finds the setting on and the
    // selection in surfaces mode.
    connect(m_document, &Document::documentLoaded, this, &MainWindow::updateOutputActions);
    connect(m_positionScene, &GraphicsScene::surfaceClicked, this, &MainWindow::changeTabToSurfaces);
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::focusChanged);
}
