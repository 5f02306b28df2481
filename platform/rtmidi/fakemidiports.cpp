/*
 * Keeps lists of source and destination names in memory and moves messages and port announcements
 * between a test and the clients created here. The clients and the direct watcher embed a small
 * record, registered with the system on construction and removed on destruction, and the system
 * reaches it by raw pointer. send() runs the callbacks of matching inputs on the calling thread,
 * while an output's sendMessage() ends in record(), which sentTo() and allSent() read back. One
 * recursive mutex guards the lists and the records; the scripted announce port has a mutex of its
 * own.
 */
#include "platform/rtmidi/fakemidiports.h"

#include <algorithm>
#include <stdexcept>

// Lives inside its client, while the system holds only a pointer to it. An unplug or a close
// clears opened but leaves openedName, so opened must be tested before the name means a
// connection.
struct FakeMidiSystem::Input {
    std::string openedName;
    bool opened = false;
    MidiInputCallback callback = nullptr;
    void *userData = nullptr;
};

struct FakeMidiSystem::Output {
    std::string openedName;
    bool opened = false;
};

struct FakeMidiSystem::Watcher {
    MidiPortAnnouncement announce;
};

// The announce port of the sequencer the fake stands in for: the test's
// plugs and unplugs, by address.
class FakeMidiSystem::Sequencer : public FakeSequencerPort
{
public:
    // The base is built before m_system is set, so the port table is taken through the parameter.
    // Attaching waits for the body, when the base's mutex and queue exist and setPorts() and
    // push() can be called.
    explicit Sequencer(FakeMidiSystem *system) : FakeSequencerPort(system->addressedPorts()), m_system(system)
    {
        m_system->attachSequencer(this);
    }
    ~Sequencer() override { m_system->removeSequencer(this); }

private:
    FakeMidiSystem *m_system;
};

// Wakes nobody: next() waits for announcements, not for a changed table.
void FakeSequencerPort::setPorts(Ports ports)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ports = std::move(ports);
}

void FakeSequencerPort::push(const SequencerAnnouncement &announcement)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back(announcement);
    }
    // Notified after the lock is released, so the woken thread does not at once block on the
    // mutex.
    m_changed.notify_all();
}

bool FakeSequencerPort::next(std::vector<SequencerAnnouncement> *announcements)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before sleeping as well as after each wake-up, so an announcement
    // pushed before the watcher got here is not missed and a spurious wake-up returns nothing.
    m_changed.wait(lock, [this] { return m_woken || !m_pending.empty(); });
    // Tested before the queue is read: announcements still pending at wake() are dropped. m_woken
    // is never reset, so later calls return false at once.
    if (m_woken)
        return false;
    announcements->insert(announcements->end(), m_pending.begin(), m_pending.end());
    m_pending.clear();
    return true;
}

void FakeSequencerPort::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
    }
    m_changed.notify_all();
}

std::string FakeSequencerPort::portName(int client, int port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_ports.find({client, port});
    return found == m_ports.end() ? std::string() : found->second;
}

// The map's order carries over: by client number, then by port.
std::vector<std::pair<std::pair<int, int>, std::string>> FakeSequencerPort::ports()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<std::pair<std::pair<int, int>, std::string>>(m_ports.begin(), m_ports.end());
}

namespace {

// Takes out the first match only, and does nothing when there is none. With "A", "B", "A" listed,
// erasing "A" leaves "B", "A", so a name listed twice stays listed after one unplug.
void eraseName(std::vector<std::string> &names, const std::string &name)
{
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end())
        names.erase(found);
}

std::string nameAt(const std::vector<std::string> &names, unsigned int index)
{
    // With two names, 0 and 1 are valid and 2 throws; an empty list throws for 0 too.
    if (index >= names.size())
        throw std::out_of_range("MIDI port index out of range");
    return names[index];
}

class FakeInputClient : public MidiInputClient
{
public:
    explicit FakeInputClient(FakeMidiSystem *system) : m_system(system) { m_system->attach(&m_input); }
    // Removal takes the system's mutex, so a send() under way on another thread finishes with
    // m_input before it is destroyed.
    ~FakeInputClient() override { m_system->removeInput(&m_input); }

    unsigned int portCount() override
    {
        // Only counting can be made to fail: portName() and openPort() do not ask checkListing().
        m_system->checkListing();
        return unsigned(m_system->sourceNames().size());
    }
    std::string portName(unsigned int index) override { return nameAt(m_system->sourceNames(), index); }
    void openPort(unsigned int index, const std::string &) override
    {
        // Looked up before any field changes, so an index out of range throws and leaves the
        // client as it was.
        const std::string name = nameAt(m_system->sourceNames(), index);
        std::lock_guard<std::recursive_mutex> lock(m_system->mutex);
        m_input.openedName = name;
        m_input.opened = true;
    }
    void openVirtualPort(const std::string &portName) override
    {
        // This only adds the name to the list: watchers are not told, and the name gets no
        // sequencer address by it.
        m_system->publishDestination(portName);
        std::lock_guard<std::recursive_mutex> lock(m_system->mutex);
        m_input.openedName = portName;
        m_input.opened = true;
    }
    void closePort() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_system->mutex);
        m_input.opened = false;
    }
    // Nothing is filtered here: send() passes on every message, whatever its type.
    void ignoreTypes(bool, bool, bool) override {}
    void setCallback(MidiInputCallback callback, void *userData) override
    {
        // send() reads the callback and its data under this same mutex, so it never pairs a new
        // callback with old data.
        std::lock_guard<std::recursive_mutex> lock(m_system->mutex);
        m_input.callback = callback;
        m_input.userData = userData;
    }
    void cancelCallback() override
    {
        // Waits for a send() running on another thread, so once this returns the callback is no
        // longer called from there.
        std::lock_guard<std::recursive_mutex> lock(m_system->mutex);
        m_input.callback = nullptr;
        m_input.userData = nullptr;
    }

private:
    FakeMidiSystem *m_system;
    FakeMidiSystem::Input m_input;
};

class FakeOutputClient : public MidiOutputClient
{
public:
    explicit FakeOutputClient(FakeMidiSystem *system) : m_system(system) { m_system->attachOutput(&m_output); }
    ~FakeOutputClient() override { m_system->removeOutput(&m_output); }

    unsigned int portCount() override
    {
        m_system->checkListing();
        return unsigned(m_system->destinationNames().size());
    }
    std::string portName(unsigned int index) override { return nameAt(m_system->destinationNames(), index); }
    void openPort(unsigned int index, const std::string &) override
    {
        const std::string name = nameAt(m_system->destinationNames(), index);
        std::lock_guard<std::recursive_mutex> lock(m_system->mutex);
        m_output.openedName = name;
        m_output.opened = true;
        m_everOpened = true;
    }
    void openVirtualPort(const std::string &portName) override
    {
        m_system->publishSource(portName);
        std::lock_guard<std::recursive_mutex> lock(m_system->mutex);
        m_output.openedName = portName;
        m_output.opened = true;
        m_everOpened = true;
    }
    void closePort() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_system->mutex);
        m_output.opened = false;
        m_everOpened = false;
    }
    void sendMessage(const std::vector<unsigned char> &message) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_system->mutex);
        // Throws before the first open and after closePort(). An unplug clears m_output.opened but
        // not m_everOpened, so sending then drops the message quietly instead of throwing.
        if (!m_everOpened)
            throw std::runtime_error("MIDI output port not open");
        // A connection dropped by an unplug takes the bytes nowhere, as a
        // real system's unconnected port does.
        if (m_output.opened)
            m_system->record(m_output.openedName, message);
    }

private:
    FakeMidiSystem *m_system;
    FakeMidiSystem::Output m_output;
    // The client's own view of whether it opened a port; the system cannot reach it, as it sees
    // only m_output.
    bool m_everOpened = false;
};

class FakeWatcher : public MidiPortWatcher
{
public:
    FakeWatcher(FakeMidiSystem *system, MidiPortAnnouncement announce) : m_system(system)
    {
        // Filled in before attaching, since a plug on another thread may call it as soon as the
        // record is registered.
        m_watcher.announce = std::move(announce);
        m_system->attachWatcher(&m_watcher);
    }
    ~FakeWatcher() override { m_system->removeWatcher(&m_watcher); }

private:
    FakeMidiSystem *m_system;
    FakeMidiSystem::Watcher m_watcher;
};

} // namespace

FakeMidiSystem::FakeMidiSystem()
{
    MidiPortBackend::install(this);
}

// Clients and watchers keep a plain pointer to the system and use it in their destructors, so they
// must be destroyed before it.
FakeMidiSystem::~FakeMidiSystem()
{
    MidiPortBackend::install(nullptr);
}

std::unique_ptr<MidiInputClient> FakeMidiSystem::createInput(const std::string &, unsigned int)
{
    if (failClientCreation)
        throw std::runtime_error("MidiInAlsa::initialize: error creating ALSA sequencer client object.");
    return std::make_unique<FakeInputClient>(this);
}

std::unique_ptr<MidiOutputClient> FakeMidiSystem::createOutput(const std::string &)
{
    if (failClientCreation)
        throw std::runtime_error("MidiOutAlsa::initialize: error creating ALSA sequencer client object.");
    return std::make_unique<FakeOutputClient>(this);
}

// Failure gives null here, where the two client factories throw. The loss callback is ignored:
// this system never reports itself gone.
std::unique_ptr<MidiPortWatcher> FakeMidiSystem::createWatcher(MidiPortAnnouncement announce, MidiSystemLoss)
{
    if (failClientCreation)
        return nullptr;
    if (announceAsSequencer)
        return std::make_unique<AlsaPortWatcher>(std::make_unique<Sequencer>(this), std::move(announce));
    return std::make_unique<FakeWatcher>(this, std::move(announce));
}

void FakeMidiSystem::plugSource(const std::string &name)
{
    // Listed before it is announced, so a watcher that lists the ports in response finds the new
    // one.
    publishSource(name);
    announce(name, true);
}

// The first name gets 128, the second 129. Entries are never erased, so the map's size always
// gives an unused number, and a name plugged again finds its old one. A source and a destination
// of the same name share one address.
int FakeMidiSystem::addressOf(const std::string &name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const auto found = m_addresses.find(name);
    if (found != m_addresses.end())
        return found->second;
    // Above the clients a real sequencer gives its own and the cards'.
    const int client = 128 + int(m_addresses.size());
    m_addresses.emplace(name, client);
    return client;
}

// m_addresses also remembers departed names, so each is checked against both lists and left out
// when it is in neither.
FakeSequencerPort::Ports FakeMidiSystem::addressedPorts() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    FakeSequencerPort::Ports ports;
    // Every fake port is port 0 of a client of its own.
    for (const auto &entry : m_addresses) {
        if (std::find(m_sources.begin(), m_sources.end(), entry.first) != m_sources.end()
            || std::find(m_destinations.begin(), m_destinations.end(), entry.first) != m_destinations.end())
            ports[{entry.second, 0}] = entry.first;
    }
    return ports;
}

void FakeMidiSystem::unplugSource(const std::string &name)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        eraseName(m_sources, name);
        // The callback stays set, so a client that opens the port again receives without setting
        // it anew. Plugging the name back does not set opened.
        for (Input *input : m_inputs) {
            if (input->openedName == name)
                input->opened = false;
        }
    }
    announce(name, false);
}

void FakeMidiSystem::plugDestination(const std::string &name)
{
    publishDestination(name);
    announce(name, true);
}

// What was sent to the destination stays recorded and can still be read after it went.
void FakeMidiSystem::unplugDestination(const std::string &name)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        eraseName(m_destinations, name);
        for (Output *output : m_outputs) {
            if (output->openedName == name)
                output->opened = false;
        }
    }
    announce(name, false);
}

// Direct watchers run with the mutex held; being recursive, it lets them call back into the system
// on this thread. For sequencers the system's mutex is taken first and the port's second, and the
// port's methods take only their own, so the order is never reversed.
void FakeMidiSystem::announce(const std::string &name, bool appeared)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (Watcher *watcher : m_watchers)
        watcher->announce(name, appeared);
    // addressOf() must run before addressedPorts(): a name plugged for the first time gets its
    // address here, and the table would lack it otherwise.
    const SequencerAnnouncement announcement{
        appeared ? SequencerAnnouncement::PortStart : SequencerAnnouncement::PortExit, addressOf(name), 0};
    // The port is there, or gone, by the time the watcher looks it up.
    const FakeSequencerPort::Ports ports = addressedPorts();
    for (Sequencer *sequencer : m_sequencers) {
        // Replaces the whole table, so lookups see the latest state, not the one at each
        // announcement. If a port is plugged and unplugged before the watcher reads, the lookup
        // for its PortStart comes back empty.
        sequencer->setPorts(ports);
        sequencer->push(announcement);
    }
}

bool FakeMidiSystem::send(const std::string &source, const std::vector<unsigned char> &message)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // An unplugged source delivers nothing, even to clients still open on it.
    if (std::find(m_sources.begin(), m_sources.end(), source) == m_sources.end())
        return false;
    bool delivered = false;
    for (Input *input : m_inputs) {
        if (!input->opened || input->openedName != source || !input->callback)
            continue;
        // A fresh copy for each input, so a callback that alters the bytes does not change what
        // the next one gets. It lasts only for the call.
        std::vector<unsigned char> buffer = message;
        input->callback(0.0, &buffer, input->userData);
        delivered = true;
    }
    return delivered;
}

// Returns a copy made under the lock, empty for a destination that was sent nothing.
std::vector<std::vector<unsigned char>> FakeMidiSystem::sentTo(const std::string &destination) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const auto found = m_sent.find(destination);
    return found == m_sent.end() ? std::vector<std::vector<unsigned char>>() : found->second;
}

std::vector<std::pair<std::string, std::vector<unsigned char>>> FakeMidiSystem::allSent() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return m_allSent;
}

void FakeMidiSystem::clearSent()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Both records are cleared under one lock, so sentTo() and allSent() stay in step.
    m_sent.clear();
    m_allSent.clear();
}

void FakeMidiSystem::setFailListing(bool fail)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    m_failListing = fail;
}

void FakeMidiSystem::removeInput(Input *input)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    m_inputs.erase(std::remove(m_inputs.begin(), m_inputs.end(), input), m_inputs.end());
}

void FakeMidiSystem::attachOutput(Output *output)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    m_outputs.push_back(output);
}

void FakeMidiSystem::removeOutput(Output *output)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    m_outputs.erase(std::remove(m_outputs.begin(), m_outputs.end(), output), m_outputs.end());
}

void FakeMidiSystem::attachWatcher(Watcher *watcher)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    m_watchers.push_back(watcher);
}

void FakeMidiSystem::removeWatcher(Watcher *watcher)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    m_watchers.erase(std::remove(m_watchers.begin(), m_watchers.end(), watcher), m_watchers.end());
}

void FakeMidiSystem::attachSequencer(Sequencer *sequencer)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    m_sequencers.push_back(sequencer);
}

void FakeMidiSystem::removeSequencer(Sequencer *sequencer)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    m_sequencers.erase(std::remove(m_sequencers.begin(), m_sequencers.end(), sequencer), m_sequencers.end());
}

void FakeMidiSystem::attach(Input *input)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    m_inputs.push_back(input);
}

// An index holds only for the list it was taken from: with "A" and "B" listed, unplugging "A"
// moves "B" from 1 to 0.
std::vector<std::string> FakeMidiSystem::sourceNames() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return m_sources;
}

std::vector<std::string> FakeMidiSystem::destinationNames() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return m_destinations;
}

void FakeMidiSystem::publishSource(const std::string &name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    m_sources.push_back(name);
}

void FakeMidiSystem::publishDestination(const std::string &name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    m_destinations.push_back(name);
}

// sendMessage() calls this with the mutex already held, which works because the mutex is
// recursive. The first message to a destination creates its entry.
void FakeMidiSystem::record(const std::string &destination, const std::vector<unsigned char> &message)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    m_sent[destination].push_back(message);
    m_allSent.emplace_back(destination, message);
}

void FakeMidiSystem::checkListing() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // The flag is not cleared by throwing: every count fails until setFailListing(false).
    if (m_failListing)
        throw std::runtime_error("MIDI port listing failed");
}
