#pragma once

#include "control/devices/datagramsocket.h"
#include "control/devices/oscdevice.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One datagram between the network thread and the main thread: where it came
// from or goes to, and its bytes.
struct PendingDatagram
{
    DatagramAddress address;
    std::vector<char> data;
};

// The OSC device over UDP. A network thread of its own only moves datagrams
// between the sockets and two queues; parsing, channel values and building
// replies happen on the main thread in processPendingInput (the device
// trigger), so channels are touched by one thread only. Packets are parsed
// with oscpack after a framing check of our own (see oscframing.h).
class OscPackDevice : public OscDevice
{
public:
    static constexpr int ReceiveBufferSize = 4096;
    static constexpr int SendBufferSize = 1024;

    explicit OscPackDevice(const std::string &name);
    // Closes the device (joining its thread) before anything goes.
    ~OscPackDevice() override;

    bool doOpen() override { return true; }
    void doClose() override {}
    // Opens the sockets and announces the input port; the first input pass
    // starts the network thread.
    bool doStart() override;
    void doStop() override;
    void processPendingInput() override;
    void refreshConnection() override {}
    // Says why a device whose input port could not be bound is offline.
    std::string statusText() const override;

    // Restart the transport of a started device when something changes.
    void setSettings(int inputPort, const std::string &targetIp, int targetPort) override;
    void setTarget(const std::string &targetIp, int targetPort) override;

    void onChannelValue(const Channel &channel, const CFValue &value) override;
    void onChannelRelative(const Channel &, double) override {}

    // Marks a device whose start failed online once its input port can be bound.
    void retryInputPort();

    // One received datagram, as the input pass handles it (tests, fuzzing).
    void processDatagram(const char *data, int size);
    // Queues the message of a channel for the network thread.
    void sendChannelValue(OscChannel &channel);

    const std::string &announcedName() const { return m_announcedName; }
    bool hasNetworkThread() const { return bool(m_networkThread); }

protected:
    void forgetChannels(const std::vector<Channel *> &channels) override;

private:
    void networkLoop();
    // oscpack's ReceivedBundle and ReceivedMessage, kept out of this header.
    void processBundle(const void *bundle);
    void processMessage(const void *message);
    void stopThread();
    // Logs a port that is no UDP port and marks the device offline.
    void refusePort(const char *which, int port);

    std::unique_ptr<DatagramSocket> m_readSocket;
    std::unique_ptr<DatagramSocket> m_writeSocket;
    std::vector<OscChannel *> m_channelsToSend;
    std::vector<std::string> m_pendingReleases;
    std::atomic<bool> m_stopRequested{false};
    std::unique_ptr<std::thread> m_networkThread;
    std::atomic<bool> m_threadRunning{false};
    std::atomic<bool> m_wakeRequested{false};
    // Guards both queues, and the sockets while the thread uses them. The
    // main thread takes it only to move datagrams in or out.
    std::mutex m_queueMutex;
    std::mutex m_sleepMutex;
    std::condition_variable m_sleep;
    std::deque<PendingDatagram> m_incomingDatagrams;
    std::deque<PendingDatagram> m_outgoingDatagrams;
    std::string m_announcedName;
    // The target IP already reported as unusable, so that a refused address
    // is logged once per setting and not once per message.
    std::string m_reportedTarget;
    // The input port the last start could not bind, 0 when none, and why.
    int m_unboundPort = 0;
    int m_unboundError = 0;
    // "input port 105412" when the last start refused a port that is no UDP
    // port; empty otherwise.
    std::string m_refusedPort;
};

// The OSC service ("osc"): makes OscPackDevices and, when asked, retries the
// input ports of devices that could not start.
class OscPackService : public OscService
{
public:
    OscPackService();
    ~OscPackService() override;

    void update(bool requested) override;
    bool doStart() override { return true; }
    void doStop() override {}
    OscDevice *createDevice(const std::string &name) override;
};
