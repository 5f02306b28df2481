/*
 * Encodes channel events as raw MIDI bytes and keeps an output in step with the merged output.
 * createChannel attaches observers to a new channel, and these call sendMessage or
 * sendControlChange, which encode and queue. Events of the merged output enter through
 * forwardValue and forwardRelative, which act on this device's channel of the same path. Starting
 * joins the merged output's list if there is one, and the online status that follows copies its
 * current values across.
 */
#include "control/devices/midi/midioutdevice.h"

#include "control/devices/controldevicekind.h"
#include "control/devices/midi/midichannel.h"
#include "control/devices/midi/midiservice.h"
#include "core/cfvalue.h"

#include <algorithm>
#include <cmath>

namespace {

// A plain cast would turn 200 into 0xC8, a status byte; clamped it becomes 127, and -5 becomes 0.
unsigned char dataByte(int value, int max = 127)
{
    return (unsigned char)std::max(0, std::min(max, value));
}

// Looked up on each call and not kept, because the service deletes the merged output when it
// stops. Null without an installed service or with a stopped one.
MidiVirtualAllOutDevice *mergedOutput()
{
    MidiService *service = CFInstallable<MidiService>::installed();
    return service ? service->virtualOutputDevice() : nullptr;
}

} // namespace

std::vector<MidiMessage> encodeMidiValue(const Channel &channel, const CFValue &value)
{
    const MidiChannel *midi = dynamic_cast<const MidiChannel *>(&channel);
    // Omni has no status nibble: 0xB0 + (0 - 1) would be a status of another
    // kind (0xAF) on MIDI channel 16. Nothing is sent.
    if (!midi || midi->midiChannel() < 1 || midi->midiChannel() > 16)
        return {};
    // MIDI channels count from 1, the status nibble from 0: for a controller, channel 1 gives 0xB0
    // and channel 16 gives 0xBF.
    const unsigned char n = (unsigned char)(midi->midiChannel() - 1);
    const int v = value.intValue;
    switch (midi->eventType()) {
    case MidiControlChange: {
        const auto *cc = static_cast<const MidiCCChannel *>(midi);
        const unsigned char number = (unsigned char)cc->ccNumber();
        if (cc->encoding() != MidiCCAbsolute14)
            return {{(unsigned char)(0xB0 + n), number, dataByte(v)}};
        // The 14 bits go out as two 7-bit halves, high half first. A value of 1000 on controller 7
        // becomes 7 on controller 7 and 104 on controller 39, since 7 * 128 + 104 = 1000.
        const int wide = std::max(0, std::min(16383, v));
        std::vector<MidiMessage> messages{{(unsigned char)(0xB0 + n), number, (unsigned char)(wide >> 7)}};
        // Controllers above 95 have no partner for the low half.
        if (cc->ccNumber() + 32 <= 127)
            messages.push_back({(unsigned char)(0xB0 + n), (unsigned char)(number + 32), (unsigned char)(wide & 0x7F)});
        return messages;
    }
    case MidiNote: {
        const auto *note = static_cast<const MidiChannelWithNote *>(midi);
        if (value.boolValue)
            return {{(unsigned char)(0x90 + n), (unsigned char)note->note(), 127}};
        return {{(unsigned char)(0x80 + n), (unsigned char)note->note(), 0}};
    }
    case MidiNoteWithVelocity: {
        const auto *note = static_cast<const MidiChannelWithNote *>(midi);
        // Zero keeps the note-on status with velocity 0, which MIDI receivers take as a note off.
        return {{(unsigned char)(0x90 + n), (unsigned char)note->note(), dataByte(v)}};
    }
    case MidiPitchBend: {
        // Pitch bend sends the low half first, the reverse of the controller pair above: the
        // centre 8192 gives data bytes 0 and 64.
        const int bend = std::max(0, std::min(16383, v));
        return {{(unsigned char)(0xE0 + n), (unsigned char)(bend & 0x7F), (unsigned char)(bend >> 7)}};
    }
    case MidiPolyAfterTouch: {
        const auto *note = static_cast<const MidiChannelWithNote *>(midi);
        return {{(unsigned char)(0xA0 + n), (unsigned char)note->note(), dataByte(v)}};
    }
    case MidiChannelAfterTouch:
        return {{(unsigned char)(0xD0 + n), dataByte(v)}};
    case MidiProgramChange:
        return {{(unsigned char)(0xC0 + n), dataByte(v)}};
    default:
        return {};
    }
}

std::vector<MidiMessage> encodeMidiStep(const Channel &channel, double delta)
{
    const auto *cc = dynamic_cast<const MidiCCChannel *>(&channel);
    // NaN is refused because converting it to int is undefined; infinite and huge deltas are
    // caught by the clamp, which runs before the conversion.
    if (!cc || !cc->isRelative() || cc->midiChannel() < 1 || cc->midiChannel() > 16 || std::isnan(delta))
        return {};
    // One step per unit, truncated toward zero; every encoding carries ±63.
    const int k = int(std::max(-63.0, std::min(63.0, delta)));
    int byte = 0;
    // A step of -3 becomes 61, 125 and 67 in the three named encodings and 3 in the default case;
    // +3 becomes 67, 3, 3 and 67. With k within ±63 each result fits a data byte.
    switch (cc->encoding()) {
    case MidiCCBinaryOffset:
        byte = k + 64;
        break;
    case MidiCCTwosComplement:
        byte = k < 0 ? k + 128 : k;
        break;
    case MidiCCSignedBit:
        byte = k <= 0 ? 64 - k : k;
        break;
    default:
        byte = k < 0 ? -k : k + 64;
        break;
    }
    return {{(unsigned char)(0xB0 + cc->midiChannel() - 1), (unsigned char)cc->ccNumber(), (unsigned char)byte}};
}

std::vector<MidiMessage> encodeMidiValue(const Channel &channel)
{
    return encodeMidiValue(channel, channel.value());
}

MidiOutDevice::MidiOutDevice(const std::string &name) : MidiDevice(name, ControlDeviceMidiOut) {}

MidiOutDevice::~MidiOutDevice()
{
    // Families close their devices in their own destructors; a device that
    // goes while started must still not stay in the merged output's list.
    if (!isVirtualAll()) {
        if (MidiVirtualAllOutDevice *merged = mergedOutput())
            merged->removeOutput(this);
    }
}

Channel *MidiOutDevice::createChannel(const std::string &path)
{
    Channel *channel = MidiDevice::createChannel(path);
    if (!channel)
        return nullptr;
    // Both handlers call virtual methods, so the same observers queue bytes on a port output but
    // pass the event on when the device is the merged one.
    channel->addValueObserver(this, [this](const Channel &source, const CFValue &value) {
        sendMessage(source, value);
    });
    channel->addRelativeObserver(this, [this](const Channel &source, double delta) {
        sendControlChange(source, delta);
    });
    return channel;
}

bool MidiOutDevice::doStart()
{
    if (isVirtualAll())
        return true;
    // Without a started MIDI service there is no merged output to follow;
    // the device still sends its own channels.
    if (MidiVirtualAllOutDevice *merged = mergedOutput())
        merged->addOutput(this);
    // The take-over waits until the device counts as started (the online
    // status that start() sets next), or it would send nothing.
    m_syncOnStart = true;
    return true;
}

void MidiOutDevice::doStop()
{
    // A start that is stopped before its online status arrives must not cause a take-over later.
    m_syncOnStart = false;
    if (isVirtualAll())
        return;
    if (MidiVirtualAllOutDevice *merged = mergedOutput())
        merged->removeOutput(this);
}

void MidiOutDevice::setOnlineStatus(int status)
{
    // Taken and cleared first, so one start gives at most one take-over whichever branch runs. A
    // repeated status 1 with the flag clear does nothing.
    const bool syncOnStart = m_syncOnStart;
    m_syncOnStart = false;
    if (status == onlineStatus()) {
        // Started while already online: take over once all the same.
        if (syncOnStart && status == 1 && !isVirtualAll())
            syncWithVirtualOutput();
        return;
    }
    ControlDevice::setOnlineStatus(status);
    if (status == 1 && !isVirtualAll())
        syncWithVirtualOutput();
}

void MidiOutDevice::forwardValue(const Channel &source, const CFValue &value)
{
    Channel *channel = getChannel(source.path(), true);
    if (!channel)
        return;
    // Copied before anything is emitted, since sendMessage reads the flag from this channel: an
    // echoed value is shown here but not queued. It is cleared at the end so that later values are
    // sent again.
    channel->setInputEcho(source.inputEcho());
    channel->setValue(value, true);
    if (channel->isChanged()) {
        channel->setChanged(false);
        channel->emitValue(channel->value());
    }
    if (channel->relativeTotal() != 0.0) {
        const double total = channel->relativeTotal();
        channel->setRelativeTotal(0.0);
        channel->emitRelative(total);
    }
    channel->setInputEcho(false);
}

void MidiOutDevice::forwardRelative(const Channel &source, double delta)
{
    if (Channel *channel = getChannel(source.path(), true))
        channel->addRelativeInput(delta);
}

void MidiOutDevice::sendMessage(const Channel &channel, const CFValue &value)
{
    if (!isStarted() || channel.inputEcho())
        return;
    for (MidiMessage &message : encodeMidiValue(channel, value))
        queueMessage(std::move(message));
}

void MidiOutDevice::sendControlChange(const Channel &channel, double delta)
{
    if (!isStarted())
        return;
    for (MidiMessage &message : encodeMidiStep(channel, delta))
        queueMessage(std::move(message));
}

void MidiOutDevice::syncWithVirtualOutput()
{
    MidiVirtualAllOutDevice *merged = mergedOutput();
    if (!merged)
        return;
    const std::vector<Channel *> sources = merged->channels();
    for (const Channel *source : sources) {
        Channel *channel = getChannel(source->path(), true);
        if (!channel)
            continue;
        channel->setValue(source->value(), false);
        channel->setChanged(false);
        // Emitted even when the channel already held this value, unlike in forwardValue, so a port
        // that comes back online gets it again.
        channel->emitValue(channel->value());
        if (channel->relativeTotal() != 0.0) {
            const double total = channel->relativeTotal();
            channel->setRelativeTotal(0.0);
            channel->emitRelative(total);
        }
    }
}
