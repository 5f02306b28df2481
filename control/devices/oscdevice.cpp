#include "control/devices/oscdevice.h"

#include "control/devices/controldevicekind.h"
#include "control/devices/pathwithquery.h"
#include "core/attributekeys.h"
#include "core/log.h"
#include "core/settingskeys.h"

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

// ---- OscChannel

OscChannel::OscChannel(const std::string &path, ControlDevice *device, const CFValue &initialValue)
    : Channel(path, device, initialValue)
{
    const std::size_t mark = path.rfind("/#");
    if (mark == std::string::npos)
        return;
    const std::string prefix = path.substr(0, mark);
    const std::string suffix = path.substr(mark + 2);
    // strtol's own grammar: leading blanks and a sign, anything after the
    // digits ignored ("/a/#3x" is argument 3).
    const char *begin = suffix.c_str();
    char *end = nullptr;
    const long number = std::strtol(begin, &end, 10);
    if (end != begin) {
        argumentIndex = int(std::max<long>(std::min<long>(number, INT_MAX), INT_MIN));
        oscAddress = prefix;
    } else if (suffix == "red" || suffix == "green" || suffix == "blue" || suffix == "alpha") {
        colorComponent = true;
        oscAddress = prefix;
    }
}

OscChannel::~OscChannel() = default;

void OscChannel::setValue(const CFValue &value, bool forced)
{
    CFValue &stored = storedValue();
    bool rangeMoved = false;
    if (value.type != stored.type) {
        stored = value;
        if (immediateCount() > 0)
            emitValue(stored);
        else
            setChanged(true);
        return;
    }
    if (value.type == CFValue::Double) {
        const double range = std::max(stored.doubleMax - stored.doubleMin, value.doubleMax - value.doubleMin);
        rangeMoved = std::fabs(value.doubleMin - stored.doubleMin) >= 0.000001 * range
            || std::fabs(value.doubleMax - stored.doubleMax) >= 0.000001 * range;
        stored.doubleMin = value.doubleMin;
        stored.doubleMax = value.doubleMax;
    } else if (value.type == CFValue::Int) {
        rangeMoved = value.intMin != stored.intMin || value.intMax != stored.intMax;
        stored.intMin = value.intMin;
        stored.intMax = value.intMax;
    }
    // A new range is a change even when the number stays: mappings normalise
    // against it.
    Channel::setValue(value, forced || rangeMoved);
}

// ---- OscDevice

OscDevice::OscDevice(const std::string &name) : ControlDevice("/osc/" + name, name, ControlDeviceOsc)
{
    addIntAttribute(AttributeKeys::INPUT_PORT, 0, "OSC Input port", 0);
    addIntAttribute(AttributeKeys::OUTPUT_PORT, 0, "OSC Target port", 0);
    addStringAttribute(AttributeKeys::TARGET_IP, std::string(), "OSC Target IP", 0);
    m_autoCreateLimit = SettingsKeys::OscAutoChannelLimit.defaultValue;
}

OscDevice::~OscDevice() = default;

Channel *OscDevice::feedbackChannel(const Channel &channel)
{
    return const_cast<Channel *>(&channel);
}

Channel *OscDevice::createCustomChannel(const std::string &path, const CFValue &initialValue)
{
    auto *channel = new OscChannel(path, this, initialValue);
    channel->addValueObserver(this, boost::bind(&OscDevice::onChannelValue, this, boost::placeholders::_1,
                                        boost::placeholders::_2));
    channel->addRelativeObserver(this, boost::bind(&OscDevice::onChannelRelative, this,
                                           boost::placeholders::_1, boost::placeholders::_2));
    return channel;
}

Channel *OscDevice::createChannel(const std::string &path)
{
    return createCustomChannel(path, CFValue(0.0, 0.0, 1.0));
}

int OscDevice::inputPort() const
{
    return std::static_pointer_cast<AttributeT<int, NA_INT>>(attributeAt(AttributeKeys::INPUT_PORT))->value();
}

int OscDevice::outputPort() const
{
    return std::static_pointer_cast<AttributeT<int, NA_INT>>(attributeAt(AttributeKeys::OUTPUT_PORT))->value();
}

std::string OscDevice::targetIp() const
{
    return std::static_pointer_cast<AttributeT<std::string, NA_STRING>>(attributeAt(AttributeKeys::TARGET_IP))
        ->value();
}

void OscDevice::setSettings(int inputPort, const std::string &targetIp, int targetPort)
{
    if (inputPort == this->inputPort() && targetIp == this->targetIp() && targetPort == outputPort())
        return;
    std::static_pointer_cast<AttributeT<int, NA_INT>>(attributeAt(AttributeKeys::INPUT_PORT))->setValue(inputPort);
    std::static_pointer_cast<AttributeT<std::string, NA_STRING>>(attributeAt(AttributeKeys::TARGET_IP))
        ->setValue(targetIp);
    std::static_pointer_cast<AttributeT<int, NA_INT>>(attributeAt(AttributeKeys::OUTPUT_PORT))->setValue(targetPort);
    m_senderAddresses.clear();
    notifyState();
}

void OscDevice::setTarget(const std::string &targetIp, int targetPort)
{
    if (inputPort() == 0 && targetIp == this->targetIp() && targetPort == outputPort())
        return;
    std::static_pointer_cast<AttributeT<int, NA_INT>>(attributeAt(AttributeKeys::INPUT_PORT))->setValue(0);
    std::static_pointer_cast<AttributeT<std::string, NA_STRING>>(attributeAt(AttributeKeys::TARGET_IP))
        ->setValue(targetIp);
    std::static_pointer_cast<AttributeT<int, NA_INT>>(attributeAt(AttributeKeys::OUTPUT_PORT))->setValue(targetPort);
    m_senderAddresses.clear();
    notifyState();
}

void OscDevice::applyAttributes()
{
    const int input = inputPort();
    const std::string ip = targetIp();
    const int output = outputPort();
    if (input != 0)
        setSettings(input, ip, output);
    else
        setTarget(ip, output);
    if (!open()) {
        throw std::runtime_error("Could not create osc device on Input port: " + std::to_string(input)
            + " Output port: " + std::to_string(output) + " to IPAdress: " + ip);
    }
    if (!start())
        throw std::runtime_error("Could not start osc device");
}

void OscDevice::onAttributesChanged(const std::vector<std::string> &keys)
{
    if (!isStarted())
        return;
    const bool network = std::any_of(keys.begin(), keys.end(), [](const std::string &key) {
        return key == AttributeKeys::INPUT_PORT || key == AttributeKeys::TARGET_IP || key == AttributeKeys::OUTPUT_PORT;
    });
    if (!network)
        return;
    doStop();
    m_senderAddresses.clear();
    notifyState();
    // A port that cannot be bound or is no UDP port leaves the device
    // stopped rather than shown as running without a socket.
    if (!doStart())
        stop();
}

void OscDevice::noteSender(std::uint32_t address)
{
    if (std::find(m_senderAddresses.begin(), m_senderAddresses.end(), address) == m_senderAddresses.end())
        m_senderAddresses.push_back(address);
}

namespace {

double parameterNumber(const std::string &text)
{
    std::size_t used = 0;
    const double number = std::stod(text, &used);
    if (!std::isfinite(number))
        throw std::invalid_argument("not a finite number: " + text);
    return number;
}

int parameterInt(const std::string &text)
{
    const double number = std::round(parameterNumber(text));
    return int(std::max<double>(std::min<double>(number, INT_MAX), INT_MIN));
}

} // namespace

void OscDevice::setChannelValue(const std::string &pathWithQuery, const CFValue &received)
{
    const PathWithQuery parsed(pathWithQuery);
    CFValue value = received;
    // The range a number keeps: the sender's "min" and "max" when it gives
    // them, else the value's own range. Parsed before anything changes, so a
    // bad number leaves the channel alone.
    const auto min = parsed.parameters.find("min");
    const auto max = parsed.parameters.find("max");
    if (value.type == CFValue::Double) {
        if (min != parsed.parameters.end())
            value.doubleMin = parameterNumber(min->second);
        if (max != parsed.parameters.end())
            value.doubleMax = parameterNumber(max->second);
    } else if (value.type == CFValue::Int) {
        if (min != parsed.parameters.end())
            value.intMin = parameterInt(min->second);
        if (max != parsed.parameters.end())
            value.intMax = parameterInt(max->second);
    }

    Channel *found = getChannel(parsed.path, false);
    const bool missing = found == nullptr;
    if (!found && autoCreateChannels()) {
        // Every distinct address a sender makes up would otherwise become a
        // channel for good; those of the show's own controls always do.
        const bool inUse = m_addressInUse && m_addressInUse(parsed.path);
        if (!inUse) {
            const std::size_t limit = std::size_t(std::max(m_autoCreateLimit, 0));
            if (m_countedChannels >= limit)
                makeRoom(limit);
            if (m_countedChannels >= limit) {
                // Dropped whole: its URL event would have an observer make
                // the channel anyway.
                if (!m_reportedFull) {
                    m_reportedFull = true;
                    qLogMsg().nospace().noquote()
                        << "OSC device " << deviceName() << ": " << m_countedChannels
                        << " channels made from received addresses, the limit, and each is mapped or watched; "
                           "messages to new addresses are ignored until one is free";
                }
                return;
            }
        }
        auto *channel = static_cast<OscChannel *>(createCustomChannel(parsed.path, value));
        addChannel(channel);
        if (!inUse) {
            count(channel);
            m_reportedFull = false;
        }
        found = channel;
    }
    bool changed = false;
    if (auto *channel = dynamic_cast<OscChannel *>(found)) {
        if (channel->m_counted)
            touch(channel);
        changed = !(value == channel->lastReceivedValue);
        channel->lastReceivedValue = value;
        // A new value from the sender is input even when the channel holds it
        // already: feedback may have written it there (a toggle's state after
        // the button's release), and the next press must still be heard.
        channel->setValue(value, changed);
    } else if (found) {
        found->setValue(value, false);
        changed = true;
    }
    if (missing || changed)
        notifyUrl(url() + "/" + parsed.path);
}

// ---- Channels made from received addresses

bool OscDevice::isWatched(const OscChannel &channel) const
{
    // This device observes each of its channels once (createCustomChannel).
    return channel.valueObserverCount() > 1 || channel.relativeObserverCount() > 1;
}

void OscDevice::beginInputPass()
{
    m_removedChannels.clear();
    m_noRoomThisPass = false;
}

void OscDevice::count(OscChannel *channel)
{
    channel->m_counted = true;
    channel->m_older = m_newest;
    channel->m_newer = nullptr;
    if (m_newest)
        m_newest->m_newer = channel;
    else
        m_oldest = channel;
    m_newest = channel;
    ++m_countedChannels;
}

void OscDevice::uncount(OscChannel *channel)
{
    if (channel->m_older)
        channel->m_older->m_newer = channel->m_newer;
    else
        m_oldest = channel->m_newer;
    if (channel->m_newer)
        channel->m_newer->m_older = channel->m_older;
    else
        m_newest = channel->m_older;
    channel->m_older = nullptr;
    channel->m_newer = nullptr;
    channel->m_counted = false;
    --m_countedChannels;
}

void OscDevice::touch(OscChannel *channel)
{
    if (channel == m_newest)
        return;
    uncount(channel);
    count(channel);
}

void OscDevice::makeRoom(std::size_t limit)
{
    // A search that found every channel held is not repeated for each
    // message of the same pass.
    if (m_noRoomThisPass)
        return;
    // A batch at a time: each removal walks the device's channel list once.
    const std::size_t batch = std::max<std::size_t>(1, limit / 16);
    const std::size_t target = limit > batch ? limit - batch : 0;
    std::vector<Channel *> leaving;
    std::vector<OscChannel *> held;
    OscChannel *channel = m_oldest;
    while (channel && m_countedChannels > target) {
        OscChannel *newer = channel->m_newer;
        if (m_addressInUse && m_addressInUse(channel->path())) {
            // The show's own now (a control added since): it leaves the
            // count, as if it had been made so.
            uncount(channel);
        } else if (isWatched(*channel)) {
            // Mapped or shown: it stays, and still counts, so that a watcher
            // of every channel (the device monitor) cannot let them grow.
            held.push_back(channel);
        } else {
            uncount(channel);
            leaving.push_back(channel);
        }
        channel = newer;
    }
    // The next search starts past the channels that had to stay.
    for (OscChannel *kept : held)
        touch(kept);
    if (m_countedChannels >= limit)
        m_noRoomThisPass = true;
    if (leaving.empty())
        return;
    forgetChannels(leaving);
    removeChannels(leaving);
    for (Channel *gone : leaving)
        m_removedChannels.emplace_back(gone);
    qLogMsg().nospace().noquote() << "OSC device " << deviceName() << ": " << limit
                                  << " channels made from received addresses, the limit; the " << leaving.size()
                                  << " least recently used that nothing maps were removed to make room";
}
