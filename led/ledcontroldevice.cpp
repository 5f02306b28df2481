/*
 * Keeps the values of an LED device's channels as plain integers in a table per line, so that bulk
 * writes touch a channel object only when it is observed. A channel registers itself on
 * construction and from then on reads and writes its table entry, for as long as that entry still
 * points back to it. The device keeps a flag per place that tells whether the channel is observed,
 * and setPlaceValues uses it to choose between a bare store and an announced one. On destruction
 * the values move back into the channels.
 */
#include "led/ledcontroldevice.h"

#include "control/devices/controldevicekind.h"
#include "core/attribute.h"
#include "core/attributekeys.h"
#include "core/cfvalue.h"

#include <algorithm>

LEDValueChannel::LEDValueChannel(const std::string &path, LEDControlDevice *device, int line, int index)
    : Channel(path, device, CFValue(0, 0, 255)), m_ledDevice(device), m_line(line), m_index(index)
{
    setValueKeptElsewhere(true);
    device->registerChannel(this);
}

bool LEDValueChannel::holdsPlace() const
{
    // No bounds check is needed: registration sized the table for this place, and the table never
    // shrinks.
    return m_ledDevice && m_ledDevice->m_lines[std::size_t(m_line)].channels[std::size_t(m_index)] == this;
}

void LEDValueChannel::leaveTable()
{
    // Copied while the device pointer is still set; afterwards the table can no longer be reached
    // from here.
    if (holdsPlace())
        valueToRefresh().intValue = m_ledDevice->m_lines[std::size_t(m_line)].values[std::size_t(m_index)];
    m_ledDevice = nullptr;
    setValueKeptElsewhere(false);
}

void LEDValueChannel::refreshValue() const
{
    if (holdsPlace())
        valueToRefresh().intValue = m_ledDevice->m_lines[std::size_t(m_line)].values[std::size_t(m_index)];
}

void LEDValueChannel::observersChanged()
{
    if (holdsPlace()) {
        m_ledDevice->m_lines[std::size_t(m_line)].observed[std::size_t(m_index)] =
            valueObserverCount() + relativeObserverCount() > 0 ? 1 : 0;
    }
}

void LEDValueChannel::setInt(int value, bool forced)
{
    if (!holdsPlace()) {
        Channel::setInt(value, forced);
        return;
    }
    // The table's value is the current one; it is stored there before any
    // observer told at once reads it.
    int &place = m_ledDevice->m_lines[std::size_t(m_line)].values[std::size_t(m_index)];
    // A forced store announces even an unchanged value.
    if (!forced && value == place)
        return;
    place = value;
    valueToRefresh().intValue = value;
    stored();
}

LEDControlDevice::LEDControlDevice(const std::string &url, const std::string &deviceName)
    : ControlDevice(url, deviceName, ControlDeviceLed)
{
    // Not offered for editing: the routing editor reads it to bound the line.
    addIntAttribute(AttributeKeys::LED_LINE_COUNT, 1, "LED Line Count", ATTRIBUTE_READ_ONLY);
}

LEDControlDevice::~LEDControlDevice()
{
    // The table is a member of this class and so is gone before the base destructor runs; the
    // channels must stop pointing to it here.
    for (Channel *channel : channels()) {
        auto *place = dynamic_cast<LEDValueChannel *>(channel);
        if (place && place->m_ledDevice == this)
            place->leaveTable();
    }
}

int LEDControlDevice::direction() const
{
    return 1;
}

void LEDControlDevice::registerChannel(LEDValueChannel *channel)
{
    // Line and index must be 0 or more, or the casts give huge numbers.
    const std::size_t line = std::size_t(channel->line());
    const std::size_t index = std::size_t(channel->index());
    if (m_lines.size() <= line)
        m_lines.resize(line + 1);
    Line &values = m_lines[line];
    if (values.values.size() <= index) {
        values.values.resize(index + 1, NoChannel);
        values.channels.resize(index + 1, nullptr);
        values.observed.resize(index + 1, 0);
    }
    if (LEDValueChannel *previous = values.channels[index]) {
        // Taken over: the previous channel keeps its value from now on.
        previous->valueToRefresh().intValue = values.values[index];
    } else {
        // A takeover fills no new place, so the count then stays below the number of channels and
        // valueTableComplete turns false.
        ++m_tableChannelCount;
    }
    values.values[index] = channel->valueToRefresh().intValue;
    values.channels[index] = channel;
    values.observed[index] = channel->valueObserverCount() + channel->relativeObserverCount() > 0 ? 1 : 0;
}

std::size_t LEDControlDevice::setPlaceValues(std::size_t line, std::size_t first, const std::uint8_t *source,
                                             std::size_t count)
{
    std::size_t k = 0;
    while (true) {
        // Taken again after every observed place: an observer told at once
        // may have made channels, which grows the table.
        Line &place = m_lines[line];
        if (first >= place.values.size())
            return k;
        const std::size_t end = std::min(count, place.values.size() - first);
        int *values = place.values.data() + first;
        const std::uint8_t *observed = place.observed.data() + first;
        for (; k < end; ++k) {
            const int value = values[k];
            // A gap ends the run. With unobserved values 5, 7, NoChannel and source 5, 9, 1 the
            // first place is skipped as equal, the second becomes 9 and 2 is returned.
            if (value == NoChannel)
                return k;
            const int routed = source[k];
            if (value == routed)
                continue;
            if (!observed[k]) {
                values[k] = routed;
                continue;
            }
            // The observed channels are few: fetching the next one's while
            // this one is stored and announced is what overlaps.
            for (std::size_t ahead = k + 1; ahead < end && ahead <= k + PrefetchDistance; ++ahead) {
                if (observed[ahead]) {
                    prefetchChannel(place.channels[first + ahead]);
                    break;
                }
            }
            place.channels[first + k]->LEDValueChannel::setInt(routed);
            // Counted before leaving the inner loop, so the outer one resumes at the next place
            // with fresh pointers.
            ++k;
            break;
        }
        if (k >= end)
            return k;
    }
}
