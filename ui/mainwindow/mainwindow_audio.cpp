#include "ui/mainwindow/mainwindow.h"

#include "core/applicationservices.h"
#include "core/installable.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "editor/graphicssceneuv.h"

#include <QtCore/QSettings>
#include <QtWidgets/QAction>

// Sound: the input preview's audio switch and the document's audio input
// level, which the program applies to the live inputs.

void MainWindow::setEnableAudioInUv(bool enable)
{
    if (m_uvScene)
        m_uvScene->setAudioEnabled(enable);
    if (m_enableAudioInInputPreviewAction && m_enableAudioInInputPreviewAction->isChecked() != enable)
        m_enableAudioInInputPreviewAction->setChecked(enable);
    QSettings settings;
    settings.setValue(QString::fromLatin1(SettingsKeys::EnableAudioInUv.name), enable);
}

void MainWindow::connectAudio()
{
    // The switch carries the state only: no menu or tool bar shows it.
    m_enableAudioInInputPreviewAction->setEnabled(true);
    connect(m_enableAudioInInputPreviewAction, &QAction::toggled, this, &MainWindow::setEnableAudioInUv);
    QSettings settings;
    m_enableAudioInInputPreviewAction->setChecked(readSetting(settings, SettingsKeys::EnableAudioInUv));
    setEnableAudioInUv(m_enableAudioInInputPreviewAction->isChecked());

    connect(m_document, &Document::audioInputLevelChanged, this, [](double level) {
        if (ApplicationServices *application = CFInstallable<ApplicationServices>::installed())
            application->onAudioInputLevelChanged(level);
    });
}
