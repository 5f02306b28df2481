#pragma once

#include "control/devices/midi/midiservice.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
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
    // is listed again.
    void refreshConnection() override;
    bool isVirtual() const override { return m_virtualPort; }

    // The library's input callback; userData is the device.
    static void midiCallback(double timeStamp, std::vector<unsigned char> *message, void *userData);

private:
    std::unique_ptr<MidiInputClient> m_client;
    std::string m_portName;
    bool m_virtualPort = false;
};

class RtMidiOutDevice : public MidiOutDevice
{
public:
    RtMidiOutDevice(const std::string &portName, bool virtualPort);
    // Closes the device, then releases the client.
    ~RtMidiOutDevice() override;

    bool doOpen() override;
    void doClose() override;
    // Online while the port is listed; the port is not reopened.
    void refreshConnection() override;
    bool isVirtual() const override { return m_virtualPort; }
    // Sends the bytes unchanged; the library's errors reach the trigger.
    void processMessage(const MidiMessage &message) override;

private:
    std::unique_ptr<MidiOutputClient> m_client;
    std::string m_portName;
    bool m_virtualPort = false;
};

// The MIDI service over the system's ports. A thread of its own lists the
// ports every 5 seconds and flags a change; the main thread's update turns
// newly listed ports (but the library's own, whose names hold "RtMidi") into
// devices. Devices are never removed: an unplugged port's device goes
// offline and comes back when its name is listed again.
class RtMidiService : public MidiService
{
public:
    explicit RtMidiService(bool mapUsingMidiVirtualInput);
    // Stops the poll thread (woken, not waited out) before the service goes.
    ~RtMidiService() override;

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

    // Lists the ports at once instead of at the end of the current wait.
    void wakePolling();
    // Ends and joins the poll thread (promptly: the wait is cut short). A
    // later update starts it again.
    void stopPolling();
    // Listings done so far, for whoever waits for one.
    int listingCount() const { return m_listingCount.load(); }
    bool isPolling() const { return m_pollThread.joinable(); }

private:
    void pollPorts();
    void createDevices(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs);

    mutable std::mutex m_portListMutex;
    std::vector<std::string> m_inputPortNames;
    std::vector<std::string> m_outputPortNames;
    std::string m_systemError;
    std::atomic<bool> m_portsChanged{false};
    std::atomic<bool> m_stopPolling{false};
    std::atomic<int> m_listingCount{0};
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_wakeRequested = false;
    std::thread m_pollThread;
};
