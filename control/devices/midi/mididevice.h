#pragma once

#include "control/devices/controldevice.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

class MidiCCChannel;
class MidiCATChannel;
class MidiChannel;
class MidiClockChannel;
class MidiNoteChannel;
class MidiNotePlusChannel;
class MidiPATChannel;
class MidiPBChannel;
class MidiPCChannel;
class MidiTimeCodeChannel;

// One raw MIDI message, status byte first.
using MidiMessage = std::vector<unsigned char>;

// True for a status byte followed by data bytes below 0x80, or for a system
// exclusive message (F0, data bytes below 0x80, F7). Anything else would
// corrupt a stream or index past the 128-entry tables.
bool isWellFormedMidiMessage(const MidiMessage &message);

// The base of every MIDI input and output device, "/midiin/<name>" or
// "/midiout/<name>". Channels are made from paths of the MIDI grammar and
// kept, besides the device's channel list, in tables indexed by MIDI channel
// and number, so that a message reaches its channel without building a path.
//
// Messages wait in a queue: port threads (inputs) and the main thread
// (outputs) append under the device's mutex; the trigger, on the main thread,
// swaps the queue out and handles each message outside the lock.
class MidiDevice : public ControlDevice
{
public:
    MidiDevice(const std::string &name, int kind);
    ~MidiDevice() override;

    // The MIDI path grammar; refusals are logged (except bad note forms).
    Channel *createChannel(const std::string &path) override;
    // Drains the queue into processMessage, oldest first.
    void processPendingInput() override;

    // One of the MIDI service's two merged devices.
    virtual bool isVirtualAll() const;
    // A virtual port the application published itself.
    virtual bool isVirtual() const;
    // Inputs decode the message, port outputs transmit it.
    virtual void processMessage(const MidiMessage &message);

    // Any thread. The queue holds at most MaxQueuedMessages clock and active
    // sensing messages (past that the oldest of them goes) and, counted
    // apart, as many other messages: past that only the newest message of
    // each control (controller, note, pitch bend, ... of each MIDI channel)
    // is kept, in its place, and undecoded messages go, so a flood holds
    // bounded memory and no control loses its last position. Logged once
    // until the next drain.
    void queueMessage(MidiMessage message);
    std::size_t pendingMessageCount() const;
    std::vector<MidiMessage> pendingMessages() const;
    static constexpr std::size_t MaxQueuedMessages = 1000;

    // The channel of a table slot; with create, a missing one is made under
    // its canonical path. Null outside the tables' ranges.
    MidiCCChannel *ccChannel(int midiChannel, int encoding, int ccNumber, bool create);
    MidiNoteChannel *noteChannel(int midiChannel, int note, bool create);
    MidiNotePlusChannel *notePlusChannel(int midiChannel, int note, bool create);
    MidiPBChannel *pitchBendChannel(int midiChannel, bool create);
    MidiPATChannel *polyAfterTouchChannel(int midiChannel, int note, bool create);
    MidiCATChannel *channelAfterTouchChannel(int midiChannel, bool create);
    MidiPCChannel *programChangeChannel(int midiChannel, bool create);
    MidiClockChannel *clockChannel(bool create);
    MidiTimeCodeChannel *timeCodeChannel(int field, bool create);

private:
    MidiChannel *makeChannel(const std::string &path);
    // Under m_queueMutex.
    void compactQueue();
    void logQueueFull(const char *what);

    mutable std::mutex m_queueMutex;
    std::vector<MidiMessage> m_queue;
    std::size_t m_queuedTimingMessages = 0;
    bool m_queueFullLogged = false;

    // Not owned: the channel list owns the channels.
    std::vector<MidiCCChannel *> m_cc;
    std::vector<MidiNoteChannel *> m_notes;
    std::vector<MidiNotePlusChannel *> m_notesPlus;
    std::vector<MidiPBChannel *> m_pitchBends;
    std::vector<MidiPATChannel *> m_polyAfterTouches;
    std::vector<MidiCATChannel *> m_channelAfterTouches;
    std::vector<MidiPCChannel *> m_programChanges;
    MidiClockChannel *m_clock = nullptr;
    std::vector<MidiTimeCodeChannel *> m_timeCodes;
};

// A MIDI input: decodes each message into the channels of its MIDI channel
// and of omni, forwards a copy to the merged input, and names the channel of
// each message to its URL observers (learn mode).
class MidiInDevice : public MidiDevice
{
public:
    explicit MidiInDevice(const std::string &name);
    ~MidiInDevice() override;

    // Without the merged input in use (the MIDI service's choice).
    bool isAvailable() const override;
    int direction() const override { return 0; }
    void processMessage(const MidiMessage &message) override;

private:
    void controlChange(int midiChannel, int cc, int value, bool create);
    void fullTimeCode(const MidiMessage &message);
    void quarterFrame(int data);
};
