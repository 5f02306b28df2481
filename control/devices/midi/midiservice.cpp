/*
 * Runs the pair of merged devices, one standing for all MIDI inputs and one feeding the started
 * outputs. The service creates both on start and deletes them on stop, and outputs find the merged
 * one through the installed service. They add and remove themselves as they start and stop, and
 * each event of the merged output is handed to those listed at that moment.
 */
#include "control/devices/midi/midiservice.h"

#include "control/devices/controldeviceregistry.h"
#include "control/devices/controldevicekind.h"

#include <algorithm>

MidiVirtualAllInDevice::MidiVirtualAllInDevice(MidiService *service) : MidiInDevice("all"), m_service(service) {}

bool MidiVirtualAllInDevice::isAvailable() const
{
    return m_service && m_service->mapUsingMidiVirtualInput();
}

bool MidiVirtualAllInDevice::receivesInput() const
{
    if (!isStarted())
        return false;
    for (ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceMidiIn)) {
        // Without the comparison with this, the merged input could ask itself and recurse without
        // end.
        if (device != this && device->receivesInput())
            return true;
    }
    return false;
}

// The first cause that applies wins: a system error hides the port checks, another registered
// input that is idle gives "no MIDI input port is active", and no other input gives "no MIDI input
// port".
std::string MidiVirtualAllInDevice::statusText() const
{
    if (receivesInput())
        return MidiInDevice::statusText();
    if (!isStarted())
        return "Offline";
    const std::string error = m_service ? m_service->systemError() : std::string();
    if (!error.empty())
        return "Offline: no MIDI system (" + error + ")";
    for (ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceMidiIn)) {
        if (device != this)
            return "Offline: no MIDI input port is active";
    }
    return "Offline: no MIDI input port";
}

Channel *MidiVirtualAllInDevice::createChannel(const std::string &path)
{
    Channel *channel = MidiDevice::createChannel(path);
    // The hardware inputs decode into the same path, so that a mapping made
    // on the merged input can be moved onto one port later.
    for (ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceMidiIn)) {
        if (device != this)
            device->getChannel(path, true);
    }
    return channel;
}

MidiVirtualAllOutDevice::MidiVirtualAllOutDevice() : MidiOutDevice("all") {}

// The echo flag is not tested here: forwardValue copies it from the source channel, and the
// output's own sendMessage then holds the bytes back.
void MidiVirtualAllOutDevice::sendMessage(const Channel &channel, const CFValue &value)
{
    // By position over a copy: an output's observers may stop outputs.
    const std::vector<MidiOutDevice *> outputs = m_outputs;
    for (MidiOutDevice *output : outputs) {
        // Only pointers are compared, so an output that left during the loop is skipped without
        // being touched: if the first of two stops the second, the second gets nothing.
        if (std::find(m_outputs.begin(), m_outputs.end(), output) != m_outputs.end())
            output->forwardValue(channel, value);
    }
}

void MidiVirtualAllOutDevice::sendControlChange(const Channel &channel, double delta)
{
    const std::vector<MidiOutDevice *> outputs = m_outputs;
    for (MidiOutDevice *output : outputs) {
        if (std::find(m_outputs.begin(), m_outputs.end(), output) != m_outputs.end())
            output->forwardRelative(channel, delta);
    }
}

void MidiVirtualAllOutDevice::addOutput(MidiOutDevice *device)
{
    m_outputs.push_back(device);
}

void MidiVirtualAllOutDevice::removeOutput(MidiOutDevice *device)
{
    const auto found = std::find(m_outputs.begin(), m_outputs.end(), device);
    // A device that is not listed is a normal case, since an output leaves both on stop and in its
    // destructor.
    if (found != m_outputs.end())
        m_outputs.erase(found);
}

MidiService::MidiService(bool mapUsingMidiVirtualInput)
    : ControlService("MIDI", 1), m_mapUsingMidiVirtualInput(mapUsingMidiVirtualInput)
{
}

MidiService::~MidiService()
{
    // The derived part is already gone here, so only this class's doStop can run. After an earlier
    // stop it finds both pointers null and does nothing.
    MidiService::doStop();
    // Devices and learn mode read the installed service; they must not find
    // a dead one.
    if (CFInstallable<MidiService>::installed() == this)
        CFInstallable<MidiService>::install(nullptr);
}

void MidiService::update(bool)
{
}

bool MidiService::doStart()
{
    // The merged input doubles as the started mark, so a second start keeps the existing pair.
    if (m_mergedInput)
        return true;
    m_mergedInput = std::make_unique<MidiVirtualAllInDevice>(this);
    m_mergedInput->open();
    m_mergedInput->start();
    m_mergedOutput = std::make_unique<MidiVirtualAllOutDevice>();
    m_mergedOutput->open();
    m_mergedOutput->start();
    m_mergedInput->setFeedbackDevice(m_mergedOutput.get());
    return true;
}

void MidiService::doStop()
{
    // Closing takes each device out of the registry, whose observers (the
    // mapping tables, learn mode) let go of its channels before it is deleted.
    if (m_mergedInput) {
        // The input goes first because it was given a bare pointer to the output as its feedback
        // device.
        m_mergedInput->stop();
        m_mergedInput->close();
        m_mergedInput.reset();
    }
    if (m_mergedOutput) {
        m_mergedOutput->stop();
        m_mergedOutput->close();
        m_mergedOutput.reset();
    }
}

std::string MidiService::systemError() const
{
    // The merged input's statusText() takes an empty error as no system failure and goes on to
    // check the ports.
    return std::string();
}

std::string MidiService::systemName() const
{
    return std::string();
}

bool MidiService::supportsVirtualInput() const
{
    return false;
}

bool MidiService::supportsVirtualOutput() const
{
    return false;
}

MidiInDevice *MidiService::createVirtualInputDevice(const std::string &)
{
    return nullptr;
}

MidiOutDevice *MidiService::createVirtualOutputDevice(const std::string &)
{
    return nullptr;
}
