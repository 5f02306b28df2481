/*
 * Keeps a sparse table of channel pointers per line and turns channel values into byte frames.
 * channel() looks in that table first and asks getChannel() with a "line/index" path only when it
 * may create; createChannel() parses such a path and enters the new channel. Values reach the
 * frames in processPendingInput(), so frame() shows nothing newer than the last trigger.
 */
#include "tests/support/fakeleddevice.h"

#include "control/devices/channel.h"
#include "core/cfvalue.h"

#include <cstdlib>

FakeLedDevice::FakeLedDevice(const std::string &name, int maxChannels)
    : LEDControlDevice("/led/fake/" + name, name), m_maxChannels(maxChannels)
{
    setOnlineStatus(1);
}

FakeLedDevice::~FakeLedDevice()
{
    // From here a virtual doClose() still resolves to this class; from a base destructor it would
    // not.
    close();
}

Channel *FakeLedDevice::createChannel(const std::string &path)
{
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos)
        return nullptr;
    const long line = std::strtol(path.c_str(), nullptr, 10);
    const long index = std::strtol(path.c_str() + slash + 1, nullptr, 10);
    if (line < 0 || line > 63 || index < 0 || index >= m_maxChannels)
        return nullptr;
    if (m_lines.size() <= std::size_t(line))
        m_lines.resize(std::size_t(line) + 1);
    std::vector<Channel *> &channels = m_lines[std::size_t(line)];
    // Gaps are filled with null: index 15 on an empty line makes 16 entries, 15 of them null, so
    // readers of the table test each pointer.
    if (channels.size() <= std::size_t(index))
        channels.resize(std::size_t(index) + 1, nullptr);
    auto *channel = new LEDValueChannel(path, this, int(line), int(index));
    channels[std::size_t(index)] = channel;
    return channel;
}

Channel *FakeLedDevice::channel(int line, int index, bool create)
{
    if (line >= 0 && index >= 0 && std::size_t(line) < m_lines.size()
        && std::size_t(index) < m_lines[std::size_t(line)].size() && m_lines[std::size_t(line)][std::size_t(index)])
        return m_lines[std::size_t(line)][std::size_t(index)];
    if (!create || line < 0 || index < 0)
        return nullptr;
    return getChannel(std::to_string(line) + "/" + std::to_string(index), true);
}

void FakeLedDevice::resetChannels()
{
    ++resetCount;
    for (const std::vector<Channel *> &channels : m_lines) {
        for (Channel *channel : channels) {
            if (channel)
                channel->setInt(0);
        }
    }
}

void FakeLedDevice::processPendingInput()
{
    ++triggerCount;
    if (m_frames.size() < m_lines.size())
        m_frames.resize(m_lines.size());
    // The channels' values from the value table, which has the lines and
    // indexes of the channel table.
    for (std::size_t line = 0; line < m_lines.size(); ++line) {
        const std::vector<int> &values = valueLines()[line].values;
        std::vector<std::uint8_t> &frame = m_frames[line];
        // A frame grows with zero bytes and is not shortened here.
        if (frame.size() < values.size())
            frame.resize(values.size(), 0);
        for (std::size_t index = 0; index < values.size(); ++index) {
            const std::uint8_t value = values[index] != NoChannel ? std::uint8_t(values[index]) : 0;
            if (frame[index] != value)
                frame[index] = value;
        }
    }
}

const std::vector<std::uint8_t> &FakeLedDevice::frame(int line) const
{
    // Static, so the reference returned for an unknown line, or before the first trigger, outlives
    // the call.
    static const std::vector<std::uint8_t> none;
    return line >= 0 && std::size_t(line) < m_frames.size() ? m_frames[std::size_t(line)] : none;
}

int FakeLedDevice::highestIndex(int line) const
{
    if (line < 0 || std::size_t(line) >= m_lines.size())
        return -1;
    const std::vector<Channel *> &channels = m_lines[std::size_t(line)];
    // The counter is unsigned and runs one above the slot it tests, so it ends at 0 without
    // wrapping round.
    for (std::size_t index = channels.size(); index > 0; --index) {
        if (channels[index - 1])
            return int(index - 1);
    }
    return -1;
}

int FakeLedDevice::channelCountOnLine(int line) const
{
    int count = 0;
    if (line >= 0 && std::size_t(line) < m_lines.size()) {
        for (const Channel *channel : m_lines[std::size_t(line)])
            count += channel ? 1 : 0;
    }
    return count;
}
