#pragma once

#include "core/wake.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ControlDevice;
struct termios;

// The Enttec widget settings, held by the installed Enttec service
// (CFInstallable<EnttecProService>) and read by every unit when it opens its
// port. The application fills them from the settings store at start-up.
class EnttecProService
{
public:
    virtual void start() = 0;
    virtual bool update(bool force) = 0;
    virtual ~EnttecProService();

    // "enttecProKeepCurrentSettings": leave the widget's stored timing alone.
    bool keepCurrentSettings = false;
    // "enttecProDmxRate": DMX packets per second the widget sends.
    int dmxRate = 40;
    // "enttecProBreakTime", "enttecProAfterBreakTime": in units of 10.67 us.
    int breakTime = 9;
    int afterBreakTime = 1;
};

// The received serial bytes of a widget not parsed yet, and the framing of its
// messages: 0x7E, label, payload length (low, high, at most 600), payload, 0xE7.
// Bytes that do not form a frame are skipped; with no frame in it the buffer
// keeps only its last 600 bytes.
class EnttecProFrameBuffer
{
public:
    static constexpr std::size_t Capacity = 16386;
    static constexpr std::size_t MaxPayload = 600;
    // The label of "no message".
    static constexpr int NoMessage = 0xFF;

    // Where received bytes go: room() bytes from tail(), then grow(count).
    std::uint8_t *tail() { return m_data.data() + m_length; }
    std::size_t room() const { return Capacity - m_length; }
    void grow(std::size_t count);
    // Appends what fits.
    void append(const std::uint8_t *data, std::size_t count);
    void clear() { m_length = 0; }

    // The first complete frame: its label, payload into payload, and the frame
    // with everything before it removed. NoMessage when there is none (an
    // incomplete frame waits for more bytes).
    int takeMessage(std::vector<std::uint8_t> &payload);

    std::size_t length() const { return m_length; }
    const std::uint8_t *data() const { return m_data.data(); }

private:
    std::array<std::uint8_t, Capacity> m_data{};
    std::size_t m_length = 0;
};

// One Enttec DMX USB Pro or Pro Mk2 widget on one serial port. It opens and
// identifies the widget, then, while its control devices use it, runs one
// worker thread: the sender (output mode) writes the universes that changed
// whenever refresh() wakes it; the receiver (input mode) stores the DMX the
// widget receives. A Pro Mk2 has two DMX ports, a Pro one; the port index is
// 0 for the widget's port 1, 1 for its port 2.
//
// Everything runs on the main thread except the worker thread, which owns the
// port and the receive buffer while it runs; the universes are shared under a
// mutex. A worker that finds the port gone ends; refresh() then reopens it no
// sooner than 6 s after the last attempt.
class OSXEnttecProUnit
{
public:
    static constexpr int Ports = 2;
    static constexpr int Slots = 512;
    // mode(): the direction of the current (or last) users.
    enum Mode { InputMode = 0, OutputMode = 1, NoMode = 3 };
    // Time stamps are microseconds of the program clock (core/clock.h); Unset
    // counts as later than every real stamp.
    static constexpr std::int64_t Unset = std::numeric_limits<std::int64_t>::max();
    // The code that opens a Pro Mk2's second DMX port (sent with label 14),
    // the widget maker's published key 0xC8D088AD, least significant byte first.
    static constexpr std::array<std::uint8_t, 4> Mk2EnableCode{{0xAD, 0x88, 0xD0, 0xC8}};

    explicit OSXEnttecProUnit(const std::string &portPath);
    // Stops a worker still running and closes the port.
    virtual ~OSXEnttecProUnit();
    OSXEnttecProUnit(const OSXEnttecProUnit &) = delete;
    OSXEnttecProUnit &operator=(const OSXEnttecProUnit &) = delete;

    // A device of the unit starts (output unless its kind is DMX input). The
    // first user sets the mode and connects; a user of the other direction
    // than the running one is refused with a log line.
    virtual bool start(ControlDevice *device);
    // The last user's release stops the worker and closes the port.
    virtual void release(ControlDevice *device);
    // Every device tick: wakes the sender, or reopens a lost unit (at most
    // once every 6 s).
    virtual void refresh();
    // Opens the port, identifies (and configures) the widget, closes the port.
    virtual bool probe();
    // Opens the port and starts the worker of the current mode; the devices
    // go online.
    virtual bool connect();
    // Ends and joins the worker, then closes the port. Never on the worker.
    virtual void stop();
    void closePort();

    // port 0 or 1: copies and counts a change when the bytes differ.
    void setOutputData(int port, const std::uint8_t *data, std::size_t length);
    // Copies the 512 received slot values of the port.
    void readInputData(int port, std::uint8_t *destination);
    // Set by the receiver when the port's input was written; read and cleared
    // by the input device before it calls readInputData.
    bool inputChanged(int port) const;
    void clearInputChanged(int port);

    // The control devices of the unit (not owned); their online status
    // follows the unit.
    void addDevice(ControlDevice *device);
    const std::vector<ControlDevice *> &devices() const { return m_devices; }
    void setDevicesOnline(bool online);

    const std::string &portPath() const { return m_portPath; }
    bool isMk2() const { return m_isMk2; }
    // Major, minor.
    std::array<std::uint8_t, 2> firmwareVersion() const { return m_firmwareVersion; }
    // Most significant byte first.
    std::array<std::uint8_t, 4> serialNumber() const { return m_serialNumber; }
    // "%02X" per byte in stored order.
    std::string serialNumberText() const;

    int mode() const { return m_mode; }
    int userCount() const { return m_userCount; }
    bool isOpen() const { return m_fd >= 0; }
    bool hasThread() const { return m_thread != nullptr; }
    bool isThreadRunning() const { return m_threadRunning; }
    std::int64_t lastOpenAttempt() const { return m_lastOpenAttempt; }

    // The receiver's handling of one message read from the widget (received
    // DMX, changes of state); other labels are ignored. Runs on the receiver
    // thread, and in tests.
    void handleReceivedMessage(int label, const std::uint8_t *payload, std::size_t length);

private:
    bool openPort();
    bool sendMessage(int label, const std::uint8_t *payload, std::size_t length);
    int readMessage(std::vector<std::uint8_t> &payload);
    bool waitForReply(int label, int timeoutMs, std::vector<std::uint8_t> &payload);
    long readPort(std::uint8_t *buffer, std::size_t count, int timeoutMs);
    long writePort(const std::uint8_t *data, std::size_t count);
    void flushInput();
    void senderLoop();
    void receiverLoop();
    void storeChangeOfState(int port, const std::uint8_t *payload, std::size_t length);

    std::string m_portPath;
    bool m_isMk2 = false;
    int m_mode = NoMode;
    std::vector<ControlDevice *> m_devices;
    int m_userCount = 0;
    int m_fd = -1;
    std::atomic<bool> m_stopRequested{false};
    std::int64_t m_lastOpenAttempt = Unset;
    std::unique_ptr<termios> m_savedAttributes;
    std::array<std::uint8_t, 4> m_serialNumber{};
    std::array<std::uint8_t, 2> m_firmwareVersion{};

    std::mutex m_dataMutex;
    std::uint8_t m_outputData[Ports][Slots] = {};
    std::uint8_t m_inputData[Ports][Slots] = {};
    std::atomic<bool> m_inputChanged[Ports] = {{false}, {false}};
    // How many times each port's universe changed, counted under m_dataMutex
    // (0: never, and such a port goes at every pass). A count and not a time
    // stamp: a change made in the same clock tick as the sender's last copy
    // would carry the stamp of that copy and never go out.
    std::uint64_t m_outputVersion[Ports] = {};
    // The version the sender copied last, read and written under m_dataMutex.
    std::uint64_t m_outputSentVersion[Ports] = {};

    EnttecProFrameBuffer m_receiveBuffer;
    std::unique_ptr<std::thread> m_thread;
    std::atomic<bool> m_threadRunning{false};
    // Posted by refresh and stop, taken by the sender; a flag, so a burst of
    // posts makes one pass and nothing piles up while no sender waits.
    Wake m_wake;
};
