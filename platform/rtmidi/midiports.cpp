#include "platform/rtmidi/midiports.h"

#include "platform/rtmidi/alsaportwatcher.h"
#include "platform/rtmidi/jackmidi.h"
#include "platform/rtmidi/midiclientlock.h"

#include <RtMidi.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace {

enum MidiSystemKind { NoMidiSystem, AlsaSequencer, JackServer };

std::atomic<int> s_lastSystem{NoMidiSystem};

const char *const NoSystemError =
    "the ALSA sequencer cannot be opened and no JACK server answers";

// An RtMidi client over the ALSA sequencer, or null when the sequencer
// cannot be opened. Under midiClientMutex().
template <typename Midi, typename... Args>
std::unique_ptr<Midi> openAlsaClient(Args... args)
{
    try {
        return std::make_unique<Midi>(RtMidi::LINUX_ALSA, args...);
    } catch (const RtMidiError &) {
        return nullptr;
    }
}

// The ALSA sequencer when it opens, else JACK when a server answers.
template <typename AlsaClient, typename JackOpen, typename... Args>
auto openClient(JackOpen openJack, const std::string &clientName, Args... args)
    -> decltype(openJack(clientName))
{
    const std::unique_lock<std::timed_mutex> lock = lockMidiClients("open a MIDI client");
    if (auto alsa = AlsaClient::open(clientName, args...)) {
        s_lastSystem.store(AlsaSequencer);
        return alsa;
    }
    if (!jackServerAnswers()) {
        s_lastSystem.store(NoMidiSystem);
        throw std::runtime_error(NoSystemError);
    }
    auto jack = openJack(clientName);
    s_lastSystem.store(JackServer);
    return jack;
}

// Closes the client, or leaves it open (and its memory with it, so that its
// thread never meets a dead one) when the MIDI system is held up.
template <typename Midi>
void closeClient(std::unique_ptr<Midi> &midi, const char *what)
{
    std::unique_lock<std::timed_mutex> lock(midiClientMutex(), std::defer_lock);
    if (!lock.try_lock_for(MidiClientLockWait)) {
        logMidiClientLeftOpen(what);
        midi.release();
        return;
    }
    midi.reset();
}

// An RtMidi input client on the ALSA sequencer.
class RtMidiInputClient : public MidiInputClient
{
public:
    // Null when the sequencer cannot be opened. Under midiClientMutex().
    static std::unique_ptr<MidiInputClient> open(const std::string &clientName, unsigned int queueLimit)
    {
        std::unique_ptr<RtMidiIn> midi = openAlsaClient<RtMidiIn>(clientName, queueLimit);
        if (!midi)
            return nullptr;
        return std::unique_ptr<MidiInputClient>(new RtMidiInputClient(std::move(midi)));
    }
    ~RtMidiInputClient() override
    {
        std::unique_lock<std::timed_mutex> lock(midiClientMutex(), std::defer_lock);
        if (!lock.try_lock_for(MidiClientLockWait)) {
            // Its thread may still deliver: what it calls stays.
            logMidiClientLeftOpen("a MIDI input client");
            m_midi.release();
            m_target.release();
            return;
        }
        m_midi.reset();
    }

    unsigned int portCount() override
    {
        const auto lock = lockMidiClients("list MIDI inputs");
        return m_midi->getPortCount();
    }
    std::string portName(unsigned int index) override
    {
        const auto lock = lockMidiClients("name a MIDI input");
        return m_midi->getPortName(index);
    }
    void openPort(unsigned int index, const std::string &portName) override
    {
        const auto lock = lockMidiClients("open a MIDI input port");
        m_midi->openPort(index, portName);
    }
    void openVirtualPort(const std::string &portName) override
    {
        const auto lock = lockMidiClients("publish a MIDI input port");
        m_midi->openVirtualPort(portName);
    }
    void closePort() override
    {
        const auto lock = lockMidiClients("close a MIDI input port");
        m_midi->closePort();
    }
    void ignoreTypes(bool sysex, bool time, bool sense) override { m_midi->ignoreTypes(sysex, time, sense); }
    void setCallback(MidiInputCallback callback, void *userData) override { m_target->set(callback, userData); }
    // Once it returns, the callback given runs no more.
    void cancelCallback() override { m_target->clear(); }

private:
    // The library's own callback is set once and never cancelled: it keeps
    // the function and the flag saying one is set apart, unlocked, and its
    // input thread could read the flag set and a function already cleared.
    // It calls this instead.
    static void forward(double timeStamp, std::vector<unsigned char> *message, void *arg)
    {
        static_cast<MidiCallbackSlot *>(arg)->deliver(timeStamp, message);
    }

    explicit RtMidiInputClient(std::unique_ptr<RtMidiIn> midi) : m_midi(std::move(midi))
    {
        // Before any port opens, so before any message comes.
        m_midi->setCallback(&RtMidiInputClient::forward, m_target.get());
    }

    // Made before the callback is set, as the library's thread calls it.
    std::unique_ptr<MidiCallbackSlot> m_target = std::make_unique<MidiCallbackSlot>();
    std::unique_ptr<RtMidiIn> m_midi;
};

// An RtMidi output client on the ALSA sequencer.
class RtMidiOutputClient : public MidiOutputClient
{
public:
    static std::unique_ptr<MidiOutputClient> open(const std::string &clientName)
    {
        std::unique_ptr<RtMidiOut> midi = openAlsaClient<RtMidiOut>(clientName);
        if (!midi)
            return nullptr;
        return std::unique_ptr<MidiOutputClient>(new RtMidiOutputClient(std::move(midi)));
    }
    ~RtMidiOutputClient() override { closeClient(m_midi, "a MIDI output client"); }

    unsigned int portCount() override
    {
        const auto lock = lockMidiClients("list MIDI outputs");
        return m_midi->getPortCount();
    }
    std::string portName(unsigned int index) override
    {
        const auto lock = lockMidiClients("name a MIDI output");
        return m_midi->getPortName(index);
    }
    void openPort(unsigned int index, const std::string &portName) override
    {
        const auto lock = lockMidiClients("open a MIDI output port");
        m_midi->openPort(index, portName);
    }
    void openVirtualPort(const std::string &portName) override
    {
        const auto lock = lockMidiClients("publish a MIDI output port");
        m_midi->openVirtualPort(portName);
    }
    void closePort() override
    {
        const auto lock = lockMidiClients("close a MIDI output port");
        m_midi->closePort();
    }
    // Straight to the sequencer, which queues it.
    void sendMessage(const std::vector<unsigned char> &message) override { m_midi->sendMessage(&message); }

private:
    explicit RtMidiOutputClient(std::unique_ptr<RtMidiOut> midi) : m_midi(std::move(midi)) {}

    std::unique_ptr<RtMidiOut> m_midi;
};

class RtMidiBackend : public MidiPortBackend
{
public:
    std::unique_ptr<MidiInputClient> createInput(const std::string &clientName, unsigned int queueLimit) override
    {
        // The JACK client hands every message to its callback: no queue.
        return openClient<RtMidiInputClient>(&openJackInput, clientName, queueLimit);
    }
    std::unique_ptr<MidiOutputClient> createOutput(const std::string &clientName) override
    {
        return openClient<RtMidiOutputClient>(&openJackOutput, clientName);
    }
    // On the system the last client was made on: the ALSA sequencer's
    // announce port, or the JACK server's port registrations.
    std::unique_ptr<MidiPortWatcher> createWatcher(MidiPortAnnouncement announce, MidiSystemLoss lost) override
    {
        const int system = s_lastSystem.load();
        if (system == NoMidiSystem)
            return nullptr;
        std::unique_lock<std::timed_mutex> lock(midiClientMutex(), std::defer_lock);
        if (!lock.try_lock_for(MidiClientLockWait))
            return nullptr;
        if (system == JackServer)
            return openJackWatcher(std::move(announce), std::move(lost));
        std::unique_ptr<SequencerAnnouncements> source = openSequencerAnnouncements();
        if (!source)
            return nullptr;
        // The kernel's sequencer does not go away: nothing to lose.
        return std::make_unique<AlsaPortWatcher>(std::move(source), std::move(announce));
    }
    std::string systemName() const override
    {
        switch (s_lastSystem.load()) {
        case AlsaSequencer:
            return "ALSA sequencer";
        case JackServer:
            return "JACK";
        default:
            return std::string();
        }
    }
};

std::atomic<MidiPortBackend *> s_installed{nullptr};

} // namespace

std::timed_mutex &midiClientMutex()
{
    // Never destroyed: a thread still closing a client at exit finds it.
    static std::timed_mutex *const mutex = new std::timed_mutex;
    return *mutex;
}

MidiInputClient::~MidiInputClient() = default;
MidiOutputClient::~MidiOutputClient() = default;
MidiPortWatcher::~MidiPortWatcher() = default;
MidiPortBackend::~MidiPortBackend() = default;

bool MidiInputClient::isConnected() const
{
    return true;
}

bool MidiOutputClient::isConnected() const
{
    return true;
}

bool MidiPortWatcher::isConnected() const
{
    return true;
}

std::unique_ptr<MidiPortWatcher> MidiPortBackend::createWatcher(MidiPortAnnouncement, MidiSystemLoss)
{
    return nullptr;
}

std::string MidiPortBackend::systemName() const
{
    return std::string();
}

MidiPortBackend &MidiPortBackend::current()
{
    if (MidiPortBackend *backend = s_installed.load())
        return *backend;
    // Stateless; made on first use and never destroyed, so that a port thread
    // still listing at exit never meets a dead one.
    static RtMidiBackend *const real = new RtMidiBackend;
    return *real;
}

void MidiPortBackend::install(MidiPortBackend *backend)
{
    s_installed.store(backend);
}
