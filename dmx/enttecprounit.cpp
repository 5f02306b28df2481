/*
 * Drives an Enttec DMX USB Pro widget over a serial port and frames the messages exchanged with
 * it. The first started device fixes the unit's direction, opens the port and starts one worker
 * thread, and the last release ends both. The worker does the serial traffic while it runs, and
 * the main thread meets it in the universe arrays under m_dataMutex. Output versions tell the
 * sender what is due, and changed flags tell the devices what to fetch. Regular refresh calls wake
 * the sender and reopen a port whose worker has ended.
 */
#include "dmx/enttecprounit.h"

#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "core/clock.h"
#include "core/installable.h"
#include "core/log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A message is the start delimiter, a label byte, the payload length as low and high byte, the
// payload and the end delimiter: five bytes around the payload.
constexpr std::uint8_t StartDelimiter = 0x7E;
constexpr std::uint8_t EndDelimiter = 0xE7;

// Names ending in 1 and 2 are the same message for port index 0 and 1. A label must fit the one
// byte that sendMessage gives it.
enum Label : int {
    LabelParameters = 3,
    LabelSetParameters = 4,
    LabelReceivedDmx1 = 5,
    LabelSendDmx1 = 6,
    LabelReceiveOnChange1 = 8,
    LabelChangeOfState1 = 9,
    LabelSerialNumber = 10,
    LabelHardwareVersion = 14,
    LabelReceivedDmx2 = 144,
    LabelSendDmx2 = 157,
    LabelReceiveOnChange2 = 171,
    LabelPortAssignment = 217,
    LabelChangeOfState2 = 219
};

std::int64_t now()
{
    return Clock::current().microseconds();
}

// Hidden inside the methods that have a parameter called port.
QString port(const std::string &path)
{
    return QString::fromStdString(path);
}

// Log lines name the port as it is, unquoted.
QLogStream logLine()
{
    QLogStream stream = qLogMsg();
    stream.noquote();
    return stream;
}

// A pulled USB adapter reports itself gone with one of these, depending on
// the driver and on how far its removal has gone.
bool isGone(int error)
{
    return error == ENXIO || error == EIO || error == ENODEV;
}

} // namespace

EnttecProService::~EnttecProService() = default;

// ---- Frame buffer

void EnttecProFrameBuffer::grow(std::size_t count)
{
    // For bytes already written at tail(), as readMessage does; append copies them in itself.
    m_length += std::min(count, room());
}

void EnttecProFrameBuffer::append(const std::uint8_t *data, std::size_t count)
{
    const std::size_t n = std::min(count, room());
    if (n > 0)
        std::memcpy(tail(), data, n);
    m_length += n;
}

// Takes the first whole message out of the buffer and returns its label, or NoMessage. Example: 7E
// 03 02 00 04 01 E7 gives label 3 and the payload 04 01, and uses 2 + 5 = 7 bytes. The payload is
// left alone when nothing is found.
int EnttecProFrameBuffer::takeMessage(std::vector<std::uint8_t> &payload)
{
    if (m_length < 5)
        return NoMessage;
    for (std::size_t i = 0; i + 5 <= m_length; ++i) {
        // The start value may also occur inside a payload, so a candidate that fails any test only
        // moves the scan on by one byte.
        if (m_data[i] != StartDelimiter || m_data[i + 1] == 0)
            continue;
        const std::size_t n = m_data[i + 2] | (std::size_t(m_data[i + 3]) << 8);
        if (n > MaxPayload)
            continue;
        // Tested before the end delimiter is read, which may not have arrived yet.
        if (m_length < i + n + 5)
            return NoMessage; // incomplete: waits for the rest
        if (m_data[i + 4 + n] != EndDelimiter)
            continue;
        const int label = m_data[i + 1];
        // Copied out first, since the move below overwrites these bytes. The move also drops
        // whatever stood before the message.
        payload.assign(m_data.begin() + i + 4, m_data.begin() + i + 4 + n);
        const std::size_t used = i + n + 5;
        std::memmove(m_data.data(), m_data.data() + used, m_length - used);
        m_length -= used;
        return label;
    }
    // No message starts in what is held. Only the newest MaxPayload bytes stay, so bytes that
    // never form a message cannot fill the buffer for good.
    if (m_length > MaxPayload) {
        std::memmove(m_data.data(), m_data.data() + m_length - MaxPayload, MaxPayload);
        m_length = MaxPayload;
    }
    return NoMessage;
}

// ---- Unit

OSXEnttecProUnit::OSXEnttecProUnit(const std::string &portPath)
    : m_portPath(portPath)
{
}

// Ends the worker even when users are still counted, because destroying a joinable std::thread
// terminates the program.
OSXEnttecProUnit::~OSXEnttecProUnit()
{
    if (m_thread)
        stop();
    closePort();
}

// One worker either sends or receives, so all users of the unit share one direction. A null device
// counts as output. A failed start leaves the count as it was, so it must not be matched by a
// release.
bool OSXEnttecProUnit::start(ControlDevice *device)
{
    const int wanted = (device && device->kind() == ControlDeviceDmxIn) ? InputMode : OutputMode;
    if (m_userCount == 0) {
        m_mode = wanted;
        if (!connect())
            return false;
    } else if (wanted != m_mode) {
        qLogPrintf("Cannot start Enttec Pro unit for input and output simultaneously");
        return false;
    }
    ++m_userCount;
    return true;
}

void OSXEnttecProUnit::release(ControlDevice *device)
{
    if (m_userCount <= 0)
        return;
    if (--m_userCount == 0)
        stop();
}

// Called by the devices at their ticks. A running worker is only woken; one that has ended is
// joined, and the port is then reopened once the last attempt is old enough.
void OSXEnttecProUnit::refresh()
{
    if (m_thread) {
        if (m_threadRunning) {
            m_wake.post();
            return;
        }
        // The worker ended by itself (port gone, or an error): its body is
        // over, so the join returns at once.
        m_thread->join();
        m_thread.reset();
    }
    // Whole seconds are compared: 5999999 microseconds give 5 and wait, 6000000 give 6 and try. A
    // unit that was never opened, or a clock that reads earlier than the last attempt, does not
    // try.
    const std::int64_t current = now();
    if (m_lastOpenAttempt == Unset || current < m_lastOpenAttempt
        || (current - m_lastOpenAttempt) / 1000000 < 6) {
        m_wake.post();
        return;
    }
    logLine() << "Enttec Pro connection was lost. Trying to reopen it, port" << port(m_portPath);
    // The ended worker leaves the descriptor open, so it is closed here before connect opens a new
    // one.
    stop();
    if (connect())
        logLine() << "Reconnected";
    else
        logLine() << "Failed reconnecting";
    m_wake.post();
}

// Runs the whole exchange of openPort, settings included, and counts as an open attempt for the
// spacing in refresh. It replaces and closes m_fd, so it is for a unit that is not running.
bool OSXEnttecProUnit::probe()
{
    const bool opened = openPort();
    closePort();
    return opened;
}

bool OSXEnttecProUnit::connect()
{
    // Cleared before the port opens: reads and writes during the exchange set it again when the
    // widget goes, and the worker then leaves its loop at once.
    m_stopRequested = false;
    // openPort can fail with the descriptor already open and leaves closing it to its caller.
    if (!openPort()) {
        closePort();
        return false;
    }
    {
        // A widget just opened holds nothing it was sent before (it may have
        // been pulled and plugged back): the first pass sends every port.
        std::lock_guard<std::mutex> lock(m_dataMutex);
        std::fill(std::begin(m_outputSentVersion), std::end(m_outputSentVersion), 0);
    }
    // Set before the thread exists. Otherwise a refresh coming before the worker's first line
    // would take it for ended and block in the join.
    m_threadRunning = true;
    if (m_mode != InputMode)
        m_thread = std::make_unique<std::thread>([this] { senderLoop(); });
    else
        m_thread = std::make_unique<std::thread>([this] { receiverLoop(); });
    setDevicesOnline(true);
    return true;
}

void OSXEnttecProUnit::stop()
{
    // Set before the post, so that a sender woken by it sees the request. The receiver does not
    // wait on m_wake and finds the flag at its next round.
    m_stopRequested = true;
    if (m_thread) {
        m_wake.post();
        // A thread cannot join itself, so a call from the worker detaches it. In the other case
        // the join comes before closePort, and the worker never uses a closed descriptor.
        if (m_thread->get_id() != std::this_thread::get_id())
            m_thread->join();
        else
            m_thread->detach();
        m_thread.reset();
    }
    closePort();
}

void OSXEnttecProUnit::closePort()
{
    if (m_fd < 0)
        return;
    // Lets the bytes already written leave before the old line settings return. Does nothing on a
    // closed port, so repeated calls do no harm.
    tcdrain(m_fd);
    if (m_savedAttributes)
        tcsetattr(m_fd, TCSANOW, m_savedAttributes.get());
    ::close(m_fd);
    m_fd = -1;
}

// Only a real change raises the version, so handing over the same universe at every tick sends
// nothing new. With fewer than Slots bytes the remaining slots keep their values.
void OSXEnttecProUnit::setOutputData(int port, const std::uint8_t *data, std::size_t length)
{
    if (port < 0 || port >= Ports || !data)
        return;
    length = std::min<std::size_t>(length, Slots);
    std::lock_guard<std::mutex> lock(m_dataMutex);
    if (std::memcmp(m_outputData[port], data, length) == 0)
        return;
    ++m_outputVersion[port];
    std::memcpy(m_outputData[port], data, length);
}

// The destination must have room for Slots bytes. An invalid port leaves it untouched.
void OSXEnttecProUnit::readInputData(int port, std::uint8_t *destination)
{
    if (port < 0 || port >= Ports || !destination)
        return;
    std::lock_guard<std::mutex> lock(m_dataMutex);
    std::memcpy(destination, m_inputData[port], Slots);
}

bool OSXEnttecProUnit::inputChanged(int port) const
{
    return port >= 0 && port < Ports && m_inputChanged[port];
}

void OSXEnttecProUnit::clearInputChanged(int port)
{
    if (port >= 0 && port < Ports)
        m_inputChanged[port] = false;
}

// A device added twice is kept once. The pointers are used at each successful connect, so they
// must still be valid then.
void OSXEnttecProUnit::addDevice(ControlDevice *device)
{
    if (device && std::find(m_devices.begin(), m_devices.end(), device) == m_devices.end())
        m_devices.push_back(device);
}

void OSXEnttecProUnit::setDevicesOnline(bool online)
{
    for (ControlDevice *device : m_devices)
        device->setOnlineStatus(online ? 1 : 0);
}

std::string OSXEnttecProUnit::serialNumberText() const
{
    // Eight hex digits and the terminator: the bytes 01, 23, 45, 67 give "01234567".
    char text[9] = {};
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", m_serialNumber[0], m_serialNumber[1], m_serialNumber[2],
        m_serialNumber[3]);
    return text;
}

// ---- Serial line

long OSXEnttecProUnit::writePort(const std::uint8_t *data, std::size_t count)
{
    // Returns the bytes written, or -1 without an open port. The count falls short when the line
    // stays full for 100 ms or a write fails, so callers compare it with what they asked for.
    if (m_fd < 0)
        return -1;
    if (count == 0)
        return 0;
    auto waitWritable = [this] {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(m_fd, &set);
        // Built anew for each wait, since select on Linux changes the timeout it is given.
        timeval timeout{0, 100000};
        return select(m_fd + 1, nullptr, &set, nullptr, &timeout) > 0;
    };
    std::size_t done = 0;
    while (done < count) {
        if (!waitWritable())
            break;
        const ssize_t written = ::write(m_fd, data + done, count - done);
        if (written < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            if (isGone(errno)) {
                logLine() << "DMX USB Pro device disappeared while writting, port" << port(m_portPath);
                // Ends the worker's loop; a later refresh then finds it ended and reopens the
                // port.
                m_stopRequested = true;
            }
            break;
        }
        // Written is written: a line that then stays full ends the next
        // round's wait, not this count.
        done += std::size_t(written);
    }
    return long(done);
}

// Reads until the buffer is full or the line stays quiet for timeoutMs. The timeout holds for each
// wait, not for the whole call; 0 takes just what has already arrived. Returns -1 without an open
// port.
long OSXEnttecProUnit::readPort(std::uint8_t *buffer, std::size_t count, int timeoutMs)
{
    if (m_fd < 0)
        return -1;
    if (count == 0)
        return 0;
    std::size_t done = 0;
    while (done < count) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(m_fd, &set);
        timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        if (select(m_fd + 1, &set, nullptr, nullptr, &timeout) <= 0)
            break;
        const ssize_t got = ::read(m_fd, buffer + done, count - done);
        if (got > 0) {
            done += std::size_t(got);
            continue;
        }
        // Readable with nothing to read is the end of the line: the other
        // side hung up. Waiting again would spin on it for ever.
        if (got == 0 || isGone(errno)) {
            logLine() << "DMX USB Pro device disappeared while reading, port" << port(m_portPath);
            m_stopRequested = true;
            break;
        }
        if (errno == EINTR)
            continue;
        break; // EAGAIN and other errors: what was read so far
    }
    return long(done);
}

// Drops what the line and the receive buffer hold, so that an old message is not taken for the
// next reply. As a read, it also notices a widget that is gone and requests the stop.
void OSXEnttecProUnit::flushInput()
{
    std::uint8_t chunk[1024];
    while (readPort(chunk, sizeof chunk, 0) > 0) {
    }
    m_receiveBuffer.clear();
}

bool OSXEnttecProUnit::sendMessage(int label, const std::uint8_t *payload, std::size_t length)
{
    if (m_fd < 0 || length > EnttecProFrameBuffer::MaxPayload)
        return false;
    // The length goes low byte first: 513 is 0x0201 and is sent as 01 02.
    const std::uint8_t head[4] = {StartDelimiter, std::uint8_t(label), std::uint8_t(length & 0xFF),
        std::uint8_t(length >> 8)};
    for (int i = 0; i < 4; ++i)
        if (writePort(head + i, 1) != 1)
            return false;
    if (length > 0 && writePort(payload, length) != long(length))
        return false;
    return writePort(&EndDelimiter, 1) == 1;
}

// Reads without waiting and returns at most one message. When several arrive together, the rest
// stay in the buffer for the next calls.
int OSXEnttecProUnit::readMessage(std::vector<std::uint8_t> &payload)
{
    if (m_fd < 0)
        return EnttecProFrameBuffer::NoMessage;
    const long got = readPort(m_receiveBuffer.tail(), m_receiveBuffer.room(), 0);
    if (got > 0)
        m_receiveBuffer.grow(std::size_t(got));
    return m_receiveBuffer.takeMessage(payload);
}

// Messages with other labels are dropped while waiting, and they overwrite the payload, so it
// means nothing when this returns false. The elapsed time is in whole milliseconds: a timeout of
// 500 gives up at 501.
bool OSXEnttecProUnit::waitForReply(int label, int timeoutMs, std::vector<std::uint8_t> &payload)
{
    const std::int64_t started = now();
    for (;;) {
        const int got = readMessage(payload);
        if (got == label)
            return true;
        if ((now() - started) / 1000 > timeoutMs)
            return false;
    }
}

bool OSXEnttecProUnit::openPort()
{
    // Noted before the open, so that failed attempts are spaced too.
    m_lastOpenAttempt = now();
    m_fd = ::open(m_portPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        return false;

    termios attributes{};
    if (!m_savedAttributes)
        m_savedAttributes = std::make_unique<termios>();
    bool attributesSet = tcgetattr(m_fd, m_savedAttributes.get()) == 0;
    if (attributesSet) {
        attributes = *m_savedAttributes;
        cfmakeraw(&attributes);
        cfsetspeed(&attributes, B57600);
        attributes.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
        attributes.c_cflag |= CS8 | CREAD | CLOCAL;
        attributes.c_iflag &= ~tcflag_t(IXON | IXOFF | IGNBRK | INLCR | IGNCR | ICRNL);
        attributes.c_oflag &= ~tcflag_t(OPOST);
        attributes.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
        // Reads return at once even without data; the waiting is done by select in readPort.
        attributes.c_cc[VMIN] = 0;
        attributes.c_cc[VTIME] = 0;
        attributesSet = tcsetattr(m_fd, TCSANOW, &attributes) == 0;
    }
    if (!attributesSet) {
        // Without valid saved settings closePort must not restore any.
        m_savedAttributes.reset();
        logLine() << "DMX USB Pro (" << port(m_portPath) << "): could not set attributes";
        return false;
    }

    // The receive latency: USB serial drivers that know low latency hand
    // over each byte at once; a pty or another driver simply lacks it.
    serial_struct line{};
    if (ioctl(m_fd, TIOCGSERIAL, &line) == 0) {
        line.flags |= ASYNC_LOW_LATENCY;
        ioctl(m_fd, TIOCSSERIAL, &line);
    }

    std::vector<std::uint8_t> reply;
    const std::uint8_t parametersRequest[2] = {0, 0};
    flushInput();
    sendMessage(LabelParameters, parametersRequest, 2);
    // This reply doubles as the test that a widget answers on the port at all.
    if (!waitForReply(LabelParameters, 500, reply) || reply.size() < 2) {
        logLine() << "DMX USB Pro (" << port(m_portPath) << "): could not get firmware version";
        return false;
    }
    // The minor number comes first: a reply starting 04 01 is version 1.4.
    m_firmwareVersion = {reply[1], reply[0]};
    // A short reply carries the version only: the timing it lacks logs as 0.
    auto byteAt = [&reply](std::size_t i) { return i < reply.size() ? int(reply[i]) : 0; };
    logLine() << "DMX USB Pro (" << port(m_portPath) << "):";
    logLine() << "  - firmware version=" << int(m_firmwareVersion[0]) << "." << int(m_firmwareVersion[1]);
    // The times count in steps of 10.67 microseconds: 9 logs as 96.
    logLine() << "  - DMX Output break time (microseconds)=" << int(byteAt(2) * 10.67);
    logLine() << "  - DMX output Mark After Break time (microseconds)=" << int(byteAt(3) * 10.67);
    logLine() << "  - DMX output Rate (fps)=" << byteAt(4);

    reply.clear();
    flushInput();
    sendMessage(LabelSerialNumber, nullptr, 0);
    if (!waitForReply(LabelSerialNumber, 1000, reply) || reply.size() < 4) {
        logLine() << "DMX USB Pro (" << port(m_portPath) << "): could not get serial number";
        return false;
    }
    // The reply has the least significant byte first; it is stored most significant first, as
    // serialNumberText prints it.
    m_serialNumber = {reply[3], reply[2], reply[1], reply[0]};

    bool keepCurrentSettings = false;
    // Used when no service is installed: a break of about 96 microseconds, about 10 after it, and
    // 40 frames a second.
    int breakTime = 9, afterBreakTime = 1, dmxRate = 40;
    if (const EnttecProService *service = CFInstallable<EnttecProService>::installed()) {
        keepCurrentSettings = service->keepCurrentSettings;
        breakTime = service->breakTime;
        afterBreakTime = service->afterBreakTime;
        dmxRate = service->dmxRate;
    }
    if (!keepCurrentSettings) {
        flushInput();
        const std::uint8_t parameters[5] = {0, 0, std::uint8_t(breakTime & 0xFF), std::uint8_t(afterBreakTime & 0xFF),
            std::uint8_t(dmxRate & 0xFF)};
        sendMessage(LabelSetParameters, parameters, 5);
    }

    reply.clear();
    sendMessage(LabelHardwareVersion, nullptr, 0);
    // No answer within the second means a widget with one port, not a failure, so the port still
    // opens. m_isMk2 is settled before the worker starts, which reads it to choose its ports.
    if (waitForReply(LabelHardwareVersion, 1000, reply) && !reply.empty()) {
        if (reply[0] == 2) {
            logLine() << "DMX USB Pro (" << port(m_portPath) << ") is an MK2";
            m_isMk2 = true;
            sendMessage(LabelHardwareVersion, Mk2EnableCode.data(), Mk2EnableCode.size());
            const std::uint8_t assignment[2] = {1, 1};
            sendMessage(LabelPortAssignment, assignment, 2);
        }
    } else {
        logLine() << "DMX USB Pro (" << port(m_portPath) << ") is NOT an MK2 (DMX USB Pro 1)";
        m_isMk2 = false;
    }
    return true;
}

// ---- Worker threads

void OSXEnttecProUnit::senderLoop()
{
    try {
        m_threadRunning = true;
        flushInput();
        // One byte more than the slots, for the DMX start code in front of them.
        std::vector<std::uint8_t> payload(Slots + 1);
        while (!m_stopRequested) {
            m_wake.wait();
            // Every pass reads the line, due or not: a widget pulled while
            // its universe stands still is found gone here, not at the next
            // change.
            flushInput();
            const int ports = m_isMk2 ? 2 : 1;
            for (int p = 0; p < ports && !m_stopRequested; ++p) {
                bool due = false;
                {
                    std::lock_guard<std::mutex> lock(m_dataMutex);
                    const std::uint64_t version = m_outputVersion[p];
                    // Version 0 means that the data has not changed since the unit was made; such
                    // a port is sent at every pass until its first change.
                    due = version == 0 || version != m_outputSentVersion[p];
                    if (due) {
                        // Copied under the lock and sent after it is released, so setOutputData on
                        // the main thread does not wait for the serial line.
                        std::memcpy(payload.data() + 1, m_outputData[p], Slots);
                        m_outputSentVersion[p] = version;
                    }
                }
                if (!due)
                    continue;
                payload[0] = 0;
                flushInput();
                sendMessage(p == 0 ? LabelSendDmx1 : LabelSendDmx2, payload.data(), payload.size());
            }
        }
        flushInput();
    } catch (...) {
        logLine() << "An exception occurred in Enttec Pro sender thread, port:" << port(m_portPath);
    }
    // Set last, after an exception too: refresh relies on false meaning that the join is short.
    m_threadRunning = false;
}

void OSXEnttecProUnit::receiverLoop()
{
    try {
        m_threadRunning = true;
        flushInput();
        const std::uint8_t on = 1;
        if (!sendMessage(LabelReceiveOnChange1, &on, 1))
            logLine() << "Error sending RECEIVE_DMX_ON_CHANGE to device" << port(m_portPath);
        if (m_isMk2 && !sendMessage(LabelReceiveOnChange2, &on, 1))
            logLine() << "Error sending RECEIVE_DMX_ON_CHANGE to device" << port(m_portPath);
        std::vector<std::uint8_t> payload;
        while (!m_stopRequested) {
            const int label = readMessage(payload);
            // Sleeps only when nothing is complete, so messages that arrived together are handled
            // without a pause.
            if (label == EnttecProFrameBuffer::NoMessage)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            else
                handleReceivedMessage(label, payload.data(), payload.size());
        }
        const std::uint8_t parametersRequest[2] = {0, 0};
        sendMessage(LabelParameters, parametersRequest, 2);
        flushInput();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } catch (...) {
        logLine() << "An exception occurred in Enttec Pro receiver thread, port:" << port(m_portPath);
    }
    m_threadRunning = false;
}

void OSXEnttecProUnit::handleReceivedMessage(int label, const std::uint8_t *payload, std::size_t length)
{
    switch (label) {
    case LabelReceivedDmx1:
    case LabelReceivedDmx2: {
        // A status byte, the start code and all the slots. The check comes before the first read
        // of the payload, which may be empty.
        if (length != Slots + 2)
            return;
        const int p = label == LabelReceivedDmx1 ? 0 : 1;
        const std::uint8_t status = payload[0];
        // A frame with any status bit set is dropped whole, and the slots keep their last values.
        if (status != 0) {
            if (status & 1)
                logLine() << "Enttec Pro: widget received queue overflowed";
            if (status & 2)
                logLine() << "Enttec Pro: widget received overrun occurred";
            return;
        }
        std::lock_guard<std::mutex> lock(m_dataMutex);
        std::memcpy(m_inputData[p], payload + 2, Slots);
        // Set under the same lock as the copy, after it. readInput clears the flag before it
        // copies, so the two orders together lose no frame.
        m_inputChanged[p] = true;
        return;
    }
    case LabelChangeOfState1:
    case LabelChangeOfState2:
        storeChangeOfState(label == LabelChangeOfState1 ? 0 : 1, payload, length);
        return;
    default:
        return;
    }
}

// The payload holds a start block, five bytes with one bit for each of 40 slots, and then one
// value per set bit, in order. Example: block 2 with bits 3 and 10 set means slots 19 and 26,
// whose values are payload[6] and payload[7] and go to indices 18 and 25.
void OSXEnttecProUnit::storeChangeOfState(int p, const std::uint8_t *payload, std::size_t length)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    if (length > 0) {
        const int startBlock = payload[0];
        std::size_t k = 0;
        for (int e = 0; e < 40; ++e) {
            // A payload cut inside its bit array has no set bits past its end.
            const std::size_t byte = 1 + std::size_t(e / 8);
            if (byte >= length || !(payload[byte] & (1 << (e % 8))))
                continue;
            const int slot = startBlock * 8 + e;
            // Values stored before the break stay, and the port is still marked as changed.
            if (6 + k >= length || slot > Slots) {
                logLine() << "Out of bound RECEIVE_DMX_ON_CHANGE Packet, port" << port(m_portPath);
                break;
            }
            const std::uint8_t value = payload[6 + k];
            // Counted for slot 0 too: the start code takes up a value but has no place in the
            // universe.
            ++k;
            if (slot >= 1)
                m_inputData[p][slot - 1] = value;
        }
    }
    // Set even when no slot changed; the input device compares slot by slot, so this costs it one
    // copy.
    m_inputChanged[p] = true;
}
