#include "control/devices/midi/rtmidiservice.h"

#include "control/devices/controldeviceregistry.h"
#include "control/devices/controldevicekind.h"
#include "core/log.h"
#include "platform/rtmidi/midiports.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>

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
    makeClient();
}

void RtMidiInDevice::makeClient()
{
    const RtMidiService *service = installedRtMidiService();
    m_clientReconnections = service ? service->systemReconnections() : 0;
    try {
        m_client = MidiPortBackend::current().createInput("RtMidi Input Client", 100);
    } catch (const std::exception &error) {
        qLogMsg().noquote() << "Cannot create a MIDI input client for" << m_portName << ":" << error.what();
    }
}

RtMidiInDevice::~RtMidiInDevice()
{
    // Stops the callback before the client and the queue go.
    close();
}

bool RtMidiInDevice::doOpen()
{
    // Read before opening: a departure while the port opens is seen as one
    // after it.
    const RtMidiService *service = installedRtMidiService();
    const unsigned int departures = service ? service->portDepartures(m_portName) : 0;
    if (!openNamedPort(m_client.get(), m_portName, m_virtualPort, "In"))
        return false;
    m_openedDepartures = departures;
    m_portToReopen = false;
    return true;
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
    if (m_client && !m_client->isConnected()) {
        // Its port went with the MIDI system (a JACK server that stopped):
        // the client only closes now.
        doStop();
        doClose();
        m_client.reset();
    }
    // A new client once the system answered again; the device's port is
    // opened on it as below.
    if (!m_client && service && service->systemReconnections() != m_clientReconnections) {
        makeClient();
        m_portToReopen = m_client != nullptr;
    }
    const bool available = m_client && (m_virtualPort || (service && service->isInputPortListed(m_portName)));
    // Gone and back between two listings: the connection went with it.
    const bool replaced =
        !m_virtualPort && available && service && service->portDepartures(m_portName) != m_openedDepartures;
    const bool reopen =
        available && (isStarted() ? onlineStatus() == 0 || replaced || m_portToReopen : m_portToReopen && isOpened());
    if (reopen) {
        // The port may come back under another index: look it up by name
        // again. The callback goes first and comes back with the port.
        doStop();
        doClose();
        if (!doOpen() || (isStarted() && !doStart())) {
            setOnlineStatus(0);
            return;
        }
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
    makeClient();
}

void RtMidiOutDevice::makeClient()
{
    const RtMidiService *service = installedRtMidiService();
    m_clientReconnections = service ? service->systemReconnections() : 0;
    try {
        m_client = MidiPortBackend::current().createOutput("RtMidi Output Client");
    } catch (const std::exception &error) {
        qLogMsg().noquote() << "Cannot create a MIDI output client for" << m_portName << ":" << error.what();
    }
}

RtMidiOutDevice::~RtMidiOutDevice()
{
    close();
}

bool RtMidiOutDevice::doOpen()
{
    const RtMidiService *service = installedRtMidiService();
    const unsigned int departures = service ? service->portDepartures(m_portName) : 0;
    if (!openNamedPort(m_client.get(), m_portName, m_virtualPort, "Out"))
        return false;
    m_openedDepartures = departures;
    m_portToReopen = false;
    return true;
}

void RtMidiOutDevice::doClose()
{
    closePort(m_client.get(), m_portName, "Out");
}

void RtMidiOutDevice::refreshConnection()
{
    const RtMidiService *service = installedRtMidiService();
    if (m_client && !m_client->isConnected()) {
        // As the input device's.
        doClose();
        m_client.reset();
    }
    if (!m_client && service && service->systemReconnections() != m_clientReconnections) {
        makeClient();
        m_portToReopen = m_client != nullptr;
    }
    const bool available = m_client && (m_virtualPort || (service && service->isOutputPortListed(m_portName)));
    const bool replaced =
        !m_virtualPort && available && service && service->portDepartures(m_portName) != m_openedDepartures;
    const bool reopen = m_portToReopen || (!m_virtualPort && (onlineStatus() == 0 || replaced));
    if (available && reopen && isOpened()) {
        // A re-plugged controller's port is a new one: without reopening,
        // the take-over and all later feedback would go nowhere.
        doClose();
        if (!doOpen()) {
            setOnlineStatus(0);
            return;
        }
        // Still online (back before a listing saw it gone): the take-over
        // that coming online does is done here.
        if (onlineStatus() == 1) {
            syncWithVirtualOutput();
            return;
        }
    }
    setOnlineStatus(available ? 1 : 0);
}

void RtMidiOutDevice::processMessage(const MidiMessage &message)
{
    if (m_client)
        m_client->sendMessage(message);
}

struct RtMidiService::PollState {
    mutable std::mutex portListMutex;
    std::vector<std::string> inputPortNames;
    std::vector<std::string> outputPortNames;
    std::string systemError;
    std::map<std::string, unsigned int> departures;
    bool departuresFullLogged = false;
    std::atomic<bool> portsChanged{false};
    std::atomic<bool> stop{false};
    std::atomic<int> listingCount{0};
    // How often the MIDI system answered again after it went away.
    std::atomic<unsigned int> reconnections{0};
    // Guards wakeRequested and finished.
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool wakeRequested = false;
    std::condition_variable ended;
    bool finished = false;

    void requestWake()
    {
        {
            std::lock_guard<std::mutex> lock(wakeMutex);
            wakeRequested = true;
        }
        wake.notify_all();
    }

    // The 5 s between listings, cut short by a wake.
    void waitForWake()
    {
        std::unique_lock<std::mutex> lock(wakeMutex);
        wake.wait_for(lock, std::chrono::seconds(5), [this] { return wakeRequested; });
        wakeRequested = false;
    }

    // The MIDI system's thread.
    void portAnnounced(const std::string &name, bool appeared)
    {
        if (!appeared) {
            std::lock_guard<std::mutex> lock(portListMutex);
            const auto found = departures.find(name);
            if (found != departures.end()) {
                ++found->second;
            } else if (departures.size() < MaxWatchedPorts) {
                departures.emplace(name, 1u);
            } else if (!departuresFullLogged) {
                departuresFullLogged = true;
                qLogMsg().noquote() << "MIDI port departures are kept for" << MaxWatchedPorts
                                    << "ports; not for the port" << name;
            }
        }
        requestWake();
    }

    void setSystemError(const std::string &error)
    {
        std::lock_guard<std::mutex> lock(portListMutex);
        systemError = error;
    }

    // Every port went with the system: the devices go offline at their next
    // refresh.
    void systemWentAway(const std::string &why)
    {
        qLogMsg().noquote() << "The MIDI system went away (" + why + "); its ports are offline until it answers again";
        std::lock_guard<std::mutex> lock(portListMutex);
        systemError = why;
        inputPortNames.clear();
        outputPortNames.clear();
        portsChanged.store(true);
    }

    // The poll thread's body; the thread holds the state.
    static void poll(const std::shared_ptr<PollState> &state);
    enum class ListingEnd { Stopped, SystemGone };
    ListingEnd listUntilStopped(MidiInputClient &input, MidiOutputClient &output, const MidiPortWatcher *watcher);
    void list(MidiInputClient &input, MidiOutputClient &output);
};

void RtMidiService::PollState::poll(const std::shared_ptr<PollState> &state)
{
    // Set once the MIDI system went away: from then on, a system that cannot
    // be reached is waited for, not given up.
    std::string lost;
    try {
        qLogMsg().noquote() << "Initializing Midi input devices";
        qLogMsg().noquote() << "Initializing Midi output devices";
        while (!state->stop.load()) {
            try {
                // Each client may take long to open on a loaded JACK server: a
                // stop asked meanwhile goes before the next.
                std::unique_ptr<MidiInputClient> input =
                    MidiPortBackend::current().createInput("RtMidi Input Client", 100);
                std::unique_ptr<MidiOutputClient> output;
                if (!state->stop.load())
                    output = MidiPortBackend::current().createOutput("RtMidi Output Client");
                // Without a watcher (none could be made) ports are seen by
                // listing alone. It goes before the two clients, its thread
                // joined. The callbacks hold the state: a watcher left open
                // when the MIDI system is held up never calls a dead one.
                std::unique_ptr<MidiPortWatcher> watcher;
                if (!state->stop.load()) {
                    watcher = MidiPortBackend::current().createWatcher(
                        [state](const std::string &name, bool appeared) { state->portAnnounced(name, appeared); },
                        [state] { state->requestWake(); });
                }
                if (state->stop.load())
                    break;
                if (!lost.empty()) {
                    qLogMsg().noquote() << "The MIDI system answers again";
                    lost.clear();
                    ++state->reconnections;
                }
                if (state->listUntilStopped(*input, *output, watcher.get()) == ListingEnd::Stopped)
                    break;
                {
                    std::lock_guard<std::mutex> lock(state->portListMutex);
                    lost = state->systemError.empty() ? std::string("the MIDI system stopped") : state->systemError;
                }
                state->systemWentAway(lost);
            } catch (const std::exception &error) {
                // Not reached again yet: tried at the next wait's end.
                if (lost.empty())
                    throw;
                state->setSystemError(error.what());
            }
            state->waitForWake();
        }
    } catch (const std::exception &error) {
        qLogMsg().noquote() << "An exception occurred while checking for connected MIDI devices (RtMidi):"
                            << error.what();
        state->setSystemError(error.what());
    } catch (...) {
        qLogMsg().noquote() << "An exception occurred while checking for connected MIDI devices (RtMidi)";
        state->setSystemError("unknown error");
    }
    {
        std::lock_guard<std::mutex> lock(state->wakeMutex);
        state->finished = true;
    }
    state->ended.notify_all();
}

void RtMidiService::PollState::list(MidiInputClient &input, MidiOutputClient &output)
{
    // The library names a port that went since the count was taken with an
    // empty name: it is left out.
    std::vector<std::string> inputs;
    const unsigned int inputCount = input.portCount();
    for (unsigned int i = 0; i < inputCount; ++i) {
        std::string name = input.portName(i);
        if (!name.empty())
            inputs.push_back(std::move(name));
    }
    std::vector<std::string> outputs;
    const unsigned int outputCount = output.portCount();
    for (unsigned int i = 0; i < outputCount; ++i) {
        std::string name = output.portName(i);
        if (!name.empty())
            outputs.push_back(std::move(name));
    }
    std::lock_guard<std::mutex> lock(portListMutex);
    systemError.clear();
    if (inputs != inputPortNames || outputs != outputPortNames) {
        inputPortNames = std::move(inputs);
        outputPortNames = std::move(outputs);
        portsChanged.store(true);
    }
}

RtMidiService::PollState::ListingEnd RtMidiService::PollState::listUntilStopped(
    MidiInputClient &input, MidiOutputClient &output, const MidiPortWatcher *watcher)
{
    const auto connected = [&] {
        return input.isConnected() && output.isConnected() && (!watcher || watcher->isConnected());
    };
    while (!stop.load()) {
        if (!connected()) {
            // A client whose system went says why when asked.
            try {
                list(input, output);
            } catch (const std::exception &error) {
                setSystemError(error.what());
            }
            return ListingEnd::SystemGone;
        }
        try {
            list(input, output);
        } catch (const std::exception &error) {
            // Any failure but the system's going ends the polling.
            if (connected())
                throw;
            setSystemError(error.what());
            return ListingEnd::SystemGone;
        }
        ++listingCount;
        // Woken early by the destructor, so that quitting never waits out
        // the 5 seconds, and by the system's announcements.
        waitForWake();
    }
    return ListingEnd::Stopped;
}

RtMidiService::RtMidiService(bool mapUsingMidiVirtualInput)
    : MidiService(mapUsingMidiVirtualInput), m_state(std::make_shared<PollState>())
{
}

RtMidiService::~RtMidiService()
{
    stopPolling();
}

void RtMidiService::stopPolling()
{
    if (!m_pollThread.joinable())
        return;
    m_state->stop.store(true);
    m_state->requestWake();
    bool finished = false;
    {
        std::unique_lock<std::mutex> lock(m_state->wakeMutex);
        finished = m_state->ended.wait_for(lock, StopPollingWait, [this] { return m_state->finished; });
    }
    if (finished) {
        m_pollThread.join();
    } else {
        qLogMsg().noquote() << "The MIDI port thread is held up in the MIDI system; left to end on its own";
        m_pollThread.detach();
    }
    // The next thread starts on a state of its own, with what was listed and
    // counted so far.
    auto next = std::make_shared<PollState>();
    {
        std::lock_guard<std::mutex> lock(m_state->portListMutex);
        next->inputPortNames = m_state->inputPortNames;
        next->outputPortNames = m_state->outputPortNames;
        next->systemError = m_state->systemError;
        next->departures = m_state->departures;
        next->departuresFullLogged = m_state->departuresFullLogged;
    }
    next->portsChanged.store(m_state->portsChanged.load());
    next->reconnections.store(m_state->reconnections.load());
    next->listingCount.store(m_state->listingCount.load());
    m_state = std::move(next);
}

void RtMidiService::wakePolling()
{
    m_state->requestWake();
}

int RtMidiService::listingCount() const
{
    return m_state->listingCount.load();
}

bool RtMidiService::doStart()
{
    if (!MidiService::doStart())
        return false;
    update(true);
    return true;
}

std::string RtMidiService::systemError() const
{
    std::lock_guard<std::mutex> lock(m_state->portListMutex);
    return m_state->systemError;
}

void RtMidiService::update(bool)
{
    if (!m_pollThread.joinable()) {
        m_pollThread = std::thread(&PollState::poll, m_state);
        return;
    }
    if (!m_state->portsChanged.exchange(false))
        return;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    {
        // Copied out: opening a device runs the registry's observers, which
        // must be free to ask whether a port is listed.
        std::lock_guard<std::mutex> lock(m_state->portListMutex);
        inputs = m_state->inputPortNames;
        outputs = m_state->outputPortNames;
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
    std::lock_guard<std::mutex> lock(m_state->portListMutex);
    return listed(m_state->inputPortNames, name);
}

bool RtMidiService::isOutputPortListed(const std::string &name) const
{
    std::lock_guard<std::mutex> lock(m_state->portListMutex);
    return listed(m_state->outputPortNames, name);
}

unsigned int RtMidiService::systemReconnections() const
{
    return m_state->reconnections.load();
}

unsigned int RtMidiService::portDepartures(const std::string &name) const
{
    std::lock_guard<std::mutex> lock(m_state->portListMutex);
    const auto found = m_state->departures.find(name);
    return found == m_state->departures.end() ? 0 : found->second;
}

std::string RtMidiService::systemName() const
{
    return MidiPortBackend::current().systemName();
}
