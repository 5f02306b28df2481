#include "led/ledcontroldevice.h"

#include "control/devices/controldevicekind.h"
#include "core/attribute.h"
#include "core/attributekeys.h"

LEDControlDevice::LEDControlDevice(const std::string &url, const std::string &deviceName)
    : ControlDevice(url, deviceName, ControlDeviceLed)
{
    // Not offered for editing: the routing editor reads it to bound the line.
    addIntAttribute(AttributeKeys::LED_LINE_COUNT, 1, "LED Line Count", ATTRIBUTE_READ_ONLY);
}

LEDControlDevice::~LEDControlDevice() = default;

int LEDControlDevice::direction() const
{
    return 1;
}
