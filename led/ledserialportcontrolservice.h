#pragma once

#include "control/devices/controlservice.h"
#include "core/singleton.h"

#include <memory>
#include <string>
#include <vector>

class LEDSerialPortControlDevice;

// Finds LED controllers among the machine's serial ports by the USB ids of
// their adapters, makes one LEDSerialPortControlDevice per recognised port
// ("teensy(ttyACM0)", URL "/led/teensy(ttyACM0)") and sets the devices online
// or offline as their ports come and go. Devices are never removed: a port
// that comes back under the same path brings its device back online. The
// control service "/serial" of kind LED; the periodic rescan updates it.
// Main thread.
class LEDSerialPortControlService : public CFSingleton<LEDSerialPortControlService>, public ControlService
{
public:
    LEDSerialPortControlService();
    // Closes and destroys the devices it made (their senders end first).
    ~LEDSerialPortControlService() override;

    // A scan that first forgets the devices that failed to open.
    bool doStart() override;
    void doStop() override {}
    // The scan; clear empties the list of devices that failed to open, which
    // are otherwise not tried again.
    void update(bool clear) override;

    // The device type (LEDSerialPortControlDevice::DeviceType) of a USB
    // vendor and product, -1 for an adapter that is no LED controller.
    static int deviceTypeForUsbIds(unsigned vendor, unsigned product);

    const std::vector<std::string> &failedUrls() const { return m_failedUrls; }
    std::vector<LEDSerialPortControlDevice *> devices() const;

private:
    void scan(std::vector<std::string> &presentPorts);

    std::vector<std::string> m_failedUrls;
    std::vector<std::unique_ptr<LEDSerialPortControlDevice>> m_devices;
};
