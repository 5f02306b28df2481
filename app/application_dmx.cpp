// The DMX output side of the application object: the transmitter that turns
// the fixtures into DMX, switched on and off from the settings.
#include "app/application.h"

#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/installable.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/dmxtransmitter.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"
#include "fixtures/fixturerenderer.h"
#include "led/ledroutingtable.h"

#include <QtCore/QSettings>

// The routing table comes first because setUpDmxTransmitter hands its pointer to a newly created
// transmitter. The inner block ends the life of the QSettings object before
// artNetTransmitterChanged is emitted, so slots run after the output and the LED devices are
// configured.
void Application::configureLedRouting()
{
    {
        QSettings settings;
        // Once: later the preferences edit this table in place.
        if (!m_ledRoutingTable) {
            m_ledRoutingTable = new LedRoutingTable();
            m_ledRoutingTable->fromVariantList(readSetting(settings, SettingsKeys::LedRoutingTable));
        }
        // Only the exact text "None" switches the output off; an empty or unknown device name goes
        // to setUpDmxTransmitter like "ArtNet" does.
        if (readSetting(settings, SettingsKeys::DmxOutDevice) == QLatin1String("None"))
            disableDmxOutput();
        else
            setUpDmxTransmitter();
        const QVariantMap ledDevicesSettings = readSetting(settings, SettingsKeys::LedDevicesSettings);
        for (ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceLed))
            restoreLedDeviceSettings(device, ledDevicesSettings);
    }
    Q_EMIT artNetTransmitterChanged();
}

void Application::restoreLedDeviceSettings(ControlDevice *device, const QVariantMap &ledDevicesSettings)
{
    // Settings are keyed by device URL. A device without an entry still goes through
    // restoreDeviceAttributes, with an empty map.
    if (device)
        restoreDeviceAttributes(device, ledDevicesSettings.value(QString::fromStdString(device->url())).toMap());
}

void Application::setUpDmxTransmitter()
{
    // Created on first need and then kept, so later calls reuse the same object and its
    // connection.
    if (!m_dmxTransmitter)
        m_dmxTransmitter = new DMXTransmitter(m_ledRoutingTable);
    m_dmxTransmitter->updateOutputSettings();
    // Once: a connection per set-up would check every change as many times.
    if (m_fixtureDefinitionsLibrary) {
        connect(m_fixtureDefinitionsLibrary, &FixtureDefinitionsLibrary::componentChanged, m_dmxTransmitter,
            &DMXTransmitter::checkShaderAfterComponentChanged, Qt::UniqueConnection);
    }
    // Must follow updateOutputSettings, since the choice of renderer depends on whether the
    // transmitter is active by now.
    installFixtureRenderer();
}

void Application::disableDmxOutput()
{
    // The transmitter is stopped but not deleted; setUpDmxTransmitter can start it again.
    if (m_dmxTransmitter)
        m_dmxTransmitter->stopOutput();
    installFixtureRenderer();
    qLogMsg() << "DMX Output no config";
}

DMXTransmitter *Application::dmxTransmitterIfActive() const
{
    return m_dmxTransmitter && m_dmxTransmitter->isActive() ? m_dmxTransmitter : nullptr;
}

ArtNetInterface *Application::selectedArtNetOutputInterface()
{
    QSettings settings;
    if (readSetting(settings, SettingsKeys::DmxOutDevice) != QLatin1String("ArtNet"))
        return nullptr;
    const QString name = readSetting(settings, SettingsKeys::ArtNetOutputInterfaceIdentifier);
    return ArtNetInterfaceRegistry::instance()->interfaceByName(name.toStdString());
}

bool Application::isArtNetOutputUnicast()
{
    const ArtNetInterface *selected = selectedArtNetOutputInterface();
    // No selected interface, which includes any output device other than "ArtNet", counts as not
    // unicast.
    return selected && selected->unicast();
}

// An active transmitter becomes the installed renderer. An inactive one is withdrawn only if it is
// the one installed, so a renderer set by other code stays in place.
void Application::installFixtureRenderer()
{
    if (DMXTransmitter *transmitter = dmxTransmitterIfActive())
        CFInstallable<FixtureRenderer>::install(transmitter);
    else if (m_dmxTransmitter && CFInstallable<FixtureRenderer>::installed() == m_dmxTransmitter)
        CFInstallable<FixtureRenderer>::install(nullptr);
}
