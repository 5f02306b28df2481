/*
 * Keeps an input and an output device for the ShowJockey units the USB registry reports, and their
 * online status in step with what is attached. update() does the work: it reads the unit ids, has
 * createDevice() make what the device registry lacks, then marks the registered devices by name. A
 * device whose unit is unplugged goes offline but stays in m_devices, which owns it.
 */
#include "dmx/showjockeyservice.h"

#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/log.h"
#include "dmx/dmxdevice.h"
#include "dmx/showjockeydevice.h"
#include "dmx/showjockeyusbio.h"

#include <algorithm>
#include <exception>

namespace {

// Device names are logged as they are, unquoted.
QLogStream logLine()
{
    QLogStream stream = qLogMsg();
    stream.noquote();
    return stream;
}

} // namespace

OSXShowJockeyService::OSXShowJockeyService() = default;

OSXShowJockeyService::~OSXShowJockeyService()
{
    // Each device's destructor closes it and joins its I/O thread, so this may wait for a running
    // transfer.
    m_devices.clear();
}

bool OSXShowJockeyService::start()
{
    OSXShowJockeyUsbIo::instance();
    return true;
}

std::string OSXShowJockeyService::inputName(std::uint32_t unitId)
{
    // The name is also the lookup key in update(): unit 7 gives "ShowJockey In (7)".
    return "ShowJockey In (" + std::to_string(unitId) + ")";
}

std::string OSXShowJockeyService::outputName(std::uint32_t unitId)
{
    return "ShowJockey Out (" + std::to_string(unitId) + ")";
}

bool OSXShowJockeyService::update(bool)
{
    const std::vector<std::uint32_t> unitIds = OSXShowJockeyUsbIo::instance()->unitIds();
    std::vector<std::string> present;
    for (std::uint32_t unitId : unitIds) {
        present.push_back(inputName(unitId));
        createDevice(present.back(), unitId, ControlDeviceDmxIn);
        present.push_back(outputName(unitId));
        createDevice(present.back(), unitId, ControlDeviceDmxOut);
    }

    // Every ShowJockey device of the registry, whoever made it.
    const std::vector<ControlDevice *> registered = ControlDeviceRegistry::instance()->devices();
    for (ControlDevice *device : registered) {
        if (device->kind() != ControlDeviceDmxIn && device->kind() != ControlDeviceDmxOut)
            continue;
        const auto *dmx = dynamic_cast<const DmxDevice *>(device);
        if (!dmx || dmx->dmxType() != DmxTypeShowJockey)
            continue;
        const bool attached = std::find(present.begin(), present.end(), device->deviceName()) != present.end();
        // A started output device takes a change from 0 to 1 as a replug and reopens its unit at
        // its next trigger.
        device->setOnlineStatus(attached ? 1 : 0);
    }
    return true;
}

void OSXShowJockeyService::createDevice(const std::string &name, std::uint32_t unitId, int kind)
{
    // Keeps repeated update() passes from making a second device of the same kind and name.
    if (ControlDeviceRegistry::instance()->findDevice(kind, name))
        return;
    logLine() << "Try to init" << QString::fromStdString(name);
    std::unique_ptr<OSXShowJockeyDevice> device;
    try {
        device = std::make_unique<OSXShowJockeyDevice>(name, unitId, kind);
    } catch (const std::exception &error) {
        qLogMsg() << error.what();
    }
    // A device that does not open is destroyed on return.
    if (device && device->open()) {
        logLine() << " -> Succeed initializing" << QString::fromStdString(name);
        m_devices.push_back(std::move(device));
    } else {
        logLine() << " -> Failed to init" << QString::fromStdString(name);
    }
}

std::vector<OSXShowJockeyDevice *> OSXShowJockeyService::devices() const
{
    std::vector<OSXShowJockeyDevice *> result;
    // Borrowed pointers: the service keeps ownership.
    for (const std::unique_ptr<OSXShowJockeyDevice> &device : m_devices)
        result.push_back(device.get());
    return result;
}
