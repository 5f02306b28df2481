#pragma once

#include "control/devices/controldevice.h"

#include <string>

class Channel;

// The base of every LED controller device (kind 6, "LED"): devices whose
// channels are numbered per output line and filled by the LED routing table
// after every Art-Net frame, then sent to the hardware in the controller's
// own protocol. Main thread, except what a family hands to its sender thread.
class LEDControlDevice : public ControlDevice
{
public:
    // Kind LED; adds the hidden integer attribute "LED_LINE_COUNT" (1).
    LEDControlDevice(const std::string &url, const std::string &deviceName);
    ~LEDControlDevice() override;

    // Output only.
    int direction() const override;

    // The most channels one line takes; the routing editor bounds the target
    // channel with it, the routing refuses indexes at or above it.
    virtual int maxChannelCount() const = 0;
    // The channel of a line (from 0) and index (from 0); with create, a
    // missing one is made. Null when there is none.
    virtual Channel *channel(int line, int index, bool create) = 0;
    // Every channel of the device to 0.
    virtual void resetChannels() = 0;
};
