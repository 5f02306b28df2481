#include "control/devices/defaultchannel.h"

#include "control/devices/controldevicekind.h"
#include "control/devices/keyboarddevice.h"

Channel *defaultChannelForDevice(ControlDevice *device)
{
    // Families go by class, OSC by kind: its devices have no class of their own here.
    if (KeyboardDevice *keyboard = dynamic_cast<KeyboardDevice *>(device))
        return keyboard->keyChannel("q", false, true);
    if (device->kind() == ControlDeviceOsc)
        return device->getChannel("parameter", true);
    return device->channels().empty() ? nullptr : device->channels().front();
}
