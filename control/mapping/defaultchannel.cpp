/*
 * Tries the device's class by dynamic cast, then its kind, and lets the first match pick the
 * channel, so the generic fallback is reached only by devices that fit no family.
 */
#include "control/mapping/defaultchannel.h"

#include "control/devices/controldevicekind.h"
#include "control/devices/keyboarddevice.h"
#include "control/devices/midi/midichannel.h"
#include "control/devices/midi/mididevice.h"
#include "dmx/dmxdevice.h"

Channel *defaultChannelForDevice(ControlDevice *device)
{
    // Families go by class, OSC by kind: its devices have no class of their own here.
    if (MidiDevice *midi = dynamic_cast<MidiDevice *>(device))
        return midi->ccChannel(1, MidiCCAbsolute, 1, true);
    if (DmxDevice *dmx = dynamic_cast<DmxDevice *>(device))
        return dmx->channel(1, true);
    if (KeyboardDevice *keyboard = dynamic_cast<KeyboardDevice *>(device))
        return keyboard->keyChannel("q", false, true);
    if (device->kind() == ControlDeviceOsc)
        return device->getChannel("parameter", true);
    // The empty check comes first because front() on an empty list is undefined.
    return device->channels().empty() ? nullptr : device->channels().front();
}
