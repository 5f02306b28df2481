// File › Preferences: the dialog, then the settings that the window applies
// itself once the dialog was accepted.
#include "ui/mainwindow/mainwindow.h"

#include "control/devices/controldeviceregistry.h"
#include "core/installable.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "dmx/dmxrouter.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "ui/preferences/preferencesdialog.h"
#include "ui/preferences/preferencesservices.h"

#include <QtCore/QSettings>

// Runs the dialog modally and goes on only when it was accepted. The dialog object hands no values
// over: whatever QSettings holds once exec() has returned is read back and passed to the router,
// the toolbar, the views and the document.
void MainWindow::showPreferences()
{
    qLogMsg() << "void MainWindow::showPreferences()";
    // The device lists of the dialog show what is plugged in now.
    ControlDeviceRegistry::instance()->checkForNewDevices(true);
    {
        // The inner block destroys the dialog before the settings are read and applied below.
        PreferencesDialog dialog(nullptr);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }

    // The casts give both pointers one type, which the braced list needs; a scene that does not
    // exist is skipped.
    for (QGraphicsScene *scene : {static_cast<QGraphicsScene *>(m_positionScene), static_cast<QGraphicsScene *>(m_uvScene)}) {
        if (scene)
            scene->update();
    }

    QSettings settings;
    if (m_dmxRouter) {
        m_dmxRouter->setStartChannel(readSetting(settings, SettingsKeys::DmxStartChannel));
        m_dmxRouter->setActive(readSetting(settings, SettingsKeys::DmxFixtureActive));
        m_dmxRouter->setAdvancedFixture(readSetting(settings, SettingsKeys::DmxAdvancedFixture));
    }
    setExtendedToolbarVisible(readSetting(settings, SettingsKeys::MainWindowShowExtendedToolbar));
    // Read once, so that the output views all get the same value.
    const bool publishing = readSetting(settings, SettingsKeys::SyphonPublish);
    for (GraphicsView *view : m_outputViews) {
        if (view)
            view->setSyphonPublishing(publishing);
    }
    // With no service installed the forwarding setting just stays stored.
    if (PreferencesServices *services = CFInstallable<PreferencesServices>::installed())
        services->setMakeyMakeyForwarding(readSetting(settings, SettingsKeys::EnableMakeyMakeyForwarding));
    if (m_document)
        m_document->setAlwaysShowFixtureGrid(readSetting(settings, SettingsKeys::AlwaysShowFixtureGrid));
}
