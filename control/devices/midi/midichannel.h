#pragma once

#include "control/devices/channel.h"

#include <cstdint>
#include <string>

// MIDI vocabulary shared by the devices, the mapping dialogs and learn mode:
// event types, control-change encodings, the name functions and the
// canonical channel paths ("1/cc7", "omni/cc7[hr]", "1/C3", "1/C3+", "clock",
// "timecode/hours"...). MIDI channel 0 stands for "omni", 1..16 for the
// sixteen MIDI channels.

enum MidiEventType : std::uint32_t {
    MidiControlChange = 0,
    MidiNote = 1,
    MidiNoteWithVelocity = 2,
    MidiPitchBend = 3,
    MidiPolyAfterTouch = 4,
    MidiChannelAfterTouch = 5,
    MidiProgramChange = 6,
    MidiClock = 7,
    MidiTimeCode = 8
};

enum MidiCCEncoding : int {
    MidiCCAbsolute = 0,
    MidiCCAbsolute14 = 1,
    MidiCCBinaryOffset = 2,
    MidiCCTwosComplement = 3,
    MidiCCSignedBit = 4,
    MidiCCSignedBit2 = 5
};

enum MidiTimeCodeField : int {
    MidiTimeCodeNormalized = 0,
    MidiTimeCodeHours = 1,
    MidiTimeCodeMinutes = 2,
    MidiTimeCodeSeconds = 3,
    MidiTimeCodeFrames = 4,
    MidiTimeCodeRate = 5
};

// "C" .. "B" for the index modulo 12; empty for a negative remainder.
std::string midiNoteName(int index);
// "C-2" for 0, "C3" for 60, "G8" for 127; empty for a negative note.
std::string midiNoteNameWithOctave(int note);
// The semitone of a note name's first letter (+1 for a two-character name); 0
// for anything else.
int midiNoteIndex(const std::string &name);
// "omni" for 0, else the number.
std::string midiChannelName(int midiChannel);
// 0 for "omni", else the leading base-10 number; -1 and false without one.
bool parseMidiChannelName(const std::string &text, int *midiChannel);
std::string midiEventTypeName(int type);
std::string midiCCEncodingName(int encoding);
// Empty for "Absolute" and outside 1..5, else "[hr]", "[bo]", "[2s]", "[sb]", "[sb2]".
std::string midiCCEncodingTag(int encoding);
std::string midiTimeCodePath(int field);

std::string midiCCPath(int midiChannel, int encoding, int ccNumber);
std::string midiNotePath(int midiChannel, int note);
std::string midiNotePlusPath(int midiChannel, int note);
std::string midiPitchBendPath(int midiChannel);
std::string midiPolyAfterTouchPath(int midiChannel, int note);
std::string midiChannelAfterTouchPath(int midiChannel);
std::string midiProgramChangePath(int midiChannel);

// A note name with octave ("C#3", "A-1"): semitone and octave (-2..8).
bool parseMidiNoteName(const std::string &text, int *semitone, int *octave);
// "note" and a number 0..127, or a note name with octave (C-2 is 0, G8 127).
bool parseMidiNote(const std::string &text, int *note);

// A channel of a MIDI input or output device. Its display name is "Midi " and
// the path, followed by where it comes from or goes to.
class MidiChannel : public Channel
{
public:
    MidiChannel(std::uint32_t eventType, const std::string &path, ControlDevice *device, const CFValue &initial,
        std::uint32_t midiChannel);
    ~MidiChannel() override;

    std::uint32_t eventType() const { return m_eventType; }
    std::uint32_t midiChannel() const { return m_midiChannel; }

private:
    std::uint32_t m_eventType = 0;
    std::uint32_t m_midiChannel = 0;
};

class MidiChannelWithNote : public MidiChannel
{
public:
    MidiChannelWithNote(std::uint32_t eventType, const std::string &path, ControlDevice *device,
        const CFValue &initial, std::uint32_t midiChannel, std::uint32_t note);

    std::uint32_t note() const { return m_note; }

private:
    std::uint32_t m_note = 0;
};

class MidiNoteChannel : public MidiChannelWithNote
{
public:
    MidiNoteChannel(const std::string &path, ControlDevice *device, std::uint32_t midiChannel, std::uint32_t note);
};

class MidiNotePlusChannel : public MidiChannelWithNote
{
public:
    MidiNotePlusChannel(const std::string &path, ControlDevice *device, std::uint32_t midiChannel,
        std::uint32_t note);
};

class MidiPATChannel : public MidiChannelWithNote
{
public:
    MidiPATChannel(const std::string &path, ControlDevice *device, std::uint32_t midiChannel, std::uint32_t note);
};

class MidiCCChannel : public MidiChannel
{
public:
    MidiCCChannel(const std::string &path, ControlDevice *device, std::uint32_t midiChannel, int ccNumber,
        int encoding);

    // The four relative encodings deliver deltas.
    bool isRelative() const override;

    int ccNumber() const { return m_ccNumber; }
    int encoding() const { return m_encoding; }

private:
    int m_ccNumber = 0;
    int m_encoding = 0;
};

class MidiPBChannel : public MidiChannel
{
public:
    MidiPBChannel(const std::string &path, ControlDevice *device, std::uint32_t midiChannel);
};

class MidiCATChannel : public MidiChannel
{
public:
    MidiCATChannel(const std::string &path, ControlDevice *device, std::uint32_t midiChannel);
};

class MidiPCChannel : public MidiChannel
{
public:
    MidiPCChannel(const std::string &path, ControlDevice *device, std::uint32_t midiChannel);
};

// Timing-clock ticks, counted from the last song position pointer.
class MidiClockChannel : public MidiChannel
{
public:
    MidiClockChannel(const std::string &path, ControlDevice *device);
};

// One field of MIDI Time Code, as a real.
class MidiTimeCodeChannel : public MidiChannel
{
public:
    MidiTimeCodeChannel(const std::string &path, ControlDevice *device, int field);

    int field() const { return m_field; }
    // The low nibble of a quarter-frame pair waiting for its high nibble.
    int pendingNibble = 0;

private:
    int m_field = 0;
};
