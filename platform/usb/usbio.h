#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class UsbBus;
class UsbDevice;
struct UsbEndpointDescriptor;

// One attached ShowJockey unit as discovery found it: the opened device with
// its claimed interface and that interface's bulk pipes. Shared by the layer's
// list and the unit registry; the last holder closes the unit.
class showJockeyDevice
{
public:
    // A record that carries only a unit id (what a removal reports).
    showJockeyDevice() = default;
    showJockeyDevice(std::shared_ptr<UsbDevice> device, int interfaceNumber);
    // Releases the interface (when claimed), then closes the device.
    ~showJockeyDevice();
    showJockeyDevice(const showJockeyDevice &) = delete;
    showJockeyDevice &operator=(const showJockeyDevice &) = delete;

    std::shared_ptr<UsbDevice> showJockeyDev;
    // The claimed interface that carries the bulk pipes; -1 for none.
    int showJockeyIntf = -1;
    // Endpoint addresses; 255 for none.
    std::uint8_t pipeIn = 255;
    std::uint8_t pipeOut = 255;
    // The unit id (usbLocationId).
    std::uint32_t deviceID = 0;
    std::uint16_t maxPacketSizeIn = 0;
    std::uint16_t maxPacketSizeOut = 0;
    // Opens of the DMX devices not closed yet; discovery's own open is not
    // counted.
    std::atomic<int> openCount{0};
};

// Receives the arrival and departure of units, on the layer's monitor thread;
// must not block it.
class showJockeyDeviceDelegate
{
public:
    virtual ~showJockeyDeviceDelegate();
    virtual void addDeviceNotify(const std::shared_ptr<showJockeyDevice> &device) = 0;
    // device is a fresh record carrying only the unit id: the unit's own
    // record has already left the list.
    virtual void removeDeviceNotify(const std::shared_ptr<showJockeyDevice> &device) = 0;
};

// The ShowJockey USB layer (one per process): a monitor thread that watches
// the bus for units (vendor 0x0483, product 0x57FE), opens each one, claims
// its interface and records it, and tells the delegate; and the transfers of
// universes over a unit's bulk pipes. Transfers run on the calling thread;
// statuses are UsbStatus codes (0 = success), never exceptions.
class UsbIO
{
public:
    static constexpr std::uint32_t ShowJockeyVendorId = 0x0483;
    static constexpr std::uint32_t ShowJockeyProductId = 0x57FE;
    // A piece of a transfer longer than one packet; one packet.
    static constexpr unsigned int PieceTimeoutMs = 1000;
    static constexpr unsigned int PacketTimeoutMs = 3000;

    // Starts the monitor thread, which reports the units already attached
    // first: pass the delegate here to hear of them. bus: the machine's bus
    // (libusb) when null.
    explicit UsbIO(showJockeyDeviceDelegate *delegate = nullptr, std::unique_ptr<UsbBus> bus = nullptr);
    // Stops and joins the monitor thread; records still held elsewhere stay
    // usable (their transfers then fail once their unit is gone).
    ~UsbIO();
    UsbIO(const UsbIO &) = delete;
    UsbIO &operator=(const UsbIO &) = delete;

    void setDelegate(showJockeyDeviceDelegate *delegate);
    showJockeyDeviceDelegate *delegate() const { return m_delegate; }

    // True when the unit discovery opened is still open (reopened when it was
    // closed); counts a user.
    bool openShowJockeyDevice(showJockeyDevice *device);
    // Ends a user's open; the unit stays open for the other users and for
    // discovery until its record goes.
    bool closeShowJockeyDevice(showJockeyDevice *device);
    // Sends count bytes as packets; the status of the first failing packet,
    // else 0 (also for count 0, which sends nothing).
    int sendShowJockeyDeviceBuf(showJockeyDevice *device, const std::uint8_t *data, std::uint32_t count);
    // Requests the unit's input and reads count raw bytes; count becomes the
    // data bytes decoded into buffer (at most the count asked for). The status
    // of the request when it fails (count unchanged), else of the read.
    int getShowJockeyDeviceBuf(showJockeyDevice *device, std::uint8_t *buffer, std::uint32_t &count);

    std::shared_ptr<showJockeyDevice> getShowJockeyDevice(std::uint8_t index) const;
    std::uint32_t getShowJockeyDeviceCount() const;
    // Empties the list and rediscovers the attached units synchronously, with
    // no delegate call; the status of the bus lookup.
    int scanShowJockeyDevices();
    // The third byte of the unit's reply to the mode request, 0 when none.
    std::uint8_t getShowJockeyDeviceMode(showJockeyDevice *device);
    // The ids matched by later discoveries.
    void setShowJockeyDeviceInfo(std::uint32_t productId, std::uint32_t vendorId);
    static std::string getDllVersion();
    std::vector<std::shared_ptr<showJockeyDevice>> showJockeyDevices() const;
    void setShowJockeyDevices(std::vector<std::shared_ptr<showJockeyDevice>> devices);

    // True while the monitor thread watches the bus (false after a bus
    // without hot-plug support or without USB).
    bool isMonitoring() const { return m_monitoring; }

private:
    void RunMonitorService();
    int iterateDevices(const std::shared_ptr<UsbDevice> &device, bool notify);
    int openUSBDevice(UsbDevice &device);
    int useUSBDevice(UsbDevice &device, int configuration);
    int iterateInterfaces(const std::shared_ptr<UsbDevice> &device);
    bool addToDeviceList(const std::shared_ptr<UsbDevice> &device, int interfaceNumber,
                         const std::vector<UsbEndpointDescriptor> &endpoints);
    std::shared_ptr<showJockeyDevice> isUSBDeviceExistInDeviceList(std::uint32_t deviceId) const;
    bool removeFromDeviceList(std::uint32_t deviceId);

    int bulkOutSync(showJockeyDevice *device, const std::uint8_t *data, std::uint32_t count);
    int bulkOutAsync(showJockeyDevice *device, const std::uint8_t *data, std::uint32_t count,
                     std::uint32_t &written);
    int bulkInSync(showJockeyDevice *device, std::uint8_t *data, std::uint32_t &count);
    int bulkInAsync(showJockeyDevice *device, std::uint8_t *data, std::uint32_t count, std::uint32_t &read);

    mutable std::mutex m_listMutex;
    std::vector<std::shared_ptr<showJockeyDevice>> m_showJockeyDevices;
    std::atomic<showJockeyDeviceDelegate *> m_delegate{nullptr};
    std::atomic<std::uint32_t> m_PID{ShowJockeyProductId};
    std::atomic<std::uint32_t> m_VID{ShowJockeyVendorId};
    std::unique_ptr<UsbBus> m_bus;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_monitoring{false};
    std::thread m_monitorThread;
};
