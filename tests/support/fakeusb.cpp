/*
 * Simulates a USB unit and its bus in memory, so that driver code can be run without hardware. A
 * test scripts a unit through its setters, the driver opens it and calls bulkTransfer, and OUT
 * packets either fill a universe or queue a reply that later IN transfers drain. The bus lists
 * plugged units and hands arrivals and departures to the thread in waitForEvents. Each class has
 * its own mutex; bus methods call into units while holding theirs, so a unit must never call back
 * into the bus.
 */
#include "tests/support/fakeusb.h"

#include "platform/usb/showjockeycodec.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

// ---- Unit

FakeShowJockeyUnit::FakeShowJockeyUnit(std::uint8_t bus, std::vector<std::uint8_t> ports)
    : m_bus(bus)
    , m_ports(std::move(ports))
{
    UsbInterfaceDescriptor interface;
    interface.endpoints.push_back({0x81, UsbTransferTypeBulk, 64});
    interface.endpoints.push_back({0x01, UsbTransferTypeBulk, 64});
    m_configuration.interfaces.push_back(interface);
}

FakeShowJockeyUnit::~FakeShowJockeyUnit() = default;

std::uint16_t FakeShowJockeyUnit::vendorId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vendorId;
}

std::uint16_t FakeShowJockeyUnit::productId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_productId;
}

std::uint8_t FakeShowJockeyUnit::busNumber() const
{
    // Needs no lock: bus and ports are written only by the constructor.
    return m_bus;
}

std::vector<std::uint8_t> FakeShowJockeyUnit::portNumbers() const
{
    return m_ports;
}

std::uint32_t FakeShowJockeyUnit::locationId() const
{
    return usbLocationId(m_bus, m_ports);
}

int FakeShowJockeyUnit::configurationCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_configurationCount;
}

int FakeShowJockeyUnit::configuration(int index, UsbConfigurationDescriptor &descriptor) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each index below the count yields the same descriptor: with a count of 2, both 0 and 1
    // succeed. On failure the caller's descriptor stays untouched.
    if (index < 0 || index >= m_configurationCount)
        return UsbErrorNotFound;
    descriptor = m_configuration;
    return UsbSuccess;
}

int FakeShowJockeyUnit::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A gone unit wins over a scripted open status.
    if (m_gone)
        return UsbErrorNoDevice;
    if (m_openStatus != UsbSuccess)
        return m_openStatus;
    // Counts changes from closed to open, so opening an open unit again succeeds without raising
    // openCount().
    if (!m_open)
        ++m_opens;
    m_open = true;
    return UsbSuccess;
}

bool FakeShowJockeyUnit::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

void FakeShowJockeyUnit::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = false;
    // Closing drops all claims at once, so claimedInterfaces() is 0 even if the driver released
    // none. A queued reply is kept.
    m_claimed = 0;
}

int FakeShowJockeyUnit::setConfiguration(int value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open)
        return UsbErrorNoDevice;
    // Only checks the value against the current descriptor; no selected configuration is
    // remembered.
    return value == m_configuration.configurationValue ? UsbSuccess : UsbErrorNotFound;
}

int FakeShowJockeyUnit::claimInterface(int number)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open)
        return UsbErrorNoDevice;
    // Claims are a plain count: the interface number is not looked at, and claiming one twice
    // counts 2.
    ++m_claimed;
    return UsbSuccess;
}

int FakeShowJockeyUnit::releaseInterface(int number)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The zero check keeps the count from going negative when releases outnumber claims.
    if (!m_open || m_claimed == 0)
        return UsbErrorNotFound;
    --m_claimed;
    return UsbSuccess;
}

int FakeShowJockeyUnit::bulkTransfer(std::uint8_t endpoint, std::uint8_t *data, int length, int *transferred,
                                     unsigned int timeoutMs)
{
    *transferred = 0;
    // The transferred count is zeroed before this, so each failure below, the exception included,
    // reports 0 bytes. The order of the checks decides which failure shows when several are set:
    // throw, gone, not open, scripted status, negative length.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_throw)
        throw std::runtime_error("fake USB transfer failure");
    if (m_gone)
        return UsbErrorNoDevice;
    if (!m_open)
        return UsbErrorIo;
    if (m_transferStatus != UsbSuccess)
        return m_transferStatus;
    if (length < 0)
        return UsbErrorInvalidParameter;

    // Only the direction bit is examined, not the endpoint number.
    if (endpoint & UsbEndpointDirectionIn) {
        // Answers at once instead of waiting out timeoutMs, which keeps tests quick.
        if (m_pendingIn.empty())
            return UsbErrorTimeout;
        // One packet of the reply per read at most, as a full-speed pipe
        // delivers it.
        const std::size_t n = std::min({std::size_t(length), m_pendingIn.size(), ShowJockeyPacketSize});
        std::copy(m_pendingIn.begin(), m_pendingIn.begin() + long(n), data);
        // What was not read stays queued: with 18 bytes pending, a read of length 10 takes 10 and
        // the next one gets the remaining 8.
        m_pendingIn.erase(m_pendingIn.begin(), m_pendingIn.begin() + long(n));
        *transferred = int(n);
        return UsbSuccess;
    }

    std::vector<std::uint8_t> packet(data, data + length);
    // Recorded before it is interpreted, so packets() also holds requests and packets too short to
    // carry data.
    m_packets.push_back(packet);
    *transferred = length;
    if (length == 3 && data[0] == 0xFF && data[1] == 0xFF) {
        // Unread bytes of an earlier reply are dropped, so replies never mix. An unknown third
        // byte leaves nothing queued, and the next read times out.
        m_pendingIn.clear();
        if (data[2] == 0x01) {
            ++m_inputRequests;
            // A flag rather than a test for an empty vector, so that an empty raw reply can be
            // scripted too. Nothing resets it: the raw reply answers later input requests as well.
            if (m_hasRawReply) {
                m_pendingIn.assign(m_rawReply.begin(), m_rawReply.end());
            } else {
                for (const std::vector<std::uint8_t> &reply : showJockeyPackets(m_input.data(), m_input.size()))
                    m_pendingIn.insert(m_pendingIn.end(), reply.begin(), reply.end());
            }
        } else if (data[2] == 0x00) {
            m_pendingIn = {0xFF, 0xFF, m_mode};
        }
        return UsbSuccess;
    }
    if (length < 2)
        return UsbSuccess;
    // The first two bytes are the offset, low byte first: 2C 01 gives 0x012C = 300.
    const std::size_t offset = data[0] | (std::size_t(data[1]) << 8);
    // The empty case gives a packet from the middle of a universe somewhere to go when no offset 0
    // came first, as after clearPackets().
    if (offset == 0 || m_universes.empty())
        m_universes.emplace_back(512, 0);
    std::vector<std::uint8_t> &universe = m_universes.back();
    // Bytes past slot 511 are dropped: at offset 496, only 16 of 62 data bytes are stored. The
    // transfer still reports its full length.
    for (int i = 2; i < length && offset + std::size_t(i - 2) < universe.size(); ++i)
        universe[offset + std::size_t(i - 2)] = data[i];
    return UsbSuccess;
}

void FakeShowJockeyUnit::setIds(std::uint16_t vendorId, std::uint16_t productId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vendorId = vendorId;
    m_productId = productId;
}

void FakeShowJockeyUnit::setConfigurationCount(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_configurationCount = count;
}

void FakeShowJockeyUnit::setConfigurationDescriptor(const UsbConfigurationDescriptor &descriptor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_configuration = descriptor;
}

void FakeShowJockeyUnit::setOpenStatus(int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_openStatus = status;
}

void FakeShowJockeyUnit::setInput(const std::uint8_t *data, std::size_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared first so that a shorter input leaves nothing of the previous one; input beyond 512
    // bytes is cut. A reply already queued keeps the old values.
    m_input.fill(0);
    std::memcpy(m_input.data(), data, std::min(count, m_input.size()));
}

void FakeShowJockeyUnit::setMode(std::uint8_t mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = mode;
}

void FakeShowJockeyUnit::setRawReply(std::vector<std::uint8_t> reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rawReply = std::move(reply);
    m_hasRawReply = true;
}

void FakeShowJockeyUnit::setTransferStatus(int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transferStatus = status;
}

void FakeShowJockeyUnit::setThrowOnTransfer(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_throw = on;
}

void FakeShowJockeyUnit::setGone(bool gone)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Leaves the open state alone: a unit pulled while open still answers isOpen() with true until
    // close().
    m_gone = gone;
}

std::vector<std::vector<std::uint8_t>> FakeShowJockeyUnit::packets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_packets;
}

std::vector<std::vector<std::uint8_t>> FakeShowJockeyUnit::universes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_universes;
}

int FakeShowJockeyUnit::inputRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inputRequests;
}

int FakeShowJockeyUnit::openCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opens;
}

int FakeShowJockeyUnit::claimedInterfaces() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_claimed;
}

void FakeShowJockeyUnit::clearPackets()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The request, open and claim counts are not reset.
    m_packets.clear();
    m_universes.clear();
}

// ---- Bus

FakeUsbBus::FakeUsbBus() = default;

FakeUsbBus::~FakeUsbBus() = default;

bool FakeUsbBus::watch(std::uint16_t vendorId, std::uint16_t productId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hotplugSupported)
        return false;
    m_watching = true;
    m_vendorId = vendorId;
    m_productId = productId;
    // Units plugged before the watch are queued as arrivals, so none is missed. No notification is
    // sent; the next waitForEvents checks the queue before it sleeps.
    for (const std::shared_ptr<FakeShowJockeyUnit> &unit : m_units) {
        if (unit->vendorId() == vendorId && unit->productId() == productId)
            m_events.push_back({true, unit});
    }
    return true;
}

std::vector<UsbHotplugEvent> FakeUsbBus::waitForEvents(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers spurious wake-ups and anything that happened before the wait. On a
    // timeout the returned list is empty.
    m_condition.wait_for(lock, timeout, [this] { return !m_events.empty() || m_interrupted; });
    // One return uses up the interruption: an interrupt() sent before the wait ends it at once,
    // and several sent before it count as one.
    m_interrupted = false;
    std::vector<UsbHotplugEvent> events;
    events.swap(m_events);
    return events;
}

void FakeUsbBus::interrupt()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupted = true;
    }
    // Notified after the lock is released, so the woken thread does not run straight into it.
    m_condition.notify_all();
}

int FakeUsbBus::devices(std::uint16_t vendorId, std::uint16_t productId,
                        std::vector<std::shared_ptr<UsbDevice>> &found)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The caller's list is replaced, not extended. Works with or without a watch or hot-plug
    // support.
    found.clear();
    for (const std::shared_ptr<FakeShowJockeyUnit> &unit : m_units) {
        if (unit->vendorId() == vendorId && unit->productId() == productId)
            found.push_back(unit);
    }
    return UsbSuccess;
}

void FakeUsbBus::plug(const std::shared_ptr<FakeShowJockeyUnit> &unit)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Done before the event is queued, so the watcher finds a unit that answers. Ids are
        // compared at this moment; changing them later sends no event.
        unit->setGone(false);
        m_units.push_back(unit);
        if (m_watching && unit->vendorId() == m_vendorId && unit->productId() == m_productId)
            m_events.push_back({true, unit});
    }
    m_condition.notify_all();
}

void FakeUsbBus::unplug(const std::shared_ptr<FakeShowJockeyUnit> &unit)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Transfers already fail by the time the watcher hears of the departure.
        unit->setGone(true);
        // Removes every entry of the unit, should it have been plugged more than once. The event
        // still holds a shared pointer, so the watcher can use the object.
        m_units.erase(std::remove(m_units.begin(), m_units.end(), unit), m_units.end());
        if (m_watching && unit->vendorId() == m_vendorId && unit->productId() == m_productId)
            m_events.push_back({false, unit});
    }
    m_condition.notify_all();
}

void FakeUsbBus::setHotplugSupported(bool supported)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Read only by watch(): a watch already running keeps getting events.
    m_hotplugSupported = supported;
}
