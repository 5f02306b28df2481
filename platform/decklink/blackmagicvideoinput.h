#pragma once

#include "platform/decklink/blackmagicsystem.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IDeckLinkAudioInputPacket;
class IDeckLinkConfiguration;
class IDeckLinkVideoInputFrame;
class BlackmagicInputNotificationCallback;

// One display mode of an input, with the pixel format chosen for capturing it.
struct BlackmagicDisplayMode
{
    std::string name;                 // at most 63 bytes
    std::uint32_t displayMode = 0;    // BMDDisplayMode
    std::uint32_t pixelFormat = 0;    // '2vuy', 32 (ARGB) or 'BGRA'
    std::uint32_t fieldDominance = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float frameRate = 0.0f;           // time scale / frame duration
};

// "SDI", "HDMI", "Optical SDI", "Component", "Composite", "SVideo" for the
// connection bits 1 to 32, "Unknow" for anything else.
std::string blackmagicConnectionName(int connection);

// One video input of a capture card: its connections and display modes, the
// current ones, and the capture, whose frames are published through the
// frame notifier on the driver's capture thread. Life cycle on the main
// thread: open, start and stop any number of times, close.
class BlackmagicVideoInput
{
public:
    // Holds the frame and audio packet that just arrived, valid only while
    // the observers are being told (on the capture thread). Observers are
    // registered under a key (usually the observer's address); a second
    // registration of a key replaces its callback. Registering and removing
    // wait for a notification in progress, so an observer that has removed
    // itself is never called again.
    class FrameNotifier
    {
    public:
        using Callback = std::function<void(FrameNotifier &)>;

        void addObserver(const void *key, Callback callback);
        void removeObserver(const void *key);
        bool hasObservers() const;

        // Stores the frame and packet and calls every observer, then forgets them.
        void notify(IDeckLinkVideoInputFrame *videoFrame, IDeckLinkAudioInputPacket *audioPacket);

        IDeckLinkVideoInputFrame *videoFrame = nullptr;
        IDeckLinkAudioInputPacket *audioPacket = nullptr;

    private:
        mutable std::recursive_mutex m_mutex;
        std::map<const void *, Callback> m_observers;
    };

    explicit BlackmagicVideoInput(const BlackmagicDeviceInfo &device);
    ~BlackmagicVideoInput();
    BlackmagicVideoInput(const BlackmagicVideoInput &) = delete;
    BlackmagicVideoInput &operator=(const BlackmagicVideoInput &) = delete;

    // 0 on success, 1 when already open, else the driver's code (logged).
    // An input listing no display mode or no connection is refused
    // (E_FAIL, logged) and stays closed.
    std::int32_t open();
    // 1 when not open; otherwise stops a running capture, gives the device
    // back to the system and returns 0.
    std::int32_t close();

    std::int32_t setDisplayMode(const BlackmagicDisplayMode &mode);
    std::int32_t setConnection(int connection);
    // 0 when a mode or connection of that name became current, else
    // E_INVALIDARG.
    std::int32_t selectDisplayMode(const std::string &name);
    std::int32_t selectConnection(const std::string &name);

    std::int32_t startStreams();
    std::int32_t stopStreams();

    bool isOpen() const { return m_opened; }
    bool isStreaming() const { return m_running; }
    const std::vector<BlackmagicDisplayMode> &displayModes() const { return m_displayModes; }
    const std::vector<int> &connections() const { return m_connections; }
    const BlackmagicDisplayMode &currentDisplayMode() const { return m_currentDisplayMode; }
    int currentConnection() const { return m_currentConnection; }
    const std::string &deviceName() const { return m_device.name; }
    const BlackmagicDeviceInfo &device() const { return m_device; }
    FrameNotifier &frameNotifier() { return m_frameNotifier; }

    // 0 prefers YUV capture, 1 RGB; read by open.
    int pixelFormatPreference() const { return m_pixelFormatPreference; }
    void setPixelFormatPreference(int preference) { m_pixelFormatPreference = preference; }

private:
    void readConnections();
    void readDisplayModes();
    void releaseConfiguration();

    bool m_opened = false;
    bool m_running = false;
    BlackmagicDeviceInfo m_device;
    IDeckLinkConfiguration *m_configuration = nullptr;
    std::unique_ptr<BlackmagicInputNotificationCallback> m_callback;
    std::vector<BlackmagicDisplayMode> m_displayModes;
    std::vector<int> m_connections;
    int m_currentConnection = 0;
    BlackmagicDisplayMode m_currentDisplayMode;
    FrameNotifier m_frameNotifier;
    int m_pixelFormatPreference = 0;
};
