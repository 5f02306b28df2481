/*
 * Turns the machine's serial ports into LED devices. update runs each pass: scan picks a type from
 * a port's vendor and product numbers and opens a device for a port that has none, gathering the
 * paths of recognised ports, which update then compares with the registered devices to set their
 * status. m_devices owns what opened, while m_failedUrls keeps later passes from retrying what did
 * not, until update(true).
 */
#include "led/ledserialportcontrolservice.h"

#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/attributekeys.h"
#include "core/log.h"
#include "led/ledserialportcontroldevice.h"
#include "platform/serial/serial.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <stdexcept>

namespace {

const std::size_t DevicePrefixLength = 5; // "/dev/"

// Four hexadecimal digits; anything else is a damaged hardware id.
unsigned hexadecimal(const std::string &digits)
{
    // all_of holds for an empty string, hence the separate test. Every character is checked
    // because stoul alone stops quietly at the first bad digit: "12G4" would read as 0x12.
    if (digits.empty()
        || !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        throw std::invalid_argument("not a hexadecimal USB id: " + digits);
    return unsigned(std::stoul(digits, nullptr, 16));
}

// The vendor and product ids of a hardware id "USB VID:PID=vvvv:pppp", with
// anything after them on its line. Read by position: a pattern with a
// trailing wildcard recurses once per character of the rest, and a driver
// may report any length.
bool usbIds(const std::string &id, std::string *vendor, std::string *product)
{
    static const std::string prefix = "USB VID:PID=";
    const std::size_t start = prefix.size();
    // The prefix has 12 characters, so an id needs at least 21: vendor at 12 to 15, colon at 16,
    // product at 17 to 20. "USB VID:PID=16C0:0483" gives "16C0" and "0483". The size test comes
    // first because it makes the colon's index valid.
    if (id.size() < start + 9 || id.compare(0, start, prefix) != 0 || id[start + 4] != ':')
        return false;
    // Nothing of the ids or of the rest may break the line.
    if (id.find_first_of("\r\n", start) != std::string::npos)
        return false;
    *vendor = id.substr(start, 4);
    *product = id.substr(start + 5, 4);
    return true;
}

} // namespace

LEDSerialPortControlService::LEDSerialPortControlService() : ControlService("/serial", ControlDeviceLed)
{
}

LEDSerialPortControlService::~LEDSerialPortControlService()
{
    m_devices.clear();
}

int LEDSerialPortControlService::deviceTypeForUsbIds(unsigned vendor, unsigned product)
{
    if (vendor == 0x1D50 && product == 0x60AA)
        return LEDSerialPortControlDevice::BlinkyTile;
    if (vendor == 0x1D50 && product == 0x605E)
        return LEDSerialPortControlDevice::BlinkyTape;
    // From here on the vendor alone decides, whatever the product.
    if (vendor == 0x093A || vendor == 0x2341)
        return LEDSerialPortControlDevice::Arduino;
    if (vendor == 0x16C0)
        return LEDSerialPortControlDevice::Teensy;
    return -1;
}

bool LEDSerialPortControlService::doStart()
{
    // Exceptions stay inside update, so the start succeeds even when the scan fails.
    update(true);
    return true;
}

void LEDSerialPortControlService::update(bool clear)
{
    if (clear)
        m_failedUrls.clear();
    std::vector<std::string> presentPorts;
    try {
        // A throw in here skips the status loop, and the devices keep the status they had.
        scan(presentPorts);
        for (ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceLed)) {
            auto *serialDevice = dynamic_cast<LEDSerialPortControlDevice *>(device);
            if (!serialDevice)
                continue;
            const auto name = std::dynamic_pointer_cast<AttributeT<std::string, NA_STRING>>(
                serialDevice->findAttribute(AttributeKeys::PORTNAME));
            // A device without a string port name counts as absent and goes offline.
            const bool present = name
                && std::find(presentPorts.begin(), presentPorts.end(), name->value()) != presentPorts.end();
            serialDevice->setOnlineStatus(present ? 1 : 0);
        }
    } catch (...) {
        qLogMsg() << "Exception catched checking for LED Serial port devices";
    }
}

void LEDSerialPortControlService::scan(std::vector<std::string> &presentPorts)
{
    std::vector<serial::PortInfo> ports;
    serial::listSerialPorts(ports);
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    for (const serial::PortInfo &port : ports) {
        std::string vendor;
        std::string product;
        if (!usbIds(port.hardware_id, &vendor, &product))
            continue;
        const int type = deviceTypeForUsbIds(hexadecimal(vendor), hexadecimal(product));
        if (type < 0)
            continue;
        // Noted before the lookups below, so a port that already has a device still counts as
        // present.
        presentPorts.push_back(port.port);
        // Throws for a path shorter than the device directory's prefix.
        const std::string name =
            LEDSerialPortControlDevice::deviceTypeName(type) + "(" + port.port.substr(DevicePrefixLength) + ")";
        // For a Teensy at "/dev/ttyACM0" this is "/led/teensy(ttyACM0)". The same path and type
        // give the same URL on each pass, which the lookup below relies on.
        const std::string url = "/led/" + name;
        if (registry->findDeviceByUrl(url)
            || std::find(m_failedUrls.begin(), m_failedUrls.end(), url) != m_failedUrls.end())
            continue;
        auto device = std::make_unique<LEDSerialPortControlDevice>(url, name, port.port, type);
        // A device that fails to open is destroyed at the end of this round; only its URL is kept.
        if (device->open()) {
            m_devices.push_back(std::move(device));
        } else {
            m_failedUrls.push_back(url);
        }
    }
}

std::vector<LEDSerialPortControlDevice *> LEDSerialPortControlService::devices() const
{
    std::vector<LEDSerialPortControlDevice *> result;
    for (const std::unique_ptr<LEDSerialPortControlDevice> &device : m_devices)
        result.push_back(device.get());
    return result;
}
