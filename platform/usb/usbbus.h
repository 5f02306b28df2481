#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The USB calls the ShowJockey layer makes, behind a small interface: the
// machine's bus goes through libusb-1.0 (createLibUsbBus), tests plug fake
// units (tests/support/fakeusb.h).

// Statuses of the calls below: 0 or a negative code, libusb's numbering.
enum UsbStatus : int {
    UsbSuccess = 0,
    UsbErrorIo = -1,
    UsbErrorInvalidParameter = -2,
    UsbErrorAccess = -3,
    UsbErrorNoDevice = -4,
    UsbErrorNotFound = -5,
    UsbErrorBusy = -6,
    UsbErrorTimeout = -7,
    UsbErrorOverflow = -8,
    UsbErrorPipe = -9,
    UsbErrorOther = -99
};

// bmAttributes & 3 of a bulk endpoint; bit 7 of the address marks IN.
constexpr std::uint8_t UsbTransferTypeMask = 0x03;
constexpr std::uint8_t UsbTransferTypeBulk = 0x02;
constexpr std::uint8_t UsbEndpointDirectionIn = 0x80;

struct UsbEndpointDescriptor
{
    std::uint8_t address = 0;
    std::uint8_t attributes = 0;
    std::uint16_t maxPacketSize = 0;
};

// One alternate setting of one interface.
struct UsbInterfaceDescriptor
{
    std::uint8_t number = 0;
    std::uint8_t alternateSetting = 0;
    std::vector<UsbEndpointDescriptor> endpoints;
};

struct UsbConfigurationDescriptor
{
    std::uint8_t configurationValue = 1;
    std::vector<UsbInterfaceDescriptor> interfaces;
};

// One device on the bus. The descriptors are read without opening it; the
// other calls need open() first. Transfers run on the calling thread and may
// come from several threads at once.
class UsbDevice
{
public:
    virtual ~UsbDevice();

    virtual std::uint16_t vendorId() const = 0;
    virtual std::uint16_t productId() const = 0;
    virtual std::uint8_t busNumber() const = 0;
    // The hub ports from the root to the device, at most 7.
    virtual std::vector<std::uint8_t> portNumbers() const = 0;
    // bNumConfigurations of the device descriptor; negative status on failure.
    virtual int configurationCount() const = 0;
    // The descriptor of the configuration at index (0 based); a status.
    virtual int configuration(int index, UsbConfigurationDescriptor &descriptor) const = 0;

    // UsbErrorAccess when another program holds it.
    virtual int open() = 0;
    virtual bool isOpen() const = 0;
    // Also releases every claimed interface.
    virtual void close() = 0;
    // Leaves an active configuration of that value alone (setting it again
    // would reset the device).
    virtual int setConfiguration(int value) = 0;
    // Detaches a kernel driver bound to it first.
    virtual int claimInterface(int number) = 0;
    virtual int releaseInterface(int number) = 0;
    // One bulk transfer on the endpoint (direction from its address);
    // transferred is set in every case, also after a time-out.
    virtual int bulkTransfer(std::uint8_t endpoint, std::uint8_t *data, int length, int *transferred,
                             unsigned int timeoutMs) = 0;
};

// An arrival or a departure seen by the hot-plug watch.
struct UsbHotplugEvent
{
    bool arrived = true;
    std::shared_ptr<UsbDevice> device;
};

// The bus: hot-plug watch and enumeration. watch and waitForEvents are called
// by one thread (the layer's monitor thread), devices and interrupt by any.
class UsbBus
{
public:
    virtual ~UsbBus();

    // Watches arrivals and departures of the devices with these ids; the
    // devices already attached come as arrivals first. False when the
    // platform has no hot-plug support or no USB bus: then it has logged that
    // once and finds nothing.
    virtual bool watch(std::uint16_t vendorId, std::uint16_t productId) = 0;
    // Waits up to timeout for USB events and returns the arrivals and
    // departures seen so far, in order. Returns early after interrupt().
    virtual std::vector<UsbHotplugEvent> waitForEvents(std::chrono::milliseconds timeout) = 0;
    virtual void interrupt() = 0;
    // The attached devices with these ids (empty without a bus); a status.
    virtual int devices(std::uint16_t vendorId, std::uint16_t productId,
                        std::vector<std::shared_ptr<UsbDevice>> &found) = 0;
};

// The machine's bus through libusb-1.0.
std::unique_ptr<UsbBus> createLibUsbBus();

// The unit id of a device: the bus number in the top byte, then one nibble per
// hub port of the path from the root, first port highest (bus 1, ports 2.3
// give 0x01230000). Ports past the sixth are left out.
std::uint32_t usbLocationId(std::uint8_t bus, const std::vector<std::uint8_t> &ports);
