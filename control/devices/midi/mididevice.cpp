/*
 * Keeps the channels of a MIDI device in lookup tables and turns raw messages into channel values.
 * queueMessage stores messages under a mutex; processPendingInput later takes the whole batch and
 * passes each message to processMessage, which MidiInDevice overrides with the decoder. The
 * decoder reaches channels through typed lookups such as ccChannel: these read a table and, if
 * asked to create, go by path through getChannel, while makeChannel parses the path and fills the
 * table. The mutex covers the queue, its timing count and its log flag but not the tables, so
 * decoding and channel creation must stay on one thread.
 */
#include "control/devices/midi/mididevice.h"

#include "control/devices/controldevicekind.h"
#include "control/devices/midi/midichannel.h"
#include "control/devices/midi/midiservice.h"
#include "core/log.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <unordered_set>
#include <utility>

namespace {

// Index 0 is omni, 1..16 are the MIDI channels.
constexpr int MidiChannels = 17;
// Must match the number of MidiCCEncoding values, which index the tables directly.
constexpr int Encodings = 6;
// Controller and note numbers are 7-bit data, 0..127.
constexpr int Numbers = 128;

bool startsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// What follows the digits is ignored, so makeChannel has to examine it: "7[hr]" reads as 7, and
// the tag is compared separately.
bool scanInt(const std::string &text, int *value)
{
    const char *begin = text.c_str();
    char *end = nullptr;
    errno = 0;
    const long result = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || result < INT_MIN || result > INT_MAX)
        return false;
    *value = int(result);
    return true;
}

void logRefusal(const std::string &path, const char *reason)
{
    // The reason brings its own comma and space, as it is appended straight to the path.
    qLogMsg().noquote() << "Invalid MIDI channel name " << path << reason;
}

// Has to come before the index functions: a negative number cast to size_t would become a huge
// index.
bool inRange(int value, int count)
{
    return value >= 0 && value < count;
}

std::size_t ccIndex(int midiChannel, int encoding, int ccNumber)
{
    // MIDI channel 1, encoding 1, controller 7 give (1 * 6 + 1) * 128 + 7 = 903, in a table of 17
    // * 6 * 128 = 13056 entries.
    return (std::size_t(midiChannel) * Encodings + std::size_t(encoding)) * Numbers + std::size_t(ccNumber);
}

std::size_t noteIndex(int midiChannel, int note)
{
    // Note 60 on MIDI channel 1 is entry 1 * 128 + 60 = 188.
    return std::size_t(midiChannel) * Numbers + std::size_t(note);
}

// Clock and active sensing: many a second from a running sequencer, and no
// control's value.
bool isTimingMessage(const MidiMessage &message)
{
    return message.size() == 1 && (message[0] == 0xF8 || message[0] == 0xFE);
}

// Messages of one key set the same channels, the newest replacing what the
// older ones set. False for a message no decoder reads (kept only while the
// queue has room). A relative controller's steps are one key too: past the
// bound its newest step is kept.
bool controlKey(const MidiMessage &message, std::uint32_t *key)
{
    if (message.empty())
        return false;
    const std::uint32_t status = message[0];
    // A missing data byte counts as 0; the decoder tests the length later.
    const std::uint32_t d1 = message.size() > 1 ? message[1] : 0;
    switch (status >> 4) {
    // 0x83 0x3C and 0x93 0x3C both give 0x933C, so a newer release replaces the older press and no
    // note is left hanging.
    case 0x8:
    case 0x9:
        // Note on and off set the same note.
        *key = ((0x90 | (status & 0x0F)) << 8) | d1;
        return true;
    // The note or controller number is part of the key: 0xB0 0x07 gives 0xB007, apart from
    // controller 8 with 0xB008.
    case 0xA:
    case 0xB:
        *key = (status << 8) | d1;
        return true;
    // These carry one value for the whole MIDI channel, so the data is left out: a pitch bend 0xE2
    // gives 0xE200 whatever its position.
    case 0xC:
    case 0xD:
    case 0xE:
        *key = status << 8;
        return true;
    default:
        break;
    }
    // There is one clock channel, so one key serves every song position.
    if (status == 0xF2) {
        *key = 0xF200;
        return true;
    }
    if (status == 0xF1) {
        // Each piece of the quarter frames sets its own nibble.
        *key = 0xF100 | (d1 >> 4);
        return true;
    }
    // A full time code message sets the time code fields at once. Its key cannot meet one of a
    // channel message, whose status byte is below 0xF0.
    if (status == 0xF0 && message.size() == 10 && message[1] == 0x7F && message[2] == 0x7F && message[3] == 0x01
        && message[4] == 0x01) {
        *key = 0xF07F;
        return true;
    }
    return false;
}

} // namespace

bool isWellFormedMidiMessage(const MidiMessage &message)
{
    // The first byte must be a status byte; data without one cannot be decoded.
    if (message.empty() || message.front() < 0x80)
        return false;
    std::size_t end = message.size();
    if (message.front() == 0xF0) {
        // A system exclusive message has to be complete, with its closing 0xF7. That byte is then
        // left out of the data check, which it would fail.
        if (message.size() < 2 || message.back() != 0xF7)
            return false;
        --end;
    }
    for (std::size_t i = 1; i < end; ++i) {
        if (message[i] >= 0x80)
            return false;
    }
    // The length is not matched to the status: a lone 0x90 passes here, and processMessage ignores
    // it because it tests the length of each kind.
    return true;
}

// The tables get their full size here, with null marking a channel not made yet. They hold plain
// pointers, and the defaulted destructor deletes no channel through them.
MidiDevice::MidiDevice(const std::string &name, int kind)
    : ControlDevice("/" + controlDeviceKindKeyword(kind) + "/" + name, name, kind),
      m_cc(std::size_t(MidiChannels) * Encodings * Numbers, nullptr),
      m_notes(std::size_t(MidiChannels) * Numbers, nullptr),
      m_notesPlus(std::size_t(MidiChannels) * Numbers, nullptr),
      m_pitchBends(MidiChannels, nullptr),
      m_polyAfterTouches(std::size_t(MidiChannels) * Numbers, nullptr),
      m_channelAfterTouches(MidiChannels, nullptr),
      m_programChanges(MidiChannels, nullptr),
      m_timeCodes(6, nullptr)
{
}

MidiDevice::~MidiDevice() = default;

bool MidiDevice::isVirtualAll() const
{
    return false;
}

bool MidiDevice::isVirtual() const
{
    return false;
}

// Without an override, queued messages are taken off the queue and have no effect.
void MidiDevice::processMessage(const MidiMessage &)
{
}

Channel *MidiDevice::createChannel(const std::string &path)
{
    return makeChannel(path);
}

// Besides creating the channel, this stores it in the table the typed lookups read. A second call
// for the same control would replace that entry, so the lookups ask for a channel only while its
// entry is null. A refused path returns null and leaves the tables as they were.
MidiChannel *MidiDevice::makeChannel(const std::string &path)
{
    // "clock" and the time code paths have no MIDI channel in front, so they must be matched
    // before the split at the slash, which would refuse them.
    if (path == "clock") {
        m_clock = new MidiClockChannel(path, this);
        return m_clock;
    }
    for (int field = 0; field < 6; ++field) {
        if (path == midiTimeCodePath(field)) {
            m_timeCodes[std::size_t(field)] = new MidiTimeCodeChannel(path, this, field);
            return m_timeCodes[std::size_t(field)];
        }
    }

    int midiChannel = 0;
    std::string rest;
    if (startsWith(path, "omni/")) {
        rest = path.substr(5);
    } else {
        const std::size_t slash = path.find('/');
        if (slash == std::string::npos) {
            logRefusal(path, ", missing midi channel/...");
            return nullptr;
        }
        if (!scanInt(path.substr(0, slash), &midiChannel)) {
            logRefusal(path, ", failed to read MIDI channel");
            return nullptr;
        }
        // 0 is refused as a number: omni is reached only by its name, so "0/cc7" cannot become a
        // second path to "omni/cc7".
        if (midiChannel < 1 || midiChannel > 16) {
            logRefusal(path, ", invalid MIDI channel");
            return nullptr;
        }
        rest = path.substr(slash + 1);
    }
    const std::uint32_t channelNumber = std::uint32_t(midiChannel);

    if (startsWith(rest, "cc")) {
        const std::string afterCc = rest.substr(2);
        int ccNumber = 0;
        if (!scanInt(afterCc, &ccNumber) || ccNumber < 0 || ccNumber > 127) {
            logRefusal(path, ", failed to read CC number");
            return nullptr;
        }
        // The tag begins after as many characters as the number has in plain form. "cc7[hr]"
        // leaves "[hr]", while "cc07" leaves "7", which matches no tag and is refused.
        const std::size_t digits = std::to_string(ccNumber).size();
        const std::string tag = digits <= afterCc.size() ? afterCc.substr(digits) : std::string();
        // Absolute has the empty tag, so a plain "cc7" matches in the first round.
        for (int encoding = 0; encoding < Encodings; ++encoding) {
            if (tag != midiCCEncodingTag(encoding))
                continue;
            auto *channel = new MidiCCChannel(path, this, channelNumber, ccNumber, encoding);
            m_cc[ccIndex(midiChannel, encoding, ccNumber)] = channel;
            return channel;
        }
        logRefusal(path, ", failed to read CC type");
        return nullptr;
    }
    if (rest == "pb") {
        m_pitchBends[std::size_t(midiChannel)] = new MidiPBChannel(path, this, channelNumber);
        return m_pitchBends[std::size_t(midiChannel)];
    }
    if (startsWith(rest, "pat_")) {
        int note = 0;
        if (!parseMidiNote(rest.substr(4), &note)) {
            logRefusal(path, ", could not get note and octave number");
            return nullptr;
        }
        auto *channel = new MidiPATChannel(path, this, channelNumber, std::uint32_t(note));
        m_polyAfterTouches[noteIndex(midiChannel, note)] = channel;
        return channel;
    }
    if (rest == "cat") {
        m_channelAfterTouches[std::size_t(midiChannel)] = new MidiCATChannel(path, this, channelNumber);
        return m_channelAfterTouches[std::size_t(midiChannel)];
    }
    if (rest == "pc") {
        m_programChanges[std::size_t(midiChannel)] = new MidiPCChannel(path, this, channelNumber);
        return m_programChanges[std::size_t(midiChannel)];
    }
    // Notes exist only under their canonical forms; other spellings are
    // refused without a word.
    int note = 0;
    if (!parseMidiNote(rest, &note))
        return nullptr;
    // The parser ignores text after the octave, so the rebuilt path decides: "1/C3" is a note,
    // "1/C3+" a note with velocity, and "1/note60" is neither, though it parses to 60.
    if (path == midiNotePath(midiChannel, note)) {
        auto *channel = new MidiNoteChannel(path, this, channelNumber, std::uint32_t(note));
        m_notes[noteIndex(midiChannel, note)] = channel;
        return channel;
    }
    if (path == midiNotePlusPath(midiChannel, note)) {
        auto *channel = new MidiNotePlusChannel(path, this, channelNumber, std::uint32_t(note));
        m_notesPlus[noteIndex(midiChannel, note)] = channel;
        return channel;
    }
    return nullptr;
}

void MidiDevice::queueMessage(MidiMessage message)
{
    // Held to the end of the method, so compactQueue and logQueueFull run under it and must not
    // lock again.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // Must be read before the move below, which may leave message empty.
    const bool timing = isTimingMessage(message);
    m_queue.push_back(std::move(message));
    if (timing) {
        // Timing messages have a limit of their own, so a running clock cannot push out control
        // messages.
        if (++m_queuedTimingMessages <= MaxQueuedMessages)
            return;
        // Cannot reach end(): the count has just passed the limit, so timing messages are in the
        // queue. Erasing the oldest keeps the rest in order.
        const auto oldest = std::find_if(m_queue.begin(), m_queue.end(), isTimingMessage);
        m_queue.erase(oldest);
        --m_queuedTimingMessages;
        logQueueFull("clock and active sensing");
        return;
    }
    // The timing count never exceeds the queue size, so this unsigned subtraction cannot wrap.
    if (m_queue.size() - m_queuedTimingMessages > MaxQueuedMessages)
        compactQueue();
}

// Runs with m_queueMutex held by queueMessage. Controller 7 at 10, note 60 on, controller 7 at 20,
// note 60 off shrinks to controller 7 at 20, note 60 off. At most MaxQueuedMessages control
// messages remain.
void MidiDevice::compactQueue()
{
    // From the newest back: the first message of each key is the one kept.
    std::unordered_set<std::uint32_t> seen;
    std::vector<bool> keep(m_queue.size(), false);
    std::size_t kept = 0;
    // The test compares before it decrements, so the unsigned index ends at 0 without wrapping.
    for (std::size_t i = m_queue.size(); i-- > 0;) {
        const MidiMessage &message = m_queue[i];
        std::uint32_t key = 0;
        if (isTimingMessage(message)) {
            // Keeping every timing message leaves m_queuedTimingMessages correct without a
            // recount.
            keep[i] = true;
        } else if (controlKey(message, &key) && seen.insert(key).second && kept < MaxQueuedMessages) {
            // More controls moved than the bound holds (it takes a thousand
            // within one tick): the oldest of them go.
            keep[i] = true;
            ++kept;
        }
    }
    std::vector<MidiMessage> compacted;
    compacted.reserve(kept + m_queuedTimingMessages);
    // Going forwards again keeps the survivors in order of arrival, which the backward pass alone
    // would reverse.
    for (std::size_t i = 0; i < m_queue.size(); ++i) {
        if (keep[i])
            compacted.push_back(std::move(m_queue[i]));
    }
    m_queue.swap(compacted);
    logQueueFull("control");
}

void MidiDevice::logQueueFull(const char *what)
{
    // One line per batch: the flag stays set until processPendingInput empties the queue, so a
    // flood of messages does not flood the log. The first kind to overflow is the one named.
    if (m_queueFullLogged)
        return;
    m_queueFullLogged = true;
    qLogMsg().noquote() << QString::fromStdString("MIDI queue of " + deviceName() + " full ("
                                                  + std::to_string(MaxQueuedMessages) + " " + what
                                                  + " messages): older ones dropped, the newest value of each "
                                                    "control kept");
}

std::size_t MidiDevice::pendingMessageCount() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

std::vector<MidiMessage> MidiDevice::pendingMessages() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // Returns a copy made under the lock, as a reference could be read while another thread adds
    // to the queue.
    return m_queue;
}

void MidiDevice::processPendingInput()
{
    // Decoding runs observers (learn mode, immediate mappings) that may queue
    // on this device or another; outside the lock they cannot deadlock, and
    // the port thread is never held up by decoding.
    std::vector<MidiMessage> batch;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Messages queued during decoding land in the emptied queue and wait for the next call.
        batch.swap(m_queue);
        // The count must restart with the queue: a stale one would exceed the size and make the
        // subtraction in queueMessage wrap.
        m_queuedTimingMessages = 0;
        m_queueFullLogged = false;
    }
    for (const MidiMessage &message : batch)
        processMessage(message);
}

// Null means a number out of range, or a channel that does not exist and was not to be made, or
// could not be. The entry needs no update here, since makeChannel has stored the new channel. The
// other lookups work the same way.
MidiCCChannel *MidiDevice::ccChannel(int midiChannel, int encoding, int ccNumber, bool create)
{
    if (!inRange(midiChannel, MidiChannels) || !inRange(encoding, Encodings) || !inRange(ccNumber, Numbers))
        return nullptr;
    MidiCCChannel *channel = m_cc[ccIndex(midiChannel, encoding, ccNumber)];
    if (!channel && create)
        channel = dynamic_cast<MidiCCChannel *>(getChannel(midiCCPath(midiChannel, encoding, ccNumber), true));
    return channel;
}

MidiNoteChannel *MidiDevice::noteChannel(int midiChannel, int note, bool create)
{
    if (!inRange(midiChannel, MidiChannels) || !inRange(note, Numbers))
        return nullptr;
    // Reading the table first spares building and looking up a path for each incoming note.
    MidiNoteChannel *channel = m_notes[noteIndex(midiChannel, note)];
    if (!channel && create)
        channel = dynamic_cast<MidiNoteChannel *>(getChannel(midiNotePath(midiChannel, note), true));
    return channel;
}

MidiNotePlusChannel *MidiDevice::notePlusChannel(int midiChannel, int note, bool create)
{
    // This check also guards the table: a wrong MIDI channel or note would index outside it.
    if (!inRange(midiChannel, MidiChannels) || !inRange(note, Numbers))
        return nullptr;
    MidiNotePlusChannel *channel = m_notesPlus[noteIndex(midiChannel, note)];
    if (!channel && create)
        channel = dynamic_cast<MidiNotePlusChannel *>(getChannel(midiNotePlusPath(midiChannel, note), true));
    return channel;
}

MidiPBChannel *MidiDevice::pitchBendChannel(int midiChannel, bool create)
{
    if (!inRange(midiChannel, MidiChannels))
        return nullptr;
    MidiPBChannel *channel = m_pitchBends[std::size_t(midiChannel)];
    if (!channel && create)
        channel = dynamic_cast<MidiPBChannel *>(getChannel(midiPitchBendPath(midiChannel), true));
    return channel;
}

MidiPATChannel *MidiDevice::polyAfterTouchChannel(int midiChannel, int note, bool create)
{
    if (!inRange(midiChannel, MidiChannels) || !inRange(note, Numbers))
        return nullptr;
    MidiPATChannel *channel = m_polyAfterTouches[noteIndex(midiChannel, note)];
    if (!channel && create)
        channel = dynamic_cast<MidiPATChannel *>(getChannel(midiPolyAfterTouchPath(midiChannel, note), true));
    return channel;
}

MidiCATChannel *MidiDevice::channelAfterTouchChannel(int midiChannel, bool create)
{
    if (!inRange(midiChannel, MidiChannels))
        return nullptr;
    MidiCATChannel *channel = m_channelAfterTouches[std::size_t(midiChannel)];
    if (!channel && create)
        channel = dynamic_cast<MidiCATChannel *>(getChannel(midiChannelAfterTouchPath(midiChannel), true));
    return channel;
}

MidiPCChannel *MidiDevice::programChangeChannel(int midiChannel, bool create)
{
    if (!inRange(midiChannel, MidiChannels))
        return nullptr;
    MidiPCChannel *channel = m_programChanges[std::size_t(midiChannel)];
    if (!channel && create)
        channel = dynamic_cast<MidiPCChannel *>(getChannel(midiProgramChangePath(midiChannel), true));
    return channel;
}

MidiClockChannel *MidiDevice::clockChannel(bool create)
{
    // There is a single clock, so a pointer takes the place of a table and no range check is
    // needed.
    if (!m_clock && create)
        return dynamic_cast<MidiClockChannel *>(getChannel("clock", true));
    return m_clock;
}

MidiTimeCodeChannel *MidiDevice::timeCodeChannel(int field, bool create)
{
    if (!inRange(field, 6))
        return nullptr;
    MidiTimeCodeChannel *channel = m_timeCodes[std::size_t(field)];
    if (!channel && create)
        channel = dynamic_cast<MidiTimeCodeChannel *>(getChannel(midiTimeCodePath(field), true));
    return channel;
}

// Input decoding.

MidiInDevice::MidiInDevice(const std::string &name) : MidiDevice(name, ControlDeviceMidiIn) {}

MidiInDevice::~MidiInDevice() = default;

bool MidiInDevice::isAvailable() const
{
    const MidiService *service = CFInstallable<MidiService>::installed();
    // Without an installed service the device counts as available; with one, it is available only
    // while mapping does not go through the merged input.
    return !service || !service->mapUsingMidiVirtualInput();
}

namespace {

void setRelative(MidiCCChannel *channel, int step)
{
    // 63 steps make a full 1.0, so one step is about 0.016. The divisor is a double because
    // integer division would turn smaller steps into 0.
    if (channel)
        channel->addRelativeInput(step / 63.0);
}

int relativeStep(int encoding, int value)
{
    switch (encoding) {
    // The value 64 is rest: 65 is one step up, 63 one step down.
    case MidiCCBinaryOffset:
        return value - 64;
    // Negative steps wrap from the top: 127 is 127 - 128 = -1.
    case MidiCCTwosComplement:
        return value > 64 ? value - 128 : value;
    // Values above 64 run downwards: 1 is +1, 65 is 64 - 65 = -1.
    case MidiCCSignedBit:
        return value > 64 ? 64 - value : value;
    // The opposite sign to the case above: 65 is +1, 1 is -1.
    case MidiCCSignedBit2:
        return value > 64 ? value - 64 : -value;
    default:
        return 0;
    }
}

double timeCodeRate(int code)
{
    static const double Rates[] = {24.0, 25.0, 29.97, 30.0};
    // The mask keeps the index within the four rates.
    return Rates[code & 3];
}

} // namespace

// A message does not tell its encoding, so the value goes to each form of the controller. Only the
// plain absolute channel may be created; the others are updated where they already exist, or one
// knob would create a channel for each encoding.
void MidiInDevice::controlChange(int midiChannel, int cc, int value, bool create)
{
    if (MidiCCChannel *absolute = ccChannel(midiChannel, MidiCCAbsolute, cc, create))
        absolute->setInt(value, false);
    // A high half has its low half 32 numbers above, so 95 is the last with a partner, 127.
    if (cc <= 95) {
        // Replaces the upper seven bits and keeps the lower: 100 arriving over a low half of 5
        // gives 100 * 128 + 5 = 12805.
        if (MidiCCChannel *high = ccChannel(midiChannel, MidiCCAbsolute14, cc, false))
            high->setInt(value * 128 + (high->value().intValue & 0x7F), false);
    }
    // The same message may also be the low half of the controller 32 below: 9 on controller 39
    // turns 12805 on controller 7 into 12800 + 9 = 12809.
    if (cc >= 32) {
        if (MidiCCChannel *low = ccChannel(midiChannel, MidiCCAbsolute14, cc - 32, false))
            low->setInt((low->value().intValue & 0x3F80) + value, false);
    }
    for (int encoding = MidiCCBinaryOffset; encoding <= MidiCCSignedBit2; ++encoding)
        setRelative(ccChannel(midiChannel, encoding, cc, false), relativeStep(encoding, value));
}

// Reads bytes 5 to 8 unchecked; processMessage calls it only for a message of ten bytes.
void MidiInDevice::fullTimeCode(const MidiMessage &message)
{
    // This byte carries the rate above five bits of hours: 0x61 is hour 1 with rate code 3, 30
    // frames.
    const int hr = message[5];
    const double hours = hr & 0x1F;
    const double minutes = message[6];
    const double seconds = message[7];
    const double frames = message[8];
    const double rate = timeCodeRate(hr >> 5);
    const bool create = autoCreateChannels();
    if (MidiTimeCodeChannel *channel = timeCodeChannel(MidiTimeCodeHours, create))
        channel->setDouble(hours, false);
    if (MidiTimeCodeChannel *channel = timeCodeChannel(MidiTimeCodeMinutes, create))
        channel->setDouble(minutes, false);
    if (MidiTimeCodeChannel *channel = timeCodeChannel(MidiTimeCodeSeconds, create))
        channel->setDouble(seconds, false);
    if (MidiTimeCodeChannel *channel = timeCodeChannel(MidiTimeCodeFrames, create))
        channel->setDouble(frames, false);
    // The position within one day, 0..1: the time in seconds, frames counted
    // at the message's own rate, over 24 hours. Fields past their nominal
    // range (a 5-bit hour of 24..31) are clamped into the channel's 0..1.
    if (MidiTimeCodeChannel *channel = timeCodeChannel(MidiTimeCodeNormalized, create)) {
        // Noon gives 43200 seconds, and 43200 / 86400 = 0.5.
        const double secondsOfDay = hours * 3600.0 + minutes * 60.0 + seconds + frames / rate;
        double normalized = secondsOfDay / 86400.0;
        if (normalized > 1.0)
            normalized = 1.0;
        channel->setDouble(normalized, false);
    }
    if (MidiTimeCodeChannel *channel = timeCodeChannel(MidiTimeCodeRate, create))
        channel->setDouble(rate, false);
}

void MidiInDevice::quarterFrame(int data)
{
    // Keeps the piece number within 0..7, the size of Fields.
    if (data >= 0x80)
        return;
    const int piece = data >> 4;
    const int nibble = data & 0x0F;
    static const int Fields[] = {MidiTimeCodeFrames, MidiTimeCodeFrames, MidiTimeCodeSeconds, MidiTimeCodeSeconds,
        MidiTimeCodeMinutes, MidiTimeCodeMinutes, MidiTimeCodeHours, MidiTimeCodeHours};
    MidiTimeCodeChannel *channel = timeCodeChannel(Fields[piece], autoCreateChannels());
    if (!channel)
        return;
    // Each field comes as two pieces, low nibble first. The low one waits in the channel itself,
    // so the value changes only when the pair is complete: 37 seconds is 0x25, a 5 in piece 2,
    // then a 2 in piece 3, giving 2 * 16 + 5.
    if (piece % 2 == 0) {
        channel->pendingNibble = nibble;
        return;
    }
    if (piece < 7) {
        channel->setDouble(nibble * 16 + channel->pendingNibble, false);
        return;
    }
    // The last piece shares its nibble: bit 0 is the top bit of the hour, the bits above it the
    // rate. With 1 pending, a 7 gives hour 16 + 1 = 17 and rate code 3.
    channel->setDouble((nibble & 1) * 16 + channel->pendingNibble, false);
    // With the top bit of the nibble set there is no valid rate code, so the rate keeps its last
    // value while the hour is still set.
    if ((nibble >> 1) <= 3) {
        if (MidiTimeCodeChannel *rate = timeCodeChannel(MidiTimeCodeRate, autoCreateChannels()))
            rate->setDouble(timeCodeRate(nibble >> 1), false);
    }
}

void MidiInDevice::processMessage(const MidiMessage &message)
{
    // A data byte of 0x80 or more (a peer can send note 200 through the
    // sequencer) would index past the 128-entry tables: such a message is
    // dropped whole, before the merged input gets a copy of it.
    if (!isWellFormedMidiMessage(message))
        return;
    // The merged input decodes its copy when its own queue is processed. This test keeps it from
    // queueing its own messages to itself again on every pass.
    if (!isVirtualAll()) {
        if (MidiService *service = CFInstallable<MidiService>::installed()) {
            if (MidiVirtualAllInDevice *merged = service->virtualInputDevice())
                merged->queueMessage(message);
        }
    }

    const std::size_t n = message.size();
    const int status = message[0];
    const int high = status >> 4;
    // The status byte counts MIDI channels 0..15, the tables 1..16, as 0 is omni.
    const int ch = (status & 0x0F) + 1;
    // Missing bytes read as 0, but each branch below tests the exact length, so a truncated
    // message sets nothing.
    const int d1 = n > 1 ? message[1] : 0;
    const int d2 = n > 2 ? message[2] : 0;
    const bool create = autoCreateChannels();
    const MidiService *service = CFInstallable<MidiService>::installed();
    std::string learnPath;
    // The learn path is a string built for each message, so it is made only while someone
    // observes.
    const bool wantsPath = CFUrlEventProducer<ControlDevice>::observerCount() > 0;

    if (n == 3 && (high == 0x8 || high == 0x9)) {
        const bool noteOn = high == 0x9;
        // A note on with velocity 0 is a release by the MIDI standard.
        const bool pressed = noteOn && d2 != 0;
        // In each branch the omni channel is looked up without creating it; only the channel of
        // the message's own number may be created.
        if (MidiNoteChannel *omni = noteChannel(0, d1, false))
            omni->setBool(pressed, false);
        if (MidiNoteChannel *channel = noteChannel(ch, d1, create))
            channel->setBool(pressed, false);
        // A note off carries a release velocity, which is ignored: the channel goes to 0.
        const int velocity = noteOn ? d2 : 0;
        if (MidiNotePlusChannel *omni = notePlusChannel(0, d1, false))
            omni->setInt(velocity, false);
        if (MidiNotePlusChannel *channel = notePlusChannel(ch, d1, false))
            channel->setInt(velocity, false);
        // Set for presses and releases alike, in the form the service's velocity setting asks for.
        if (wantsPath) {
            learnPath = service && service->useMidiNoteVelocity() ? midiNotePlusPath(ch, d1)
                                                                   : midiNotePath(ch, d1);
        }
    } else if (n == 3 && high == 0xB) {
        controlChange(0, d1, d2, false);
        controlChange(ch, d1, d2, create);
        if (wantsPath)
            learnPath = midiCCPath(ch, MidiCCAbsolute, d1);
    } else if (n == 3 && high == 0xA) {
        if (MidiPATChannel *omni = polyAfterTouchChannel(0, d1, false))
            omni->setInt(d2, false);
        if (MidiPATChannel *channel = polyAfterTouchChannel(ch, d1, create))
            channel->setInt(d2, false);
        if (wantsPath)
            learnPath = midiPolyAfterTouchPath(ch, d1);
    } else if (n == 2 && high == 0xD) {
        if (MidiCATChannel *omni = channelAfterTouchChannel(0, false))
            omni->setInt(d1, false);
        if (MidiCATChannel *channel = channelAfterTouchChannel(ch, create))
            channel->setInt(d1, false);
        if (wantsPath)
            learnPath = midiChannelAfterTouchPath(ch);
    } else if (n == 3 && high == 0xE) {
        // The low seven bits come first: 0x00 0x40 is 64 * 128 + 0 = 8192, the wheel's middle.
        const int bend = d2 * 128 + d1;
        if (MidiPBChannel *omni = pitchBendChannel(0, false))
            omni->setInt(bend, false);
        if (MidiPBChannel *channel = pitchBendChannel(ch, create))
            channel->setInt(bend, false);
        if (wantsPath)
            learnPath = midiPitchBendPath(ch);
    } else if (n == 2 && high == 0xC) {
        if (MidiPCChannel *omni = programChangeChannel(0, false))
            omni->setInt(d1, false);
        if (MidiPCChannel *channel = programChangeChannel(ch, create))
            channel->setInt(d1, false);
        if (wantsPath)
            learnPath = midiProgramChangePath(ch);
    } else if (n == 3 && status == 0xF2) {
        // The position counts units of six clock ticks: 16 sets the clock to 96, and the ticks
        // that follow count on from there.
        if (MidiClockChannel *clock = clockChannel(create))
            clock->setInt((d2 * 128 + d1) * 6, false);
    } else if (n == 1 && status == 0xF8) {
        if (MidiClockChannel *clock = clockChannel(create))
            clock->setInt(clock->value().intValue + 1, false);
    } else if (n == 10 && status == 0xF0 && message[1] == 0x7F && message[2] == 0x7F && message[3] == 0x01
               && message[4] == 0x01 && message[9] == 0xF7) {
        // The checks above fix length and header, on which the fixed byte positions in
        // fullTimeCode depend.
        fullTimeCode(message);
    } else if (n == 2 && status == 0xF1) {
        quarterFrame(d1);
    }

    // Comes after the values are set, so observers find the channel up to date. Clock and time
    // code leave the path empty and are not announced.
    if (!learnPath.empty())
        notifyUrl(url() + "/" + learnPath);
}
