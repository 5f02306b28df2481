#pragma once

#include "platform/rtmidi/midiports.h"

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What the ALSA sequencer tells the subscribers of its announce port about
// ports, as the port watcher reads it: the port's address only. A port that
// went can no longer be looked up, so the watcher names it from what it
// learnt while the port was there.
struct SequencerAnnouncement {
    enum Kind {
        PortStart,
        PortExit,
        PortChange,
        // Every port of the client went (its port is not given).
        ClientExit,
        // The sequencer dropped announcements: which ports went is unknown.
        Overrun,
    };
    Kind kind = PortStart;
    int client = 0;
    int port = 0;
};

// The sequencer as the watcher sees it: the real one's announce port, or a
// test's fake. The watcher's thread calls next() and portName(); wake() comes
// from the thread that ends the watcher.
class SequencerAnnouncements
{
public:
    virtual ~SequencerAnnouncements();
    // Waits until announcements come, appends them and returns true; false
    // once woken (and from then on).
    virtual bool next(std::vector<SequencerAnnouncement> *announcements) = 0;
    virtual void wake() = 0;
    // The name the MIDI library lists the port by, or empty when it lists no
    // such port (it went, or is not a MIDI port others may connect to).
    virtual std::string portName(int client, int port) = 0;
    // Every port the library lists now: address and name.
    virtual std::vector<std::pair<std::pair<int, int>, std::string>> ports() = 0;
};

// The ALSA sequencer's own announce port (system client, announce port),
// subscribed from a client of its own. Null when the sequencer cannot be
// opened or refuses the subscription. Under midiClientMutex().
std::unique_ptr<SequencerAnnouncements> openSequencerAnnouncements();

// The port watcher on the ALSA sequencer: a thread of its own reads the
// announcements and tells each port that appeared or went by its full name,
// as the MIDI library lists it (a departure by the name the port had).
class AlsaPortWatcher : public MidiPortWatcher
{
public:
    // Learns the ports there already, then starts the thread.
    AlsaPortWatcher(std::unique_ptr<SequencerAnnouncements> source, MidiPortAnnouncement announce);
    // Wakes and joins the thread: no announcement runs after this.
    ~AlsaPortWatcher() override;
    AlsaPortWatcher(const AlsaPortWatcher &) = delete;
    AlsaPortWatcher &operator=(const AlsaPortWatcher &) = delete;

private:
    void run();
    void handle(const SequencerAnnouncement &announcement);
    void tell(const std::string &name, bool appeared);

    std::unique_ptr<SequencerAnnouncements> m_source;
    MidiPortAnnouncement m_announce;
    // The thread's alone once it runs: each port's name by its address.
    std::vector<std::pair<std::pair<int, int>, std::string>> m_names;
    std::thread m_thread;
};
