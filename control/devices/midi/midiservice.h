#pragma once

#include "control/devices/controlservice.h"
#include "control/devices/midi/mididevice.h"
#include "control/devices/midi/midioutdevice.h"
#include "core/installable.h"

#include <memory>
#include <string>
#include <vector>

class MidiService;

// The merged input, "/midiin/all": decodes a copy of every message any MIDI
// input receives, so a mapping made on it works whichever port the
// controller is plugged into.
class MidiVirtualAllInDevice : public MidiInDevice
{
public:
    explicit MidiVirtualAllInDevice(MidiService *service);

    std::string displayName() const override { return "Midi Input"; }
    bool isAvailable() const override;
    // Only what a MIDI input port receives reaches it: started, it still
    // receives nothing while no port does.
    bool receivesInput() const override;
    // Says why it receives nothing: no MIDI system, no port, or no port
    // active.
    std::string statusText() const override;
    // Every registered hardware input gets the channel of the same path too.
    Channel *createChannel(const std::string &path) override;
    bool doOpen() override { return true; }
    void doClose() override {}
    bool doStart() override { return true; }
    void doStop() override {}
    void refreshConnection() override {}
    bool isVirtualAll() const override { return true; }

private:
    MidiService *m_service = nullptr;
};

// The merged output, "/midiout/all": passes every value written into its
// channels on to every started hardware output, in the order they started.
// It has no port and never queues.
class MidiVirtualAllOutDevice : public MidiOutDevice
{
public:
    MidiVirtualAllOutDevice();

    bool doOpen() override { return true; }
    void doClose() override {}
    bool doStart() override { return true; }
    void doStop() override {}
    void refreshConnection() override {}
    bool isVirtualAll() const override { return true; }
    void processMessage(const MidiMessage &) override {}
    void sendMessage(const Channel &channel, const CFValue &value) override;
    void sendControlChange(const Channel &channel, double delta) override;

    // Not owned; a hardware output leaves the list when it stops.
    void addOutput(MidiOutDevice *device);
    void removeOutput(MidiOutDevice *device);
    const std::vector<MidiOutDevice *> &outputs() const { return m_outputs; }

private:
    std::vector<MidiOutDevice *> m_outputs;
};

// The control service of the MIDI family, "MIDI". While started it owns the
// two merged devices "all", paired so that the feedback of a mapping on the
// merged input goes to the merged output. The port binding derives from it
// and is installed (CFInstallable<MidiService>) for every MIDI device to read.
class MidiService : public CFInstallable<MidiService>, public ControlService
{
public:
    explicit MidiService(bool mapUsingMidiVirtualInput);
    // Stops (deletes the merged devices) and empties the installed slot when
    // it holds this service.
    ~MidiService() override;

    // A service without ports finds nothing.
    void update(bool requested) override;
    bool doStart() override;
    void doStop() override;

    // Why the system's MIDI ports cannot be reached ("error creating ALSA
    // sequencer client object"); empty while they can, or before the binding
    // tried.
    virtual std::string systemError() const;
    // The MIDI system the ports are on, for the start report; empty when
    // there is none (and for a service without ports).
    virtual std::string systemName() const;

    virtual bool supportsVirtualInput() const;
    virtual bool supportsVirtualOutput() const;
    // A virtual port of the application's own, opened (registered) but not
    // started; null when the binding has none or it cannot be made.
    virtual MidiInDevice *createVirtualInputDevice(const std::string &name);
    virtual MidiOutDevice *createVirtualOutputDevice(const std::string &name);

    // Null while the service is stopped.
    MidiVirtualAllInDevice *virtualInputDevice() const { return m_mergedInput.get(); }
    MidiVirtualAllOutDevice *virtualOutputDevice() const { return m_mergedOutput.get(); }

    bool mapUsingMidiVirtualInput() const { return m_mapUsingMidiVirtualInput; }
    bool useMidiNoteVelocity() const { return m_useMidiNoteVelocity; }
    void setUseMidiNoteVelocity(bool use) { m_useMidiNoteVelocity = use; }

private:
    std::unique_ptr<MidiVirtualAllInDevice> m_mergedInput;
    std::unique_ptr<MidiVirtualAllOutDevice> m_mergedOutput;
    bool m_mapUsingMidiVirtualInput = true;
    bool m_useMidiNoteVelocity = false;
};
