/*
 * Drives one terminal line through a non-blocking descriptor, with poll() doing the waiting. The
 * constructor checks the rate, opens the path and applies the settings; the destructor closes the
 * descriptor. Reads and writes share one scheme: compute a deadline for the whole transfer, try
 * the system call first, and wait for the line when nothing moved. Running out of time gives a
 * short count, while a failed line throws.
 */
#include "platform/serial/serialport.h"

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace serial {

namespace {

using SteadyClock = std::chrono::steady_clock;

[[noreturn]] void throwErrno(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Milliseconds left until the deadline, never negative.
int remainingMs(SteadyClock::time_point deadline)
{
    // The cast drops fractions, so less than a millisecond left counts as 0 and poll() then checks
    // the line without waiting.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? int(left) : 0;
}

SteadyClock::time_point deadlineAfter(std::uint32_t constantMs, std::uint32_t multiplierMs, std::size_t size)
{
    // Computed in 64 bits because multiplier times size can exceed 32 bits. A constant of 50, a
    // multiplier of 10 and 20 bytes give 250 ms.
    const std::uint64_t total = std::uint64_t(constantMs) + std::uint64_t(multiplierMs) * std::uint64_t(size);
    return SteadyClock::now() + std::chrono::milliseconds(total);
}

// Waits until the line is ready for events, at most timeoutMs; false when the
// time ran out. A line that hung up or failed throws: a pulled adapter and a
// closed pseudo-terminal master both end here.
bool waitFor(int fd, short events, int timeoutMs, const std::string &port)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("poll on serial port " + port);
        }
        if (ready == 0)
            return false;
        // poll() reports these conditions even though events does not ask for them.
        if (entry.revents & (POLLHUP | POLLERR | POLLNVAL))
            throw std::system_error(EIO, std::generic_category(), "serial port " + port + " hung up");
        return true;
    }
}

} // namespace

// The termios constants are codes and not the rates themselves (B9600 is 13 on Linux), so each
// rate needs its own case. 0 can stand for "unsupported" because it equals B0, which means hang up
// and is no usable rate.
unsigned Serial::speedConstant(std::uint32_t baudRate)
{
    switch (baudRate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    case 3000000: return B3000000;
    case 3500000: return B3500000;
    case 4000000: return B4000000;
    default: return 0;
    }
}

Serial::Serial(const std::string &port, std::uint32_t baudRate, const Timeout &timeout, ByteSize byteSize,
               Parity parity, StopBits stopBits, FlowControl flowControl)
    : m_port(port), m_baudRate(baudRate), m_timeout(timeout)
{
    // Checked before the open, so a bad rate throws with no descriptor to release.
    const speed_t speed = speedConstant(baudRate);
    if (speed == 0)
        throw std::invalid_argument("serial port " + port + ": unsupported baud rate " + std::to_string(baudRate));

    // O_NOCTTY keeps the line from becoming the process's controlling terminal. O_NONBLOCK stops
    // the open from waiting for a carrier and lets a write to a full queue return at once, which
    // the deadlines depend on. O_CLOEXEC keeps the descriptor out of programs started later.
    m_fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        throwErrno("open serial port " + port);

    termios attributes{};
    if (::tcgetattr(m_fd, &attributes) != 0) {
        // close() may overwrite errno, so it is saved first. The close is done by hand because the
        // destructor does not run when the constructor throws.
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        throw std::system_error(error, std::generic_category(), "serial port " + port + " is not a terminal");
    }
    ::cfmakeraw(&attributes);
    // CLOCAL ignores the modem status lines, so a device without carrier still works; CREAD turns
    // the receiver on.
    attributes.c_cflag |= CLOCAL | CREAD;
    // Character size is a field of several bits and cfmakeraw() has just set CS8, so it must be
    // cleared first: CS7 added to CS8 would still read as CS8.
    attributes.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    switch (byteSize) {
    case ByteSize::Five: attributes.c_cflag |= CS5; break;
    case ByteSize::Six: attributes.c_cflag |= CS6; break;
    case ByteSize::Seven: attributes.c_cflag |= CS7; break;
    case ByteSize::Eight: attributes.c_cflag |= CS8; break;
    }
    // PARENB alone means even parity; PARODD switches it to odd.
    if (parity == Parity::Odd)
        attributes.c_cflag |= PARENB | PARODD;
    else if (parity == Parity::Even)
        attributes.c_cflag |= PARENB;
    if (stopBits == StopBits::Two)
        attributes.c_cflag |= CSTOPB;
    // A terminal can keep settings from its previous user, and cfmakeraw() leaves IXOFF, IXANY and
    // INPCK as they were.
    attributes.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    // With IXON the driver consumes received start and stop characters (normally 0x11 and 0x13),
    // so binary data holding them does not arrive whole.
    if (flowControl == FlowControl::Software)
        attributes.c_iflag |= IXON | IXOFF;
    else if (flowControl == FlowControl::Hardware)
        attributes.c_cflag |= CRTSCTS;
    attributes.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    attributes.c_oflag &= ~tcflag_t(OPOST);
    // Reads never block in the driver: poll() keeps the time.
    attributes.c_cc[VMIN] = 0;
    attributes.c_cc[VTIME] = 0;
    ::cfsetispeed(&attributes, speed);
    ::cfsetospeed(&attributes, speed);
    if (::tcsetattr(m_fd, TCSANOW, &attributes) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        throw std::system_error(error, std::generic_category(), "serial port " + port + " refused its settings");
    }
}

Serial::~Serial()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The deadline covers the whole call and does not move as bytes are accepted. A size of 0 returns
// 0 without touching the line. When an error throws midway, the count of bytes already accepted is
// lost.
std::size_t Serial::write(const std::uint8_t *data, std::size_t size)
{
    if (m_fd < 0)
        throw std::system_error(EBADF, std::generic_category(), "serial port " + m_port + " is closed");
    const auto deadline = deadlineAfter(m_timeout.writeConstant, m_timeout.writeMultiplier, size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(m_fd, data + done, size - done);
        if (written > 0) {
            done += std::size_t(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            throwErrno("write to serial port " + m_port);
        // Reached when the driver took nothing, because its queue was full or a signal interrupted
        // the call.
        if (!waitFor(m_fd, POLLOUT, remainingMs(deadline), m_port))
            break;
    }
    return done;
}

std::size_t Serial::read(std::uint8_t *buffer, std::size_t size)
{
    if (m_fd < 0)
        throw std::system_error(EBADF, std::generic_category(), "serial port " + m_port + " is closed");
    const auto deadline = deadlineAfter(m_timeout.readConstant, m_timeout.readMultiplier, size);
    std::size_t done = 0;
    bool readable = false;
    while (done < size) {
        const ssize_t got = ::read(m_fd, buffer + done, size - done);
        if (got > 0) {
            done += std::size_t(got);
            continue;
        }
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            throwErrno("read from serial port " + m_port);
        // Readable, yet the read gave nothing: the other end is gone.
        if (got == 0 && readable)
            throw std::system_error(EIO, std::generic_category(), "serial port " + m_port + " hung up");
        readable = waitFor(m_fd, POLLIN, remainingMs(deadline), m_port);
        if (!readable)
            break;
    }
    return done;
}

std::size_t Serial::available() const
{
    int count = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &count) != 0)
        throwErrno("bytes waiting on serial port " + m_port);
    // A negative count would turn into a huge size_t.
    return count > 0 ? std::size_t(count) : 0;
}

// These bytes were already counted as written by write(), so a full count from there does not mean
// that the data has left the machine.
std::size_t Serial::outputQueueLength() const
{
    int count = 0;
    if (m_fd < 0 || ::ioctl(m_fd, TIOCOUTQ, &count) != 0)
        throwErrno("output queue of serial port " + m_port);
    return count > 0 ? std::size_t(count) : 0;
}

} // namespace serial
