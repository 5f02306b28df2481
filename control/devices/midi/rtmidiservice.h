#pragma once

#include "control/devices/midi/midiservice.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class MidiInputClient;
class MidiOutputClient;

// A MIDI input port: a system source found by name, or a virtual port the
// application publishes. Its client receives messages on the library's
// thread, which only queues a copy.
class RtMidiInDevice : public MidiInDevice
{
public:
    // The client is made here; without a MIDI system it is missing, the
    // failure is logged and the device never opens.
    RtMidiInDevice(const std::string &portName, bool virtualPort);
    ~RtMidiInDevice() override;

    bool doOpen() override;
    void doClose() override;
    bool doStart() override;
    void doStop() override;
    // Offline while the port is not listed; a started device reopens when it
    // is listed again, or when it went and came back since it was opened
    // (its connection went with it), however short the gap. A client whose
    // MIDI system went away (a JACK server that stopped) is let go, and a new
    // one made and its port opened once the system answers again.
    void refreshConnection() override;
    bool isVirtual() const override { return m_virtualPort; }

    // The library's input callback; userData is the device.
    static void midiCallback(double timeStamp, std::vector<unsigned char> *message, void *userData);

private:
    void makeClient();

    std::unique_ptr<MidiInputClient> m_client;
    std::string m_portName;
    bool m_virtualPort = false;
    // The port's departures (RtMidiService::portDepartures) when it was opened.
    unsigned int m_openedDepartures = 0;
    // The service's systemReconnections() when the client was made.
    unsigned int m_clientReconnections = 0;
    // A new client replaced one whose system went: the port is opened on it.
    bool m_portToReopen = false;
};

class RtMidiOutDevice : public MidiOutDevice
{
public:
    RtMidiOutDevice(const std::string &portName, bool virtualPort);
    // Closes the device, then releases the client.
    ~RtMidiOutDevice() override;

    bool doOpen() override;
    void doClose() override;
    // Online while the port is listed. A port listed again after it was
    // gone, or that went and came back since it was opened, is reopened by
    // name before the merged output's values are taken over: the connection
    // went with the port. A lost client is replaced as the input device's.
    void refreshConnection() override;
    bool isVirtual() const override { return m_virtualPort; }
    // Sends the bytes unchanged; the library's errors reach the trigger.
    void processMessage(const MidiMessage &message) override;

private:
    void makeClient();

    std::unique_ptr<MidiOutputClient> m_client;
    std::string m_portName;
    bool m_virtualPort = false;
    unsigned int m_openedDepartures = 0;
    unsigned int m_clientReconnections = 0;
    bool m_portToReopen = false;
};

// The MIDI service over the system's ports. A thread of its own lists the
// ports every 5 seconds, and at once when the MIDI system announces that a
// port appeared or went, and flags a change; the main thread's update turns
// newly listed ports (but the library's own, whose names hold "RtMidi") into
// devices. Devices are never removed: an unplugged port's device goes
// offline and comes back when its name is listed again. A MIDI system that
// goes away (a JACK server that stops) takes every port with it; the thread
// then tries it again every 5 seconds, and lists again once it answers.
class RtMidiService : public MidiService
{
public:
    explicit RtMidiService(bool mapUsingMidiVirtualInput);
    // Stops the poll thread (woken, not waited out) before the service goes.
    ~RtMidiService() override;
    RtMidiService(const RtMidiService &) = delete;
    RtMidiService &operator=(const RtMidiService &) = delete;

    // The first call starts the poll thread; later ones create devices for
    // the ports listed since.
    void update(bool requested) override;
    bool doStart() override;

    // Why the last listing of the ports failed; empty once one succeeds.
    std::string systemError() const override;
    bool supportsVirtualInput() const override { return true; }
    bool supportsVirtualOutput() const override { return true; }
    MidiInDevice *createVirtualInputDevice(const std::string &name) override;
    MidiOutDevice *createVirtualOutputDevice(const std::string &name) override;

    bool isInputPortListed(const std::string &name) const;
    bool isOutputPortListed(const std::string &name) const;
    // How often the MIDI system answered again after it went away: a device
    // whose client was made at an older count makes a new one. Any thread.
    unsigned int systemReconnections() const;
    // How often the MIDI system announced that a port of that name went: a
    // device opened at an older count lost its connection, even when the
    // port came back before the next listing. Any thread.
    unsigned int portDepartures(const std::string &name) const;
    // The MIDI system the ports are on ("ALSA sequencer", "JACK"), or empty
    // when none could be reached.
    std::string systemName() const override;
    // Port names whose departures are kept; past it a new name is not
    // counted, with a log line.
    static constexpr std::size_t MaxWatchedPorts = 4096;

    // Lists the ports at once instead of at the end of the current wait.
    void wakePolling();
    // Ends and joins the poll thread (promptly: the wait is cut short). A
    // thread held up inside the MIDI system (a JACK server that stopped
    // answering) is waited for StopPollingWait at most, then left to end on
    // its own: it touches nothing of the service's after that. A later
    // update starts it again.
    void stopPolling();
    static constexpr std::chrono::seconds StopPollingWait{30};
    // Listings done so far, for whoever waits for one.
    int listingCount() const;
    bool isPolling() const { return m_pollThread.joinable(); }

    // What the poll thread shares with the service: the thread holds it too.
    struct PollState;

private:
    void createDevices(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs);

    std::shared_ptr<PollState> m_state;
    std::thread m_pollThread;
};
