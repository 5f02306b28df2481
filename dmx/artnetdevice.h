#pragma once

#include "core/controlevents.h"
#include "dmx/artnetinterface.h"
#include "dmx/dmxdevice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A DMX device bound to one Art-Net universe (subnet, universe, each 0-15)
// on one network interface, named by the attribute "Network Interface".
// Started means the interface is acquired (its sockets and sender thread are
// up); the interface registry owns the interfaces.
//
// The universe in use is remembered apart from the SUBNET and UNIVERSE
// attributes, which the attribute editor writes before telling the device:
// a change retires the universe that was in use, not the one just entered.
// Values outside 0-15 are refused with a log line and the attribute is put
// back. Main thread only.
class ArtNetDevice : public DmxDevice
{
public:
    ArtNetDevice(bool isOutput, const std::string &applicationName, const std::string &deviceName,
        const std::string &interfaceName, int subnet, int universe);
    // Releases the interface, then closes the device.
    ~ArtNetDevice() override;

    // The bound interface: when none is bound, the registry's interface of
    // the configured name, acquired when the device is started. May be null.
    ArtNetInterface *artNetInterface();

    bool doOpen() override { return true; }
    void doClose() override {}
    // Fails without an interface; else acquires it.
    bool doStart() override;
    // Retires the universe in use and releases the interface.
    void doStop() override;
    void refreshConnection() override {}

    // Applies IP_ADRESS, SUBNET and UNIVERSE, opens and starts the device;
    // throws std::runtime_error when it cannot be opened or started.
    virtual void startWithSettings();
    // Rebinds to the interface of that name (stopping a started device's use
    // of the old one); IP_ADRESS becomes its address, or "-undefined-".
    virtual void setNetworkInterface(const std::string &name);
    // Rebinds to the interface that has this address (none when no interface
    // has it).
    virtual void setNetworkInterfaceAddress(const std::string &addressText);
    virtual void setSubnet(int subnet);
    virtual void setUniverse(int universe);
    // The attribute editor has set these keys: SUBNET, UNIVERSE and
    // IP_ADRESS are applied, in this order.
    virtual void onAttributeChanged(const std::vector<std::string> &keys);

    // The attribute container's hooks.
    void applyAttributes() override { startWithSettings(); }
    void onAttributesChanged(const std::vector<std::string> &keys) override { onAttributeChanged(keys); }

    // The universe in use.
    int subnet() const { return m_subnet; }
    int universeNumber() const { return m_universe; }
    std::string networkInterfaceName() const;
    std::string networkInterfaceAddress() const;
    ArtNetInterface *boundInterface() const { return m_boundInterface; }

protected:
    std::string applicationName() const;

private:
    // Takes the interface's sockets once; false when they cannot be opened.
    bool acquireBound();
    void releaseBound();
    void retireUniverse();

    std::shared_ptr<AttributeT<std::string, NA_STRING>> m_applicationNameAttribute;
    std::shared_ptr<AttributeT<std::string, NA_STRING>> m_interfaceAttribute;
    std::shared_ptr<AttributeT<std::string, NA_STRING>> m_addressAttribute;
    std::shared_ptr<AttributeT<int, NA_INT>> m_subnetAttribute;
    std::shared_ptr<AttributeT<int, NA_INT>> m_universeAttribute;
    ArtNetInterface *m_boundInterface = nullptr;
    // Whether this device counts as a user of m_boundInterface.
    bool m_acquired = false;
    int m_subnet = 0;
    int m_universe = 0;
};

// Turns the ArtDmx received for its universe into channel values, sniffer
// calls and learn-mode events at each trigger (all 512 channels at the first
// input after construction or a change of interface, subnet or universe; then
// only the channels that changed), and answers Art-Net polls while started.
// When two senders send its universe (their values merged by the interface),
// its status says so, and the log once each time it begins.
class ArtNetInDevice : public ArtNetDevice, public ArtNetPollResponder
{
public:
    ArtNetInDevice(const std::string &applicationName, std::uint16_t oemCode, const std::string &deviceName,
        const std::string &interfaceName, int subnet, int universe);
    ~ArtNetInDevice() override;

    void processPendingInput() override;
    // Forgets the senders as well.
    void doStop() override;
    // The base status, and while two senders send the universe, which.
    std::string statusText() const override;
    // The senders of its universe at the last input step.
    const std::vector<std::uint32_t> &inputSources() const { return m_sources; }

    void setNetworkInterface(const std::string &name) override;
    void setSubnet(int subnet) override;
    void setUniverse(int universe) override;

    // The 239-byte ArtPollReply of this device's current settings.
    void buildPollReply();
    std::vector<std::uint8_t> artNetPollReply() const override { return m_pollReply; }

private:
    // Follows the senders of the universe; the status changes (and the log
    // tells) when a second one comes or goes.
    void noteSources(const std::vector<std::uint32_t> &sources);
    // "2 senders on universe 0:0 (127.0.0.2, 127.0.0.3)".
    std::string sourcesText() const;

    std::uint16_t m_oemCode = 0;
    std::vector<std::uint8_t> m_pollReply;
    // Steady-clock microseconds of the last input step that took data, as
    // the interface stamps what it receives.
    std::int64_t m_lastInputStamp = ArtNetInterface::NoTime;
    bool m_hasPrevious = false;
    std::vector<std::uint32_t> m_sources;
};

// Takes the values that mappings send to its channels into its universe and
// hands the universe to the interface at each trigger, which sends it as
// ArtDmx when it changed or to keep it alive.
class ArtNetOutDevice : public ArtNetDevice, public CFControlEventObserver<Channel>
{
public:
    ArtNetOutDevice(const std::string &applicationName, const std::string &deviceName,
        const std::string &interfaceName, int subnet, int universe);
    ~ArtNetOutDevice() override;

    // A DMX channel whose values this device takes.
    Channel *createChannel(const std::string &path) override;
    void processPendingInput() override;

    // An 8-bit channel n stores the value modulo 256 as byte n; a 16-bit
    // channel stores its high byte as byte n and its low byte as n + 1.
    virtual void onChannelValue(const Channel &channel, const CFValue &value);

private:
    std::vector<Channel *> m_observedChannels;
};

// Make and open the device; null, with a log line, when it cannot be opened.
ArtNetInDevice *createArtNetInDevice(const std::string &applicationName, std::uint16_t oemCode,
    const std::string &deviceName, const std::string &interfaceName, int subnet, int universe);
ArtNetOutDevice *createArtNetOutDevice(const std::string &applicationName, const std::string &deviceName,
    const std::string &interfaceName, int subnet, int universe);
