#pragma once

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The DMX device types: the entries of the "Dmx Device Type" attribute, in
// this order.
enum DmxDeviceType : int {
    DmxTypeArtNet = 0,
    DmxTypeEnttecOpen = 1,
    DmxTypeShowJockey = 2,
    DmxTypeEnttecPro = 3,
    DmxTypeVirtual = 4,
    DmxTypeOther = 5
};

// "ArtNet", "Enttec Open USB DMX", "ShowJockey USB", "Enttec Pro",
// "Virtual DMX (alias)", "Other".
const std::vector<std::string> &dmxDeviceTypeNames();

// Wants every changed input channel of the DMX devices it is registered on
// (the DMX router, the virtual DMX input device). The registration is a
// two-way link made and broken by the device (DmxDevice::addSniffer and
// removeSniffer); whichever of the two goes first breaks it. Main thread.
template <class Device>
class DmxSniffer
{
public:
    DmxSniffer() = default;
    DmxSniffer(const DmxSniffer &) = delete;
    DmxSniffer &operator=(const DmxSniffer &) = delete;

    // Unregisters from every device still listed, the last first.
    virtual ~DmxSniffer()
    {
        while (!m_sniffedDevices.empty())
            m_sniffedDevices.back()->removeSniffer(this);
    }

    // A changed input channel of device: its number (1-512) and new value.
    virtual void onDmxChannel(Device &device, int channel, std::uint8_t value) = 0;

    // The devices this sniffer is registered on, in registration order.
    const std::vector<Device *> &sniffedDevices() const { return m_sniffedDevices; }

private:
    friend Device;
    std::vector<Device *> m_sniffedDevices;
};

// One DMX slot of a DMX device, or two adjacent ones read as a 16-bit value
// (channel n the high byte, n + 1 the low byte). Path "n" or "n[16]".
class DmxChannel : public Channel
{
public:
    // channelNumber 1-512 for width 0 (8 bits), 1-511 for width 1 (16 bits).
    DmxChannel(ControlDevice *device, int channelNumber, int width);

    int channelNumber() const { return m_channelNumber; }
    // 0 for 8 bits, 1 for 16 bits.
    int width() const { return m_width; }

private:
    int m_channelNumber = 1;
    int m_width = 0;
};

// A control device that carries one DMX universe: the Art-Net devices, the
// USB widgets' devices and the virtual DMX input. Its channels are the 512
// slots, by path "n" (8 bits) or "n[16]" (16 bits), made on request only. It
// keeps the universe's bytes and the sniffers told of every changed input
// channel.
//
// URL "/dmxin/<name>" for an input device (kind 2), "/dmxout/<name>" for an
// output device (kind 11). Main thread only; input that arrives on other
// threads is handed over in the device's own input step.
class DmxDevice : public ControlDevice
{
public:
    static constexpr int UniverseSize = 512;
    using Sniffer = DmxSniffer<DmxDevice>;

    // kind: ControlDeviceDmxIn or ControlDeviceDmxOut.
    DmxDevice(int dmxType, const std::string &name, int kind);
    // Every sniffer still registered forgets this device.
    ~DmxDevice() override;

    // The 8-bit channel n (1-512): the one made before; else, with create,
    // made now through getChannel; else (or for n outside 1-512) null.
    virtual DmxChannel *channel(int n, bool create);
    // The 16-bit channel n (1-511), the same way.
    virtual DmxChannel *channel16(int n, bool create);

    // "n" for n in 1-512 and "n[16]" for n in 1-511 make a DmxChannel; any
    // other path logs and gives null.
    Channel *createChannel(const std::string &path) override;
    // While virtualDevicesOnly() is set only virtual devices are available;
    // otherwise every device but the virtual ones.
    bool isAvailable() const override;
    // Output unless the kind is DMX input.
    int direction() const override { return isOutput() ? 1 : 0; }
    bool isOutput() const { return kind() != ControlDeviceDmxIn; }

    int dmxType() const { return m_dmxType; }

    // The universe's 512 bytes, DMX channel n at index n - 1.
    void setDmxData(const std::uint8_t *data);
    const std::uint8_t *universeData() const { return m_universe.data(); }

    // Registration of a sniffer: appended to this device's list and this
    // device to the sniffer's; a sniffer already registered is not added twice.
    void addSniffer(Sniffer *sniffer);
    void removeSniffer(Sniffer *sniffer);
    const std::vector<Sniffer *> &sniffers() const { return m_sniffers; }

    // Input channel n (1-512) has the new value: its 8-bit channel, the two
    // 16-bit channels that include it (read from bytes, the universe after
    // the change, 512 bytes; the device's own universe when null), every
    // sniffer, then the URL observers (learn mode). Only channels made before
    // are fed, unless the device creates channels on demand. Does not store
    // the value in the universe.
    void propagateInput(int n, std::uint8_t value, const std::uint8_t *bytes = nullptr);

    // The DMX service's switch: with it set, DMX input comes through the
    // virtual devices only. Process-wide; false at start.
    static void setVirtualDevicesOnly(bool on);
    static bool virtualDevicesOnly();

protected:
    std::uint8_t *universe() { return m_universe.data(); }
    // What a mapping sends to an output channel, into the universe: an 8-bit
    // channel its low byte, a 16-bit channel its high byte then its low byte
    // in the next slot (none after slot 512).
    void storeChannelValue(const Channel &channel, int value);

private:
    std::vector<Sniffer *> m_sniffers;
    std::array<std::uint8_t, UniverseSize> m_universe{};
    int m_dmxType = DmxTypeOther;
    std::array<DmxChannel *, UniverseSize> m_channels8{};
    std::array<DmxChannel *, UniverseSize> m_channels16{};
};

// Stands for the DMX input the user selected: mappings and the DMX router
// attach to it, and the application points it at a physical DMX input
// device (the aliased device), whose changed channels it takes as its own
// input. Type "Virtual DMX (alias)", kind dmxin.
class VirtualDmxInputDevice : public DmxDevice, public DmxSniffer<DmxDevice>
{
public:
    explicit VirtualDmxInputDevice(const std::string &name);
    ~VirtualDmxInputDevice() override;

    // The name alone.
    std::string displayName() const override;
    bool doOpen() override { return true; }
    void doClose() override {}
    bool doStart() override { return true; }
    void doStop() override {}
    void processPendingInput() override {}
    // Follows the aliased device's online status; 0 without one.
    void refreshConnection() override;

    // Stores value as byte channel of this device's universe, then runs the
    // input propagation for this device.
    void onDmxChannel(DmxDevice &source, int channel, std::uint8_t value) override;

    DmxDevice *aliasedDevice() const { return m_aliasedDevice; }
    // Unregisters this device from the previous aliased device, stores the
    // new one (null for none) and registers with it. Starting and stopping
    // the devices is the caller's. The alias is dropped by itself when the
    // device leaves the control-device registry or is destroyed.
    void setAliasedDevice(DmxDevice *device);

private:
    friend class DmxDevice;
    class RegistryWatch;

    DmxDevice *m_aliasedDevice = nullptr;
    std::unique_ptr<RegistryWatch> m_registryWatch;
};

// The virtual DMX input devices among the registry's DMX input devices, in
// registry order (the registry is made on first use).
std::vector<VirtualDmxInputDevice *> listVirtualDmxInputDevices();
