#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IDeckLink;
class IDeckLinkInput;

// One capture-card device that has a video input. The references are owned by
// the system's device list; copies share them.
struct BlackmagicDeviceInfo
{
    std::string name;                 // model name, at most 63 bytes
    std::int64_t topologicalId = 0;   // 0 when the card does not tell
    IDeckLink *device = nullptr;
    IDeckLinkInput *input = nullptr;
};

// The process-wide entry to the capture-card driver: the driver check, the
// API version and the devices handed out so far. Main thread only.
class BlackmagicSystem
{
public:
    // Created on first use and never deleted by the program. Throws the
    // constructor's std::string when there is no driver.
    static BlackmagicSystem *instance();
    // Releases every listed device and deletes the instance; the next
    // instance() builds a fresh one. For tests that change drivers.
    static void deleteInstance();

    // True when an iterator over the cards can be made (it is released at
    // once): the driver is installed.
    static bool isDeckLinkAvailable();

    // Throws std::string when there is no driver or no API information.
    BlackmagicSystem();
    ~BlackmagicSystem();
    BlackmagicSystem(const BlackmagicSystem &) = delete;
    BlackmagicSystem &operator=(const BlackmagicSystem &) = delete;

    // The devices with a video input, in the driver's order; a device whose
    // topological id is already listed comes back as its listed entry.
    // Throws std::string when there is no driver.
    std::vector<BlackmagicDeviceInfo> getInputDevices();
    // Takes the entry of that topological id off the list and releases the
    // info's references.
    void releaseDevice(const BlackmagicDeviceInfo &info);

    std::string versionString() const;
    int majorVersion() const { return m_major; }
    int minorVersion() const { return m_minor; }
    int patchVersion() const { return m_patch; }
    const std::vector<BlackmagicDeviceInfo> &devices() const { return m_devices; }

private:
    int m_major = 0;
    int m_minor = 0;
    int m_patch = 0;
    std::vector<BlackmagicDeviceInfo> m_devices;
};

// The model and mode names the driver gives, cut to what fits a 64-byte
// C buffer (63 bytes), never in the middle of a UTF-8 character.
std::string blackmagicShortName(const std::string &name);
