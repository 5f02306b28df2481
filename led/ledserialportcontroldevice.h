#pragma once

#include "control/devices/channel.h"
#include "core/wake.h"
#include "led/ledcontroldevice.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace serial {
class Serial;
}

// One LED channel of a serial controller: one byte of the frame, addressed by
// its index (its path is the index in decimal). Integer 0..255, starting at 0.
class LEDChannel : public LEDValueChannel
{
public:
    LEDChannel(const std::string &path, LEDControlDevice *device, int index);
};

// An LED controller on a USB serial port (Arduino and Teensy boards running
// LED firmware, BlinkyTile and BlinkyTape controllers). The routing rows set
// its channels, one byte per LED; each trigger copies the channel values into
// the frame buffer and wakes the sender thread, which writes a "KorLed" or a
// "BlinkyTile" frame at most "MAX_FPS" times a second. A lost line is reopened
// by the trigger, no sooner than 6 s after the last attempt (program clock,
// core/clock.h).
//
// Everything runs on the main thread except the sender, which shares the
// frame buffer, the highest changed index and a copy of the settings it needs
// under the frame lock, and owns the port while it runs. Whoever stops the
// sender joins it; the destructor stops it.
class LEDSerialPortControlDevice : public LEDControlDevice
{
public:
    enum DeviceType { Arduino = 0, Teensy = 1, BlinkyTile = 2, BlinkyTape = 3 };

    // Time stamps are microseconds of the program clock; Unset: no attempt yet.
    static constexpr std::int64_t Unset = std::numeric_limits<std::int64_t>::min();
    static constexpr std::int64_t ReopenSpacingUs = 6000000;
    static constexpr int MaxChannels = 10000;
    // A BlinkyTape takes a frame in pieces of at most this many bytes.
    static constexpr std::size_t BlinkyTapePiece = 60;

    // "arduino", "teensy", "blinkytile", "blinkytape"; "Unknown" for any other.
    static std::string deviceTypeName(int type);

    LEDSerialPortControlDevice(const std::string &url, const std::string &name, const std::string &portPath,
                               int deviceType);
    // Closes the device and ends a sender still running.
    ~LEDSerialPortControlDevice() override;

    // From a path starting with an index 0..9999.
    Channel *createChannel(const std::string &path) override;
    // A trial start and stop: proves that the port opens.
    bool doOpen() override;
    void doClose() override {}
    // Opens the port and starts the sender; the device goes online.
    bool doStart() override;
    // Ends and joins the sender (which sends one last frame when there is
    // something to send), then closes the port.
    void doStop() override;
    // The trigger step: channel values into the frame buffer, the sender woken;
    // a sender that ended is replaced under the 6 s rule.
    void processPendingInput() override;
    void refreshConnection() override {}
    // "PROTOCOL" sets the rate it goes with; a new rate restarts a started
    // device.
    void onAttributesChanged(const std::vector<std::string> &keys) override;

    int maxChannelCount() const override { return MaxChannels; }
    // A serial controller has one line: the line is ignored.
    Channel *channel(int line, int index, bool create) override;
    void resetChannels() override;
    int valueLine(int) const override { return 0; }

    const std::string &portPath() const { return m_portPath; }
    bool hasThread() const { return m_thread != nullptr; }
    bool isThreadRunning() const { return m_threadRunning; }
    std::int64_t lastOpenAttempt() const { return m_lastOpenAttempt; }

    // The frames, from the frame buffer. "KorLed": FF BE, the count n in two
    // 7-bit groups (low first), then bytes 0 .. n - 1; n is the highest
    // changed index + 1, or the whole buffer when everything is to be sent;
    // nothing when n is 0. "BlinkyTile": the whole buffer, then 00 00 FF.
    // 0xFF never appears in the data: it is sent as 0xFE.
    static void buildKorLedFrame(const std::vector<std::uint8_t> &buffer, int highestChanged, bool everything,
                                 std::vector<std::uint8_t> &frame);
    static void buildBlinkyTileFrame(const std::vector<std::uint8_t> &buffer, std::vector<std::uint8_t> &frame);

protected:
    // Every write of a frame or piece goes through here, on the sender
    // thread (tests see the pieces).
    virtual std::size_t writeToPort(const std::uint8_t *data, std::size_t size);

private:
    // What the sender reads of the attributes: copied by the main thread
    // under the frame lock, read by the sender under it.
    struct SenderSettings
    {
        int maxFps = 25;
        bool blinkyTileProtocol = false;
        bool blinkyTape = false;
    };

    bool openPort();
    SenderSettings currentSettings() const;
    void senderThread();
    void writeWholeFrame(const std::vector<std::uint8_t> &frame, bool &ended);
    void writeInPieces(const std::vector<std::uint8_t> &frame);
    void waitForDrain();
    void discardInput();

    std::string m_portPath;
    std::vector<LEDChannel *> m_channelTable;

    std::mutex m_frameMutex;
    std::vector<std::uint8_t> m_frameBuffer;
    int m_highestChanged = -1;
    // Set by a start: the first frame carries every channel, so that a still
    // picture reaches a controller that was just (re)connected.
    bool m_sendEverything = false;
    SenderSettings m_settings;

    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_threadRunning{false};
    std::int64_t m_lastOpenAttempt = Unset;
    std::unique_ptr<serial::Serial> m_port;
    std::unique_ptr<std::thread> m_thread;
    // Posted by the trigger and by doStop, taken by the sender: a flag, so any
    // number of triggers between two frames make one wake-up.
    Wake m_wake;
    // Ends the sender's start pause at once when the device stops.
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseCondition;
};
