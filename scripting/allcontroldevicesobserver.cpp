/*
 * Attaches one object to the devices of the registry, and to the channels and URL events of each.
 * The constructor takes in the devices already listed, and registry callbacks follow later
 * additions and removals. Changes run from the specific handlers into onDevicesChanged and
 * onChannelsChanged, whose bodies here are empty, as is that of onUrlEvent. The callbacks hold
 * this object's address, so it has to detach before it goes.
 */
#include "scripting/allcontroldevicesobserver.h"

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controldeviceregistry.h"

namespace {

using RegistryObserver = CFContainerObserver<ControlDeviceRegistry, ControlDevice>;
using ChannelObserver = CFContainerObserver<ControlDevice, Channel>;
using UrlObserver = CFUrlEventObserver<ControlDevice>;
using ChannelContainer = CFObservableContainer<ControlDevice, Channel>;

} // namespace

AllControlDevicesObserver::AllControlDevicesObserver() : m_registry(ControlDeviceRegistry::instance())
{
    // The cast to a base gives the key of this registration. Removal has to use the same cast,
    // since each base may lie at its own address.
    m_registry->addObserver(static_cast<RegistryObserver *>(this),
        [this](const ControlDeviceRegistry &registry, ControlDevice &device) { onDeviceAdded(registry, device); },
        [](const ControlDeviceRegistry &, ControlDevice &) {},
        [this](const ControlDeviceRegistry &registry, ControlDevice &device) { onDeviceRemoved(registry, device); });
    m_registry->addDestroyedObserver(static_cast<RegistryObserver *>(this),
        [this](const ControlDeviceRegistry &registry) { onRegistryDestroyed(registry); });
    // A copy: attaching must not disturb the walk.
    const std::vector<ControlDevice *> devices = m_registry->devices();
    // Devices already present cause one onDevicesChanged each. During construction no override of
    // a derived class runs, so a subclass does not hear of them.
    for (ControlDevice *device : devices)
        AllControlDevicesObserver::onDeviceAdded(*m_registry, *device);
}

AllControlDevicesObserver::~AllControlDevicesObserver()
{
    // Null when the registry was destroyed first; its device list can then no longer be asked.
    if (m_registry) {
        const std::vector<ControlDevice *> devices = m_registry->devices();
        for (ControlDevice *device : devices)
            detach(*device);
        m_registry->removeObserver(static_cast<RegistryObserver *>(this));
    }
    // The bases detach from whatever is still listed.
}

std::string AllControlDevicesObserver::name() const
{
    return "AllControlDevicesObserver";
}

void AllControlDevicesObserver::onUrlEvent(ControlDevice &, const std::string &) {}

void AllControlDevicesObserver::onDeviceAdded(const ControlDeviceRegistry &registry, ControlDevice &device)
{
    attach(device);
    onDevicesChanged(registry);
}

void AllControlDevicesObserver::onRegistryDestroyed(const ControlDeviceRegistry &registry)
{
    // Only the container part of the registry is left: it is told by address.
    if (m_registry)
        m_registry->removeObserver(static_cast<RegistryObserver *>(this));
    // Cleared so that the destructor leaves the destroyed registry alone.
    m_registry = nullptr;
    onDevicesChanged(registry);
}

void AllControlDevicesObserver::onDeviceRemoved(const ControlDeviceRegistry &registry, ControlDevice &device)
{
    // Detaches first, so the device no longer calls back once onDevicesChanged runs.
    detach(device);
    onDevicesChanged(registry);
}

void AllControlDevicesObserver::onDevicesChanged(const ControlDeviceRegistry &) {}

void AllControlDevicesObserver::onChannelAdded(const ControlDevice &device, Channel &channel)
{
    onChannelsChanged(device, &channel);
}

void AllControlDevicesObserver::onChannelContainerDestroyed(const ControlDevice &device)
{
    // The device is being destroyed; its channel list still is whole.
    const_cast<ChannelContainer &>(static_cast<const ChannelContainer &>(device))
        .removeObserver(static_cast<ChannelObserver *>(this));
    // A null channel means the whole list is going, so an override must check before using it.
    onChannelsChanged(device, nullptr);
}

void AllControlDevicesObserver::onChannelRemoved(const ControlDevice &device, Channel &channel)
{
    onChannelsChanged(device, &channel);
}

void AllControlDevicesObserver::onChannelsChanged(const ControlDevice &, Channel *) {}

void AllControlDevicesObserver::attach(ControlDevice &device)
{
    // Names the base because the device has an addObserver for URL events and another for
    // channels.
    device.CFUrlEventProducer<ControlDevice>::addObserver(static_cast<UrlObserver *>(this),
        [this](ControlDevice &source, const std::string &url) { onUrlEvent(source, url); });
    ChannelContainer &channels = device;
    channels.addObserver(static_cast<ChannelObserver *>(this),
        [this](const ControlDevice &owner, Channel &channel) { onChannelAdded(owner, channel); },
        [](const ControlDevice &, Channel &) {},
        [this](const ControlDevice &owner, Channel &channel) { onChannelRemoved(owner, channel); });
    channels.addDestroyedObserver(static_cast<ChannelObserver *>(this),
        [this](const ControlDevice &owner) { onChannelContainerDestroyed(owner); });
}

void AllControlDevicesObserver::detach(ControlDevice &device)
{
    // Mirrors attach key for key; a different cast would leave a callback to this object behind.
    device.CFUrlEventProducer<ControlDevice>::removeObserver(static_cast<UrlObserver *>(this));
    static_cast<ChannelContainer &>(device).removeObserver(static_cast<ChannelObserver *>(this));
}
