#pragma once

#include "core/namedobject.h"
#include "core/observers.h"
#include "core/singleton.h"

#include <atomic>
#include <string>
#include <vector>

class Channel;
class ControlDevice;

// The process-wide list of open control devices: resolves device and channel
// URLs, and runs the device trigger (the main-thread step in which every
// started device turns its queued input into channel values) and the rescan.
// Container observers hear of devices added (opened), changed (any state
// notification of a registered device) and removed (closed).
//
// Main thread only, except triggering, which other threads may read.
class ControlDeviceRegistry : public CFSingleton<ControlDeviceRegistry>,
                              public CFObservableContainer<ControlDeviceRegistry, ControlDevice>,
                              public CFObjectObserver<ControlDevice>,
                              public CFNamedObject
{
public:
    ControlDeviceRegistry();
    // Closes every device still registered.
    ~ControlDeviceRegistry() override;

    std::string name() const override { return "ControlDeviceRegistry"; }

    // Called by ControlDevice::open and close.
    void addDevice(ControlDevice *device);
    void removeDevice(ControlDevice *device);

    int deviceCount() const { return int(m_devices.size()); }
    ControlDevice *deviceAt(int index) const { return m_devices[std::size_t(index)]; }
    const std::vector<ControlDevice *> &devices() const { return m_devices; }
    ControlDevice *findDevice(int kind, const std::string &name) const;
    ControlDevice *findDeviceByUrl(const std::string &url) const;
    std::vector<ControlDevice *> devicesOfKind(int kind) const;
    std::vector<ControlDevice *> availableDevicesOfKind(int kind) const;

    // The channel of a URL: only the first device whose URL + "/" begins the
    // URL is asked; the device URL alone (or followed by a lone "/") gives null.
    Channel *findChannel(const std::string &url, bool create);
    // Expands "[first-last]" ranges (each expanded text expands its own first
    // range again) and a trailing "[*]" wildcard into channels; a plain URL is
    // findChannel with creation. With suffixes, the wildcard asks for base +
    // each suffix; without, it lists the device's channels under base and,
    // when remainders is given, their paths without base.
    std::vector<Channel *> channelsFromUrl(const std::string &pattern,
        const std::vector<std::string> *suffixes = nullptr, std::vector<std::string> *remainders = nullptr);

    // Triggers the started devices of the kinds (all for an empty list): the
    // MIDI, DMX and GPIO inputs in a second pass, after everything that could
    // feed them. A device that throws is logged and skipped; the others are
    // still triggered.
    void triggerDevices(const std::vector<int> &kinds);
    void triggerAllDevices() { triggerDevices(std::vector<int>()); }
    bool isTriggering() const { return m_triggering.load(); }

    // The started services look for new hardware, then every registered
    // device re-checks its connection.
    void checkForNewDevices(bool requested);
    void logDevices() const;

private:
    void onDeviceChanged(ControlDevice &device);

    std::vector<ControlDevice *> m_devices;
    // Set while triggerDevices runs; threads that feed devices directly wait on it.
    std::atomic<bool> m_triggering{false};
};
