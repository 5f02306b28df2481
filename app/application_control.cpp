// The control side of the application object: starting the control services
// with the user's settings, the control ticks, direct OSC control and the
// restore of saved device attributes.
#include "app/application.h"

#include "app/directcontrol.h"
#include "app/qbonjourserver.h"
#include "audio/alsamessages.h"
#include "audio/audioanalysisdevice.h"
#include "audio/audiosystem.h"
#include "audio/rtaudiosystem.h"
#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/hiddevice.h"
#include "control/devices/leapmotiondevice.h"
#include "control/devices/midi/rtmidiservice.h"
#include "control/devices/oscpackdevice.h"
#include "control/devices/qtkeyboarddevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingmanager.h"
#include "control/mapping/mappingtable.h"
#include "core/attributecontainer.h"
#include "core/dialogs.h"
#include "core/installable.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "dmx/artnetdevice.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpopulation.h"
#include "dmx/dmxdevice.h"
#include "dmx/dmxservice.h"
#include "dmx/dmxtransmitter.h"
#include "dmx/enttecprounit.h"
#include "led/ledserialportcontrolservice.h"
#include "document/document.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QSettings>
#include <QtCore/QTimer>

#include <algorithm>
#include <exception>

namespace {

const int DeviceRescanIntervalMs = 2000;
const int DeviceTriggerIntervalMs = 5;
const int KeepAwakeIntervalMs = 30000;

// The name of the OSC device made when the user has none.
const char *const DefaultOscDeviceName = "Korvalite";
const char *const LeapMotionDeviceName = "Leap Motion";
const char *const ArtNetInputDeviceName = "ArtNet In";
const char *const VirtualDmxInputName = "Dmx Input";
// The Art-Net input's interface as the preferences apply it: without a
// stored choice the name "0", which no interface has.
constexpr SettingsKeys::Key<const char *> ArtNetInputInterfaceOrZero{
    SettingsKeys::ArtNetInputInterfaceIdentifier.name, "0"};

std::vector<int> kindsWithoutLedControllers()
{
    std::vector<int> kinds;
    for (int kind = ControlDeviceKey; kind <= ControlDeviceGpioOut; ++kind) {
        if (kind != ControlDeviceLed)
            kinds.push_back(kind);
    }
    return kinds;
}

// Timer slots and registry callbacks must not let an exception out: Qt
// leaves the process undefined when one crosses an event handler.
template <typename Step>
void guarded(const char *what, Step step)
{
    try {
        step();
    } catch (const std::exception &e) {
        qLogMsg().noquote() << "Exception in" << what << ":" << e.what();
    } catch (...) {
        qLogMsg().noquote() << "Exception in" << what;
    }
}

} // namespace

MainWindow *Application::controlledWindow()
{
    return MainWindow::s_instance;
}

void Application::loadServices()
{
    QSettings settings;
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();

    // The sound library's complaints go into the log, before the MIDI and
    // sound services first ask it for devices.
    AlsaMessages::install();

    // No window exists yet: the keyboard device's Qt object gets no parent.
    qLogMsg() << "Loading Keyboard service";
    auto *keyboardService = new QtKeyboardService(nullptr);
    KeyboardService::install(keyboardService);
    keyboardService->start();
    setMakeyMakeyForwarding(readSetting(settings, SettingsKeys::EnableMakeyMakeyForwarding));
    for (ControlDevice *device : registry->devicesOfKind(ControlDeviceKey))
        device->start();

    qLogMsg() << "Loading MIDI service";
    if (!settings.contains(QLatin1String(SettingsKeys::MapUsingMidiVirtualInput.name)))
        settings.setValue(QLatin1String(SettingsKeys::MapUsingMidiVirtualInput.name), true);
    auto *midiService = new RtMidiService(readSetting(settings, SettingsKeys::MapUsingMidiVirtualInput));
    MidiService::install(midiService);
    midiService->start();
    if (midiService->supportsVirtualInput())
        midiService->createVirtualInputDevice(QCoreApplication::applicationName().toStdString() + " In");
    midiService->setUseMidiNoteVelocity(readSetting(settings, SettingsKeys::UseMidiNoteVelocity));

    // Before the OSC service: the OSC devices announce their input port
    // through it as they start.
    BonjourServer::install(new QBonjourServer);

    auto *oscService = new OscPackService;
    OscService::install(oscService);
    oscService->start();

    qLogMsg() << "Checking MIDI & OSC preferences";
    loadOscAndMidiSettings();

    qLogMsg() << "Installing DMX service";
    auto *dmxService = new OsxDmxService;
    CFInstallable<DmxService>::install(dmxService);
    if (EnttecProService *enttec = CFInstallable<EnttecProService>::installed()) {
        enttec->keepCurrentSettings = readSetting(settings, SettingsKeys::EnttecProKeepCurrentSettings);
        enttec->dmxRate = readSetting(settings, SettingsKeys::EnttecProDmxRate);
        enttec->breakTime = readSetting(settings, SettingsKeys::EnttecProBreakTime);
        enttec->afterBreakTime = readSetting(settings, SettingsKeys::EnttecProAfterBreakTime);
    }
    dmxService->start();
    // Mappings take DMX input through the virtual input only.
    dmxService->setVirtualDevicesOnly(true);

    m_artNetInputDevice = createArtNetInDevice(QCoreApplication::applicationName().toUtf8().toStdString(), 0,
        ArtNetInputDeviceName,
        readSetting(settings, SettingsKeys::ArtNetInputInterfaceIdentifier).toUtf8().toStdString(),
        readSetting(settings, SettingsKeys::ArtNetInputSubnet), readSetting(settings, SettingsKeys::ArtNetInputUniverse));

    // The first use of the Art-Net registry lists the network interfaces.
    // With no table stored (a first start, or after a reset) there is nothing
    // to reload, which is no failure.
    const QVariantMap routingTables = readSetting(settings, SettingsKeys::ArtNetRoutingTables);
    if (!loadArtNetRoutingTables(routingTables) && !routingTables.isEmpty())
        qLogMsg() << "Error: Failed to reload ArtNet routing tables";
    ArtNetInterfaceRegistry::instance()->addObserver(
        this,
        [this](const ArtNetInterfaceRegistry &, ArtNetInterface &interface) { onArtNetInterfaceAdded(interface); },
        [](const ArtNetInterfaceRegistry &, ArtNetInterface &) {},
        [](const ArtNetInterfaceRegistry &, ArtNetInterface &) {});

    auto *dmxInput = new VirtualDmxInputDevice(VirtualDmxInputName);
    if (dmxInput->open())
        dmxInput->start();
    else
        delete dmxInput;

    // LED controllers on USB serial ports: the first scan opens each one.
    LEDSerialPortControlService::instance()->start();

    if (!readSetting(settings, SettingsKeys::DisableLeapMotion)) {
        LeapMotionService::instance()->start();
        if (ControlDevice *leap = registry->findDevice(ControlDeviceOther, LeapMotionDeviceName))
            leap->start();
    }

    qLogMsg() << "Checking DMX preferences";
    configureDmxInput();
    configureLedRouting();

    registry->addObserver(
        this, [this](const ControlDeviceRegistry &, ControlDevice &device) { onControlDeviceAdded(device); },
        [](const ControlDeviceRegistry &, ControlDevice &) {}, [](const ControlDeviceRegistry &, ControlDevice &) {});

    configureHid();

    // Sound: only the default input becomes a control device.
    AudioSystem::install(new RtAudioSystem(true));
    AudioInputService::instance()->start();

    m_deviceRescanTimer = new QTimer(this);
    connect(m_deviceRescanTimer, &QTimer::timeout, this, &Application::checkForNewControlDevices);
    m_deviceRescanTimer->start(DeviceRescanIntervalMs);
    m_deviceTriggerTimer = new QTimer(this);
    // Coarse timers may fire up to 5 % late; at 5 ms that is what the
    // devices' queues absorb anyway, so the precise kind is not needed.
    connect(m_deviceTriggerTimer, &QTimer::timeout, this, &Application::triggerControlDevices);
    m_deviceTriggerTimer->start(DeviceTriggerIntervalMs);
    m_keepAwakeTimer = new QTimer(this);
    connect(m_keepAwakeTimer, &QTimer::timeout, this, &Application::onPreventScreenSaverOrSleepTime);
    m_keepAwakeTimer->start(KeepAwakeIntervalMs);

    guarded("the first device scan", [registry] { registry->checkForNewDevices(true); });
}

QString Application::startedServicesSummary() const
{
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    const auto started = [registry](int kind) {
        QStringList names;
        for (ControlDevice *device : registry->devicesOfKind(kind))
            if (device->isStarted())
                names << QString::fromStdString(device->deviceName());
        return names;
    };
    const auto listed = [](const QString &what, const QStringList &names, const QString &none) {
        return names.isEmpty() ? QStringLiteral("%1 (%2)").arg(what, none)
                               : QStringLiteral("%1 (%2)").arg(what, names.join(QStringLiteral(", ")));
    };
    QSettings settings;
    QStringList parts;
    if (!started(ControlDeviceKey).isEmpty())
        parts << QStringLiteral("keyboard");
    // "all" stands for every port of its side; it is there with no port too.
    QStringList midi = started(ControlDeviceMidiIn);
    midi << started(ControlDeviceMidiOut);
    midi.removeAll(QStringLiteral("all"));
    midi.removeDuplicates();
    // Which MIDI system the ports are on: the ALSA sequencer, else a running
    // JACK server, else none.
    const MidiService *midiService = MidiService::installed();
    const QString midiSystem = midiService ? QString::fromStdString(midiService->systemName()) : QString();
    const QString midiPorts = midi.isEmpty() ? QStringLiteral("no port") : midi.join(QStringLiteral(", "));
    parts << (midiSystem.isEmpty() ? QStringLiteral("MIDI (no MIDI system)")
                                   : QStringLiteral("MIDI (%1: %2)").arg(midiSystem, midiPorts));
    QStringList osc;
    for (ControlDevice *device : registry->devicesOfKind(ControlDeviceOsc))
        if (device->isStarted())
            if (auto *oscDevice = dynamic_cast<OscDevice *>(device))
                osc << QStringLiteral("port %1").arg(oscDevice->inputPort());
    parts << listed(QStringLiteral("OSC"), osc, QStringLiteral("not listening"));
    parts << listed(QStringLiteral("DMX input"), started(ControlDeviceDmxIn), QStringLiteral("none"));
    // An output that sends nothing is said so, with why.
    if (const DMXTransmitter *transmitter = dmxTransmitterIfActive()) {
        const QString problem = transmitter->artNetOutputProblem();
        if (!problem.isEmpty())
            parts << QStringLiteral("DMX output (Art-Net failed: %1)").arg(problem);
        else if (transmitter->artnetInterface())
            parts << QStringLiteral("DMX output (Art-Net)");
        else
            parts << QStringLiteral("DMX output (%1)")
                         .arg(QString::fromStdString(transmitter->outputDevice()->deviceName()));
    } else {
        parts << QStringLiteral("DMX output (off)");
    }
    // An LED controller is started by the first frame routed to it, after
    // this report: the ones found are those open with their port present.
    QStringList ledControllers;
    for (ControlDevice *device : registry->devicesOfKind(ControlDeviceLed))
        if (device->isOpened() && device->onlineStatus() == 1)
            ledControllers << QString::fromStdString(device->deviceName());
    parts << listed(QStringLiteral("LED controllers"), ledControllers, QStringLiteral("none found"));
    if (ControlDevice *leap = registry->findDevice(ControlDeviceOther, LeapMotionDeviceName))
        if (leap->isStarted())
            parts << QStringLiteral("Leap Motion");
    if (HidService::instance()->isStarted())
        parts << listed(QStringLiteral("game pads"), started(ControlDeviceHid), QStringLiteral("none found"));
    parts << listed(QStringLiteral("sound input"), started(ControlDeviceAudioIn), QStringLiteral("none found"));
    return parts.join(QStringLiteral(", "));
}

bool Application::loadArtNetRoutingTables(const QVariantMap &tables)
{
    bool loaded = true;
    for (ArtNetInterface *interface : ArtNetInterfaceRegistry::instance()->updatedInterfaces())
        loaded = loadArtNetRoutingTable(interface, tables) && loaded;
    return loaded;
}

bool Application::loadArtNetRoutingTable(ArtNetInterface *interface, const QVariantMap &tables)
{
    const QString name = QString::fromUtf8(interface->name().c_str());
    const auto found = tables.constFind(name);
    if (found == tables.constEnd())
        return false;
    return artNetPopulationFromVariantList(found->toList(), interface->population());
}

void Application::onArtNetInterfaceAdded(ArtNetInterface &interface)
{
    guarded("loading an Art-Net routing table", [this, &interface] {
        QSettings settings;
        const QVariantMap routingTables = readSetting(settings, SettingsKeys::ArtNetRoutingTables);
        if (!loadArtNetRoutingTable(&interface, routingTables) && !routingTables.isEmpty())
            qLogMsg() << "Error: Failed to reload ArtNet routing table";
    });
}

void Application::setMakeyMakeyForwarding(bool on)
{
    if (on)
        setKeyboardIgnoredKeys({"SFT", "CT"});
    else
        setKeyboardIgnoredKeys({"TAB", "ESC", "CT", "SFT", "SP", "LFT", "UP", "RGT", "DWN"});
}

void Application::setKeyboardIgnoredKeys(const std::vector<std::string> &names)
{
    const std::vector<ControlDevice *> keyboards = ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceKey);
    if (keyboards.empty())
        return;
    if (auto *keyboard = dynamic_cast<KeyboardDevice *>(keyboards.front()))
        keyboard->setIgnoredKeys(names);
}

void Application::loadOscAndMidiSettings()
{
    QSettings settings;
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();

    if (registry->devicesOfKind(ControlDeviceOsc).empty()) {
        if (OscService *service = OscService::installed()) {
            OscDevice *device = service->createDevice(DefaultOscDeviceName);
            device->setAutoCreateChannels(true);
            device->setAutoCreateLimit(readSetting(settings, SettingsKeys::OscAutoChannelLimit));
            device->CFUrlEventProducer<ControlDevice>::addObserver(this,
                [this](ControlDevice &source, const std::string &address) { onOscUrlEvent(source, address); });
            // The show's own addresses, which made-up ones must never crowd
            // out: its control paths and its mappings' channels.
            device->setAddressInUse([device](const std::string &path) {
                const MainWindow *window = controlledWindow();
                const ControlNodeRegistry *nodes = window ? window->document()->controlNodeRegistry() : nullptr;
                if (!nodes)
                    return false;
                if (nodes->findNode(path))
                    return true;
                const MappingTable *table = nodes->mappingTable();
                if (!table)
                    return false;
                const std::string url = device->url() + "/" + path;
                const std::vector<ControlNodeMapping *> &mappings = table->mappings();
                return std::any_of(mappings.begin(), mappings.end(),
                    [&url](const ControlNodeMapping *mapping) { return mapping->settings().channelInfos.url == url; });
            });
            if (!device->open())
                delete device;
        }
    }

    // Several OSC devices are the user's own arrangement: the single set of
    // settings would not know which one it means.
    const std::vector<ControlDevice *> oscDevices = registry->devicesOfKind(ControlDeviceOsc);
    if (oscDevices.size() == 1) {
        if (auto *osc = dynamic_cast<OscDevice *>(oscDevices.front())) {
            const int port = readSetting(settings, SettingsKeys::OscPort);
            osc->setSettings(port, readSetting(settings, SettingsKeys::OscFeedbackIp).toUtf8().toStdString(),
                readSetting(settings, SettingsKeys::OscFeedbackPort));
            // The stored port is 1-65535 (the dialog offers 1000 up): any other
            // number leaves the device offline rather than on a port nobody
            // chose. The device itself refuses a feedback port out of range.
            if (!DatagramSocket::isPort(port)) {
                qLogMsg().noquote().nospace() << "Setting " << SettingsKeys::OscPort.name << " holds " << port
                                              << ", not a UDP port (1-65535): OSC device "
                                              << QString::fromStdString(osc->deviceName()) << " stays offline";
                osc->stop();
                osc->setOnlineStatus(0);
            } else if (!osc->isStarted()) {
                osc->start();
            }
        }
    }

    const std::vector<ControlDevice *> midiInputs = registry->devicesOfKind(ControlDeviceMidiIn);
    for (ControlDevice *input : midiInputs) {
        if (ControlDevice *feedback = input->feedbackDevice())
            feedback->stop();
    }

    const bool hasFeedbackMap = settings.contains(QLatin1String(SettingsKeys::MidiFeedbackDevices.name));
    const QVariantMap feedbackNames = readSetting(settings, SettingsKeys::MidiFeedbackDevices);
    const bool hasActiveMap = settings.contains(QLatin1String(SettingsKeys::ActiveMidiDevices.name));
    const QVariantMap activeNames = readSetting(settings, SettingsKeys::ActiveMidiDevices);
    for (ControlDevice *input : midiInputs) {
        const QString name = QString::fromStdString(input->deviceName());
        if (hasFeedbackMap && feedbackNames.contains(name)) {
            const std::string outputName = feedbackNames.value(name).toString().toStdString();
            input->setFeedbackDevice(registry->findDevice(ControlDeviceMidiOut, outputName));
        }
        const bool active = !hasActiveMap || activeNames.value(name, true).toBool();
        ControlDevice *feedback = input->feedbackDevice();
        if (!active) {
            input->stop();
            if (feedback)
                feedback->stop();
            continue;
        }
        if (feedback && feedback->start())
            Q_EMIT controlDeviceStarted(feedback);
        if (input->start())
            Q_EMIT controlDeviceStarted(input);
    }

    if (MidiService *midi = MidiService::installed())
        midi->setUseMidiNoteVelocity(readSetting(settings, SettingsKeys::UseMidiNoteVelocity));
}

void Application::configureDmxInput()
{
    QSettings settings;
    if (m_artNetInputDevice) {
        m_artNetInputDevice->setNetworkInterface(
            readSetting(settings, ArtNetInputInterfaceOrZero).toUtf8().toStdString());
        m_artNetInputDevice->setSubnet(readSetting(settings, SettingsKeys::ArtNetInputSubnet));
        m_artNetInputDevice->setUniverse(readSetting(settings, SettingsKeys::ArtNetInputUniverse));
    }

    if (!CFInstallable<DmxService>::installed())
        return;
    const std::vector<VirtualDmxInputDevice *> virtualInputs = listVirtualDmxInputDevices();
    if (virtualInputs.empty())
        return;
    VirtualDmxInputDevice *input = virtualInputs.front();

    const QString name = readSetting(settings, SettingsKeys::DmxInDevice);
    auto *source = dynamic_cast<DmxDevice *>(
        ControlDeviceRegistry::instance()->findDevice(ControlDeviceDmxIn, name.toUtf8().toStdString()));
    if (!source && name != QLatin1String("None"))
        qWarning() << "The selected Dmx input device is not present:" << name;

    if (input->aliasedDevice() != source) {
        if (DmxDevice *previous = input->aliasedDevice())
            previous->stop();
        while (!input->sniffedDevices().empty())
            input->sniffedDevices().back()->removeSniffer(input);
        input->setAliasedDevice(source);
        input->notifyState();
    }
    if (source && !source->isStarted() && !source->start())
        qWarning() << "Failed to start dmx device " << name;
}

void Application::configureHid()
{
    QSettings settings;
    const bool disabled = readSetting(settings, SettingsKeys::DisableHID);
    HidService *service = HidService::instance();
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    if (disabled) {
        if (!service->isStarted())
            return;
        for (ControlDevice *device : registry->devicesOfKind(ControlDeviceHid)) {
            device->stop();
            device->close();
            // Closed pads leave the registry: kept here to be opened again.
            if (std::find(m_closedHidDevices.begin(), m_closedHidDevices.end(), device) == m_closedHidDevices.end())
                m_closedHidDevices.push_back(device);
        }
        service->stop();
        return;
    }
    if (service->isStarted())
        return;
    service->start();
    std::vector<ControlDevice *> closed;
    closed.swap(m_closedHidDevices);
    for (ControlDevice *device : closed)
        device->open();
    for (ControlDevice *device : registry->devicesOfKind(ControlDeviceHid)) {
        device->open();
        device->start();
    }
}

void Application::onControlDeviceAdded(ControlDevice &device)
{
    // Called from inside the opening of the device: whoever opened it must
    // not be hit by a failure of the set-up.
    guarded("setting up an added control device", [this, &device] {
        switch (device.kind()) {
        case ControlDeviceMidiIn:
        case ControlDeviceMidiOut:
            loadOscAndMidiSettings();
            break;
        case ControlDeviceHid:
            if (auto *pad = dynamic_cast<HidDevice *>(&device))
                pad->assignUniqueName();
            if (!device.isStarted())
                device.start();
            break;
        case ControlDeviceDmxIn:
            configureDmxInput();
            break;
        case ControlDeviceDmxOut:
            configureLedRouting();
            break;
        case ControlDeviceAudioIn:
        case ControlDeviceOther:
            device.start();
            if (MainWindow *window = controlledWindow())
                onAudioInputLevelChanged(window->document()->audioInputLevel());
            break;
        case ControlDeviceLed: {
            QSettings settings;
            restoreLedDeviceSettings(&device, readSetting(settings, SettingsKeys::LedDevicesSettings));
            break;
        }
        default:
            // LED controllers are set up here once that service exists.
            break;
        }
    });
}

void Application::onAudioInputLevelChanged(double level)
{
    AudioSystem *system = AudioSystem::installed();
    if (!system)
        return;
    for (LiveAudioSource *input : system->inputs())
        input->setLevel(level * level);
}

void Application::triggerControlDevices()
{
    MainWindow *window = controlledWindow();
    if (!window)
        return;
    // Nothing a control starts may open a box: this timer, and the DMX output
    // it drives, would wait for it.
    const Dialogs::NobodyToAsk nobody;
    guarded("the control tick", [window] {
        ControlDeviceRegistry::instance()->triggerAllDevices();
        MappingManager::instance()->processLearnedChannel();
        if (MappingTable *table = window->document()->mappingTable())
            table->applyPendingValues();
    });
    guarded("the DMX output", [this] {
        if (m_dmxTransmitter)
            m_dmxTransmitter->triggerDMXOutput();
    });
    guarded("the preset request", [this] { Q_EMIT changePresetIfNeeded(); });
}

void Application::checkForNewControlDevices()
{
    guarded("the control device rescan", [] { ControlDeviceRegistry::instance()->checkForNewDevices(false); });
}

void Application::beforeSceneRendering()
{
    MainWindow *window = controlledWindow();
    if (!window)
        return;
    guarded("the control step before rendering", [window] {
        // The LED controllers are fed by the DMX output, which triggers them
        // once it has routed the frame.
        ControlDeviceRegistry::instance()->triggerDevices(kindsWithoutLedControllers());
        MappingManager::instance()->processLearnedChannel();
        if (MappingTable *table = window->document()->mappingTable())
            table->applyPendingValues();
    });
}

void Application::onOscUrlEvent(ControlDevice &, const std::string &address)
{
    // Runs inside a device trigger on the main thread; the registry's trigger
    // catches what escapes, but one bad message must not end the others'.
    guarded("direct OSC control", [&address] {
        MainWindow *window = controlledWindow();
        if (!window)
            return;
        Channel *channel = ControlDeviceRegistry::instance()->findChannel(address, true);
        if (!channel)
            return;
        ControlNodeRegistry *nodes = window->document()->controlNodeRegistry();
        if (!nodes)
            return;
        auto *node = dynamic_cast<MappableControlNode *>(nodes->findNode(channel->path()));
        if (!node)
            return;
        // The node's own report when it made one, else its definition: both
        // carry the kind and range the value must be brought to.
        const CFValue &current = node->currentValue().type != CFValue::None ? node->currentValue() : node->value();
        CFValue value;
        if (!DirectControl::nodeValueFor(channel->value(), current, value))
            return;
        node->processValueChange(value);
    });
}

void Application::restoreDeviceAttributes(ControlDevice *device, const QVariantMap &settings)
{
    if (!device)
        return;
    std::vector<std::string> changed;
    for (const auto &entry : device->attributes()) {
        const std::shared_ptr<Attribute> &attribute = entry.second;
        // The device's descriptive attributes (name, direction, type) are
        // read only and never restored.
        if (!attribute || (attribute->flags & ATTRIBUTE_READ_ONLY))
            continue;
        const QString key = QString::fromStdString(entry.first);
        const auto stored = settings.constFind(key);
        if (stored == settings.constEnd() || stored.value() == attributeToVariant(attribute))
            continue;
        // A value the attribute refuses (an entry it does not have, a number
        // outside its range) skips that attribute only.
        try {
            setAttributeFromVariant(attribute, stored.value());
        } catch (const std::exception &e) {
            qLogMsg().noquote() << "Saved device attribute refused:" << key << stored.value().toString() << e.what();
            continue;
        } catch (...) {
            qLogMsg().noquote() << "Saved device attribute refused:" << key << stored.value().toString();
            continue;
        }
        changed.push_back(entry.first);
    }
    device->onAttributesChanged(changed);
}
