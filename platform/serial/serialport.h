#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One serial line opened by its device path with termios (libserialport
// refuses to open a pseudo-terminal by name, which is what tests drive). The
// port opens in the constructor and closes with the object. Failures of the
// system calls are reported as std::system_error (errno) and a rate the line
// cannot take as std::invalid_argument; nothing is retried here.
//
// One thread at a time: the owner opens it, then hands it to one worker.
namespace serial {

// Timeouts in milliseconds: a whole read or write may take constant +
// multiplier * bytes. The inter-byte timeout is accepted and not used: reads
// return what arrived within the total.
struct Timeout
{
    std::uint32_t interByte = 0;
    std::uint32_t readConstant = 0;
    std::uint32_t readMultiplier = 0;
    std::uint32_t writeConstant = 0;
    std::uint32_t writeMultiplier = 0;
};

enum class ByteSize { Five = 5, Six = 6, Seven = 7, Eight = 8 };
enum class Parity { None, Odd, Even };
enum class StopBits { One = 1, Two = 2 };
enum class FlowControl { None, Software, Hardware };

class Serial
{
public:
    // Opens the path and sets the line: raw, the given rate and framing, no
    // echo, no line editing. Throws when the path does not open, is not a
    // terminal or refuses the settings.
    Serial(const std::string &port, std::uint32_t baudRate, const Timeout &timeout, ByteSize byteSize = ByteSize::Eight,
           Parity parity = Parity::None, StopBits stopBits = StopBits::One,
           FlowControl flowControl = FlowControl::None);
    ~Serial();
    Serial(const Serial &) = delete;
    Serial &operator=(const Serial &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const std::string &port() const { return m_port; }
    std::uint32_t baudRate() const { return m_baudRate; }

    // Writes what the line takes within the write timeout; answers the number
    // of bytes written (short when the time ran out). Throws when the line
    // fails or hangs up.
    std::size_t write(const std::uint8_t *data, std::size_t size);
    // Reads up to size bytes within the read timeout; answers how many came.
    // Throws when the line fails or hangs up.
    std::size_t read(std::uint8_t *buffer, std::size_t size);
    // Bytes received and not read yet.
    std::size_t available() const;
    // Bytes written and still in the driver's output queue (TIOCOUTQ).
    std::size_t outputQueueLength() const;

    // The termios speed constant of a rate, 0 for a rate Linux has none for.
    static unsigned speedConstant(std::uint32_t baudRate);

private:
    std::string m_port;
    std::uint32_t m_baudRate = 0;
    Timeout m_timeout;
    int m_fd = -1;
};

} // namespace serial
