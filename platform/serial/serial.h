#pragma once

#include <functional>
#include <string>
#include <vector>

// Serial ports over libserialport: the machine's port list with the USB ids of
// each adapter. Code that drives a line opens the device path itself.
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

} // namespace serial
