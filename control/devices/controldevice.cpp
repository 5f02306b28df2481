#include "control/devices/controldevice.h"

#include "control/devices/channel.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/attributekeys.h"

#include <algorithm>
#include <stdexcept>

ControlDevice::ControlDevice(const std::string &url, const std::string &deviceName, int kind)
    : m_kind(kind), m_deviceName(deviceName), m_url(url)
{
    addStringAttribute(AttributeKeys::CONTROL_DEVICE_NAME, deviceName, "Name", ATTRIBUTE_READ_ONLY);
    auto direction = std::make_shared<AttributeT<std::string, NA_STRING>>([this]() -> std::string {
        switch (this->direction()) {
        case 0:
            return "in";
        case 1:
            return "out";
        case 2:
            return "inout";
        default:
            return std::string();
        }
    });
    addAttribute(AttributeKeys::CONTROL_DEVICE_DIRECTION, direction, "Controller Direction", ATTRIBUTE_READ_ONLY);
    auto type = EnumAttribute::create(controlDeviceKindKeywords());
    addAttribute(AttributeKeys::CONTROL_DEVICE_TYPE, type, "Controller Type", ATTRIBUTE_READ_ONLY);
    type->setEntry(controlDeviceKindKeyword(kind));
}

ControlDevice::~ControlDevice()
{
    // A family should close its device before it goes; one that did not
    // would leave the registry and every mapping on these channels pointing
    // at freed memory. Leaving the registry here tells them while the
    // channels still exist (only the base part is left: observers may read
    // the URL and the channels, nothing virtual).
    if (m_opened)
        ControlDeviceRegistry::instance()->removeDevice(this);
    // A partner must not keep pointing at this device either. Only the
    // partner is told: this device has no family left to answer questions.
    if (m_feedbackDevice && m_feedbackDevice->m_inputDevice == this) {
        m_feedbackDevice->m_inputDevice = nullptr;
        m_feedbackDevice->notifyState();
    }
    if (m_inputDevice && m_inputDevice->m_feedbackDevice == this) {
        m_inputDevice->m_feedbackDevice = nullptr;
        m_inputDevice->notifyState();
    }
    m_feedbackDevice = nullptr;
    m_inputDevice = nullptr;

    // A channel's destructor makes every observer still registered forget it.
    for (Channel *channel : m_channels)
        delete channel;
    m_channels.clear();
    m_channelByPath.clear();
    m_queuedBits.clear();
    m_queuedCount = 0;
}

std::string ControlDevice::name() const
{
    return "Device " + m_deviceName;
}

std::string ControlDevice::displayName() const
{
    if (m_kind == ControlDeviceOther)
        return m_deviceName;
    return controlDeviceKindDisplayName(m_kind) + ":" + m_deviceName;
}

Channel *ControlDevice::feedbackChannel(const Channel &channel)
{
    return m_feedbackDevice ? m_feedbackDevice->getChannel(channel.path(), true) : nullptr;
}

bool ControlDevice::isAvailable() const
{
    return true;
}

std::string ControlDevice::description() const
{
    return "Device " + m_deviceName;
}

std::string ControlDevice::statusText() const
{
    if (m_onlineStatus == 0)
        return "Offline";
    return m_started ? "Active" : "Online";
}

bool ControlDevice::receivesInput() const
{
    return m_started && m_onlineStatus != 0;
}

bool ControlDevice::canCreateCustomChannel() const
{
    return false;
}

Channel *ControlDevice::createCustomChannel(const std::string &, const CFValue &)
{
    if (canCreateCustomChannel())
        return nullptr;
    throw std::logic_error("it is not possible to create a custom canal on this device");
}

void ControlDevice::rename(const std::string &deviceName, const std::string &url)
{
    m_deviceName = deviceName;
    m_url = url;
    if (auto name = std::dynamic_pointer_cast<AttributeT<std::string, NA_STRING>>(
            findAttribute(AttributeKeys::CONTROL_DEVICE_NAME)))
        name->setValue(deviceName);
    notifyState();
}

void ControlDevice::setOnlineStatus(int status)
{
    if (status == m_onlineStatus)
        return;
    m_onlineStatus = status;
    notifyState();
}

bool ControlDevice::open()
{
    if (!m_opened && doOpen()) {
        m_opened = true;
        ControlDeviceRegistry::instance()->addDevice(this);
        notifyState();
    }
    return m_opened;
}

void ControlDevice::close()
{
    if (!m_opened)
        return;
    if (m_started) {
        doStop();
        m_started = false;
        notifyState();
    }
    doClose();
    m_opened = false;
    notifyState();
    ControlDeviceRegistry::instance()->removeDevice(this);
}

bool ControlDevice::start()
{
    if (!m_started && doStart()) {
        m_started = true;
        notifyState();
        setOnlineStatus(1);
    }
    return m_started;
}

void ControlDevice::stop()
{
    if (!m_started)
        return;
    doStop();
    m_started = false;
    notifyState();
}

void ControlDevice::trigger()
{
    processPendingInput();
    // In list order, as a walk over the whole list would: an announcement may
    // change or create a channel further on, which is announced in this same
    // pass, while one it changes further back waits for the next trigger.
    std::size_t visits = 0;
    std::size_t next = 0;
    while (m_queuedCount > 0) {
        const std::size_t position = nextQueued(next);
        if (position == std::string::npos)
            break;
        m_queuedBits[position / 64] &= ~(std::uint64_t(1) << (position % 64));
        --m_queuedCount;
        next = position + 1;
        // Thousands of changed channels per trigger (LED controllers) are
        // each a cache miss or three: start fetching the ones a few places
        // on while this one is announced.
        const std::size_t ahead = position + PrefetchDistance;
        if (ahead < m_channels.size())
            prefetchChannel(m_channels[ahead]);
        Channel *channel = m_channels[position];
        channel->m_queued = false;
        ++visits;
        channel->announce();
    }
    m_lastTriggerVisits = visits;
}

void ControlDevice::queueAnnouncement(const Channel &channel)
{
    const std::size_t position = std::size_t(channel.m_position);
    const std::size_t word = position / 64;
    if (word >= m_queuedBits.size())
        m_queuedBits.resize(std::max(word + 1, m_channels.size() / 64 + 1), 0);
    const std::uint64_t bit = std::uint64_t(1) << (position % 64);
    if (!(m_queuedBits[word] & bit)) {
        m_queuedBits[word] |= bit;
        ++m_queuedCount;
    }
}

std::size_t ControlDevice::nextQueued(std::size_t from) const
{
    std::size_t word = from / 64;
    if (word >= m_queuedBits.size())
        return std::string::npos;
    std::uint64_t bits = m_queuedBits[word] & (~std::uint64_t(0) << (from % 64));
    while (!bits) {
        if (++word >= m_queuedBits.size())
            return std::string::npos;
        bits = m_queuedBits[word];
    }
    return word * 64 + std::size_t(__builtin_ctzll(bits));
}

Channel *ControlDevice::getChannel(const std::string &path, bool create)
{
    const auto found = m_channelByPath.find(path);
    if (found != m_channelByPath.end())
        return found->second;
    if (!create)
        return nullptr;
    Channel *channel = createChannel(path);
    if (channel)
        addChannel(channel);
    return channel;
}

void ControlDevice::addChannel(Channel *channel)
{
    channel->m_position = long(m_channels.size());
    m_channels.push_back(channel);
    m_channelByPath.emplace(channel->path(), channel);
    // Set before it joined the list: announce it at the next trigger.
    if (channel->isChanged() || channel->relativeTotal() != 0.0)
        channel->queueAnnouncement();
    CFObservableContainer<ControlDevice, Channel>::notifyItemAdded(*channel);
}

void ControlDevice::removeChannels(const std::vector<Channel *> &channels)
{
    const auto listed = [this](const Channel *channel) {
        const long position = channel->m_position;
        return position >= 0 && std::size_t(position) < m_channels.size()
            && m_channels[std::size_t(position)] == channel;
    };
    // Told first, while every channel is still listed; an observer may add
    // channels meanwhile, which stay.
    for (Channel *channel : channels) {
        if (listed(channel))
            CFObservableContainer<ControlDevice, Channel>::notifyItemRemoved(*channel);
    }
    std::vector<char> leaving(m_channels.size(), 0);
    std::size_t count = 0;
    for (Channel *channel : channels) {
        if (!listed(channel) || leaving[std::size_t(channel->m_position)])
            continue;
        leaving[std::size_t(channel->m_position)] = 1;
        ++count;
    }
    if (count == 0)
        return;

    std::vector<std::uint64_t> queued(m_queuedBits.size(), 0);
    std::size_t queuedCount = 0;
    std::size_t kept = 0;
    bool forgotPath = false;
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        Channel *channel = m_channels[i];
        const bool wasQueued = i / 64 < m_queuedBits.size() && (m_queuedBits[i / 64] >> (i % 64)) & 1u;
        if (leaving[i]) {
            const auto found = m_channelByPath.find(channel->path());
            if (found != m_channelByPath.end() && found->second == channel) {
                m_channelByPath.erase(found);
                forgotPath = true;
            }
            channel->m_position = -1;
            channel->m_queued = false;
            continue;
        }
        channel->m_position = long(kept);
        if (wasQueued) {
            queued[kept / 64] |= std::uint64_t(1) << (kept % 64);
            ++queuedCount;
        }
        m_channels[kept++] = channel;
    }
    m_channels.resize(kept);
    m_queuedBits.swap(queued);
    m_queuedCount = queuedCount;
    // A second channel of a removed one's path becomes the one found.
    if (forgotPath) {
        for (Channel *channel : m_channels)
            m_channelByPath.emplace(channel->path(), channel);
    }
}

void ControlDevice::setFeedbackDevice(ControlDevice *device)
{
    if (device == m_feedbackDevice)
        return;
    ControlDevice *old = m_feedbackDevice;
    if (old && old->m_inputDevice == this) {
        old->m_inputDevice = nullptr;
        old->notifyState();
    }
    m_feedbackDevice = device;
    if (device && device->m_inputDevice != this) {
        device->m_inputDevice = this;
        device->notifyState();
    }
    notifyState();
}

void ControlDevice::setInputDevice(ControlDevice *device)
{
    if (device == m_inputDevice)
        return;
    m_inputDevice = device;
    notifyState();
}

Channel *ControlDevice::inputChannel(const Channel &channel)
{
    return m_inputDevice ? m_inputDevice->getChannel(channel.path(), true) : nullptr;
}

Channel *ControlDevice::pairedChannel(const Channel &channel)
{
    switch (direction()) {
    case 0:
        return feedbackChannel(channel);
    case 1:
        return inputChannel(channel);
    default:
        return nullptr;
    }
}
