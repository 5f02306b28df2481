#pragma once

#include "platform/rtmidi/alsaportwatcher.h"
#include "platform/rtmidi/midiports.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// A MIDI system that lives in memory, for tests: the test plugs and unplugs
// sources and destinations by name, sends bytes from a source (delivered to
// every input client opened on it, on the sending thread, as the library's
// thread would) and reads what output clients sent to a destination. A
// virtual input port published by a client is listed among the destinations,
// a virtual output among the sources, as a sequencer lists them to others.
// Unplugging a port drops the connections of the clients opened on it, as a
// real system does: a client must open it again once it is back. Watchers
// hear every plug and unplug, on the test's thread; or, with
// announceAsSequencer, as on the ALSA sequencer: each port has an address
// (the same one when plugged again, as a re-seated card keeps its client
// number), the announcements give only that, a departed port can no longer
// be looked up, and the watcher is the one the real back end makes there,
// reading them on its own thread. Installed while it lives. Thread-safe.
// An announce port of the ALSA sequencer that a test scripts: the ports the
// sequencer would name now, and the announcements it sends, which the
// watcher's thread takes. Thread-safe.
class FakeSequencerPort : public SequencerAnnouncements
{
public:
    using Ports = std::map<std::pair<int, int>, std::string>;
    explicit FakeSequencerPort(Ports ports = Ports()) : m_ports(std::move(ports)) {}

    void setPorts(Ports ports);
    void push(const SequencerAnnouncement &announcement);

    bool next(std::vector<SequencerAnnouncement> *announcements) override;
    void wake() override;
    std::string portName(int client, int port) override;
    std::vector<std::pair<std::pair<int, int>, std::string>> ports() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Ports m_ports;
    std::deque<SequencerAnnouncement> m_pending;
    bool m_woken = false;
};

class FakeMidiSystem : public MidiPortBackend
{
public:
    FakeMidiSystem();
    ~FakeMidiSystem() override;

    std::unique_ptr<MidiInputClient> createInput(const std::string &clientName, unsigned int queueLimit) override;
    std::unique_ptr<MidiOutputClient> createOutput(const std::string &clientName) override;
    std::unique_ptr<MidiPortWatcher> createWatcher(MidiPortAnnouncement announce, MidiSystemLoss lost) override;
    std::string systemName() const override { return "test MIDI system"; }

    void plugSource(const std::string &name);
    void unplugSource(const std::string &name);
    void plugDestination(const std::string &name);
    void unplugDestination(const std::string &name);
    // False when no input client listens on that source.
    bool send(const std::string &source, const std::vector<unsigned char> &message);
    std::vector<std::vector<unsigned char>> sentTo(const std::string &destination) const;
    // Every message sent, in order, with its destination.
    std::vector<std::pair<std::string, std::vector<unsigned char>>> allSent() const;
    void clearSent();

    // Makes client creation throw, as RtMidi does without a sequencer.
    bool failClientCreation = false;
    // Set before the service starts.
    bool announceAsSequencer = false;
    // Makes listing throw (set before the listing it should break).
    void setFailListing(bool fail);

    // Called by the clients.
    struct Input;
    struct Output;
    struct Watcher;
    class Sequencer;
    void removeInput(Input *input);
    void attachOutput(Output *output);
    void removeOutput(Output *output);
    void attachWatcher(Watcher *watcher);
    void removeWatcher(Watcher *watcher);
    void attachSequencer(Sequencer *sequencer);
    void removeSequencer(Sequencer *sequencer);
    // Every plugged port by its sequencer address.
    FakeSequencerPort::Ports addressedPorts() const;
    std::vector<std::string> sourceNames() const;
    std::vector<std::string> destinationNames() const;
    void publishSource(const std::string &name);
    void publishDestination(const std::string &name);
    void record(const std::string &destination, const std::vector<unsigned char> &message);
    void attach(Input *input);
    void checkListing() const;
    mutable std::recursive_mutex mutex;

private:
    std::vector<std::string> m_sources;
    std::vector<std::string> m_destinations;
    void announce(const std::string &name, bool appeared);

    std::vector<Input *> m_inputs;
    std::vector<Output *> m_outputs;
    std::vector<Watcher *> m_watchers;
    std::vector<Sequencer *> m_sequencers;
    // Each port name's sequencer client number, given at its first plug.
    std::map<std::string, int> m_addresses;
    int addressOf(const std::string &name);
    std::map<std::string, std::vector<std::vector<unsigned char>>> m_sent;
    std::vector<std::pair<std::string, std::vector<unsigned char>>> m_allSent;
    bool m_failListing = false;
};
