#pragma once

#include "core/controlevents.h"
#include "core/wake.h"
#include "dmx/dmxdevice.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CFValue;

// One direction of a ShowJockey USB-DMX unit, type "ShowJockey USB": an input
// device (kind dmxin, "ShowJockey In (<unit id>)") polls the unit for the DMX
// it receives, an output device (kind dmxout, "ShowJockey Out (<unit id>)")
// sends its universe whenever it changed. Each started device runs one I/O
// thread of its own that talks to the unit through the unit registry
// (OSXShowJockeyUsbIo), whose lock serialises every USB transfer; the main
// thread never waits for USB in its trigger.
//
// A thread that ends by itself (an error) is replaced at a later trigger: the
// device stops and starts again, at once the first time and then no more than
// once every 6 s (program clock, core/clock.h). Main thread, except the I/O
// thread, which shares only the buffers under m_mutex and the two flags.
class OSXShowJockeyDevice : public DmxDevice, public CFControlEventObserver<Channel>
{
public:
    // Time stamps are microseconds of the program clock; Unset: no attempt yet.
    static constexpr std::int64_t Unset = std::numeric_limits<std::int64_t>::min();
    // The shortest time between two reconnection attempts.
    static constexpr std::int64_t ReconnectSpacingUs = 6000000;

    // kind: ControlDeviceDmxIn or ControlDeviceDmxOut.
    OSXShowJockeyDevice(const std::string &name, std::uint32_t unitId, int kind);
    // Closes the device, which ends and joins its thread.
    ~OSXShowJockeyDevice() override;

    // The DmxDevice channel, observed so that values set on it reach the
    // universe (input and output devices alike).
    Channel *createChannel(const std::string &path) override;
    // Opening only registers the device; the unit opens when it starts.
    bool doOpen() override { return true; }
    void doClose() override {}
    // Opens the unit and starts the I/O thread; the device goes online.
    bool doStart() override;
    // Ends and joins the I/O thread, then closes the unit.
    void doStop() override;
    // Output: wakes the sender when the universe changed. Input: the changed
    // slots into the channels, the sniffers and the learn mode. Both then
    // watch the thread and reconnect a lost unit.
    void processPendingInput() override;
    void refreshConnection() override {}

    // An 8-bit channel n sets slot n; a 16-bit channel n sets slot n to the
    // high byte and slot n + 1 to the low byte.
    void onChannelValue(const Channel &channel, const CFValue &value);

    // Opens the unit through the registry; false (and a log line) when the
    // unit is not attached.
    bool openUnit();
    void closeUnit();

    std::uint32_t unitId() const { return m_unitId; }
    bool hasThread() const { return m_thread != nullptr; }
    bool isThreadRunning() const { return m_threadRunning; }
    std::int64_t lastReconnectAttempt() const { return m_lastReconnectAttempt; }
    // What the sender last took over, and what the receiver last stored.
    std::array<std::uint8_t, UniverseSize> outputBuffer();
    std::array<std::uint8_t, UniverseSize> inputBuffer();

private:
    void senderThread();
    void receiverThread();
    void endThread();
    void reconnect();
    void applyInput();

    std::uint32_t m_unitId = 0;
    std::atomic<bool> m_stopRequested{false};
    std::int64_t m_lastReconnectAttempt = Unset;
    // The online status the output's last trigger saw: a unit that went
    // offline and is online again was plugged back.
    bool m_unitWasOnline = false;
    std::mutex m_mutex;
    std::array<std::uint8_t, UniverseSize> m_outputBuffer{};
    std::array<std::uint8_t, UniverseSize> m_inputBuffer{};
    bool m_inputChanged = false;
    std::unique_ptr<std::thread> m_thread;
    std::atomic<bool> m_threadRunning{false};
    // Posted by the trigger when the universe changed and by doStop; a flag,
    // so posts made while the sender works yield one more send of the newest
    // universe, and nothing outlives the device.
    Wake m_wake;
};
