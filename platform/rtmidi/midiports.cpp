#include "platform/rtmidi/midiports.h"

#include <RtMidi.h>
#include <jack/jack.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace {

enum MidiSystemKind { NoMidiSystem, AlsaSequencer, JackServer };

std::atomic<int> s_lastSystem{NoMidiSystem};

// midiClientMutex() for a call that may reach the MIDI system: throws when a
// call hung in it holds the mutex longer than the bound.
std::unique_lock<std::timed_mutex> lockClients(const char *operation)
{
    std::unique_lock<std::timed_mutex> lock(midiClientMutex(), std::defer_lock);
    if (!lock.try_lock_for(MidiClientLockWait))
        throw std::runtime_error(std::string("the MIDI system is held up by another call; cannot ") + operation);
    return lock;
}

void logLeftOpen(const char *what)
{
    std::fprintf(stderr, "MIDI system held up by another call: %s left open\n", what);
}

// JACK's library prints why it cannot reach a server: a machine without one
// would repeat it at every MIDI client, so it stays quiet while probing.
std::atomic<bool> s_probingJack{false};

void printJackMessage(const char *text)
{
    if (!s_probingJack.load())
        std::fprintf(stderr, "%s\n", text);
}

// Whether a JACK server answers, never starting one. Under midiClientMutex().
bool jackServerAnswers()
{
    static const bool quiet = [] {
        jack_set_error_function(&printJackMessage);
        jack_set_info_function(&printJackMessage);
        return true;
    }();
    (void)quiet;
    jack_status_t status = jack_status_t(0);
    s_probingJack.store(true);
    jack_client_t *probe = jack_client_open("RtMidi probe", JackNoStartServer, &status);
    s_probingJack.store(false);
    if (!probe)
        return false;
    jack_client_close(probe);
    return true;
}

const char *const NoSystemError =
    "the ALSA sequencer cannot be opened and no JACK server answers";

// The ALSA sequencer when it opens, else JACK when a server answers.
template <typename Midi, typename... Args>
std::unique_ptr<Midi> openClient(RtMidi::Api *api, Args... args)
{
    const std::unique_lock<std::timed_mutex> lock = lockClients("open a MIDI client");
    try {
        auto midi = std::make_unique<Midi>(RtMidi::LINUX_ALSA, args...);
        *api = RtMidi::LINUX_ALSA;
        s_lastSystem.store(AlsaSequencer);
        return midi;
    } catch (const RtMidiError &) {
    }
    if (!jackServerAnswers()) {
        s_lastSystem.store(NoMidiSystem);
        throw std::runtime_error(NoSystemError);
    }
    auto midi = std::make_unique<Midi>(RtMidi::UNIX_JACK, args...);
    *api = RtMidi::UNIX_JACK;
    s_lastSystem.store(JackServer);
    return midi;
}

// Closes the client, or leaves it open (and its memory with it, so that its
// thread never meets a dead one) when the MIDI system is held up.
template <typename Midi>
void closeClient(std::unique_ptr<Midi> &midi, const char *what)
{
    std::unique_lock<std::timed_mutex> lock(midiClientMutex(), std::defer_lock);
    if (!lock.try_lock_for(MidiClientLockWait)) {
        logLeftOpen(what);
        midi.release();
        return;
    }
    midi.reset();
}

// The library names a JACK client's own port after the argument; a JACK
// port's short name holds no colon, and the peer's full name has one.
std::string ownPortName(RtMidi::Api api, const std::string &portName, const char *jackName)
{
    return api == RtMidi::UNIX_JACK ? std::string(jackName) : portName;
}

class RtMidiInputClient : public MidiInputClient
{
public:
    RtMidiInputClient(const std::string &clientName, unsigned int queueLimit)
        : m_midi(openClient<RtMidiIn>(&m_api, clientName, queueLimit))
    {
        // Before any port opens, so before any message comes.
        m_midi->setCallback(&Target::forward, m_target.get());
    }
    ~RtMidiInputClient() override
    {
        std::unique_lock<std::timed_mutex> lock(midiClientMutex(), std::defer_lock);
        if (!lock.try_lock_for(MidiClientLockWait)) {
            // Its thread may still deliver: what it calls stays.
            logLeftOpen("a MIDI input client");
            m_midi.release();
            m_target.release();
            return;
        }
        m_midi.reset();
    }

    // The library opens a JACK client that failed to open at creation again
    // at each of these calls: all of them hold the lock.
    unsigned int portCount() override
    {
        const auto lock = lockClients("list MIDI inputs");
        return m_midi->getPortCount();
    }
    std::string portName(unsigned int index) override
    {
        const auto lock = lockClients("name a MIDI input");
        return m_midi->getPortName(index);
    }
    void openPort(unsigned int index, const std::string &portName) override
    {
        const auto lock = lockClients("open a MIDI input port");
        m_midi->openPort(index, ownPortName(m_api, portName, "in"));
    }
    void openVirtualPort(const std::string &portName) override
    {
        const auto lock = lockClients("publish a MIDI input port");
        m_midi->openVirtualPort(portName);
    }
    void closePort() override
    {
        const auto lock = lockClients("close a MIDI input port");
        m_midi->closePort();
    }
    void ignoreTypes(bool sysex, bool time, bool sense) override { m_midi->ignoreTypes(sysex, time, sense); }
    void setCallback(MidiInputCallback callback, void *userData) override
    {
        std::lock_guard<std::mutex> lock(m_target->mutex);
        m_target->callback = callback;
        m_target->userData = userData;
    }
    // Once it returns, the callback given runs no more.
    void cancelCallback() override
    {
        std::lock_guard<std::mutex> lock(m_target->mutex);
        m_target->callback = nullptr;
        m_target->userData = nullptr;
    }

private:
    // The library's own callback is set once and never cancelled: it keeps
    // the function and the flag saying one is set apart, unlocked, and its
    // thread (JACK's process thread) could read the flag set and a function
    // already cleared. It calls this instead; a message with no callback
    // set goes.
    struct Target {
        std::mutex mutex;
        MidiInputCallback callback = nullptr;
        void *userData = nullptr;

        static void forward(double timeStamp, std::vector<unsigned char> *message, void *arg)
        {
            auto *target = static_cast<Target *>(arg);
            std::lock_guard<std::mutex> lock(target->mutex);
            if (target->callback)
                target->callback(timeStamp, message, target->userData);
        }
    };

    RtMidi::Api m_api = RtMidi::UNSPECIFIED;
    // Made before the client, whose thread calls it.
    std::unique_ptr<Target> m_target = std::make_unique<Target>();
    std::unique_ptr<RtMidiIn> m_midi;
};

class RtMidiOutputClient : public MidiOutputClient
{
public:
    explicit RtMidiOutputClient(const std::string &clientName) : m_midi(openClient<RtMidiOut>(&m_api, clientName)) {}
    ~RtMidiOutputClient() override { closeClient(m_midi, "a MIDI output client"); }

    unsigned int portCount() override
    {
        const auto lock = lockClients("list MIDI outputs");
        return m_midi->getPortCount();
    }
    std::string portName(unsigned int index) override
    {
        const auto lock = lockClients("name a MIDI output");
        return m_midi->getPortName(index);
    }
    void openPort(unsigned int index, const std::string &portName) override
    {
        const auto lock = lockClients("open a MIDI output port");
        m_midi->openPort(index, ownPortName(m_api, portName, "out"));
    }
    void openVirtualPort(const std::string &portName) override
    {
        const auto lock = lockClients("publish a MIDI output port");
        m_midi->openVirtualPort(portName);
    }
    void closePort() override
    {
        // Waits up to a second for the client's next cycle.
        const auto lock = lockClients("close a MIDI output port");
        m_midi->closePort();
    }
    // A ring buffer the client's cycle empties: no call into the system.
    void sendMessage(const std::vector<unsigned char> &message) override { m_midi->sendMessage(&message); }

private:
    RtMidi::Api m_api = RtMidi::UNSPECIFIED;
    std::unique_ptr<RtMidiOut> m_midi;
};

// A JACK client of its own that hears the server's port registrations. JACK
// delivers them one by one and waits for each, so a port that goes is still
// known by its id while its departure is told.
class JackPortWatcher : public MidiPortWatcher
{
public:
    ~JackPortWatcher() override
    {
        std::unique_lock<std::timed_mutex> lock(midiClientMutex(), std::defer_lock);
        if (!lock.try_lock_for(MidiClientLockWait)) {
            // Its thread may still run: what it reads stays.
            logLeftOpen("the MIDI port watcher");
            m_context.release();
            return;
        }
        // Joins the client's thread: no announcement runs after this.
        jack_client_close(m_context->client);
    }

    // Null when no JACK server answers.
    static std::unique_ptr<JackPortWatcher> open(MidiPortAnnouncement announce)
    {
        std::unique_lock<std::timed_mutex> lock(midiClientMutex(), std::defer_lock);
        if (!lock.try_lock_for(MidiClientLockWait))
            return nullptr;
        jack_status_t status = jack_status_t(0);
        jack_client_t *client = jack_client_open("RtMidi port watcher", JackNoStartServer, &status);
        if (!client)
            return nullptr;
        auto context = std::make_unique<Context>();
        context->client = client;
        context->announce = std::move(announce);
        // A departing port is told by its id only, and by then JACK finds no
        // port for the id unless this client looked it up before: the ports
        // there already are looked up now, before the callbacks start (the
        // client's table of them is not thread-safe), and each new one as
        // it appears.
        if (const char **ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, 0)) {
            for (const char **port = ports; *port; ++port)
                jack_port_by_name(client, *port);
            jack_free(ports);
        }
        if (jack_set_port_registration_callback(client, &JackPortWatcher::registration, context.get()) != 0
            || jack_activate(client) != 0) {
            jack_client_close(client);
            return nullptr;
        }
        return std::unique_ptr<JackPortWatcher>(new JackPortWatcher(std::move(context)));
    }

private:
    // What the client's thread reads; complete before the client is active.
    struct Context {
        jack_client_t *client = nullptr;
        MidiPortAnnouncement announce;
    };

    explicit JackPortWatcher(std::unique_ptr<Context> context) : m_context(std::move(context)) {}

    static void registration(jack_port_id_t id, int registered, void *arg)
    {
        // JACK's thread: an exception here would end the process.
        try {
            auto *context = static_cast<Context *>(arg);
            const jack_port_t *port = jack_port_by_id(context->client, id);
            const char *name = port ? jack_port_name(port) : nullptr;
            if (name)
                context->announce(name, registered != 0);
        } catch (...) {
        }
    }

    std::unique_ptr<Context> m_context;
};

class RtMidiBackend : public MidiPortBackend
{
public:
    std::unique_ptr<MidiInputClient> createInput(const std::string &clientName, unsigned int queueLimit) override
    {
        return std::make_unique<RtMidiInputClient>(clientName, queueLimit);
    }
    std::unique_ptr<MidiOutputClient> createOutput(const std::string &clientName) override
    {
        return std::make_unique<RtMidiOutputClient>(clientName);
    }
    std::unique_ptr<MidiPortWatcher> createWatcher(MidiPortAnnouncement announce) override
    {
        // The ALSA sequencer's ports are seen by listing.
        if (s_lastSystem.load() != JackServer)
            return nullptr;
        return JackPortWatcher::open(std::move(announce));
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

std::unique_ptr<MidiPortWatcher> MidiPortBackend::createWatcher(MidiPortAnnouncement)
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
