#pragma once

#include <string>
#include <vector>

// The kinds of control device. The numbers are stored in project files (a
// mapping's device "ct"), so they never change.
enum ControlDeviceKind : int {
    ControlDeviceKey = 0,
    ControlDeviceMidiIn = 1,
    ControlDeviceDmxIn = 2,
    ControlDeviceOsc = 3,
    ControlDeviceHid = 4,
    ControlDeviceAudioIn = 5,
    ControlDeviceLed = 6,
    ControlDeviceGpioIn = 7,
    ControlDeviceCustom = 8,
    ControlDeviceOther = 9,
    ControlDeviceMidiOut = 10,
    ControlDeviceDmxOut = 11,
    ControlDeviceGpioOut = 12,
    // The kind of an empty device record: no device.
    ControlDeviceNone = 13
};

// "key", "midiin", ... "LED" (upper case), ... "gpioout"; empty for any other
// number. Device URLs, undo macro names and settings keys are built from it.
std::string controlDeviceKindKeyword(int kind);
// The name the user sees: "Keyboard", "Midi In", ... "PS3/4", "Serial"; empty
// for any other number.
std::string controlDeviceKindDisplayName(int kind);
// The keywords of kinds 0 to 12, in kind order.
std::vector<std::string> controlDeviceKindKeywords();
