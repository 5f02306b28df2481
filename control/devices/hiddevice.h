#pragma once

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controlservice.h"
#include "core/singleton.h"

#include <string>
#include <vector>

// A motion-sensor channel of a DualShock 3 (behaves as any channel).
class SensorChannel : public Channel
{
public:
    using Channel::Channel;
};

// A Sony DualShock 3 or 4 game pad on USB, read only: sticks, buttons,
// pressures, triggers and (DualShock 3) motion sensors become channels.
// Reports are read on the main thread, without blocking, at each trigger.
class HidDevice : public ControlDevice
{
public:
    static constexpr int SonyVendorId = 0x054C;
    static constexpr int DualShock3ProductId = 0x0268;
    static constexpr int DualShock4ProductId = 0x05C4;

    HidDevice(const std::string &name, const std::string &path, int vendorId, int productId);
    ~HidDevice() override;

    int direction() const override { return 2; }
    // A pad makes only the channels of its table.
    Channel *createChannel(const std::string &) override { return nullptr; }
    bool doOpen() override;
    void doClose() override {}
    bool doStart() override;
    void doStop() override;
    void processPendingInput() override;
    void refreshConnection() override {}

    bool openHandle();
    // "DualShock3", then "DualShock3-1", "DualShock3-2"... for further pads
    // of the same kind: the first name no other registered device has.
    void assignUniqueName();
    void markPresent();
    void markAbsent();

    // Reports, as hid_read delivers them; wrong sizes are ignored.
    void decodeDualShock3Report(const unsigned char *report, int size);
    void decodeDualShock4Report(const unsigned char *report, int size);

    const std::string &hidPath() const { return m_hidPath; }
    int vendorId() const { return m_vendorId; }
    int productId() const { return m_productId; }
    // 0 DualShock 3, 1 DualShock 4, 2 anything else.
    int padType() const { return m_padType; }

private:
    void createChannels();
    void setIntChannel(const char *path, int value);
    void setBoolChannel(const char *path, bool value);

    std::string m_hidPath;
    int m_vendorId = 0;
    int m_productId = 0;
    int m_padType = 2;
    void *m_hidHandle = nullptr;
};

// Finds the game pads (at start-up and when a dialog asks for a rescan)
// and makes one HidDevice per pad.
class HidService : public CFSingleton<HidService>, public ControlService
{
public:
    // A name of at most this many bytes.
    static constexpr std::size_t MaxNameSize = 518;

    HidService();
    ~HidService() override;

    // Only a requested update looks for pads.
    void update(bool requested) override;
    bool doStart() override;
    void doStop() override {}

    HidDevice *findDeviceByPath(const std::string &path) const;
    // The name a new pad gets: product name, " (", the path's last eight
    // bytes, ")"; the product name is cut so that the whole stays within
    // MaxNameSize bytes of UTF-8.
    static std::string deviceName(const std::wstring &product, const std::string &path);

    const std::vector<std::string> &failedPaths() const { return m_failedPaths; }

private:
    std::vector<std::string> m_failedPaths;
};
