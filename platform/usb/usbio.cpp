/*
 * Finds ShowJockey units, keeps their records in a list guarded by a mutex, and moves universes to
 * and from them over bulk pipes. A monitor thread turns hot-plug events into list changes and
 * delegate calls, while scanShowJockeyDevices() rebuilds the same list on the caller's thread.
 * Both go through iterateDevices(), which opens a unit, sets its configuration and claims an
 * interface before listing it. A record owns its open unit, which is closed when the last holder
 * lets the record go. Transfers block the calling thread and do not take the list's lock.
 */
#include "platform/usb/usbio.h"

#include "platform/usb/showjockeycodec.h"
#include "platform/usb/usbbus.h"

#include <QtCore/QDebug>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// How long the monitor thread waits for USB events before it looks at its
// stop flag again (a stop also interrupts the wait).
constexpr std::chrono::milliseconds MonitorWait(250);
// The unit needs this between a request and the read of its reply.
constexpr std::chrono::microseconds ReplyPause(3000);

} // namespace

// ---- Record

showJockeyDevice::showJockeyDevice(std::shared_ptr<UsbDevice> device, int interfaceNumber)
    : showJockeyDev(std::move(device))
    , showJockeyIntf(interfaceNumber)
{
}

// Runs when the last shared pointer goes, be it the list's or a user's. A record made without a
// unit, as in a removal notice, has nothing to give back.
showJockeyDevice::~showJockeyDevice()
{
    // Has to come before close(), since releasing needs the handle that close() drops.
    if (showJockeyDev && showJockeyIntf >= 0)
        showJockeyDev->releaseInterface(showJockeyIntf);
    showJockeyIntf = -1;
    if (showJockeyDev)
        showJockeyDev->close();
    showJockeyDev.reset();
}

showJockeyDeviceDelegate::~showJockeyDeviceDelegate() = default;

// ---- Layer

UsbIO::UsbIO(showJockeyDeviceDelegate *delegate, std::unique_ptr<UsbBus> bus)
    : m_delegate(delegate)
    , m_bus(bus ? std::move(bus) : createLibUsbBus())
{
    // Started in the body, when the bus and the other members already exist. The delegate may be
    // called before this constructor returns, so it must be ready when it is passed in.
    m_monitorThread = std::thread([this] { RunMonitorService(); });
}

UsbIO::~UsbIO()
{
    // The flag goes up before the interrupt. The other way round, the thread could wake, find the
    // flag still down and wait for another 250 ms.
    m_stopRequested = true;
    m_bus->interrupt();
    // After the join the monitor thread can neither add records nor call the delegate, so the list
    // can be emptied for good.
    if (m_monitorThread.joinable())
        m_monitorThread.join();
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_showJockeyDevices.clear();
}

void UsbIO::setDelegate(showJockeyDeviceDelegate *delegate)
{
    m_delegate = delegate;
}

std::string UsbIO::getDllVersion()
{
    return "DLL ver 1.0";
}

void UsbIO::setShowJockeyDeviceInfo(std::uint32_t productId, std::uint32_t vendorId)
{
    m_PID = productId;
    m_VID = vendorId;
}

// Returns a copy of the list. The shared pointers in it keep the units open for as long as the
// caller holds them, even if one is removed meanwhile.
std::vector<std::shared_ptr<showJockeyDevice>> UsbIO::showJockeyDevices() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_showJockeyDevices;
}

void UsbIO::setShowJockeyDevices(std::vector<std::shared_ptr<showJockeyDevice>> devices)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    // The old records end up in the parameter, which outlives the lock, so units that close
    // because of this do so with the list unlocked.
    m_showJockeyDevices.swap(devices);
}

std::shared_ptr<showJockeyDevice> UsbIO::getShowJockeyDevice(std::uint8_t index) const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    // An index past the end gives null, which the open, close and transfer methods accept and
    // refuse.
    if (index >= m_showJockeyDevices.size())
        return nullptr;
    return m_showJockeyDevices[index];
}

std::uint32_t UsbIO::getShowJockeyDeviceCount() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return std::uint32_t(m_showJockeyDevices.size());
}

// ---- Discovery (monitor thread, or the caller of scanShowJockeyDevices)

void UsbIO::RunMonitorService()
{
    // An exception that left the thread's function would end the whole program, so both handlers
    // log it and let only the monitoring stop.
    try {
        // Without a watch the thread simply ends; scanShowJockeyDevices() does not depend on it.
        if (!m_bus->watch(std::uint16_t(m_VID), std::uint16_t(m_PID)))
            return;
        m_monitoring = true;
        while (!m_stopRequested) {
            for (const UsbHotplugEvent &event : m_bus->waitForEvents(MonitorWait)) {
                // A stop drops the rest of the batch, so that shutdown does not wait for more
                // units to be opened.
                if (m_stopRequested)
                    break;
                if (!event.device)
                    continue;
                if (event.arrived) {
                    iterateDevices(event.device, true);
                    continue;
                }
                // The departure event brings a device object of its own, so the record is found by
                // its place on the bus and not by pointer.
                const std::uint32_t id = usbLocationId(event.device->busNumber(), event.device->portNumbers());
                // Devices that were never accepted as units leave without a notice.
                if (!removeFromDeviceList(id))
                    continue;
                // The notice carries a fresh record with just the id. It holds no unit, so keeping
                // it does not hold up the closing of the real one.
                auto removed = std::make_shared<showJockeyDevice>();
                removed->deviceID = id;
                // Loaded once into a local, so that a setDelegate(nullptr) between the test and
                // the call cannot make the call go through null.
                if (showJockeyDeviceDelegate *delegate = m_delegate)
                    delegate->removeDeviceNotify(removed);
            }
        }
    } catch (const std::exception &e) {
        qWarning("USB: the ShowJockey monitor thread stopped: %s", e.what());
    } catch (...) {
        qWarning("USB: the ShowJockey monitor thread stopped.");
    }
    m_monitoring = false;
}

int UsbIO::scanShowJockeyDevices()
{
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        // Emptied first, as iterateDevices() skips any unit whose id is still listed. If the
        // enumeration then fails, the list stays empty.
        m_showJockeyDevices.clear();
    }
    std::vector<std::shared_ptr<UsbDevice>> found;
    const int status = m_bus->devices(std::uint16_t(m_VID), std::uint16_t(m_PID), found);
    if (status != UsbSuccess)
        return status;
    // A scan sends no notices; its caller reads the result from the list.
    for (const std::shared_ptr<UsbDevice> &device : found)
        iterateDevices(device, false);
    return status;
}

// Takes one device through opening, configuring and claiming. It returns 0 in every case, so
// whether the device became a unit shows in the list and, with notify set, in the delegate call.
int UsbIO::iterateDevices(const std::shared_ptr<UsbDevice> &device, bool notify)
{
    const std::uint32_t id = usbLocationId(device->busNumber(), device->portNumbers());
    // The watch may report a unit that is already listed (attached while the
    // watch was being set up): one record per unit.
    if (isUSBDeviceExistInDeviceList(id))
        return 0;
    const int configuration = openUSBDevice(*device);
    if (configuration < 0)
        return 0;
    // The configuration is set before any interface is claimed, because libusb expects no claimed
    // interfaces while it changes. Closing the device on failure undoes the open above.
    if (useUSBDevice(*device, configuration) != UsbSuccess || iterateInterfaces(device) != UsbSuccess) {
        device->close();
        return 0;
    }
    // iterateInterfaces() also reports success when no interface fitted, so the list has to be
    // asked.
    std::shared_ptr<showJockeyDevice> record = isUSBDeviceExistInDeviceList(id);
    if (!record) {
        // No interface with both bulk pipes: not a unit.
        device->close();
        return 0;
    }
    if (notify) {
        // Called without the list's lock, so the delegate may use the list's getters from inside
        // the notice.
        if (showJockeyDeviceDelegate *delegate = m_delegate)
            delegate->addDeviceNotify(record);
    }
    return 0;
}

// Returns the configuration value to select, or a negative number: -2 when access was refused, -1
// for the rest. Everything that can be checked without opening the device comes first, so
// unsuitable ones are not opened.
int UsbIO::openUSBDevice(UsbDevice &device)
{
    const int count = device.configurationCount();
    if (count < 0)
        return -1;
    if (count != 1) {
        qWarning("This does not look like the right device, it has %d configurations (we want 1)", count);
        return -1;
    }
    UsbConfigurationDescriptor configuration;
    if (device.configuration(0, configuration) != UsbSuccess)
        return -1;
    const int status = device.open();
    if (status == UsbErrorAccess)
        return -2;
    if (status != UsbSuccess) {
        device.close();
        return -1;
    }
    // This is the descriptor's own value, often 1, and not the index 0 it was read with.
    return configuration.configurationValue;
}

int UsbIO::useUSBDevice(UsbDevice &device, int configuration)
{
    // A configuration value is one byte in the descriptor, so the mask keeps it whole.
    return device.setConfiguration(configuration & 0xFF);
}

// Walks the interfaces until one gives a record. An interface that cannot be claimed is passed
// over and does not count as a failure.
int UsbIO::iterateInterfaces(const std::shared_ptr<UsbDevice> &device)
{
    UsbConfigurationDescriptor configuration;
    const int status = device->configuration(0, configuration);
    if (status != UsbSuccess)
        return status;
    for (const UsbInterfaceDescriptor &interface : configuration.interfaces) {
        // Alternate settings of one interface share its number: the unit
        // uses the first.
        if (interface.alternateSetting != 0)
            continue;
        // Claimed before it is listed, since the record releases the interface when it is
        // destroyed and its users expect to transfer at once.
        if (device->claimInterface(interface.number) != UsbSuccess)
            continue;
        const std::uint32_t id = usbLocationId(device->busNumber(), device->portNumbers());
        // addToDeviceList() returns true for an interface without the two pipes as well, so the
        // lookup decides. An interface that gave no record is released again; after the first that
        // did, the loop ends.
        if (!addToDeviceList(device, interface.number, interface.endpoints) || !isUSBDeviceExistInDeviceList(id))
            device->releaseInterface(interface.number);
        else
            break;
    }
    return UsbSuccess;
}

bool UsbIO::addToDeviceList(const std::shared_ptr<UsbDevice> &device, int interfaceNumber,
                            const std::vector<UsbEndpointDescriptor> &endpoints)
{
    // 255 stands for "not found". It cannot be a real address, because bits 4 to 6 of an endpoint
    // address are reserved as zero.
    std::uint8_t pipeIn = 255;
    std::uint8_t pipeOut = 255;
    std::uint16_t sizeIn = 0;
    std::uint16_t sizeOut = 0;
    // A later bulk pipe of one direction replaces an earlier one.
    for (const UsbEndpointDescriptor &endpoint : endpoints) {
        if ((endpoint.attributes & UsbTransferTypeMask) != UsbTransferTypeBulk)
            continue;
        // Address 0x81 has bit 7 set and becomes the IN pipe, 0x02 the OUT pipe.
        if (endpoint.address & UsbEndpointDirectionIn) {
            pipeIn = endpoint.address;
            sizeIn = endpoint.maxPacketSize;
        } else {
            pipeOut = endpoint.address;
            sizeOut = endpoint.maxPacketSize;
        }
    }
    // A pipe that reports no packet size cannot carry a transfer.
    if (pipeIn == 255 || pipeOut == 255 || sizeIn == 0 || sizeOut == 0)
        return true;
    // From here on the record is responsible for the claimed interface and the open device.
    auto record = std::make_shared<showJockeyDevice>(device, interfaceNumber);
    record->pipeIn = pipeIn;
    record->pipeOut = pipeOut;
    record->maxPacketSizeIn = sizeIn;
    record->maxPacketSizeOut = sizeOut;
    record->deviceID = usbLocationId(device->busNumber(), device->portNumbers());
    // Locked only for the insertion: the record is filled in beforehand, so other threads see it
    // complete.
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_showJockeyDevices.push_back(std::move(record));
    return true;
}

// The result is a shared pointer, so the record stays valid after the lock is gone even if another
// thread removes it.
std::shared_ptr<showJockeyDevice> UsbIO::isUSBDeviceExistInDeviceList(std::uint32_t deviceId) const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    for (const std::shared_ptr<showJockeyDevice> &record : m_showJockeyDevices) {
        if (record->deviceID == deviceId)
            return record;
    }
    return nullptr;
}

bool UsbIO::removeFromDeviceList(std::uint32_t deviceId)
{
    std::shared_ptr<showJockeyDevice> removed;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        auto found = std::find_if(m_showJockeyDevices.begin(), m_showJockeyDevices.end(),
            [deviceId](const std::shared_ptr<showJockeyDevice> &record) { return record->deviceID == deviceId; });
        if (found == m_showJockeyDevices.end())
            return false;
        // This extra reference outlives the erase. Without it the record could be destroyed, and
        // its unit closed, while the list is locked.
        removed = *found;
        m_showJockeyDevices.erase(found);
    }
    // The record closes its unit once the registry lets it go too, outside
    // the list's lock.
    removed.reset();
    return true;
}

// ---- Open and close (the DMX devices, under the registry's mutex)

bool UsbIO::openShowJockeyDevice(showJockeyDevice *device)
{
    if (!device || !device->showJockeyDev || device->showJockeyIntf < 0)
        return false;
    // Discovery opened the unit and claimed its interface; a unit closed by
    // the platform meanwhile is opened and claimed again.
    if (!device->showJockeyDev->isOpen()) {
        if (device->showJockeyDev->open() != UsbSuccess)
            return false;
        // A unit that opens but cannot be claimed is closed again, so the next call starts from
        // the beginning.
        if (device->showJockeyDev->claimInterface(device->showJockeyIntf) != UsbSuccess) {
            device->showJockeyDev->close();
            return false;
        }
    }
    // Each successful open adds one, to be taken back by one closeShowJockeyDevice().
    ++device->openCount;
    return true;
}

bool UsbIO::closeShowJockeyDevice(showJockeyDevice *device)
{
    if (!device)
        return false;
    // The In and Out devices of a unit share it: one's close must not cut
    // the other off, so the unit stays open until its record goes.
    int count = device->openCount;
    // Subtracts one without going below zero. A failed exchange reloads count: if two threads
    // close at a count of 1, one stores 0 and the other reads 0 and stops.
    while (count > 0 && !device->openCount.compare_exchange_weak(count, count - 1)) {
    }
    return true;
}

// ---- Transfers (the calling thread)

int UsbIO::sendShowJockeyDeviceBuf(showJockeyDevice *device, const std::uint8_t *data, std::uint32_t count)
{
    if (!device || !device->showJockeyDev || device->showJockeyIntf < 0)
        return UsbErrorNoDevice;
    std::uint8_t packet[ShowJockeyPacketSize];
    // A universe of 512 bytes goes out at offsets 0, 62, 124 and so on up to 496, nine packets in
    // all. The first failure ends the run, leaving the later packets unsent.
    for (std::uint32_t offset = 0; offset < count; offset += ShowJockeyPacketData) {
        const std::size_t length = encodeShowJockeyPacket(data, count, offset, packet);
        const int status = bulkOutSync(device, packet, std::uint32_t(length));
        if (status != UsbSuccess)
            return status;
    }
    return UsbSuccess;
}

int UsbIO::getShowJockeyDeviceBuf(showJockeyDevice *device, std::uint8_t *buffer, std::uint32_t &count)
{
    if (!device || !device->showJockeyDev || device->showJockeyIntf < 0)
        return UsbErrorNoDevice;
    // If the request fails, count keeps the caller's value and the buffer is not touched.
    const int request = bulkOutSync(device, ShowJockeyInputRequest.data(), std::uint32_t(ShowJockeyInputRequest.size()));
    if (request != UsbSuccess)
        return request;
    std::this_thread::sleep_for(ReplyPause);
    // count goes in as the number of raw bytes to read, headers included, and as the room in
    // buffer; it comes out as data bytes. Reading 512 raw bytes thus yields at most 8 * 62 = 496.
    const std::uint32_t wanted = count;
    std::vector<std::uint8_t> raw(wanted, 0);
    std::uint32_t received = wanted;
    const int status = bulkInSync(device, raw.data(), received);
    // What did arrive is decoded even after a failed read; nothing past it.
    count = std::uint32_t(decodeShowJockeyReply(raw.data(), std::min(received, wanted), buffer, wanted));
    return status;
}

std::uint8_t UsbIO::getShowJockeyDeviceMode(showJockeyDevice *device)
{
    bulkOutSync(device, ShowJockeyModeRequest.data(), std::uint32_t(ShowJockeyModeRequest.size()));
    std::this_thread::sleep_for(ReplyPause);
    // Zeroed so that a call refused before any read, which leaves count at 3, still returns 0.
    std::uint8_t reply[3] = {0, 0, 0};
    std::uint32_t count = 3;
    bulkInSync(device, reply, count);
    // A short reply gives 0 too, so the caller cannot tell a failure from a mode byte of 0.
    return count >= 3 ? reply[2] : 0;
}

int UsbIO::bulkOutSync(showJockeyDevice *device, const std::uint8_t *data, std::uint32_t count)
{
    if (!device || !device->showJockeyDev || device->showJockeyIntf < 0)
        return UsbErrorNoDevice;
    // What fits into one packet goes out in a single transfer with the packet time-out. Longer
    // data is cut up: 64 bytes on a 32-byte pipe take two transfers, each with the piece time-out.
    if (count <= device->maxPacketSizeOut) {
        std::uint32_t written = 0;
        return bulkOutAsync(device, data, count, written);
    }
    int status = UsbSuccess;
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t piece = std::min<std::uint32_t>(device->maxPacketSizeOut, count - done);
        int transferred = 0;
        // libusb writes from a non-const buffer but does not change it.
        status = device->showJockeyDev->bulkTransfer(device->pipeOut, const_cast<std::uint8_t *>(data + done),
                                                     int(piece), &transferred, PieceTimeoutMs);
        if (status != UsbSuccess)
            break;
        done += piece;
    }
    return status;
}

// Blocks until the transfer ends or times out, despite its name. written is set on success and
// otherwise left as it was.
int UsbIO::bulkOutAsync(showJockeyDevice *device, const std::uint8_t *data, std::uint32_t count,
                        std::uint32_t &written)
{
    if (!device || !device->showJockeyDev || device->showJockeyIntf < 0)
        return UsbErrorNoDevice;
    int transferred = 0;
    const int status = device->showJockeyDev->bulkTransfer(device->pipeOut, const_cast<std::uint8_t *>(data),
                                                           int(count), &transferred, PacketTimeoutMs);
    if (status == UsbSuccess)
        written = std::uint32_t(transferred);
    // A failed or timed-out write is reported as such.
    return status;
}

// count is the number of bytes wanted on entry and the number received on return, also after an
// error, so callers can use a partial reply.
int UsbIO::bulkInSync(showJockeyDevice *device, std::uint8_t *data, std::uint32_t &count)
{
    if (!device || !device->showJockeyDev || device->showJockeyIntf < 0)
        return UsbErrorNoDevice;
    if (count <= device->maxPacketSizeIn) {
        std::uint32_t read = 0;
        const int status = bulkInAsync(device, data, count, read);
        count = read;
        return status;
    }
    std::uint32_t done = 0;
    int status = UsbSuccess;
    while (done < count) {
        // Asks for no more than is still missing: 530 bytes on a 64-byte pipe are read as eight
        // pieces of 64 and one of 18.
        const std::uint32_t piece = std::min<std::uint32_t>(device->maxPacketSizeIn, count - done);
        int transferred = 0;
        status = device->showJockeyDev->bulkTransfer(device->pipeIn, data + done, int(piece), &transferred,
                                                     PieceTimeoutMs);
        // Keeps done within count whatever the bus reports, as the next read is placed at data +
        // done.
        const int got = std::clamp(transferred, 0, int(piece));
        done += std::uint32_t(got);
        // An empty packet ends the reply as well.
        if (status != UsbSuccess || got == 0)
            break;
    }
    count = done;
    return status;
}

// Blocks like bulkOutAsync(), but sets read after a failure as well, since bytes that came before
// a time-out still count.
int UsbIO::bulkInAsync(showJockeyDevice *device, std::uint8_t *data, std::uint32_t count, std::uint32_t &read)
{
    if (!device || !device->showJockeyDev || device->showJockeyIntf < 0)
        return UsbErrorNoDevice;
    int transferred = 0;
    const int status = device->showJockeyDev->bulkTransfer(device->pipeIn, data, int(count), &transferred,
                                                           PacketTimeoutMs);
    // The bytes that came, also before a time-out: never more than asked for.
    read = std::uint32_t(std::clamp(transferred, 0, int(count)));
    return status;
}
