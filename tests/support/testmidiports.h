#pragma once

#include "control/devices/midi/mididevice.h"
#include "control/devices/midi/midioutdevice.h"

#include <string>

// MIDI ports with no port behind them: opening, starting and refreshing
// always succeed and touch nothing. What the port would deliver is queued by
// the test; what it would transmit stays in the device's queue.
class TestMidiIn : public MidiInDevice
{
public:
    explicit TestMidiIn(const std::string &name) : MidiInDevice(name) {}
    ~TestMidiIn() override { close(); }
    bool doOpen() override { return true; }
    void doClose() override {}
    bool doStart() override { return true; }
    void doStop() override {}
    void refreshConnection() override {}
};

class TestMidiOut : public MidiOutDevice
{
public:
    explicit TestMidiOut(const std::string &name) : MidiOutDevice(name) {}
    ~TestMidiOut() override { close(); }
    bool doOpen() override { return true; }
    void doClose() override {}
    void refreshConnection() override {}
};
