#include "ui/mainwindow/mainwindow.h"

#include "core/settingskeys.h"
#include "core/windowgeometry.h"
#include "dmx/dmxrouter.h"
#include "ui/mainwindow/korsplitter.h"
#include "ui/media/mediawidget.h"
#include "ui/outputs/outputwidget.h"

#include <QtCore/QSettings>
#include <QtWidgets/QAction>

// The window's arrangement between runs. The splitters of the surface and
// output panels are stored by those panels' keys once the panels are part of
// the window; until then their stored states are left as they are. The DMX
// router's keys are written by the preferences only.

void MainWindow::readSettings()
{
    QSettings settings;
    const QByteArray geometry = readSetting(settings, SettingsKeys::MainWindowGeometry);
    if (!geometry.isEmpty())
        restoreWindowGeometry(this, geometry);
    const QByteArray state = readSetting(settings, SettingsKeys::MainWindowState);
    if (!state.isEmpty())
        restoreState(state, 0);
    const QByteArray splitterState = readSetting(settings, SettingsKeys::SplitterViewState);
    if (!splitterState.isEmpty())
        m_splitter->restoreState(splitterState);

    // One view alone when exactly one was shown; otherwise both.
    const bool inputShown = readSetting(settings, SettingsKeys::SplitterView0Visibility);
    const bool previewShown = readSetting(settings, SettingsKeys::SplitterView1Visibility);
    if (inputShown && !previewShown)
        m_expandInputAction->activate(QAction::Trigger);
    else if (!inputShown && previewShown)
        m_expandPreviewAction->activate(QAction::Trigger);

    m_collapseWidth = readSetting(settings, SettingsKeys::CollapseWidth);
    const bool collapse = readSetting(settings, SettingsKeys::Collapse);
    if (collapse)
        collapseViews(true);
    m_collapseViewsAction->setChecked(collapse);

    m_recentFiles = readSetting(settings, SettingsKeys::RecentFiles);

    setBackgroundColor(readSetting(settings, SettingsKeys::BackgroundColor));
    setUvBackgroundColor(readSetting(settings, SettingsKeys::UvBackgroundColor));

    // The last-layer count is applied here only, at start-up.
    m_dmxRouter->setStartChannel(readSetting(settings, SettingsKeys::DmxStartChannel));
    m_dmxRouter->setLastLayer(readSetting(settings, SettingsKeys::DmxLastLayer));
    m_dmxRouter->setActive(readSetting(settings, SettingsKeys::DmxFixtureActive));
    m_dmxRouter->setAdvancedFixture(readSetting(settings, SettingsKeys::DmxAdvancedFixture));

    // Once the window has its size: a splitter restored before it is laid
    // out scales the stored sizes to its first size.
    const QByteArray mediaSplitterState = readSetting(settings, SettingsKeys::MediaTabSplitterState);
    if (m_mediaWidget && !mediaSplitterState.isEmpty()) {
        KorSplitter *splitter = m_mediaWidget->splitter;
        QMetaObject::invokeMethod(
            splitter, [splitter, mediaSplitterState] { splitter->restoreState(mediaSplitterState); },
            Qt::QueuedConnection);
    }

    const QByteArray outputSplitterState = readSetting(settings, SettingsKeys::OutputTabSplitterState);
    if (m_outputWidget && !outputSplitterState.isEmpty()) {
        QSplitter *splitter = m_outputWidget->splitter;
        QMetaObject::invokeMethod(
            splitter, [splitter, outputSplitterState] { splitter->restoreState(outputSplitterState); },
            Qt::QueuedConnection);
    }

    updateRecentFileActions();
}

void MainWindow::writeSettings()
{
    // After a reset the store stays empty until the next start.
    if (m_settingsReset)
        return;
    QSettings settings;
    settings.setValue(QLatin1String(SettingsKeys::MainWindowGeometry.name), saveGeometry());
    settings.setValue(QLatin1String(SettingsKeys::MainWindowState.name), saveState(0));
    settings.setValue(QLatin1String(SettingsKeys::SplitterViewState.name), m_splitter->saveState());
    // Read against the window, so that the layout is stored right whether the
    // window is on screen or not.
    settings.setValue(QLatin1String(SettingsKeys::SplitterView0Visibility.name),
        m_splitter->widget(0)->isVisibleTo(this));
    settings.setValue(QLatin1String(SettingsKeys::SplitterView1Visibility.name),
        m_splitter->widget(1)->isVisibleTo(this));
    settings.setValue(QLatin1String(SettingsKeys::Collapse.name), !m_rightWidget->isVisibleTo(this));
    settings.setValue(QLatin1String(SettingsKeys::CollapseWidth.name), m_collapseWidth);
    settings.setValue(QLatin1String(SettingsKeys::RecentFiles.name), m_recentFiles);
    settings.setValue(QLatin1String(SettingsKeys::BackgroundColor.name), m_backgroundColor);
    settings.setValue(QLatin1String(SettingsKeys::UvBackgroundColor.name), m_uvBackgroundColor);
    if (m_mediaWidget)
        settings.setValue(QLatin1String(SettingsKeys::MediaTabSplitterState.name), m_mediaWidget->splitter->saveState());
    if (m_outputWidget)
        settings.setValue(QLatin1String(SettingsKeys::OutputTabSplitterState.name), m_outputWidget->splitter->saveState());
}
