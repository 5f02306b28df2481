#pragma once

#include "core/controlevents.h"
#include "dmx/dmxdevice.h"

#include <array>
#include <cstdint>
#include <string>

class CFValue;
class OSXEnttecProUnit;

// One DMX port of an Enttec DMX USB Pro (Mk2) widget in one direction, type
// "Enttec Pro": an input device (kind dmxin) feeds its channels from what the
// widget receives, an output device (kind dmxout) hands its universe to the
// widget at every tick. A started device is a user of its unit, which holds
// the port and the worker thread while it has users.
//
// The values set on an output device's channels (a mapping's feedback) are
// written into its universe; the DMX transmitter writes the whole universe
// instead. Main thread.
class OSXEnttecProDevice : public DmxDevice, public CFControlEventObserver<Channel>
{
public:
    // port: the widget's DMX port, 0, or 1 on a Pro Mk2. The unit is not owned.
    OSXEnttecProDevice(const std::string &name, OSXEnttecProUnit *unit, int port, int kind);
    ~OSXEnttecProDevice() override;

    // The DmxDevice channel, observed so that values set on it reach the
    // universe.
    Channel *createChannel(const std::string &path) override;
    // Opening only registers the device; the port opens when it starts.
    bool doOpen() override { return true; }
    void doClose() override {}
    bool doStart() override;
    void doStop() override;
    // Output: the universe to the unit. Input: the changed slots into the
    // channels, the sniffers and the learn mode. Both then refresh the unit,
    // which wakes its sender or reopens it when it was lost.
    void processPendingInput() override;
    // The unit reconnects by itself through refresh.
    void refreshConnection() override {}

    // An 8-bit channel n sets slot n; a 16-bit channel n sets slot n to the
    // high byte and slot n + 1 to the low byte.
    void onChannelValue(const Channel &channel, const CFValue &value);

    OSXEnttecProUnit *unit() const { return m_unit; }
    int port() const { return m_port; }
    // Those of the unit: major, minor; most significant byte first, and as
    // "%02X" per byte.
    std::array<std::uint8_t, 2> firmwareVersion() const;
    std::array<std::uint8_t, 4> serialNumber() const;
    std::string serialNumberText() const;

private:
    void readInput();

    OSXEnttecProUnit *m_unit = nullptr;
    int m_port = 0;
};
