#pragma once

#include "core/namedobject.h"
#include "core/observers.h"
#include "core/controlevents.h"

#include <string>

class Channel;
class ControlDevice;
class ControlDeviceRegistry;

// A base for objects that hear every open control device at once: attached
// to the device registry and to each device in it on construction, it
// follows the registry (attaching to a device when it is opened, detaching
// when it is closed) and turns the devices' URL events and channel-list
// changes into the virtual operations below, which do nothing here.
//
// Main thread only, like the registry and the device trigger that raises the
// URL events.
class AllControlDevicesObserver : public CFContainerObserver<ControlDeviceRegistry, ControlDevice>,
                                  public CFContainerObserver<ControlDevice, Channel>,
                                  public CFUrlEventObserver<ControlDevice>,
                                  public CFNamedObject
{
public:
    // Uses the registry singleton, creating it when there is none yet. The
    // devices already open are attached through this class's onDeviceAdded
    // (a derived class's override is not reached from a constructor).
    AllControlDevicesObserver();
    // Leaves no callback behind in any device or in the registry.
    ~AllControlDevicesObserver() override;

    AllControlDevicesObserver(const AllControlDevicesObserver &) = delete;
    AllControlDevicesObserver &operator=(const AllControlDevicesObserver &) = delete;

    // "AllControlDevicesObserver".
    std::string name() const override;

    // A channel of device has just received input; url is the channel's URL.
    virtual void onUrlEvent(ControlDevice &device, const std::string &url);
    // Attaches to the device, then onDevicesChanged.
    virtual void onDeviceAdded(const ControlDeviceRegistry &registry, ControlDevice &device);
    // The registry is going: forgets it, then onDevicesChanged.
    virtual void onRegistryDestroyed(const ControlDeviceRegistry &registry);
    // Detaches from the device, then onDevicesChanged.
    virtual void onDeviceRemoved(const ControlDeviceRegistry &registry, ControlDevice &device);
    virtual void onDevicesChanged(const ControlDeviceRegistry &registry);
    // Each calls onChannelsChanged (with no channel when the device's channel
    // list goes with the device).
    virtual void onChannelAdded(const ControlDevice &device, Channel &channel);
    virtual void onChannelContainerDestroyed(const ControlDevice &device);
    virtual void onChannelRemoved(const ControlDevice &device, Channel &channel);
    virtual void onChannelsChanged(const ControlDevice &device, Channel *channel);

private:
    void attach(ControlDevice &device);
    void detach(ControlDevice &device);

    // Null once the registry has gone.
    ControlDeviceRegistry *m_registry = nullptr;
};
