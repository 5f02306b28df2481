/*
 * Builds the location id and holds the two interfaces' destructors.
 */
#include "platform/usb/usbbus.h"

UsbDevice::~UsbDevice() = default;

UsbBus::~UsbBus() = default;

std::uint32_t usbLocationId(std::uint8_t bus, const std::vector<std::uint8_t> &ports)
{
    std::uint32_t id = std::uint32_t(bus) << 24;
    int shift = 20;
    for (std::uint8_t port : ports) {
        // A seventh port would need a shift of -4, which C++ leaves undefined.
        if (shift < 0)
            break;
        id |= std::uint32_t(port & 0x0F) << shift;
        shift -= 4;
    }
    return id;
}
