/*
 * Stores a channel's current value and decides when its observers hear of a change. Typed setters
 * drop values equal to the stored one unless forced, write the rest and end in stored(), which
 * emits at once or marks the channel changed and queues it on its device. Relative deltas take a
 * parallel path through a running sum. The device's trigger later calls announce(), which emits
 * what is pending and resets it.
 */
#include "control/devices/channel.h"

#include "control/devices/controldevice.h"

Channel::Channel(const std::string &path, ControlDevice *device, const CFValue &initialValue)
    : m_device(device), m_value(initialValue), m_name(device->deviceName() + "/" + path), m_path(path),
      m_url(device->url() + "/" + path)
{
}

Channel::~Channel() = default;

bool Channel::isRelative() const
{
    return false;
}

void Channel::setValue(const CFValue &value, bool forced)
{
    // Goes through the virtual setters, so a subclass override still applies. Nothing is
    // converted: an Int channel given a Double value reads its intValue.
    switch (m_value.type) {
    case CFValue::Double:
        setDouble(value.doubleValue, forced);
        break;
    case CFValue::Int:
    case CFValue::Choice:
        setInt(value.intValue, forced);
        break;
    case CFValue::Bool:
        setBool(value.boolValue, forced);
        break;
    case CFValue::String:
        setString(value.stringValue, forced);
        break;
    case CFValue::Color:
        setColor(value.red, value.green, value.blue, value.alpha, forced);
        break;
    case CFValue::Map:
        setMap(value.attributes, forced);
        break;
    default:
        break;
    }
}

void Channel::stored()
{
    if (m_immediateCount > 0) {
        emitValue(m_value);
    } else {
        m_changed = true;
        queueAnnouncement();
    }
}

void Channel::setChanged(bool changed)
{
    // Clearing the flag leaves the channel queued; announce() then finds no value to emit.
    m_changed = changed;
    if (changed)
        queueAnnouncement();
}

void Channel::setRelativeTotal(double total)
{
    m_relativeTotal = total;
    if (total != 0.0)
        queueAnnouncement();
}

void Channel::queueAnnouncement()
{
    // A channel not (yet) in its device's list is announced by nobody; the
    // device queues it when it adds it with something pending.
    if (m_queued || m_position < 0)
        return;
    // The device's trigger resets this just before announce(), so a change made during the
    // announcement can queue the channel again.
    m_queued = true;
    m_device->queueAnnouncement(*this);
}

void Channel::setDouble(double value, bool forced)
{
    if (!forced) {
        // The tolerance scales with the range: a range of width 0 never
        // counts as equal.
        const double difference = value - m_value.doubleValue;
        // With a range of 0 to 127, differences below 0.000127 are dropped. The comparison is with
        // the last stored value, so slow drift gets through once it adds up.
        const double range = m_value.doubleMax - m_value.doubleMin;
        if (-0.000001 * range < difference && difference < 0.000001 * range)
            return;
    }
    m_value.doubleValue = value;
    stored();
}

void Channel::setInt(int value, bool forced)
{
    if (!forced && value == m_value.intValue)
        return;
    m_value.intValue = value;
    stored();
}

void Channel::setBool(bool value, bool forced)
{
    if (!forced && value == m_value.boolValue)
        return;
    m_value.boolValue = value;
    stored();
}

void Channel::setString(const std::string &value, bool forced)
{
    if (!forced && value == m_value.stringValue)
        return;
    m_value.stringValue = value;
    stored();
}

void Channel::setColor(double red, double green, double blue, double alpha, bool forced)
{
    if (!forced && red == m_value.red && green == m_value.green && blue == m_value.blue && alpha == m_value.alpha)
        return;
    m_value.red = red;
    m_value.green = green;
    m_value.blue = blue;
    m_value.alpha = alpha;
    stored();
}

void Channel::setMap(const ContainerAttribute<std::string, NA_CONTAINER> &map, bool forced)
{
    // Equal sizes plus every key found mean the same key set. Values compare as shared pointers,
    // so an attribute edited in place counts as unchanged.
    ContainerAttribute<std::string, NA_CONTAINER> &current = m_value.attributes;
    if (!forced && current.size() == map.size()) {
        bool same = true;
        for (const auto &entry : current) {
            const auto found = map.find(entry.first);
            if (found == map.end() || found->second != entry.second) {
                same = false;
                break;
            }
        }
        if (same)
            return;
    }
    current.key = map.key;
    current.label = map.label;
    current.flags = map.flags;
    // A forced call may pass the channel's own map.
    if (&map != &current) {
        current.std::unordered_map<std::string, std::shared_ptr<Attribute>>::operator=(map);
        current.max_load_factor(map.max_load_factor());
    }
    stored();
}

void Channel::addRelativeInput(double delta)
{
    // Deltas of +1, +1 and -3 between triggers go out as one -1; a sum of 0 emits nothing.
    if (m_immediateCount < 1) {
        m_relativeTotal += delta;
        queueAnnouncement();
    } else
        emitRelative(delta);
}

void Channel::announce()
{
    if (m_changed) {
        // Cleared before emitting, so a change an observer makes meanwhile stays pending for the
        // next trigger.
        m_changed = false;
        emitValue(value());
    }
    // A NaN total counts as not 0 and is announced once.
    if (m_relativeTotal != 0.0) {
        const double total = m_relativeTotal;
        m_relativeTotal = 0.0;
        emitRelative(total);
    }
}
