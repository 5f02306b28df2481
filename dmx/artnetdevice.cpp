/*
 * Ties DMX devices to Art-Net interfaces taken from a shared registry. The base device looks its
 * interface up by name, holds at most one acquire on it, and addresses one universe by subnet and
 * universe number. In processPendingInput() an input device updates the interface and propagates
 * the channels that differ from the held universe, while an output device hands over the bytes its
 * channel observers have filled in. Attribute edits end in the same setters as direct calls.
 */
#include "dmx/artnetdevice.h"

#include "core/attributekeys.h"
#include "core/cfvalue.h"
#include "core/ipaddress.h"
#include "core/log.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpackets.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

constexpr int LastSubnet = ArtNetInterface::Subnets - 1;
constexpr int LastUniverse = ArtNetInterface::UniversesPerSubnet - 1;

// As the interface stamps received universes.
std::int64_t steadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// ---- ArtNetDevice

ArtNetDevice::ArtNetDevice(bool isOutput, const std::string &applicationName, const std::string &deviceName,
    const std::string &interfaceName, int subnet, int universe)
    : DmxDevice(DmxTypeArtNet, deviceName, isOutput ? ControlDeviceDmxOut : ControlDeviceDmxIn),
      m_subnet(subnet),
      m_universe(universe)
{
    m_applicationNameAttribute =
        addStringAttribute(AttributeKeys::APPLICATION_NAME, applicationName, "App Name", ATTRIBUTE_READ_ONLY);
    m_interfaceAttribute = addStringAttribute(
        AttributeKeys::ARTNET_NETWORK_INTERFACE, interfaceName, "Network Interface", ATTRIBUTE_READ_ONLY);
    // No interface is looked up during construction: the address starts as loopback whatever
    // interfaceName says, until one of the interface setters writes another.
    m_addressAttribute = addStringAttribute(AttributeKeys::IP_ADRESS, "127.0.0.1", std::string(), 0);
    m_subnetAttribute = addIntAttribute(AttributeKeys::SUBNET, subnet, std::string(), 0);
    m_universeAttribute = addIntAttribute(AttributeKeys::UNIVERSE, universe, std::string(), 0);
}

ArtNetDevice::~ArtNetDevice()
{
    // Releases the interface of a started device; the sockets close with the
    // last user.
    ArtNetDevice::setNetworkInterface(std::string());
    // Needed as well, because setNetworkInterface() returns early when the name is empty already.
    releaseBound();
    close();
}

std::string ArtNetDevice::networkInterfaceName() const
{
    return m_interfaceAttribute->value();
}

std::string ArtNetDevice::networkInterfaceAddress() const
{
    return m_addressAttribute->value();
}

std::string ArtNetDevice::applicationName() const
{
    return m_applicationNameAttribute->value();
}

// Looks the interface up on first need and keeps the pointer; a failed lookup is not remembered,
// so the next call asks the registry again. On a started device it also acquires at once, which is
// how a device keeps running across a change of interface.
ArtNetInterface *ArtNetDevice::artNetInterface()
{
    if (!m_boundInterface) {
        m_boundInterface = ArtNetInterfaceRegistry::instance()->interfaceByName(networkInterfaceName());
        if (m_boundInterface && isStarted())
            acquireBound();
    }
    return m_boundInterface;
}

bool ArtNetDevice::acquireBound()
{
    if (!m_boundInterface)
        return false;
    // m_acquired pairs one acquire with one release per device, so repeated calls do not add up.
    // After a failed acquire it stays false and the next call tries again.
    if (!m_acquired)
        m_acquired = m_boundInterface->acquire();
    return m_acquired;
}

void ArtNetDevice::releaseBound()
{
    if (m_boundInterface && m_acquired)
        m_boundInterface->release();
    m_acquired = false;
}

// Works on the current m_subnet, m_universe and m_boundInterface, so it must run before any of
// them is changed; afterwards the old universe could no longer be named.
void ArtNetDevice::retireUniverse()
{
    if (m_boundInterface)
        m_boundInterface->deactivateUniverse(m_subnet, m_universe);
}

bool ArtNetDevice::doStart()
{
    if (!artNetInterface())
        return false;
    return acquireBound();
}

void ArtNetDevice::doStop()
{
    // The universe is given up while this device still holds its acquire on the interface.
    retireUniverse();
    releaseBound();
}

// Lets go of the old interface, then binds the one of the new name. The started state is not
// touched, so artNetInterface() acquires the new interface for a running device. When none is
// found the address reads "-undefined-" and the device stays unbound.
void ArtNetDevice::setNetworkInterface(const std::string &name)
{
    if (name == networkInterfaceName())
        return;
    m_interfaceAttribute->setValue(name);
    if (isStarted() && m_boundInterface)
        doStop();
    else
        releaseBound();
    m_boundInterface = nullptr;
    ArtNetInterface *found = artNetInterface();
    m_addressAttribute->setValue(found ? found->addressText() : std::string("-undefined-"));
}

void ArtNetDevice::setNetworkInterfaceAddress(const std::string &addressText)
{
    retireUniverse();
    m_addressAttribute->setValue(addressText);
    ArtNetInterface *found = ArtNetInterfaceRegistry::instance()->interfaceByAddressText(addressText);
    // When this address belongs to the interface already named, setNetworkInterface() returns
    // early and the address text set above stays. An address that matches no interface leads to an
    // empty name.
    setNetworkInterface(found ? found->name() : std::string());
}

void ArtNetDevice::setSubnet(int subnet)
{
    if (subnet < 0 || subnet > LastSubnet) {
        qLogMsg().noquote() << "Error: artnet subnet must be between 0 and 15, refused " + std::to_string(subnet)
                                   + " for device " + deviceName();
        // Puts the attribute back to the number in use, since an edit arriving through
        // onAttributeChanged() has already changed it.
        m_subnetAttribute->setValue(m_subnet);
        return;
    }
    retireUniverse();
    m_subnet = subnet;
    m_subnetAttribute->setValue(subnet);
    notifyState();
}

void ArtNetDevice::setUniverse(int universe)
{
    if (universe < 0 || universe > LastUniverse) {
        qLogMsg().noquote() << "Error: artnet universe must be between 0 and 15, refused "
                                   + std::to_string(universe) + " for device " + deviceName();
        m_universeAttribute->setValue(m_universe);
        return;
    }
    retireUniverse();
    m_universe = universe;
    m_universeAttribute->setValue(universe);
    notifyState();
}

// The attributes hold the edited values by now; the setters check them and carry them over into
// the members that the device works with.
void ArtNetDevice::onAttributeChanged(const std::vector<std::string> &keys)
{
    const auto has = [&keys](const char *key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
    if (has(AttributeKeys::SUBNET))
        setSubnet(m_subnetAttribute->value());
    if (has(AttributeKeys::UNIVERSE))
        setUniverse(m_universeAttribute->value());
    if (has(AttributeKeys::IP_ADRESS))
        setNetworkInterfaceAddress(m_addressAttribute->value());
}

// Takes over the attributes' values before opening and starting. A subnet or universe out of range
// does not stop the start: its setter logs it and keeps the number used so far. Failure to open or
// start is reported by exception, unlike in the factories below.
void ArtNetDevice::startWithSettings()
{
    setNetworkInterfaceAddress(m_addressAttribute->value());
    setSubnet(m_subnetAttribute->value());
    setUniverse(m_universeAttribute->value());
    if (!open())
        throw std::runtime_error("could not create artnet output device");
    if (!start())
        throw std::runtime_error("could not start artnet output device");
}

// ---- ArtNetInDevice

ArtNetInDevice::ArtNetInDevice(const std::string &applicationName, std::uint16_t oemCode,
    const std::string &deviceName, const std::string &interfaceName, int subnet, int universe)
    : ArtNetDevice(false, applicationName, deviceName, interfaceName, subnet, universe), m_oemCode(oemCode)
{
    buildPollReply();
}

ArtNetInDevice::~ArtNetInDevice()
{
    // Off the interface's poll answers before this part is gone.
    ArtNetDevice::setNetworkInterface(std::string());
    close();
}

void ArtNetInDevice::buildPollReply()
{
    // The reply is a snapshot of the names and numbers, so each setter that changes one of them
    // has to build it again.
    m_pollReply = buildArtPollReply(
        applicationName(), deviceName(), networkInterfaceName(), m_oemCode, subnet(), universeNumber());
}

void ArtNetInDevice::setNetworkInterface(const std::string &name)
{
    ArtNetDevice::setNetworkInterface(name);
    // Without a previous frame, the next one skips the time check and reports all its channels, as
    // the held values came from another source.
    m_hasPrevious = false;
    buildPollReply();
}

void ArtNetInDevice::setSubnet(int subnet)
{
    ArtNetDevice::setSubnet(subnet);
    m_hasPrevious = false;
    buildPollReply();
}

void ArtNetInDevice::setUniverse(int universe)
{
    ArtNetDevice::setUniverse(universe);
    m_hasPrevious = false;
    buildPollReply();
}

void ArtNetInDevice::processPendingInput()
{
    ArtNetInterface *net = boundInterface();
    if (!net)
        return;
    net->update();
    const int sub = subnet();
    const int uni = universeNumber();
    noteSources(net->inputSources(sub, uni));
    if (!net->hasNewInput(sub, uni))
        return;
    // Skips a frame that an earlier pass handled. With input stamped 1000 and handled at 1200, the
    // next pass sees 1200 >= 1000 and returns, while a frame stamped 1500 goes through. Both
    // stamps must come from the same clock.
    if (m_hasPrevious && m_lastInputStamp >= net->inputTimestamp(sub, uni))
        return;
    m_lastInputStamp = steadyMicroseconds();
    std::uint8_t received[UniverseSize];
    std::memcpy(received, net->inputUniverseData(sub, uni), UniverseSize);
    const std::uint8_t *held = universeData();
    for (int n = 1; n <= UniverseSize; ++n) {
        const std::uint8_t value = received[n - 1];
        if (m_hasPrevious && value == held[n - 1])
            continue;
        // The whole new frame goes along because universeData() still holds the old one;
        // setDmxData() must wait until the loop has finished comparing.
        propagateInput(n, value, received);
    }
    setDmxData(received);
    m_hasPrevious = true;
}

void ArtNetInDevice::doStop()
{
    ArtNetDevice::doStop();
    // Forgetting the senders makes a merge that is still there after a restart count as new, so it
    // is logged again.
    m_sources.clear();
}

// Reports only the step into or out of merging. Going from one sender to two logs and notifies,
// from two to three just updates the list, and from two to one notifies without a log line.
void ArtNetInDevice::noteSources(const std::vector<std::uint32_t> &sources)
{
    if (sources == m_sources)
        return;
    const bool wasMerging = m_sources.size() > 1;
    m_sources = sources;
    const bool merging = m_sources.size() > 1;
    if (merging && !wasMerging)
        qLogMsg().noquote() << "ArtNet input " + deviceName() + ": " + sourcesText()
                                   + "; merged, the highest value of each channel wins";
    if (merging != wasMerging)
        notifyState();
}

std::string ArtNetInDevice::sourcesText() const
{
    std::string text = std::to_string(m_sources.size()) + " senders on universe " + std::to_string(subnet()) + ":"
        + std::to_string(universeNumber()) + " (";
    for (std::size_t i = 0; i < m_sources.size(); ++i)
        text += (i ? ", " : "") + ipToString(m_sources[i]);
    return text + ")";
}

std::string ArtNetInDevice::statusText() const
{
    const std::string base = ArtNetDevice::statusText();
    if (m_sources.size() < 2)
        return base;
    return base + ", " + sourcesText() + " merged";
}

// ---- ArtNetOutDevice

ArtNetOutDevice::ArtNetOutDevice(const std::string &applicationName, const std::string &deviceName,
    const std::string &interfaceName, int subnet, int universe)
    : ArtNetDevice(true, applicationName, deviceName, interfaceName, subnet, universe)
{
}

ArtNetOutDevice::~ArtNetOutDevice()
{
    // The observers registered in createChannel() capture this, so they must be gone before the
    // device is. The channels must still exist at this point.
    for (Channel *channel : m_observedChannels)
        channel->removeObserver(this);
    m_observedChannels.clear();
}

Channel *ArtNetOutDevice::createChannel(const std::string &path)
{
    Channel *channel = DmxDevice::createChannel(path);
    if (channel) {
        channel->addValueObserver(
            this, [this](const Channel &changed, const CFValue &value) { onChannelValue(changed, value); });
        m_observedChannels.push_back(channel);
    }
    return channel;
}

// Writes a channel's value into the output universe; it goes out with the next
// processPendingInput(). Channel numbers count from 1, the bytes from 0.
void ArtNetOutDevice::onChannelValue(const Channel &channel, const CFValue &value)
{
    const auto *dmx = dynamic_cast<const DmxChannel *>(&channel);
    if (!dmx)
        return;
    const int n = dmx->channelNumber();
    const int v = value.intValue;
    std::uint8_t *bytes = universe();
    if (dmx->width() == 0) {
        // Only the low byte is kept, so 256 becomes 0.
        if (n >= 1 && n <= UniverseSize)
            bytes[n - 1] = std::uint8_t(v & 0xff);
    } else if (n >= 1 && n < UniverseSize) {
        // High byte first: 0x1234 on channel 10 puts 0x12 in bytes[9] and 0x34 in bytes[10]. The
        // last channel is excluded because its low byte would fall behind the end of the universe.
        bytes[n - 1] = std::uint8_t((v >> 8) & 0xff);
        bytes[n] = std::uint8_t(v & 0xff);
    }
}

void ArtNetOutDevice::processPendingInput()
{
    ArtNetInterface *net = boundInterface();
    if (!net)
        return;
    // The full universe is handed over at each pass, changed or not, and before update(), so that
    // this pass already works with the current values.
    net->setUniverseData(subnet(), universeNumber(), universeData(), UniverseSize);
    net->update();
}

// ---- Factories

ArtNetInDevice *createArtNetInDevice(const std::string &applicationName, std::uint16_t oemCode,
    const std::string &deviceName, const std::string &interfaceName, int subnet, int universe)
{
    // The caller owns the returned device, which is open but not started; null means that it could
    // not be opened.
    auto *device = new ArtNetInDevice(applicationName, oemCode, deviceName, interfaceName, subnet, universe);
    if (!device->open()) {
        qLogMsg().noquote() << "Failed to create ArtNet input device " + deviceName;
        delete device;
        return nullptr;
    }
    return device;
}

ArtNetOutDevice *createArtNetOutDevice(const std::string &applicationName, const std::string &deviceName,
    const std::string &interfaceName, int subnet, int universe)
{
    auto *device = new ArtNetOutDevice(applicationName, deviceName, interfaceName, subnet, universe);
    if (!device->open()) {
        qLogMsg().noquote() << "Failed to create ArtNet output device " + deviceName;
        delete device;
        return nullptr;
    }
    return device;
}
