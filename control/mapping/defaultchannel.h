#pragma once

class Channel;
class ControlDevice;

// The channel a new mapping on the device starts with, created when needed:
// 1/cc1 on a MIDI device, channel 1 on a DMX device, the key "q" on the
// keyboard, "parameter" on an OSC device, else the device's first channel
// (nothing created). Null when there is none.
// The device must not be null.
//
// It lives with the mappings rather than the devices because it knows every
// device family, the DMX devices included, which stand above the generic
// control devices.
Channel *defaultChannelForDevice(ControlDevice *device);
