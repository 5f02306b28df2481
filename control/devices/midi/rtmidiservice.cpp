#include "control/devices/midi/rtmidiservice.h"

#include "control/devices/controldeviceregistry.h"
#include "control/devices/controldevicekind.h"
#include "core/log.h"
#include "platform/rtmidi/midiports.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

bool listed(const std::vector<std::string> &names, const std::string &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

RtMidiService *installedRtMidiService()
{
    return dynamic_cast<RtMidiService *>(CFInstallable<MidiService>::installed());
}

// Opens the port of that name, or publishes it as a virtual port; the
// library throws on a port that vanished since it was listed.
template <typename Client>
bool openNamedPort(Client *client, const std::string &portName, bool virtualPort, const char *direction)
{
    if (!client)
        return false;
    try {
        if (virtualPort) {
            client->openVirtualPort(portName);
            return true;
        }
        const unsigned int count = client->portCount();
        for (unsigned int i = 0; i < count; ++i) {
            if (client->portName(i) == portName) {
                client->openPort(i, portName);
                return true;
            }
        }
    } catch (...) {
        qLogMsg().noquote() << "Exception trying to open MIDI" << direction << "port: " << portName;
    }
    return false;
}

template <typename Client>
void closePort(Client *client, const std::string &portName, const char *direction)
{
    if (!client)
        return;
    try {
        client->closePort();
    } catch (...) {
        qLogMsg().noquote() << "Exception trying to close MIDI" << direction << "port: " << portName;
    }
}

} // namespace

RtMidiInDevice::RtMidiInDevice(const std::string &portName, bool virtualPort)
    : MidiInDevice(portName), m_portName(portName), m_virtualPort(virtualPort)
{
    try {
        m_client = MidiPortBackend::current().createInput("RtMidi Input Client", 100);
    } catch (const std::exception &error) {
        qLogMsg().noquote() << "Cannot create a MIDI input client for" << portName << ":" << error.what();
    }
}

RtMidiInDevice::~RtMidiInDevice()
{
    // Stops the callback before the client and the queue go.
    close();
}

bool RtMidiInDevice::doOpen()
{
    return openNamedPort(m_client.get(), m_portName, m_virtualPort, "In");
}

void RtMidiInDevice::doClose()
{
    closePort(m_client.get(), m_portName, "In");
}

bool RtMidiInDevice::doStart()
{
    if (!m_client)
        return false;
    try {
        m_client->ignoreTypes(false, false, false);
        m_client->setCallback(&RtMidiInDevice::midiCallback, this);
        return true;
    } catch (...) {
        qLogMsg().noquote() << "Exception trying to set callback for MIDI In port: " << m_portName;
        return false;
    }
}

void RtMidiInDevice::doStop()
{
    if (!m_client)
        return;
    try {
        m_client->cancelCallback();
    } catch (...) {
        qLogMsg().noquote() << "Exception trying to remove callback of MIDI In port: " << m_portName;
    }
}

void RtMidiInDevice::refreshConnection()
{
    const RtMidiService *service = installedRtMidiService();
    const bool available = m_virtualPort || (service && service->isInputPortListed(m_portName));
    if (onlineStatus() == 0 && available && isStarted()) {
        // The port may come back under another index: look it up by name again.
        doClose();
        if (!doOpen() || !doStart())
            return;
    }
    setOnlineStatus(available ? 1 : 0);
}

void RtMidiInDevice::midiCallback(double, std::vector<unsigned char> *message, void *userData)
{
    // The library's thread: an exception here would end the process.
    if (!message || !userData)
        return;
    try {
        static_cast<RtMidiInDevice *>(userData)->queueMessage(MidiMessage(*message));
    } catch (...) {
    }
}

RtMidiOutDevice::RtMidiOutDevice(const std::string &portName, bool virtualPort)
    : MidiOutDevice(portName), m_portName(portName), m_virtualPort(virtualPort)
{
    try {
        m_client = MidiPortBackend::current().createOutput("RtMidi Output Client");
    } catch (const std::exception &error) {
        qLogMsg().noquote() << "Cannot create a MIDI output client for" << portName << ":" << error.what();
    }
}

RtMidiOutDevice::~RtMidiOutDevice()
{
    close();
}

bool RtMidiOutDevice::doOpen()
{
    return openNamedPort(m_client.get(), m_portName, m_virtualPort, "Out");
}

void RtMidiOutDevice::doClose()
{
    closePort(m_client.get(), m_portName, "Out");
}

void RtMidiOutDevice::refreshConnection()
{
    const RtMidiService *service = installedRtMidiService();
    setOnlineStatus(m_virtualPort || (service && service->isOutputPortListed(m_portName)) ? 1 : 0);
}

void RtMidiOutDevice::processMessage(const MidiMessage &message)
{
    if (m_client)
        m_client->sendMessage(message);
}

RtMidiService::RtMidiService(bool mapUsingMidiVirtualInput) : MidiService(mapUsingMidiVirtualInput) {}

RtMidiService::~RtMidiService()
{
    stopPolling();
}

void RtMidiService::stopPolling()
{
    m_stopPolling.store(true);
    wakePolling();
    if (m_pollThread.joinable())
        m_pollThread.join();
    m_stopPolling.store(false);
}

void RtMidiService::wakePolling()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wakeRequested = true;
    }
    m_wake.notify_all();
}

bool RtMidiService::doStart()
{
    if (!MidiService::doStart())
        return false;
    update(true);
    return true;
}

void RtMidiService::pollPorts()
{
    try {
        qLogMsg().noquote() << "Initializing Midi input devices";
        qLogMsg().noquote() << "Initializing Midi output devices";
        std::unique_ptr<MidiInputClient> input = MidiPortBackend::current().createInput("RtMidi Input Client", 100);
        std::unique_ptr<MidiOutputClient> output = MidiPortBackend::current().createOutput("RtMidi Output Client");
        while (!m_stopPolling.load()) {
            std::vector<std::string> inputs;
            const unsigned int inputCount = input->portCount();
            for (unsigned int i = 0; i < inputCount; ++i)
                inputs.push_back(input->portName(i));
            std::vector<std::string> outputs;
            const unsigned int outputCount = output->portCount();
            for (unsigned int i = 0; i < outputCount; ++i)
                outputs.push_back(output->portName(i));
            {
                std::lock_guard<std::mutex> lock(m_portListMutex);
                m_systemError.clear();
                if (inputs != m_inputPortNames || outputs != m_outputPortNames) {
                    m_inputPortNames = std::move(inputs);
                    m_outputPortNames = std::move(outputs);
                    m_portsChanged.store(true);
                }
            }
            ++m_listingCount;
            // Woken early by the destructor, so that quitting never waits out
            // the 5 seconds.
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            m_wake.wait_for(lock, std::chrono::seconds(5), [this] { return m_wakeRequested; });
            m_wakeRequested = false;
        }
    } catch (const std::exception &error) {
        qLogMsg().noquote() << "An exception occurred while checking for connected MIDI devices (RtMidi):"
                            << error.what();
        std::lock_guard<std::mutex> lock(m_portListMutex);
        m_systemError = error.what();
    } catch (...) {
        qLogMsg().noquote() << "An exception occurred while checking for connected MIDI devices (RtMidi)";
        std::lock_guard<std::mutex> lock(m_portListMutex);
        m_systemError = "unknown error";
    }
}

std::string RtMidiService::systemError() const
{
    std::lock_guard<std::mutex> lock(m_portListMutex);
    return m_systemError;
}

void RtMidiService::update(bool)
{
    if (!m_pollThread.joinable()) {
        m_pollThread = std::thread(&RtMidiService::pollPorts, this);
        return;
    }
    if (!m_portsChanged.exchange(false))
        return;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    {
        // Copied out: opening a device runs the registry's observers, which
        // must be free to ask whether a port is listed.
        std::lock_guard<std::mutex> lock(m_portListMutex);
        inputs = m_inputPortNames;
        outputs = m_outputPortNames;
    }
    createDevices(inputs, outputs);
}

void RtMidiService::createDevices(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs)
{
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    for (const std::string &name : inputs) {
        if (name.find("RtMidi") != std::string::npos)
            continue;
        // The application's own virtual output, seen from the other side.
        const auto *ownOutput = dynamic_cast<const MidiDevice *>(registry->findDevice(ControlDeviceMidiOut, name));
        if (ownOutput && ownOutput->isVirtual())
            continue;
        if (registry->findDevice(ControlDeviceMidiIn, name))
            continue;
        auto device = std::make_unique<RtMidiInDevice>(name, false);
        if (device->open()) {
            // The registry's device from now on, until the process ends.
            device.release();
        } else {
            qLogMsg().noquote() << "Failed to initialize MIDI input port " << name;
        }
    }
    for (const std::string &name : outputs) {
        if (name.find("RtMidi") != std::string::npos)
            continue;
        const auto *ownInput = dynamic_cast<const MidiDevice *>(registry->findDevice(ControlDeviceMidiIn, name));
        if (ownInput && ownInput->isVirtual())
            continue;
        if (registry->findDevice(ControlDeviceMidiOut, name))
            continue;
        auto device = std::make_unique<RtMidiOutDevice>(name, false);
        if (device->open())
            device.release();
        else
            qLogMsg().noquote() << "Failed to initialize MIDI output port " << name;
    }
}

MidiInDevice *RtMidiService::createVirtualInputDevice(const std::string &name)
{
    auto device = std::make_unique<RtMidiInDevice>(name, true);
    if (!device->open()) {
        qLogMsg().noquote() << "Failed to create virtual MIDI input port " << name;
        return nullptr;
    }
    return device.release();
}

MidiOutDevice *RtMidiService::createVirtualOutputDevice(const std::string &name)
{
    auto device = std::make_unique<RtMidiOutDevice>(name, true);
    if (!device->open()) {
        qLogMsg().noquote() << "Failed to create virtual MIDI output port " << name;
        return nullptr;
    }
    return device.release();
}

bool RtMidiService::isInputPortListed(const std::string &name) const
{
    std::lock_guard<std::mutex> lock(m_portListMutex);
    return listed(m_inputPortNames, name);
}

bool RtMidiService::isOutputPortListed(const std::string &name) const
{
    std::lock_guard<std::mutex> lock(m_portListMutex);
    return listed(m_outputPortNames, name);
}
