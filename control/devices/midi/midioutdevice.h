#pragma once

#include "control/devices/midi/mididevice.h"
#include "core/controlevents.h"

#include <string>

class CFValue;

// A MIDI output: each value written into one of its channels becomes a
// message (two for a 14-bit controller), each relative event on a relative
// controller one control change. Messages wait in the queue until the
// device's trigger hands them to the port. Values are clamped to the channel's
// range and steps to what the encoding can carry, so a message never holds a
// data byte of 0x80 or more; omni channels have no status byte and send
// nothing. Main thread only.
class MidiOutDevice : public MidiDevice, public CFControlEventObserver<Channel>
{
public:
    explicit MidiOutDevice(const std::string &name);
    // Closes the device first (which leaves the merged output's list).
    ~MidiOutDevice() override;

    int direction() const override { return 1; }
    // The grammar, then the device listens to the channel's events.
    Channel *createChannel(const std::string &path) override;
    // Joins the merged output's started outputs and takes over its values.
    bool doStart() override;
    void doStop() override;
    // Coming back online takes over the merged output's values again.
    void setOnlineStatus(int status) override;

    // Called by the merged output for each of its events: this device's
    // channel of the same path shows the value, or gets the delta.
    virtual void forwardValue(const Channel &source, const CFValue &value);
    virtual void forwardRelative(const Channel &source, double delta);
    // The channels' event handlers.
    virtual void sendMessage(const Channel &channel, const CFValue &value);
    virtual void sendControlChange(const Channel &channel, double delta);

    // Sends the current value of every channel of the merged output.
    void syncWithVirtualOutput();

private:
    bool m_syncOnStart = false;
};

// The bytes for a channel's value, or nothing (clock, time code, omni).
std::vector<MidiMessage> encodeMidiValue(const Channel &channel, const CFValue &value);
std::vector<MidiMessage> encodeMidiValue(const Channel &channel);
// The control change for a relative step (truncated toward zero) on a
// relative controller, or nothing.
std::vector<MidiMessage> encodeMidiStep(const Channel &channel, double delta);
