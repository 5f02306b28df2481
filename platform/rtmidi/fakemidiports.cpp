#include "platform/rtmidi/fakemidiports.h"

#include <algorithm>
#include <stdexcept>

struct FakeMidiSystem::Input {
    std::string openedName;
    bool opened = false;
    MidiInputCallback callback = nullptr;
    void *userData = nullptr;
};

namespace {

void eraseName(std::vector<std::string> &names, const std::string &name)
{
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end())
        names.erase(found);
}

std::string nameAt(const std::vector<std::string> &names, unsigned int index)
{
    if (index >= names.size())
        throw std::out_of_range("MIDI port index out of range");
    return names[index];
}

class FakeInputClient : public MidiInputClient
{
public:
    explicit FakeInputClient(FakeMidiSystem *system) : m_system(system) { m_system->attach(&m_input); }
    ~FakeInputClient() override { m_system->removeInput(&m_input); }

    unsigned int portCount() override
    {
        m_system->checkListing();
        return unsigned(m_system->sourceNames().size());
    }
    std::string portName(unsigned int index) override { return nameAt(m_system->sourceNames(), index); }
    void openPort(unsigned int index, const std::string &) override
    {
        const std::string name = nameAt(m_system->sourceNames(), index);
        std::lock_guard<std::recursive_mutex> lock(m_system->mutex);
        m_input.openedName = name;
        m_input.opened = true;
    }
    void openVirtualPort(const std::string &portName) override
    {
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
    void ignoreTypes(bool, bool, bool) override {}
    void setCallback(MidiInputCallback callback, void *userData) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_system->mutex);
        m_input.callback = callback;
        m_input.userData = userData;
    }
    void cancelCallback() override
    {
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
    explicit FakeOutputClient(FakeMidiSystem *system) : m_system(system) {}

    unsigned int portCount() override
    {
        m_system->checkListing();
        return unsigned(m_system->destinationNames().size());
    }
    std::string portName(unsigned int index) override { return nameAt(m_system->destinationNames(), index); }
    void openPort(unsigned int index, const std::string &) override
    {
        m_name = nameAt(m_system->destinationNames(), index);
        m_opened = true;
    }
    void openVirtualPort(const std::string &portName) override
    {
        m_system->publishSource(portName);
        m_name = portName;
        m_opened = true;
    }
    void closePort() override { m_opened = false; }
    void sendMessage(const std::vector<unsigned char> &message) override
    {
        if (!m_opened)
            throw std::runtime_error("MIDI output port not open");
        m_system->record(m_name, message);
    }

private:
    FakeMidiSystem *m_system;
    std::string m_name;
    bool m_opened = false;
};

} // namespace

FakeMidiSystem::FakeMidiSystem()
{
    MidiPortBackend::install(this);
}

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

void FakeMidiSystem::plugSource(const std::string &name)
{
    publishSource(name);
}

void FakeMidiSystem::unplugSource(const std::string &name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    eraseName(m_sources, name);
}

void FakeMidiSystem::plugDestination(const std::string &name)
{
    publishDestination(name);
}

void FakeMidiSystem::unplugDestination(const std::string &name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    eraseName(m_destinations, name);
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
        std::vector<unsigned char> buffer = message;
        input->callback(0.0, &buffer, input->userData);
        delivered = true;
    }
    return delivered;
}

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

void FakeMidiSystem::attach(Input *input)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    m_inputs.push_back(input);
}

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

void FakeMidiSystem::record(const std::string &destination, const std::vector<unsigned char> &message)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    m_sent[destination].push_back(message);
    m_allSent.emplace_back(destination, message);
}

void FakeMidiSystem::checkListing() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (m_failListing)
        throw std::runtime_error("MIDI port listing failed");
}
