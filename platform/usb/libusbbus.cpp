// The machine's USB bus through libusb-1.0: a hot-plug callback that only
// queues what it sees (libusb forbids most calls inside it), drained by the
// thread that handles the library's events.
#include "platform/usb/usbbus.h"

#include <QtCore/QDebug>

#include <libusb.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

// The wrappers below return libusb's codes as they are, without a translation table, so callers
// can compare them with UsbStatus only while the two agree. openUSBDevice(), for one, singles out
// UsbErrorAccess.
static_assert(int(UsbErrorIo) == LIBUSB_ERROR_IO && int(UsbErrorAccess) == LIBUSB_ERROR_ACCESS
                  && int(UsbErrorNoDevice) == LIBUSB_ERROR_NO_DEVICE && int(UsbErrorTimeout) == LIBUSB_ERROR_TIMEOUT
                  && int(UsbErrorPipe) == LIBUSB_ERROR_PIPE && int(UsbErrorOther) == LIBUSB_ERROR_OTHER,
              "UsbStatus follows libusb's numbering");

namespace {

// The library context, shared by the bus and every device it made, so that
// a device held after the bus went still has its context.
class LibUsbContext
{
public:
    // The pointer stays null when the library was not started. libusb_exit() takes null to mean
    // the default context, so it must not be called then.
    ~LibUsbContext()
    {
        if (context)
            libusb_exit(context);
    }
    // Null means there is no usable library; init() turns that into its result.
    libusb_context *context = nullptr;
};

// One device, kept alive by a libusb reference, with a handle that exists only between open() and
// close(). The mutex guards the handle pointer, not the transfers made through it.
class LibUsbDevice : public UsbDevice
{
public:
    // Takes its own reference, because the device list and the hot-plug callback that supply the
    // pointer give up theirs once they are done.
    LibUsbDevice(std::shared_ptr<LibUsbContext> context, libusb_device *device)
        : m_context(std::move(context))
        , m_device(libusb_ref_device(device))
    {
        // Read once and kept: the ids and the count are then answered without another library
        // call. After a failure the ids stay 0.
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(m_device, &descriptor) == 0) {
            m_vendorId = descriptor.idVendor;
            m_productId = descriptor.idProduct;
            m_configurationCount = descriptor.bNumConfigurations;
        } else {
            // A negative count tells openUSBDevice() that the descriptor could not be read, as
            // opposed to a device with an unexpected number of configurations.
            m_configurationCount = UsbErrorIo;
        }
    }

    ~LibUsbDevice() override
    {
        // The handle goes first, then the device reference. The share of the context is a member,
        // so it is let go after this body and both calls still find the library running.
        close();
        libusb_unref_device(m_device);
    }

    std::uint16_t vendorId() const override { return m_vendorId; }
    std::uint16_t productId() const override { return m_productId; }
    std::uint8_t busNumber() const override { return libusb_get_bus_number(m_device); }

    std::vector<std::uint8_t> portNumbers() const override
    {
        // USB allows at most seven tiers, so seven entries hold the longest path libusb reports.
        std::uint8_t ports[7];
        const int n = libusb_get_port_numbers(m_device, ports, int(sizeof ports));
        // Zero (a root hub) and a negative error both give an empty path; usbLocationId() then
        // yields the bus number alone.
        if (n <= 0)
            return {};
        return std::vector<std::uint8_t>(ports, ports + n);
    }

    int configurationCount() const override { return m_configurationCount; }

    // Flattens libusb's tree of interfaces and alternate settings into one list. An interface with
    // two settings gives two entries with the same number, told apart by alternateSetting.
    int configuration(int index, UsbConfigurationDescriptor &descriptor) const override
    {
        libusb_config_descriptor *config = nullptr;
        const int status = libusb_get_config_descriptor(m_device, std::uint8_t(index), &config);
        // On failure the caller's descriptor is left untouched and there is nothing to free.
        if (status != 0)
            return status;
        // Clears what the caller passed in, so that a reused descriptor does not collect the
        // interfaces of two reads.
        descriptor = UsbConfigurationDescriptor();
        descriptor.configurationValue = config->bConfigurationValue;
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            const libusb_interface &interface = config->interface[i];
            for (int a = 0; a < interface.num_altsetting; ++a) {
                const libusb_interface_descriptor &setting = interface.altsetting[a];
                UsbInterfaceDescriptor entry;
                entry.number = setting.bInterfaceNumber;
                entry.alternateSetting = setting.bAlternateSetting;
                for (int e = 0; e < setting.bNumEndpoints; ++e) {
                    const libusb_endpoint_descriptor &endpoint = setting.endpoint[e];
                    entry.endpoints.push_back({endpoint.bEndpointAddress, endpoint.bmAttributes,
                                               endpoint.wMaxPacketSize});
                }
                descriptor.interfaces.push_back(std::move(entry));
            }
        }
        // The library allocated this block; all that is needed has been copied out by now.
        libusb_free_config_descriptor(config);
        return UsbSuccess;
    }

    // Opening twice succeeds without a second handle, so a single close() undoes any number of
    // calls.
    int open() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_handle)
            return UsbSuccess;
        const int status = libusb_open(m_device, &m_handle);
        if (status != 0) {
            // isOpen() and handle() judge by this pointer, so a failed open must leave it null.
            m_handle = nullptr;
            return status;
        }
        // A kernel driver bound to the interface is detached on claim and
        // bound again on release.
        libusb_set_auto_detach_kernel_driver(m_handle, 1);
        return UsbSuccess;
    }

    bool isOpen() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_handle != nullptr;
    }

    void close() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_handle)
            libusb_close(m_handle);
        // Cleared under the same lock, so that a second close(), such as the destructor's, does
        // nothing.
        m_handle = nullptr;
    }

    int setConfiguration(int value) override
    {
        libusb_device_handle *handle = this->handle();
        if (!handle)
            return UsbErrorNoDevice;
        int active = -1;
        // If the active value cannot be read, the configuration is set anyway. With 1 active and 1
        // asked for, nothing is sent to the device.
        if (libusb_get_configuration(handle, &active) == 0 && active == value)
            return UsbSuccess;
        return libusb_set_configuration(handle, value);
    }

    int claimInterface(int number) override
    {
        libusb_device_handle *handle = this->handle();
        return handle ? libusb_claim_interface(handle, number) : UsbErrorNoDevice;
    }

    int releaseInterface(int number) override
    {
        libusb_device_handle *handle = this->handle();
        return handle ? libusb_release_interface(handle, number) : UsbErrorNoDevice;
    }

    int bulkTransfer(std::uint8_t endpoint, std::uint8_t *data, int length, int *transferred,
                     unsigned int timeoutMs) override
    {
        *transferred = 0;
        // The handle stays open while transfers run: the record that owns
        // the device closes it only when its last holder lets it go.
        libusb_device_handle *handle = this->handle();
        // The lock was released when handle() returned. Holding it during the transfer would make
        // a read and a write wait for each other, and isOpen() for both.
        if (!handle)
            return UsbErrorNoDevice;
        return libusb_bulk_transfer(handle, endpoint, data, length, transferred, timeoutMs);
    }

private:
    // Returns a plain copy of the pointer. It stays usable only until close(), so callers must not
    // let the two overlap.
    libusb_device_handle *handle() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_handle;
    }

    std::shared_ptr<LibUsbContext> m_context;
    libusb_device *m_device = nullptr;
    // Mutable because isOpen() and handle() are const and still have to lock.
    mutable std::mutex m_mutex;
    libusb_device_handle *m_handle = nullptr;
    std::uint16_t m_vendorId = 0;
    std::uint16_t m_productId = 0;
    int m_configurationCount = 0;
};

// Events take two steps: hotplug() appends to m_events while libusb is registering the watch or
// handling events, and waitForEvents() takes the whole queue out afterwards. The library itself is
// started by the first call that needs it.
class LibUsbBus : public UsbBus
{
public:
    ~LibUsbBus() override
    {
        // The callback was given this object's address, so it has to be withdrawn before the
        // members go.
        if (m_registered)
            libusb_hotplug_deregister_callback(m_context->context, m_callback);
    }

    // Must be called without m_mutex held: the attached devices are reported through hotplug()
    // during the registration, and that locks it. They wait in the queue for the next
    // waitForEvents().
    bool watch(std::uint16_t vendorId, std::uint16_t productId) override
    {
        if (!init())
            return false;
        if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
            qWarning("USB: no hot-plug support here; ShowJockey units will not be found.");
            return false;
        }
        // The devices already attached come through the callback before this
        // returns.
        const int status = libusb_hotplug_register_callback(m_context->context,
            libusb_hotplug_event(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_ENUMERATE, vendorId, productId, LIBUSB_HOTPLUG_MATCH_ANY, &LibUsbBus::hotplug, this,
            &m_callback);
        if (status != LIBUSB_SUCCESS) {
            qWarning("USB: cannot watch the bus for ShowJockey units (%s).", libusb_error_name(status));
            return false;
        }
        // Set only after success, as the destructor relies on m_callback being a real
        // registration.
        m_registered = true;
        return true;
    }

    std::vector<UsbHotplugEvent> waitForEvents(std::chrono::milliseconds timeout) override
    {
        // Without a bus there is nothing to wait on, so the call returns at once with an empty
        // list.
        if (init()) {
            timeval tv{};
            // Splits the time into whole seconds and microseconds: 250 ms becomes 0 s and 250000
            // µs, 1500 ms becomes 1 s and 500000 µs.
            tv.tv_sec = long(timeout.count() / 1000);
            tv.tv_usec = long((timeout.count() % 1000) * 1000);
            libusb_handle_events_timeout_completed(m_context->context, &tv, nullptr);
        }
        // Taken after the event handling, not before: hotplug() runs inside that call and locks
        // the same mutex, which is not recursive.
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<UsbHotplugEvent> events;
        // The swap empties the queue in one step, so each event is handed out once.
        events.swap(m_events);
        return events;
    }

    void interrupt() override
    {
        // Null until init() has succeeded; before that there is no wait to cut short.
        if (libusb_context *context = m_live)
            libusb_interrupt_event_handler(context);
    }

    int devices(std::uint16_t vendorId, std::uint16_t productId,
                std::vector<std::shared_ptr<UsbDevice>> &found) override
    {
        found.clear();
        // A machine without a bus counts as success with nothing found; a negative status is kept
        // for a listing that failed.
        if (!init())
            return UsbSuccess;
        libusb_device **list = nullptr;
        const ssize_t count = libusb_get_device_list(m_context->context, &list);
        // A negative count is the libusb error code itself, and no list was made.
        if (count < 0)
            return int(count);
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(list[i], &descriptor) == 0 && descriptor.idVendor == vendorId
                && descriptor.idProduct == productId)
                found.push_back(std::make_shared<LibUsbDevice>(m_context, list[i]));
        }
        // The 1 also drops the list's reference on every device; the matching ones live on through
        // the reference their LibUsbDevice took.
        libusb_free_device_list(list, 1);
        return UsbSuccess;
    }

private:
    // Once; a machine without a USB bus (no usbfs) is told once.
    // The monitor thread and a caller of devices() may get here together.
    bool init()
    {
        // A second caller waits here until the first is done, so m_context is set for both
        // afterwards.
        std::call_once(m_initOnce, [this] {
            auto context = std::make_shared<LibUsbContext>();
            // libusb starts without a USB subsystem too (it then watches
            // nothing); a machine without one is told as such.
            if (!hasUsbSubsystem()) {
                qWarning("USB: no USB bus here; ShowJockey units will not be found.");
                // Stored even though its pointer is null, because the end of init() reads through
                // m_context in every case.
                m_context = std::move(context);
                return;
            }
            const int status = libusb_init(&context->context);
            if (status != LIBUSB_SUCCESS) {
                // Makes sure that the destructor skips libusb_exit() and that init() reports
                // failure.
                context->context = nullptr;
                qWarning("USB: no USB bus here (%s); ShowJockey units will not be found.",
                         libusb_error_name(status));
            }
            m_context = std::move(context);
            // interrupt() does not pass through call_once, so it gets the pointer through this
            // atomic, set once the context is ready.
            m_live = m_context->context;
        });
        return m_context->context != nullptr;
    }

    static bool hasUsbSubsystem()
    {
        struct stat info;
        // Either path is enough.
        return stat("/sys/bus/usb", &info) == 0 || stat("/dev/bus/usb", &info) == 0;
    }

    // The thread that handles events (or registers the watch); queues only.
    static int LIBUSB_CALL hotplug(libusb_context *, libusb_device *device, libusb_hotplug_event event,
                                   void *user)
    {
        auto *bus = static_cast<LibUsbBus *>(user);
        UsbHotplugEvent entry;
        entry.arrived = event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED;
        // Departures get an object too: its reference keeps the device readable until the monitor
        // thread asks for its bus and ports.
        entry.device = std::make_shared<LibUsbDevice>(bus->m_context, device);
        std::lock_guard<std::mutex> lock(bus->m_mutex);
        bus->m_events.push_back(std::move(entry));
        return 0; // stay registered
    }

    std::once_flag m_initOnce;
    // The context once initialised, for interrupt() from any thread.
    std::atomic<libusb_context *> m_live{nullptr};
    std::shared_ptr<LibUsbContext> m_context;
    libusb_hotplug_callback_handle m_callback = 0;
    bool m_registered = false;
    // Guards m_events alone.
    std::mutex m_mutex;
    std::vector<UsbHotplugEvent> m_events;
};

} // namespace

// Touches no USB yet; the library starts on first use.
std::unique_ptr<UsbBus> createLibUsbBus()
{
    return std::make_unique<LibUsbBus>();
}
