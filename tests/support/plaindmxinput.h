#pragma once

#include "control/devices/controldevicekind.h"
#include "dmx/dmxdevice.h"

#include <cstdint>
#include <string>

// A DMX input as a hardware family would make it (a desk behind a widget):
// input arrives by receive(), which stores the byte in the universe and
// propagates it to the channels, sniffers and learn mode.
class PlainDmxInput : public DmxDevice
{
public:
    explicit PlainDmxInput(const std::string &name = "Desk", int kind = ControlDeviceDmxIn)
        : DmxDevice(DmxTypeOther, name, kind)
    {
    }
    ~PlainDmxInput() override { close(); }

    bool doOpen() override { return true; }
    void doClose() override {}
    bool doStart() override { return true; }
    void doStop() override {}
    void processPendingInput() override {}
    void refreshConnection() override {}

    // Channel n (1-512) takes the value's low byte.
    void receive(int n, int value)
    {
        universe()[n - 1] = std::uint8_t(value);
        propagateInput(n, std::uint8_t(value));
    }
};
