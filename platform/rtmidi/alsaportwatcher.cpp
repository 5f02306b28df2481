/*
 * Follows MIDI ports as they come and go, by listening to the announcements of the ALSA sequencer
 * on a thread of its own. The source blocks until the sequencer reports something and turns its
 * events into plain announcements; the watcher matches these against its list of known ports and
 * passes names on to a callback. The list is needed because a port that has gone can no longer be
 * asked for its name. It is filled before the thread starts and belongs to that thread afterwards,
 * so it needs no lock. Destruction wakes the source first and then joins the thread.
 */
#include "platform/rtmidi/alsaportwatcher.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <unistd.h>

SequencerAnnouncements::~SequencerAnnouncements() = default;

namespace {

// The ports the MIDI library lists: MIDI, synthesizer or application ports
// that others may read from or write to.
bool listedByTheLibrary(const snd_seq_port_info_t *info)
{
    // One of the type bits is enough, but a direction counts only with both of its capability
    // bits. READ with SUBS_READ passes, and so does WRITE with SUBS_WRITE; READ with WRITE, and
    // neither subscription bit, does not.
    const unsigned int type = snd_seq_port_info_get_type(info);
    if (!(type & (SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_APPLICATION)))
        return false;
    const unsigned int caps = snd_seq_port_info_get_capability(info);
    const unsigned int readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    const unsigned int writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    return (caps & readable) == readable || (caps & writable) == writable;
}

// The sequencer client behind the announcements. It waits on two things at once: the sequencer's
// descriptors for events, and an eventfd through which another thread can end the wait.
class SndSeqAnnouncements : public SequencerAnnouncements
{
public:
    // Returns null when any step fails. The object exists from the start, so its destructor
    // releases whatever had been opened by then.
    static std::unique_ptr<SequencerAnnouncements> open()
    {
        std::unique_ptr<SndSeqAnnouncements> source(new SndSeqAnnouncements);
        // Non-blocking, so that read() can empty the queue and return; the waiting is left to poll
        // in next().
        if (snd_seq_open(&source->m_seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
            source->m_seq = nullptr;
            return nullptr;
        }
        // "RtMidi" in the name keeps it off the device lists, as the
        // library's own clients are.
        snd_seq_set_client_name(source->m_seq, "RtMidi port watcher");
        // Written to by the sequencer alone: no other client sees the port.
        const int port = snd_seq_create_simple_port(source->m_seq, "announcements",
            SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0 || snd_seq_connect_from(source->m_seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
            return nullptr;
        source->m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (source->m_wake < 0)
            return nullptr;
        return source;
    }

    ~SndSeqAnnouncements() override
    {
        if (m_seq)
            snd_seq_close(m_seq);
        if (m_wake >= 0)
            ::close(m_wake);
    }

    // Appends at least one announcement and returns true, or returns false once woken or when poll
    // fails. The vector is not cleared here; that is up to the caller.
    bool next(std::vector<SequencerAnnouncement> *announcements) override
    {
        const int count = snd_seq_poll_descriptors_count(m_seq, POLLIN);
        std::vector<pollfd> fds(std::size_t(std::max(count, 0)) + 1);
        // The wake descriptor always sits at index 0, with the sequencer's after it; the test
        // after poll relies on this.
        fds[0] = pollfd{m_wake, POLLIN, 0};
        const int filled = snd_seq_poll_descriptors(m_seq, fds.data() + 1, unsigned(count), POLLIN);
        fds.resize(std::size_t(std::max(filled, 0)) + 1);
        for (;;) {
            const std::size_t before = announcements->size();
            // Read before polling: the library may already have taken events into its own buffer,
            // where poll on the descriptors would not show them.
            read(announcements);
            // Events that read() skips add nothing, so the loop goes back to waiting instead of
            // returning an empty batch.
            if (announcements->size() > before)
                return true;
            // When a signal interrupts poll, it may leave these fields unwritten. Cleared
            // beforehand, they cannot pass for a wake.
            for (pollfd &fd : fds)
                fd.revents = 0;
            if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0 && errno != EINTR)
                return false;
            if (fds[0].revents)
                return false;
        }
    }

    // Called from another thread than the one in next(). The counter is never read back, so the
    // descriptor stays readable: a wake sent before poll begins is not lost, and the source stays
    // woken for good.
    void wake() override
    {
        // An eventfd takes writes of eight bytes, hence the 64-bit type.
        const std::uint64_t one = 1;
        const ssize_t written = ::write(m_wake, &one, sizeof one);
        (void)written;
    }

    // Empty when the port has gone already, belongs to the system client or is not one the library
    // lists; the watcher treats the three alike.
    std::string portName(int client, int port) override
    {
        snd_seq_port_info_t *info = nullptr;
        snd_seq_port_info_alloca(&info);
        if (client == SND_SEQ_CLIENT_SYSTEM || snd_seq_get_any_port_info(m_seq, client, port, info) < 0
            || !listedByTheLibrary(info))
            return std::string();
        return nameOf(info);
    }

    std::vector<std::pair<std::pair<int, int>, std::string>> ports() override
    {
        std::vector<std::pair<std::pair<int, int>, std::string>> found;
        snd_seq_client_info_t *client = nullptr;
        snd_seq_port_info_t *port = nullptr;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        // The query looks for the next number above the one set, so -1 makes it begin with client
        // 0.
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(m_seq, client) >= 0) {
            const int number = snd_seq_client_info_get_client(client);
            if (number == SND_SEQ_CLIENT_SYSTEM)
                continue;
            snd_seq_port_info_set_client(port, number);
            // Reset for each client; otherwise the search would go on from the last port number of
            // the client before.
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(m_seq, port) >= 0) {
                if (listedByTheLibrary(port))
                    found.push_back({{number, snd_seq_port_info_get_port(port)}, nameOf(port)});
            }
        }
        return found;
    }

private:
    SndSeqAnnouncements() = default;

    // As the MIDI library names the port: "client:port client-number:port-number".
    std::string nameOf(const snd_seq_port_info_t *port)
    {
        snd_seq_client_info_t *client = nullptr;
        snd_seq_client_info_alloca(&client);
        const int number = snd_seq_port_info_get_client(port);
        std::ostringstream name;
        // For client 20 named "Synth" with port 0 named "Out" this gives "Synth:Out 20:0". If the
        // client cannot be queried, its name is left out and the text begins with the colon.
        if (snd_seq_get_any_client_info(m_seq, number, client) >= 0)
            name << snd_seq_client_info_get_name(client);
        name << ':' << snd_seq_port_info_get_name(port) << ' ' << number << ':' << snd_seq_port_info_get_port(port);
        return name.str();
    }

    // Takes every event waiting, without blocking.
    void read(std::vector<SequencerAnnouncement> *announcements)
    {
        for (;;) {
            snd_seq_event_t *event = nullptr;
            const int result = snd_seq_event_input(m_seq, &event);
            // The input queue overflowed and events were lost. There is no address to report, so
            // the zeros are only fillers; reading goes on, as later events may still be waiting.
            if (result == -ENOSPC) {
                announcements->push_back({SequencerAnnouncement::Overrun, 0, 0});
                continue;
            }
            // Ends the loop when the queue is empty, which a non-blocking client sees as a
            // negative result, and on other errors too.
            if (result < 0 || !event)
                return;
            switch (event->type) {
            case SND_SEQ_EVENT_PORT_START:
                announcements->push_back({SequencerAnnouncement::PortStart, event->data.addr.client, event->data.addr.port});
                break;
            case SND_SEQ_EVENT_PORT_EXIT:
                announcements->push_back({SequencerAnnouncement::PortExit, event->data.addr.client, event->data.addr.port});
                break;
            case SND_SEQ_EVENT_PORT_CHANGE:
                announcements->push_back(
                    {SequencerAnnouncement::PortChange, event->data.addr.client, event->data.addr.port});
                break;
            case SND_SEQ_EVENT_CLIENT_EXIT:
                // Names no single port: the watcher drops every port of that client.
                announcements->push_back({SequencerAnnouncement::ClientExit, event->data.addr.client, 0});
                break;
            default:
                break;
            }
        }
    }

    snd_seq_t *m_seq = nullptr;
    int m_wake = -1;
};

} // namespace

// Null when the sequencer cannot be opened or subscribed to. Check this before building a watcher,
// whose constructor uses the source at once.
std::unique_ptr<SequencerAnnouncements> openSequencerAnnouncements()
{
    return SndSeqAnnouncements::open();
}

AlsaPortWatcher::AlsaPortWatcher(std::unique_ptr<SequencerAnnouncements> source, MidiPortAnnouncement announce)
    : m_source(std::move(source)), m_announce(std::move(announce))
{
    // Known before any announcement: a port there now is named when it goes.
    m_names = m_source->ports();
    // Started last, once the list is filled, since run() works on the same members. The source was
    // subscribed before the list was taken, so a port that appears in between is still announced.
    // Ports already there are not passed to the callback.
    m_thread = std::thread(&AlsaPortWatcher::run, this);
}

// Wake before join: the thread may be in a poll without a timeout, and the join would then never
// return. The callback must not destroy the watcher, because the thread would be joining itself.
AlsaPortWatcher::~AlsaPortWatcher()
{
    m_source->wake();
    if (m_thread.joinable())
        m_thread.join();
}

void AlsaPortWatcher::run()
{
    // A thread body: an exception leaving it would end the process.
    try {
        std::vector<SequencerAnnouncement> announcements;
        while (m_source->next(&announcements)) {
            for (const SequencerAnnouncement &announcement : announcements)
                handle(announcement);
            // next() appends, so without this the earlier announcements would be handled again.
            announcements.clear();
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "The MIDI port watcher stopped: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "The MIDI port watcher stopped\n");
    }
}

void AlsaPortWatcher::handle(const SequencerAnnouncement &announcement)
{
    const std::pair<int, int> address{announcement.client, announcement.port};
    // May be end() for a port not in the list. ClientExit and Overrun do not use it.
    const auto known = std::find_if(
        m_names.begin(), m_names.end(), [&](const auto &entry) { return entry.first == address; });
    switch (announcement.kind) {
    case SequencerAnnouncement::PortStart:
    case SequencerAnnouncement::PortChange: {
        // Looked up while it is there; one that went already was never
        // listed under this life.
        const std::string name = m_source->portName(announcement.client, announcement.port);
        // The old entry goes first, so an address is never listed twice, even when a port found by
        // the constructor is announced as started afterwards.
        if (known != m_names.end())
            m_names.erase(known);
        if (!name.empty()) {
            m_names.push_back({address, name});
            tell(name, true);
        }
        break;
    }
    case SequencerAnnouncement::PortExit:
        if (known != m_names.end()) {
            // Copied because erase destroys the entry that holds it. A port not in the list leaves
            // without a call.
            const std::string name = known->second;
            m_names.erase(known);
            tell(name, false);
        }
        break;
    case SequencerAnnouncement::ClientExit: {
        // Names are gathered first and told afterwards, so the list is already up to date when the
        // callback runs.
        std::vector<std::string> gone;
        for (auto entry = m_names.begin(); entry != m_names.end();) {
            if (entry->first.first == announcement.client) {
                gone.push_back(entry->second);
                entry = m_names.erase(entry);
            } else {
                ++entry;
            }
        }
        for (const std::string &name : gone)
            tell(name, false);
        break;
    }
    case SequencerAnnouncement::Overrun: {
        // Any port may have gone and come back unseen: each counts as gone,
        // and what is there now is learnt again.
        const auto before = std::move(m_names);
        // Replaced before anything is told. A port present before and after is reported as gone
        // and then as appeared, so users of the old one learn that it may have been replaced.
        m_names = m_source->ports();
        for (const auto &entry : before)
            tell(entry.second, false);
        for (const auto &entry : m_names)
            tell(entry.second, true);
        break;
    }
    }
}

// Runs the callback on the watcher's thread, so the callback has to do its own locking or handing
// over. An exception from it reaches run() and ends the watching.
void AlsaPortWatcher::tell(const std::string &name, bool appeared)
{
    if (m_announce)
        m_announce(name, appeared);
}
