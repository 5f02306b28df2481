/*
 * Builds the text paths that name MIDI channels, parses such text back into numbers, and
 * constructs the channel types with a start value and range for each event. Paths tied to a MIDI
 * channel begin with midiChannelName, and those naming a note go on through
 * midiNoteNameWithOctave, so a change in either function changes the paths built on it. The
 * parsers accept more spellings than the builders produce: a caller that wants one path per
 * control has to build the path again and compare. The functions keep no state, and the
 * constructors hand their event type, range and MIDI channel up to MidiChannel, which also sets
 * the display name.
 */
#include "control/devices/midi/midichannel.h"

#include "control/devices/controldevicekind.h"
#include "control/devices/midi/mididevice.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// Indexed by semitone above C. The table in parseMidiNoteName must keep the same spellings, or
// built paths would no longer parse.
const char *const NoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

bool startsWith(const std::string &text, const std::string &prefix)
{
    // A text shorter than the prefix compares as unequal, so no length test is needed first.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Reads a decimal integer the way a "%d" scan does: optional white space and
// sign, then digits; whatever follows is ignored. False when no digit is read
// or the number does not fit an int.
bool scanInt(const std::string &text, int *value)
{
    const char *begin = text.c_str();
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so a leftover ERANGE would make a good
    // number fail.
    errno = 0;
    const long result = std::strtol(begin, &end, 10);
    // ERANGE catches numbers too big for a long; the two int bounds catch those that fit only a
    // 64-bit long. On failure value stays untouched.
    if (end == begin || errno == ERANGE || result < INT_MIN || result > INT_MAX)
        return false;
    *value = int(result);
    return true;
}

// Path "1/cc7" of an input "Keys" gives "Midi 1/cc7 (from Keys)", of an output "Midi 1/cc7 (to
// Keys)". A merged device adds no device name. A device that is no MidiDevice counts as not
// merged.
std::string displayName(const std::string &path, ControlDevice *device)
{
    std::string name = "Midi " + path;
    const MidiDevice *midi = dynamic_cast<const MidiDevice *>(device);
    const bool merged = midi && midi->isVirtualAll();
    if (device->kind() == ControlDeviceMidiIn)
        return merged ? name : name + " (from " + device->deviceName() + ")";
    return merged ? name + " (out)" : name + " (to " + device->deviceName() + ")";
}

} // namespace

std::string midiNoteName(int index)
{
    // The remainder takes the sign of index: -1 gives an empty string, but -12 leaves 0 and gives
    // "C".
    const int semitone = index % 12;
    return semitone < 0 ? std::string() : NoteNames[semitone];
}

std::string midiNoteNameWithOctave(int note)
{
    // Without this test -12 would come out as "C-3", because its remainder is 0.
    if (note < 0)
        return std::string();
    // Octaves count from -2: 61 is semitone 1 of octave 61 / 12 - 2 = 3, hence "C#3".
    return midiNoteName(note) + std::to_string(note / 12 - 2);
}

int midiNoteIndex(const std::string &name)
{
    if (name.empty())
        return 0;
    int index = 0;
    switch (name[0]) {
    case 'A': index = 9; break;
    case 'B': index = 11; break;
    case 'C': index = 0; break;
    case 'D': index = 2; break;
    case 'E': index = 4; break;
    case 'F': index = 5; break;
    case 'G': index = 7; break;
    default: return 0;
    }
    // Only the length is tested, not the second character.
    return name.size() == 2 ? index + 1 : index;
}

std::string midiChannelName(int midiChannel)
{
    return midiChannel == 0 ? std::string("omni") : std::to_string(midiChannel);
}

// The number is not held against 0..16, so that check is left to the caller.
bool parseMidiChannelName(const std::string &text, int *midiChannel)
{
    if (text == "omni") {
        *midiChannel = 0;
        return true;
    }
    if (!scanInt(text, midiChannel)) {
        *midiChannel = -1;
        return false;
    }
    return true;
}

std::string midiEventTypeName(int type)
{
    // Indexed by MidiEventType: order and length must follow the enum, and so must the bound 8
    // below.
    static const char *const Names[] = {"Control Change", "Note", "Note with velocity", "Pitch Bend",
        "Poly. After Touch", "Channel After Touch", "Program Change", "Clock", "Time Code"};
    return type >= 0 && type <= 8 ? Names[type] : std::string();
}

std::string midiCCEncodingName(int encoding)
{
    static const char *const Names[] = {"Absolute", "Absolute (14 bits)", "Relative (Binary Offset)",
        "Relative (2's Comp)", "Relative (Signed Bit)", "Relative (Signed Bit 2)"};
    return encoding >= 0 && encoding <= 5 ? Names[encoding] : std::string();
}

std::string midiCCEncodingTag(int encoding)
{
    static const char *const Tags[] = {"", "[hr]", "[bo]", "[2s]", "[sb]", "[sb2]"};
    // An unknown encoding gives the same empty tag as Absolute, so midiCCPath cannot tell them
    // apart; MidiDevice::ccChannel checks the range before it builds a path.
    return encoding >= 1 && encoding <= 5 ? Tags[encoding] : std::string();
}

std::string midiTimeCodePath(int field)
{
    static const char *const Paths[] = {"timecode/normalized", "timecode/hours", "timecode/minutes",
        "timecode/seconds", "timecode/frames", "timecode/rate"};
    return field >= 0 && field <= 5 ? Paths[field] : std::string();
}

std::string midiCCPath(int midiChannel, int encoding, int ccNumber)
{
    return midiChannelName(midiChannel) + "/cc" + std::to_string(ccNumber) + midiCCEncodingTag(encoding);
}

std::string midiNotePath(int midiChannel, int note)
{
    return midiChannelName(midiChannel) + "/" + midiNoteNameWithOctave(note);
}

std::string midiNotePlusPath(int midiChannel, int note)
{
    // parseMidiNote stops reading at the "+", so both note forms parse to the same number and only
    // the whole path tells them apart.
    return midiNotePath(midiChannel, note) + "+";
}

std::string midiPitchBendPath(int midiChannel)
{
    return midiChannelName(midiChannel) + "/pb";
}

std::string midiPolyAfterTouchPath(int midiChannel, int note)
{
    return midiChannelName(midiChannel) + "/pat_" + midiNoteNameWithOctave(note);
}

std::string midiChannelAfterTouchPath(int midiChannel)
{
    return midiChannelName(midiChannel) + "/cat";
}

std::string midiProgramChangePath(int midiChannel)
{
    return midiChannelName(midiChannel) + "/pc";
}

bool parseMidiNoteName(const std::string &text, int *semitone, int *octave)
{
    // Sharps first, so that "C#" is not read as "C" followed by junk.
    static const struct {
        const char *name;
        int semitone;
    } Names[] = {{"C#", 1}, {"C", 0}, {"D#", 3}, {"D", 2}, {"E", 4}, {"F#", 6}, {"F", 5}, {"G#", 8}, {"G", 7},
        {"A#", 10}, {"A", 9}, {"B", 11}};
    for (const auto &entry : Names) {
        if (!startsWith(text, entry.name))
            continue;
        int value = 0;
        // The octave is required: "C" alone leaves an empty text here and fails.
        if (!scanInt(text.substr(std::string(entry.name).size()), &value))
            return false;
        *semitone = entry.semitone;
        *octave = value;
        // Semitone and octave are already written when the range test fails, so "C9" returns false
        // with octave 9 stored.
        return value >= -2 && value <= 8;
    }
    return false;
}

bool parseMidiNote(const std::string &text, int *note)
{
    // Note names start with a capital, so the lower-case "note" cannot clash with them. "note60"
    // and "C3" both give 60.
    if (startsWith(text, "note")) {
        int value = 0;
        if (!scanInt(text.substr(4), &value) || value < 0 || value > 127)
            return false;
        *note = value;
        return true;
    }
    int semitone = 0;
    int octave = 0;
    if (!parseMidiNoteName(text, &semitone, &octave))
        return false;
    // Adding 24 moves octave -2 to 0: "C#3" is 1 + 36 + 24 = 61. The result cannot be negative,
    // but "G#8" is 8 + 96 + 24 = 128 and is refused below.
    const int value = semitone + 12 * octave + 24;
    if (value > 127)
        return false;
    *note = value;
    return true;
}

MidiChannel::MidiChannel(std::uint32_t eventType, const std::string &path, ControlDevice *device,
    const CFValue &initial, std::uint32_t midiChannel)
    : Channel(path, device, initial), m_eventType(eventType), m_midiChannel(midiChannel)
{
    // The device must not be null: the name is made from its kind and, unless merged, its device
    // name.
    setName(displayName(path, device));
}

MidiChannel::~MidiChannel() = default;

MidiChannelWithNote::MidiChannelWithNote(std::uint32_t eventType, const std::string &path, ControlDevice *device,
    const CFValue &initial, std::uint32_t midiChannel, std::uint32_t note)
    : MidiChannel(eventType, path, device, initial, midiChannel), m_note(note)
{
}

MidiNoteChannel::MidiNoteChannel(const std::string &path, ControlDevice *device, std::uint32_t midiChannel,
    std::uint32_t note)
    : MidiChannelWithNote(MidiNote, path, device, CFValue(false), midiChannel, note)
{
}

MidiNotePlusChannel::MidiNotePlusChannel(const std::string &path, ControlDevice *device, std::uint32_t midiChannel,
    std::uint32_t note)
    : MidiChannelWithNote(MidiNoteWithVelocity, path, device, CFValue(0, 0, 127), midiChannel, note)
{
}

MidiPATChannel::MidiPATChannel(const std::string &path, ControlDevice *device, std::uint32_t midiChannel,
    std::uint32_t note)
    : MidiChannelWithNote(MidiPolyAfterTouch, path, device, CFValue(0, 0, 127), midiChannel, note)
{
}

// A 14-bit controller joins two 7-bit halves: 127 * 128 + 127 = 16383. The range is chosen from
// the parameter because m_encoding is not yet set while the base is constructed.
MidiCCChannel::MidiCCChannel(const std::string &path, ControlDevice *device, std::uint32_t midiChannel,
    int ccNumber, int encoding)
    : MidiChannel(MidiControlChange, path, device, CFValue(0, 0, encoding == MidiCCAbsolute14 ? 16383 : 127),
          midiChannel),
      m_ccNumber(ccNumber), m_encoding(encoding)
{
}

bool MidiCCChannel::isRelative() const
{
    // Relies on the four relative encodings standing side by side in the enum.
    return m_encoding >= MidiCCBinaryOffset && m_encoding <= MidiCCSignedBit2;
}

MidiPBChannel::MidiPBChannel(const std::string &path, ControlDevice *device, std::uint32_t midiChannel)
    : MidiChannel(MidiPitchBend, path, device, CFValue(0, 0, 16383), midiChannel)
{
}

MidiCATChannel::MidiCATChannel(const std::string &path, ControlDevice *device, std::uint32_t midiChannel)
    : MidiChannel(MidiChannelAfterTouch, path, device, CFValue(0, 0, 127), midiChannel)
{
}

MidiPCChannel::MidiPCChannel(const std::string &path, ControlDevice *device, std::uint32_t midiChannel)
    : MidiChannel(MidiProgramChange, path, device, CFValue(0, 0, 127), midiChannel)
{
}

// Clock belongs to no MIDI channel, hence 0. The highest song position, 16383 * 6 = 98298 ticks,
// lies well inside the range.
MidiClockChannel::MidiClockChannel(const std::string &path, ControlDevice *device)
    : MidiChannel(MidiClock, path, device, CFValue(0, 0, 10000000), 0)
{
}

namespace {

double timeCodeMax(int field)
{
    // Indexed by MidiTimeCodeField: frames end at 29 and the rate at 30, the fastest rate.
    static const double Max[] = {1.0, 23.0, 59.0, 59.0, 29.0, 30.0};
    return field >= 0 && field <= 5 ? Max[field] : 1.0;
}

} // namespace

MidiTimeCodeChannel::MidiTimeCodeChannel(const std::string &path, ControlDevice *device, int field)
    : MidiChannel(MidiTimeCode, path, device, CFValue(0.0, 0.0, timeCodeMax(field)), 0), m_field(field)
{
}
