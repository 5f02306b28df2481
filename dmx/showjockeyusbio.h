#pragma once

#include "core/observers.h"
#include "core/singleton.h"
#include "platform/usb/usbio.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class OSXShowJockeyUsbIo;
class QObject;
class UsbBus;

// The USB layer's delegate: it moves each arrival and removal of a unit onto
// the main thread (a queued call) and returns at once. A call still queued
// when the registry goes is dropped with it.
class OSXShowJockeyUsbIoDelegate : public showJockeyDeviceDelegate
{
public:
    // Created on the main thread.
    explicit OSXShowJockeyUsbIoDelegate(OSXShowJockeyUsbIo *registry);
    ~OSXShowJockeyUsbIoDelegate() override;

    // Monitor thread.
    void addDeviceNotify(const std::shared_ptr<showJockeyDevice> &device) override;
    void removeDeviceNotify(const std::shared_ptr<showJockeyDevice> &device) override;

private:
    OSXShowJockeyUsbIo *m_ptr = nullptr;
    // Lives on the main thread; the queued calls are posted to it.
    std::unique_ptr<QObject> m_context;
};

// The process-wide registry of attached ShowJockey units: it owns the USB
// layer, the mutex that serialises every use of it and the map from unit id to
// the unit's record. Container observers hear of unit ids added and removed.
//
// The map changes on the main thread (addDevice, removeDevice); the DMX
// devices' threads read it and call the layer under mutex().
class OSXShowJockeyUsbIo : public CFSingleton<OSXShowJockeyUsbIo>,
                           public CFObservableContainer<OSXShowJockeyUsbIo, unsigned int>
{
public:
    using Units = std::map<std::uint32_t, std::shared_ptr<showJockeyDevice>>;
    using BusFactory = std::function<std::unique_ptr<UsbBus>()>;

    // Main thread. Starts the USB layer and its hot-plug thread.
    OSXShowJockeyUsbIo();
    // Stops the hot-plug thread first; queued arrivals are dropped.
    ~OSXShowJockeyUsbIo() override;

    // The bus the registries made from now on start on (tests plug fake
    // units); an empty function puts the machine's bus back.
    static void setBusFactory(BusFactory factory);

    // Main thread: stores the record under its unit id (replacing an earlier
    // one) or erases the id's entry (nothing when there is none), then tells
    // the observers the id.
    void addDevice(const std::shared_ptr<showJockeyDevice> &device);
    void removeDevice(const std::shared_ptr<showJockeyDevice> &device);

    // Guards units() and every call into usbIo().
    std::mutex &mutex() { return m_mutex; }
    UsbIO &usbIo() { return *m_usbIo; }
    // Under mutex().
    const Units &units() const { return m_units; }
    // Under mutex(): the record of the unit, null when it is not attached.
    std::shared_ptr<showJockeyDevice> unit(std::uint32_t unitId) const;
    // Takes mutex(): the attached unit ids, ascending.
    std::vector<std::uint32_t> unitIds();

private:
    std::unique_ptr<UsbIO> m_usbIo;
    std::mutex m_mutex;
    std::unique_ptr<OSXShowJockeyUsbIoDelegate> m_delegate;
    Units m_units;
};
