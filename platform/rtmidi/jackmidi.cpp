#include "platform/rtmidi/jackmidi.h"

#include "platform/rtmidi/midiclientlock.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <vector>

struct SigpipeHeld::Private {
    sigset_t pipe;
    sigset_t previous;
    bool wasPending = false;
};

SigpipeHeld::SigpipeHeld() : d(std::make_unique<Private>())
{
    sigemptyset(&d->pipe);
    sigaddset(&d->pipe, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    d->wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &d->pipe, &d->previous);
}

SigpipeHeld::~SigpipeHeld()
{
    // A write to a closed socket raises SIGPIPE on the writing thread: one
    // raised while blocked waits here and is taken before the old mask is
    // back. One that was pending before belongs to someone else.
    if (!d->wasPending) {
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const timespec none{0, 0};
            while (sigtimedwait(&d->pipe, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &d->previous, nullptr);
}

namespace {

const char *const ServerStopped = "the JACK server stopped";

// JACK's library prints why it cannot reach a server: a machine without one
// would repeat it at every MIDI client, so it stays quiet while probing.
std::atomic<bool> s_probingJack{false};

void printJackMessage(const char *text)
{
    if (!s_probingJack.load())
        std::fprintf(stderr, "%s\n", text);
}

void routeJackMessages()
{
    static const bool routed = [] {
        jack_set_error_function(&printJackMessage);
        jack_set_info_function(&printJackMessage);
        return true;
    }();
    (void)routed;
}

// What a client's JACK threads share with its owner: made before the client
// is active, freed only once it is closed (or never, when it is left open).
struct ClientState {
    jack_client_t *client = nullptr;
    // Set by JACK's thread when the server goes; the client then makes no
    // request of the server but closing.
    std::atomic<bool> gone{false};
    // Guards the port the process callback reads: the callback only tries
    // it, and skips a cycle while the owner changes the port.
    std::mutex portMutex;
    jack_port_t *port = nullptr;

    static void shutdown(void *arg) { static_cast<ClientState *>(arg)->gone.store(true); }

    void throwIfGone() const
    {
        if (gone.load())
            throw std::runtime_error(ServerStopped);
    }

    // The full names of the MIDI ports of that direction, in the server's
    // order.
    std::vector<std::string> ports(unsigned long flags) const
    {
        throwIfGone();
        std::vector<std::string> names;
        if (const char **found = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags)) {
            for (const char **port = found; *port; ++port)
                names.emplace_back(*port);
            jack_free(found);
        }
        return names;
    }

    // Empty past the end, as the MIDI library answers: a port that went
    // since the count was taken.
    std::string nameAt(unsigned long flags, unsigned int index) const
    {
        const std::vector<std::string> names = ports(flags);
        return index < names.size() ? names[index] : std::string();
    }

    std::string portAt(unsigned long flags, unsigned int index) const
    {
        const std::string name = nameAt(flags, index);
        if (name.empty())
            throw std::out_of_range("MIDI port index out of range");
        return name;
    }

    // The client's own port, registered once.
    jack_port_t *ownPort(const std::string &name, unsigned long flags)
    {
        throwIfGone();
        {
            std::lock_guard<std::mutex> lock(portMutex);
            if (port)
                return port;
        }
        const SigpipeHeld held;
        jack_port_t *registered = jack_port_register(client, name.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0);
        if (!registered)
            throw std::runtime_error("JACK refused the MIDI port " + name);
        std::lock_guard<std::mutex> lock(portMutex);
        port = registered;
        return port;
    }

    void releasePort()
    {
        jack_port_t *released = nullptr;
        {
            std::lock_guard<std::mutex> lock(portMutex);
            std::swap(released, port);
        }
        // The callback no longer reads it. A server that went keeps nothing
        // to unregister from.
        if (released && !gone.load()) {
            const SigpipeHeld held;
            jack_port_unregister(client, released);
        }
    }
};

// Opens and activates a client whose server may go: the shutdown handler
// is set before it runs. Null when no server answers.
jack_client_t *openClient(const std::string &name, ClientState *state, JackProcessCallback process)
{
    routeJackMessages();
    const SigpipeHeld held;
    jack_status_t status = jack_status_t(0);
    jack_client_t *client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client)
        return nullptr;
    state->client = client;
    jack_on_shutdown(client, &ClientState::shutdown, state);
    if ((process && jack_set_process_callback(client, process, state) != 0) || jack_activate(client) != 0) {
        jack_client_close(client);
        state->client = nullptr;
        return nullptr;
    }
    return client;
}

// Closes the client, which joins its threads; left open, with what they
// read, when the MIDI system is held up.
template <typename State>
void closeClient(std::unique_ptr<State> &state, const char *what)
{
    if (!state || !state->client)
        return;
    std::unique_lock<std::timed_mutex> lock(midiClientMutex(), std::defer_lock);
    if (!lock.try_lock_for(MidiClientLockWait)) {
        logMidiClientLeftOpen(what);
        state.release();
        return;
    }
    const SigpipeHeld held;
    jack_client_close(state->client);
    state.reset();
}

class JackInputClient : public MidiInputClient
{
public:
    static std::unique_ptr<MidiInputClient> open(const std::string &clientName)
    {
        std::unique_ptr<JackInputClient> input(new JackInputClient);
        if (!openClient(clientName, input->m_state.get(), &JackInputClient::process))
            throw std::runtime_error("cannot open a JACK client for MIDI input");
        return input;
    }

    ~JackInputClient() override { closeClient(m_state, "a MIDI input client"); }

    unsigned int portCount() override
    {
        const auto lock = lockMidiClients("list MIDI inputs");
        return unsigned(m_state->ports(JackPortIsOutput).size());
    }
    std::string portName(unsigned int index) override
    {
        const auto lock = lockMidiClients("name a MIDI input");
        return m_state->nameAt(JackPortIsOutput, index);
    }
    void openPort(unsigned int index, const std::string &) override
    {
        const auto lock = lockMidiClients("open a MIDI input port");
        const std::string source = m_state->portAt(JackPortIsOutput, index);
        jack_port_t *own = m_state->ownPort("in", JackPortIsInput);
        const SigpipeHeld held;
        const int result = jack_connect(m_state->client, source.c_str(), jack_port_name(own));
        if (result != 0 && result != EEXIST)
            throw std::runtime_error("JACK cannot connect the MIDI port " + source);
    }
    void openVirtualPort(const std::string &portName) override
    {
        const auto lock = lockMidiClients("publish a MIDI input port");
        m_state->ownPort(portName, JackPortIsInput);
    }
    void closePort() override
    {
        const auto lock = lockMidiClients("close a MIDI input port");
        m_state->releasePort();
    }
    void ignoreTypes(bool sysex, bool time, bool sense) override
    {
        m_state->ignored.store((sysex ? IgnoreSysex : 0u) | (time ? IgnoreTime : 0u) | (sense ? IgnoreSense : 0u));
    }
    void setCallback(MidiInputCallback callback, void *userData) override { m_state->callback.set(callback, userData); }
    // Once it returns, the callback given runs no more.
    void cancelCallback() override { m_state->callback.clear(); }
    bool isConnected() const override { return !m_state->gone.load(); }

private:
    enum : unsigned { IgnoreSysex = 1, IgnoreTime = 2, IgnoreSense = 4 };

    struct State : ClientState {
        // As the MIDI library starts: system exclusive, timing and active
        // sensing are dropped until told otherwise.
        std::atomic<unsigned> ignored{IgnoreSysex | IgnoreTime | IgnoreSense};
        MidiCallbackSlot callback;
        // The process thread's alone.
        std::vector<unsigned char> message;
        jack_time_t lastTime = 0;
        bool firstMessage = true;
    };

    JackInputClient() = default;

    static bool ignoredStatus(unsigned char status, unsigned ignored)
    {
        if (status == 0xF0)
            return ignored & IgnoreSysex;
        if (status == 0xF1 || status == 0xF8)
            return ignored & IgnoreTime;
        if (status == 0xFE)
            return ignored & IgnoreSense;
        return false;
    }

    // JACK's process thread: the bytes of each event go to the callback, with
    // the seconds since the one before.
    static int process(jack_nframes_t frames, void *arg)
    {
        auto *state = static_cast<State *>(static_cast<ClientState *>(arg));
        std::unique_lock<std::mutex> portLock(state->portMutex, std::try_to_lock);
        if (!portLock.owns_lock() || !state->port)
            return 0;
        void *buffer = jack_port_get_buffer(state->port, frames);
        const unsigned ignored = state->ignored.load();
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
                continue;
            if (ignoredStatus(event.buffer[0], ignored))
                continue;
            const jack_time_t now = jack_get_time();
            const double delta = state->firstMessage ? 0.0 : double(now - state->lastTime) * 0.000001;
            state->firstMessage = false;
            state->lastTime = now;
            state->message.assign(event.buffer, event.buffer + event.size);
            state->callback.deliver(delta, &state->message);
        }
        return 0;
    }

    std::unique_ptr<State> m_state = std::make_unique<State>();
};

class JackOutputClient : public MidiOutputClient
{
public:
    static std::unique_ptr<MidiOutputClient> open(const std::string &clientName)
    {
        std::unique_ptr<JackOutputClient> output(new JackOutputClient);
        output->m_state->ring = jack_ringbuffer_create(RingBytes);
        if (!output->m_state->ring)
            throw std::runtime_error("no memory for a MIDI output's buffer");
        if (!openClient(clientName, output->m_state.get(), &JackOutputClient::process))
            throw std::runtime_error("cannot open a JACK client for MIDI output");
        return output;
    }

    ~JackOutputClient() override
    {
        closeClient(m_state, "a MIDI output client");
        // Left open with its client, the buffer stays too.
    }

    unsigned int portCount() override
    {
        const auto lock = lockMidiClients("list MIDI outputs");
        return unsigned(m_state->ports(JackPortIsInput).size());
    }
    std::string portName(unsigned int index) override
    {
        const auto lock = lockMidiClients("name a MIDI output");
        return m_state->nameAt(JackPortIsInput, index);
    }
    void openPort(unsigned int index, const std::string &) override
    {
        const auto lock = lockMidiClients("open a MIDI output port");
        const std::string destination = m_state->portAt(JackPortIsInput, index);
        jack_port_t *own = m_state->ownPort("out", JackPortIsOutput);
        const SigpipeHeld held;
        const int result = jack_connect(m_state->client, jack_port_name(own), destination.c_str());
        if (result != 0 && result != EEXIST)
            throw std::runtime_error("JACK cannot connect the MIDI port " + destination);
    }
    void openVirtualPort(const std::string &portName) override
    {
        const auto lock = lockMidiClients("publish a MIDI output port");
        m_state->ownPort(portName, JackPortIsOutput);
    }
    void closePort() override
    {
        const auto lock = lockMidiClients("close a MIDI output port");
        // What was sent goes out first: up to a second of the client's
        // cycles, none once the server went.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!m_state->gone.load() && jack_ringbuffer_read_space(m_state->ring) > 0
            && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_state->releasePort();
    }
    // Into the buffer the client's cycle empties: no call into the system.
    // Nothing goes once the server went (the device goes offline at its next
    // refresh); a buffer the cycles no longer empty throws.
    void sendMessage(const std::vector<unsigned char> &message) override
    {
        if (message.empty() || m_state->gone.load())
            return;
        const std::uint32_t size = std::uint32_t(message.size());
        if (jack_ringbuffer_write_space(m_state->ring) < sizeof(size) + message.size())
            throw std::runtime_error("the MIDI output's buffer is full");
        jack_ringbuffer_write(m_state->ring, reinterpret_cast<const char *>(&size), sizeof(size));
        jack_ringbuffer_write(m_state->ring, reinterpret_cast<const char *>(message.data()), message.size());
    }
    bool isConnected() const override { return !m_state->gone.load(); }

private:
    static constexpr std::size_t RingBytes = 16384;

    struct State : ClientState {
        jack_ringbuffer_t *ring = nullptr;
        ~State()
        {
            if (ring)
                jack_ringbuffer_free(ring);
        }
    };

    JackOutputClient() = default;

    // JACK's process thread: each whole message in the buffer becomes an
    // event at the cycle's start; what does not fit waits for the next.
    // Without a port the messages go nowhere.
    static int process(jack_nframes_t frames, void *arg)
    {
        auto *state = static_cast<State *>(static_cast<ClientState *>(arg));
        std::unique_lock<std::mutex> portLock(state->portMutex, std::try_to_lock);
        if (!portLock.owns_lock())
            return 0;
        if (!state->port) {
            jack_ringbuffer_read_advance(state->ring, jack_ringbuffer_read_space(state->ring));
            return 0;
        }
        void *buffer = jack_port_get_buffer(state->port, frames);
        jack_midi_clear_buffer(buffer);
        std::uint32_t size = 0;
        // The size goes in before the bytes: a message is taken once both
        // are there.
        while (jack_ringbuffer_peek(state->ring, reinterpret_cast<char *>(&size), sizeof(size)) == sizeof(size)
            && jack_ringbuffer_read_space(state->ring) >= sizeof(size) + size) {
            jack_midi_data_t *event = jack_midi_event_reserve(buffer, 0, size);
            if (!event)
                break;
            jack_ringbuffer_read_advance(state->ring, sizeof(size));
            jack_ringbuffer_read(state->ring, reinterpret_cast<char *>(event), size);
        }
        return 0;
    }

    std::unique_ptr<State> m_state = std::make_unique<State>();
};

// A JACK client of its own that hears the server's port registrations. JACK
// delivers them one by one and waits for each, so a port that goes is still
// known by its id while its departure is told.
class JackPortWatcher : public MidiPortWatcher
{
public:
    ~JackPortWatcher() override
    {
        // Joins the client's thread: no announcement runs after this.
        closeClient(m_state, "the MIDI port watcher");
    }

    static std::unique_ptr<JackPortWatcher> open(MidiPortAnnouncement announce, MidiSystemLoss lost)
    {
        routeJackMessages();
        auto state = std::make_unique<State>();
        state->announce = std::move(announce);
        state->lost = std::move(lost);
        const SigpipeHeld held;
        jack_status_t status = jack_status_t(0);
        jack_client_t *client = jack_client_open("RtMidi port watcher", JackNoStartServer, &status);
        if (!client)
            return nullptr;
        state->client = client;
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
        jack_on_shutdown(client, &JackPortWatcher::shutdown, state.get());
        if (jack_set_port_registration_callback(client, &JackPortWatcher::registration, state.get()) != 0
            || jack_activate(client) != 0) {
            jack_client_close(client);
            return nullptr;
        }
        return std::unique_ptr<JackPortWatcher>(new JackPortWatcher(std::move(state)));
    }

    bool isConnected() const override { return !m_state->gone.load(); }

private:
    // What the client's thread reads; complete before the client is active.
    struct State : ClientState {
        MidiPortAnnouncement announce;
        MidiSystemLoss lost;
    };

    explicit JackPortWatcher(std::unique_ptr<State> state) : m_state(std::move(state)) {}

    // JACK's thread: an exception here would end the process.
    static void registration(jack_port_id_t id, int registered, void *arg)
    {
        try {
            auto *state = static_cast<State *>(arg);
            const jack_port_t *port = jack_port_by_id(state->client, id);
            const char *name = port ? jack_port_name(port) : nullptr;
            if (name)
                state->announce(name, registered != 0);
        } catch (...) {
        }
    }

    static void shutdown(void *arg)
    {
        try {
            auto *state = static_cast<State *>(arg);
            state->gone.store(true);
            if (state->lost)
                state->lost();
        } catch (...) {
        }
    }

    std::unique_ptr<State> m_state;
};

} // namespace

bool jackServerAnswers()
{
    routeJackMessages();
    const SigpipeHeld held;
    jack_status_t status = jack_status_t(0);
    s_probingJack.store(true);
    jack_client_t *probe = jack_client_open("RtMidi probe", JackNoStartServer, &status);
    s_probingJack.store(false);
    if (!probe)
        return false;
    // Never activated, so never told of the server's end; closed at once.
    jack_client_close(probe);
    return true;
}

std::unique_ptr<MidiInputClient> openJackInput(const std::string &clientName)
{
    return JackInputClient::open(clientName);
}

std::unique_ptr<MidiOutputClient> openJackOutput(const std::string &clientName)
{
    return JackOutputClient::open(clientName);
}

std::unique_ptr<MidiPortWatcher> openJackWatcher(MidiPortAnnouncement announce, MidiSystemLoss lost)
{
    return JackPortWatcher::open(std::move(announce), std::move(lost));
}
