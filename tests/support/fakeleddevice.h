#pragma once

#include "led/ledcontroldevice.h"

#include <cstdint>
#include <string>
#include <vector>

// An LED controller for tests: any number of lines, channel path
// "line/index", and a trigger that takes the channel values over into one
// frame per line the way a serial controller fills its send buffer (so that
// the routing's result reads as bytes). Lines and indexes grow on demand up
// to maxChannels per line.
class FakeLedDevice : public LEDControlDevice
{
public:
    // URL "/led/fake/" + name; opened (registered) by open().
    explicit FakeLedDevice(const std::string &name, int maxChannels = 10000);
    ~FakeLedDevice() override;

    Channel *createChannel(const std::string &path) override;
    bool doOpen() override { return true; }
    void doClose() override {}
    bool doStart() override { return startResult; }
    void doStop() override {}
    // Frames from the channels; counts the triggers.
    void processPendingInput() override;
    void refreshConnection() override {}

    int maxChannelCount() const override { return m_maxChannels; }
    Channel *channel(int line, int index, bool create) override;
    void resetChannels() override;

    // What the last trigger took over: one byte per channel index of the
    // line, 0 where no channel exists.
    const std::vector<std::uint8_t> &frame(int line) const;
    // Index of the highest channel that exists on a line, -1 without.
    int highestIndex(int line) const;
    int channelCountOnLine(int line) const;

    bool startResult = true;
    int triggerCount = 0;
    int resetCount = 0;

private:
    int m_maxChannels = 10000;
    // Per line, the channels by index (null where none was made).
    std::vector<std::vector<Channel *>> m_lines;
    std::vector<std::vector<std::uint8_t>> m_frames;
};
