#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct sp_port;

// Serial ports over libserialport: the machine's port list with the USB ids of
// each adapter, and a plain port for code that does not drive the line itself.
namespace serial {

// One serial port of the machine.
struct PortInfo
{
    // The device path (/dev/ttyUSB0).
    std::string port;
    // What the system calls the port (the USB product string, else the name).
    std::string description;
    // "USB VID:PID=0403:6001 SNR=A6008iQq" for a USB adapter (ids as four
    // lower-case hexadecimal digits, SNR empty when the adapter has none);
    // "n/a" for any other port.
    std::string hardware_id;
};

// Fills ports with the machine's serial ports, in the order the system gives
// them; false (ports left empty) when the list cannot be read.
using PortLister = std::function<bool(std::vector<PortInfo> &ports)>;
bool listSerialPorts(std::vector<PortInfo> &ports);
// Replaces the system's list (tests offer a pty as a USB adapter); an empty
// function puts the system's list back. Main thread.
void setPortLister(PortLister lister);

// The hardware id text of a USB adapter.
std::string usbHardwareId(int vendorId, int productId, const std::string &serialNumber);

// A serial port opened read-write in raw mode, 8 data bits, no parity, one stop
// bit, no flow control. Not copyable; closes itself.
class Serial
{
public:
    Serial() = default;
    ~Serial();
    Serial(const Serial &) = delete;
    Serial &operator=(const Serial &) = delete;

    // Closes a port already open first; false, with errorText() saying why,
    // when the port cannot be opened or configured.
    bool open(const std::string &path, int baudRate);
    void close();
    bool isOpen() const { return m_port != nullptr; }
    const std::string &path() const { return m_path; }
    const std::string &errorText() const { return m_errorText; }

    // Waits at most timeoutMs for the port to become readable; true when it is.
    bool waitReadable(unsigned timeoutMs);
    // What is there, up to size bytes, without waiting; -1 on an error or a
    // closed port.
    long read(unsigned char *buffer, std::size_t size);
    // Writes all bytes, waiting at most timeoutMs; the count written, -1 on an
    // error or a closed port.
    long write(const unsigned char *data, std::size_t size, unsigned timeoutMs);
    // Drops what was received and not read yet.
    bool flushInput();
    // Waits until everything written has left.
    bool drain();

private:
    sp_port *m_port = nullptr;
    std::string m_path;
    std::string m_errorText;
};

} // namespace serial
