#pragma once

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"

#include <climits>
#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

class LEDControlDevice;

// One channel of an LED controller, at a line (from 0) and an index (from 0):
// an integer 0..255 starting at 0. While the channel holds its place in the
// device's value table, the table holds its value: routing and the device's
// trigger read and write plain integers there, and touch the channel itself
// only when somebody observes it (so that it is announced). The channel's
// value() reads the table.
class LEDValueChannel : public Channel
{
public:
    LEDValueChannel(const std::string &path, LEDControlDevice *device, int line, int index);

    int line() const { return m_line; }
    int index() const { return m_index; }

    // Channel::setValue dispatches an integer here too. Final: the routing
    // stores through LEDControlDevice::setPlaceValue, which does the same.
    void setInt(int value, bool forced = false) final;

protected:
    void refreshValue() const override;
    void observersChanged() override;

private:
    friend class LEDControlDevice;

    // Whether the channel holds its place in the table (a channel made later
    // for the same place, another spelling of its path, takes it over).
    bool holdsPlace() const;
    // Once the table is gone or no longer the channel's: the value stays in
    // the channel.
    void leaveTable();

    LEDControlDevice *m_ledDevice = nullptr;
    int m_line = 0;
    int m_index = 0;
};

// The base of every LED controller device (kind 6, "LED"): devices whose
// channels are numbered per output line and filled by the LED routing table
// after every Art-Net frame, then sent to the hardware in the controller's
// own protocol. Main thread, except what a family hands to its sender thread.
class LEDControlDevice : public ControlDevice
{
public:
    // Where no channel exists in a line's value table.
    static constexpr int NoChannel = INT_MIN;

    // The channels and their current values of one line of the value table,
    // by index (null and NoChannel where none exists), and whether somebody
    // observes the channel of a place (its value or relative observers): a
    // value stored for an unobserved place stays in the table.
    struct Line
    {
        std::vector<int> values;
        std::vector<LEDValueChannel *> channels;
        std::vector<std::uint8_t> observed;
    };

    // Kind LED; adds the hidden integer attribute "LED_LINE_COUNT" (1).
    LEDControlDevice(const std::string &url, const std::string &deviceName);
    // Hands every channel its value: observers told while the base part
    // goes may still read them.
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
    // The value-table line that holds the channels channel(line, ...) gives
    // (a one-line controller holds every line's channels in line 0).
    virtual int valueLine(int line) const { return line; }

    // The value table: a line per line that has channels (LEDValueChannel
    // ones), each as long as its highest channel index + 1.
    const std::vector<Line> &valueLines() const { return m_lines; }
    // Whether every channel of the device is the one of its place in the
    // value table (no channel of another kind, none taken over).
    bool valueTableComplete() const { return m_tableChannelCount == channels().size(); }
    // setInt (not forced) on the channel of a place of the value table, which
    // must hold one: for the routing, which walks the table and so has the
    // place already. An unobserved place takes the value in the table alone;
    // an observed one goes through its channel, to be announced.
    void setPlaceValue(std::size_t line, std::size_t index, int value)
    {
        Line &place = m_lines[line];
        if (place.values[index] == value)
            return;
        if (!place.observed[index]) {
            place.values[index] = value;
            return;
        }
        place.channels[index]->LEDValueChannel::setInt(value);
    }
    // setPlaceValue for the places first, first + 1 ... of a line with the
    // bytes of source, up to count of them, the end of the line or the first
    // place without a channel. Returns how many places it went over.
    std::size_t setPlaceValues(std::size_t line, std::size_t first, const std::uint8_t *source, std::size_t count);

private:
    friend class LEDValueChannel;
    void registerChannel(LEDValueChannel *channel);

    std::vector<Line> m_lines;
    std::size_t m_tableChannelCount = 0;
};
