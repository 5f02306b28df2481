#include "led/ledcontroldevice.h"

#include "control/devices/controldevicekind.h"
#include "core/attribute.h"
#include "core/attributekeys.h"
#include "core/cfvalue.h"

LEDValueChannel::LEDValueChannel(const std::string &path, LEDControlDevice *device, int line, int index)
    : Channel(path, device, CFValue(0, 0, 255)), m_ledDevice(device), m_line(line), m_index(index)
{
    device->registerChannel(this);
}

void LEDValueChannel::setInt(int value, bool forced)
{
    Channel::setInt(value, forced);
    // A channel made later for the same place (another spelling of its
    // path) took the place over.
    LEDControlDevice::Line &line = m_ledDevice->m_lines[std::size_t(m_line)];
    if (line.channels[std::size_t(m_index)] == this)
        line.values[std::size_t(m_index)] = this->value().intValue;
}

LEDControlDevice::LEDControlDevice(const std::string &url, const std::string &deviceName)
    : ControlDevice(url, deviceName, ControlDeviceLed)
{
    // Not offered for editing: the routing editor reads it to bound the line.
    addIntAttribute(AttributeKeys::LED_LINE_COUNT, 1, "LED Line Count", ATTRIBUTE_READ_ONLY);
}

LEDControlDevice::~LEDControlDevice() = default;

int LEDControlDevice::direction() const
{
    return 1;
}

void LEDControlDevice::registerChannel(LEDValueChannel *channel)
{
    const std::size_t line = std::size_t(channel->line());
    const std::size_t index = std::size_t(channel->index());
    if (m_lines.size() <= line)
        m_lines.resize(line + 1);
    Line &values = m_lines[line];
    if (values.values.size() <= index) {
        values.values.resize(index + 1, NoChannel);
        values.channels.resize(index + 1, nullptr);
    }
    if (!values.channels[index])
        ++m_tableChannelCount;
    values.values[index] = channel->value().intValue;
    values.channels[index] = channel;
}
