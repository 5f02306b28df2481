#pragma once

#include "platform/rtmidi/midiports.h"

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
// hear every plug and unplug, on the test's thread. Installed while it lives.
// Thread-safe.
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
    // Makes listing throw (set before the listing it should break).
    void setFailListing(bool fail);

    // Called by the clients.
    struct Input;
    struct Output;
    struct Watcher;
    void removeInput(Input *input);
    void attachOutput(Output *output);
    void removeOutput(Output *output);
    void attachWatcher(Watcher *watcher);
    void removeWatcher(Watcher *watcher);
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
    std::map<std::string, std::vector<std::vector<unsigned char>>> m_sent;
    std::vector<std::pair<std::string, std::vector<unsigned char>>> m_allSent;
    bool m_failListing = false;
};
