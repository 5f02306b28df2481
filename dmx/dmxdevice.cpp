/*
 * Holds the bytes of one DMX universe and offers them as 8-bit and 16-bit channel objects, looked
 * up by number or created from a path. Incoming data passes through propagateInput(), which
 * updates the channels overlapping the changed byte, then calls the sniffers, then notifies URL
 * observers. In the other direction storeChannelValue() writes a channel's value back into the
 * bytes. A virtual input device is itself a sniffer: it copies each byte of the device it aliases
 * into its own universe and propagates it again. Devices and sniffers list each other, and both
 * lists must change together.
 */
#include "dmx/dmxdevice.h"

#include "control/devices/controldeviceregistry.h"
#include "core/attributekeys.h"
#include "core/log.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// One switch for the whole process, read by isAvailable() of each device.
std::atomic<bool> s_virtualDevicesOnly{false};

// Width 0 is an 8-bit channel and width 1 a 16-bit one, so number 7 gives "7" or "7[16]".
// createChannel() compares against these exact strings, so a change of format here changes which
// paths it accepts.
std::string dmxChannelPath(int channelNumber, int width)
{
    return width == 0 ? std::to_string(channelNumber) : std::to_string(channelNumber) + "[16]";
}

CFValue dmxChannelValue(int width)
{
    return width == 0 ? CFValue(0, 0, 255) : CFValue(0, 0, 65535);
}

// The decimal number at the start of path, as strtol would read it (leading
// blanks and a sign allowed); false when there is none. Values too large for
// an int read as out of range.
bool leadingNumber(const std::string &path, long &number)
{
    const char *begin = path.c_str();
    char *end = nullptr;
    number = std::strtol(begin, &end, 10);
    // strtol gives 0 both for "0" and for text without a number; only the end pointer tells them
    // apart.
    return end != begin;
}

} // namespace

const std::vector<std::string> &dmxDeviceTypeNames()
{
    // The position in the list is the device type number, which the DmxDevice constructor uses as
    // the attribute's index. Reordering the names would label devices with the wrong type.
    static const std::vector<std::string> names{"ArtNet", "Enttec Open USB DMX", "ShowJockey USB", "Enttec Pro",
        "Virtual DMX (alias)", "Other"};
    return names;
}

// ---- DmxChannel

DmxChannel::DmxChannel(ControlDevice *device, int channelNumber, int width)
    : Channel(dmxChannelPath(channelNumber, width), device, dmxChannelValue(width)),
      m_channelNumber(channelNumber),
      m_width(width)
{
}

// ---- DmxDevice

DmxDevice::DmxDevice(int dmxType, const std::string &name, int kind)
    : ControlDevice("/" + controlDeviceKindKeyword(kind) + "/" + name, name, kind), m_dmxType(dmxType)
{
    auto type = EnumAttribute::create(dmxDeviceTypeNames());
    addAttribute(AttributeKeys::DMX_DEVICE_TYPE, type, "Dmx Device Type", ATTRIBUTE_READ_ONLY);
    // A type number outside the list sets no index, but is still kept in m_dmxType.
    if (dmxType >= 0 && dmxType < int(dmxDeviceTypeNames().size()))
        type->setIndex(dmxType);
}

DmxDevice::~DmxDevice()
{
    for (Sniffer *sniffer : m_sniffers) {
        auto &devices = sniffer->m_sniffedDevices;
        devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
        // A virtual device standing for this one must not keep pointing at it.
        if (auto *virtualDevice = dynamic_cast<VirtualDmxInputDevice *>(sniffer)) {
            // Cleared directly and not through setAliasedDevice(), which would call
            // removeSniffer() and erase from m_sniffers while this loop walks it.
            if (virtualDevice->m_aliasedDevice == this)
                virtualDevice->m_aliasedDevice = nullptr;
        }
    }
    m_sniffers.clear();
}

DmxChannel *DmxDevice::channel(int n, bool create)
{
    if (n < 1 || n > UniverseSize)
        return nullptr;
    // createChannel() fills this table, so once a channel exists it is found without building its
    // path.
    if (DmxChannel *existing = m_channels8[std::size_t(n - 1)])
        return existing;
    if (!create)
        return nullptr;
    return dynamic_cast<DmxChannel *>(getChannel(dmxChannelPath(n, 0), true));
}

// Here n names the high byte and n + 1 the low byte. The last number passes the range check but
// createChannel() refuses it, as no byte follows.
DmxChannel *DmxDevice::channel16(int n, bool create)
{
    if (n < 1 || n > UniverseSize)
        return nullptr;
    if (DmxChannel *existing = m_channels16[std::size_t(n - 1)])
        return existing;
    if (!create)
        return nullptr;
    return dynamic_cast<DmxChannel *>(getChannel(dmxChannelPath(n, 1), true));
}

Channel *DmxDevice::createChannel(const std::string &path)
{
    long n = 0;
    // The range is checked while the number is still a long, so a huge value can't wrap into a
    // valid one when it is narrowed to int.
    if (!leadingNumber(path, n) || n < 1 || n > UniverseSize) {
        qLogMsg().noquote() << "Error in dmx channel name " + path;
        return nullptr;
    }
    const int number = int(n);
    const std::size_t index = std::size_t(number - 1);
    // leadingNumber() also accepts "07", " 7" or "7abc". Comparing with the rebuilt path rejects
    // them, so a channel has just one spelling per width.
    if (path == dmxChannelPath(number, 0)) {
        auto *created = new DmxChannel(this, number, 0);
        m_channels8[index] = created;
        return created;
    }
    if (path == dmxChannelPath(number, 1)) {
        if (number > UniverseSize - 1) {
            qLogMsg().noquote() << "Error: 16 bits dmx channel must be under 511";
            return nullptr;
        }
        auto *created = new DmxChannel(this, number, 1);
        m_channels16[index] = created;
        return created;
    }
    qLogMsg().noquote() << "Error in dmx channel name " + path;
    return nullptr;
}

bool DmxDevice::isAvailable() const
{
    const bool isVirtual = m_dmxType == DmxTypeVirtual;
    // The two groups exclude each other: with the switch on only virtual devices are available,
    // with it off only the others.
    return virtualDevicesOnly() ? isVirtual : !isVirtual;
}

// Reads UniverseSize bytes, so data must hold at least that many. Channels and sniffers learn
// nothing of the new bytes until propagateInput() is called.
void DmxDevice::setDmxData(const std::uint8_t *data)
{
    std::memcpy(m_universe.data(), data, UniverseSize);
}

void DmxDevice::addSniffer(Sniffer *sniffer)
{
    // A second registration is ignored; otherwise the sniffer would be called twice for each
    // value.
    if (!sniffer || std::find(m_sniffers.begin(), m_sniffers.end(), sniffer) != m_sniffers.end())
        return;
    m_sniffers.push_back(sniffer);
    sniffer->m_sniffedDevices.push_back(this);
}

void DmxDevice::removeSniffer(Sniffer *sniffer)
{
    if (!sniffer)
        return;
    m_sniffers.erase(std::remove(m_sniffers.begin(), m_sniffers.end(), sniffer), m_sniffers.end());
    auto &devices = sniffer->m_sniffedDevices;
    devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
}

// The 8-bit channel takes value, but the 16-bit ones are built from bytes, so the new value must
// already be stored there. For n = 5 with bytes[3] = 1 and bytes[4] = 44, the 16-bit channel 4
// becomes 1 x 256 + 44 = 300; channel 5 uses bytes[4] as its high byte.
void DmxDevice::propagateInput(int n, std::uint8_t value, const std::uint8_t *bytes)
{
    if (n < 1 || n > UniverseSize)
        return;
    if (!bytes)
        bytes = m_universe.data();
    const bool create = autoCreateChannels();
    if (DmxChannel *eight = channel(n, create))
        eight->setInt(value);
    if (n >= 2) {
        if (DmxChannel *sixteen = channel16(n - 1, create))
            sixteen->setInt(bytes[n - 2] * 256 + bytes[n - 1]);
    }
    if (n <= UniverseSize - 1) {
        if (DmxChannel *sixteen = channel16(n, create))
            sixteen->setInt(bytes[n - 1] * 256 + bytes[n]);
    }
    // By index: a sniffer may unregister itself (or another) from its callback.
    for (std::size_t i = 0; i < m_sniffers.size(); ++i) {
        Sniffer *sniffer = m_sniffers[i];
        sniffer->onDmxChannel(*this, n, value);
        // When the sniffer in slot i has been removed, the next one has moved into that slot, so
        // the index steps back to visit it. At i = 0 the unsigned index wraps round and the loop's
        // increment brings it back to 0.
        if (i < m_sniffers.size() && m_sniffers[i] != sniffer)
            --i;
    }
    if (observerCount() > 0)
        notifyUrl(url() + "/" + std::to_string(n));
}

void DmxDevice::setVirtualDevicesOnly(bool on)
{
    s_virtualDevicesOnly.store(on);
}

bool DmxDevice::virtualDevicesOnly()
{
    return s_virtualDevicesOnly.load();
}

// ---- VirtualDmxInputDevice

// Drops the alias when the aliased device leaves the registry (it is closed,
// or destroyed while open), before anything can call through it.
class VirtualDmxInputDevice::RegistryWatch : public CFContainerObserver<ControlDeviceRegistry, ControlDevice>
{
public:
    explicit RegistryWatch(VirtualDmxInputDevice *owner) : m_owner(owner)
    {
        ControlDeviceRegistry::instance()->addObserver(this, [](const ControlDeviceRegistry &, ControlDevice &) {},
            [](const ControlDeviceRegistry &, ControlDevice &) {},
            [this](const ControlDeviceRegistry &, ControlDevice &device) { onRemoved(device); });
    }

private:
    void onRemoved(ControlDevice &device)
    {
        // Only the address is compared: a device destroyed while open leaves
        // the registry from its base destructor.
        if (m_owner->m_aliasedDevice && static_cast<ControlDevice *>(m_owner->m_aliasedDevice) == &device)
            m_owner->setAliasedDevice(nullptr);
    }

    // Not owned; the owner holds this watch and destroys it first in its own destructor, so the
    // pointer stays valid as long as callbacks can arrive.
    VirtualDmxInputDevice *m_owner = nullptr;
};

VirtualDmxInputDevice::VirtualDmxInputDevice(const std::string &name)
    : DmxDevice(DmxTypeVirtual, name, ControlDeviceDmxIn),
      m_registryWatch(std::make_unique<RegistryWatch>(this))
{
}

VirtualDmxInputDevice::~VirtualDmxInputDevice()
{
    // The watch goes first, so that the registry can't call back during the rest of the teardown.
    // Dropping the alias then takes this object off the other device's sniffer list before it
    // disappears.
    m_registryWatch.reset();
    setAliasedDevice(nullptr);
    close();
}

std::string VirtualDmxInputDevice::displayName() const
{
    return deviceName();
}

void VirtualDmxInputDevice::refreshConnection()
{
    // Copies the aliased device's status at the moment of the call; without an alias the status is
    // 0.
    setOnlineStatus(m_aliasedDevice ? m_aliasedDevice->onlineStatus() : 0);
}

void VirtualDmxInputDevice::onDmxChannel(DmxDevice &, int channel, std::uint8_t value)
{
    if (channel < 1 || channel > UniverseSize)
        return;
    // Stored before propagating, because propagateInput() without a byte array builds the 16-bit
    // values from this universe.
    universe()[channel - 1] = value;
    propagateInput(channel, value);
}

void VirtualDmxInputDevice::setAliasedDevice(DmxDevice *device)
{
    // A device sniffing itself would answer each value by propagating it again without end. The
    // request is ignored and the present alias stays.
    if (device == this)
        return;
    if (m_aliasedDevice)
        m_aliasedDevice->removeSniffer(this);
    m_aliasedDevice = device;
    if (device)
        device->addSniffer(this);
}

std::vector<VirtualDmxInputDevice *> listVirtualDmxInputDevices()
{
    // Lists the virtual inputs that are in the registry at the time of the call; the pointers
    // remain owned elsewhere.
    std::vector<VirtualDmxInputDevice *> result;
    for (ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceDmxIn)) {
        if (auto *virtualDevice = dynamic_cast<VirtualDmxInputDevice *>(device))
            result.push_back(virtualDevice);
    }
    return result;
}

void DmxDevice::storeChannelValue(const Channel &channel, int value)
{
    // Channels of another type have no place in the universe and are ignored.
    const auto *dmxChannel = dynamic_cast<const DmxChannel *>(&channel);
    if (!dmxChannel)
        return;
    const int n = dmxChannel->channelNumber();
    if (n < 1 || n > UniverseSize)
        return;
    if (dmxChannel->width() == 0) {
        // Only the low byte is kept: 300 would be stored as 44.
        m_universe[std::size_t(n - 1)] = std::uint8_t(value & 0xFF);
    } else if (dmxChannel->width() == 1) {
        // High byte first, the order propagateInput() reads: 300 is stored as 1 in byte n and 44
        // in the one after it.
        m_universe[std::size_t(n - 1)] = std::uint8_t((value >> 8) & 0xFF);
        if (n < UniverseSize)
            m_universe[std::size_t(n)] = std::uint8_t(value & 0xFF);
    }
}
