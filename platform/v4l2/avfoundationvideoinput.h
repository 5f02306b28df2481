#pragma once

#include "platform/v4l2/avfoundationsystem.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class V4L2DeviceIo;

// One captured frame as the device delivered it, valid during its
// announcement only.
struct CaptureFrame
{
    struct Plane
    {
        std::int32_t bytesPerRow = 0;
        std::uint8_t *data = nullptr;
    };

    std::int32_t width = 0;
    std::int32_t height = 0;
    // Capture code ('420v', '2vuy', 'yuvs', 'BGRA' or the device's own).
    std::uint32_t pixelFormat = 0;
    bool planar = false;
    // One plane for packed formats, two (luma, interleaved chroma) for '420v'.
    int planeCount = 0;
    Plane planes[2];
    // The bytes the device filled from planes[0].data on.
    std::size_t length = 0;
};

// One opened camera: its formats, the chosen one, and capture on a thread of
// its own that announces every frame. Open, start, stop and close run on the
// main thread; the announcements run on the capture thread, one at a time.
class AVFoundationVideoInput
{
public:
    // Announces each captured frame to its observers on the capture thread.
    class FrameNotifier
    {
    public:
        using Callback = std::function<void(FrameNotifier &)>;

        explicit FrameNotifier(AVFoundationVideoInput &input) : m_input(input) {}

        // Observers are keyed by address; adding again replaces the callback.
        void addObserver(const void *observer, Callback callback);
        void removeObserver(const void *observer);
        bool hasObserver(const void *observer) const;

        AVFoundationVideoInput &input() const { return m_input; }
        // The frame being announced, null outside an announcement.
        const CaptureFrame *frame() const { return m_frame; }

        // Calls every observer with frame, in key order, on the calling thread.
        void announce(const CaptureFrame *frame);

    private:
        AVFoundationVideoInput &m_input;
        const CaptureFrame *m_frame = nullptr;
        mutable std::mutex m_mutex;
        std::map<const void *, Callback> m_observers;
    };

    explicit AVFoundationVideoInput(const CaptureDeviceInfo &device);
    ~AVFoundationVideoInput();
    AVFoundationVideoInput(const AVFoundationVideoInput &) = delete;
    AVFoundationVideoInput &operator=(const AVFoundationVideoInput &) = delete;

    const std::string &deviceName() const { return m_device.name; }
    const std::string &deviceUniqueId() const { return m_device.uniqueId; }

    // Codes accepted from the device at open; empty accepts every format.
    void setAuthorizedPixelFormats(const std::vector<std::uint32_t> &codes) { m_authorized = codes; }

    // Opens the device and appends its formats to the list (an earlier open's
    // stay). False, logged, when the device cannot be opened or queried (for
    // example when another program holds it), and when it offers no
    // authorized format (one line per refused format). An open that failed
    // after reaching the device still needs close.
    bool open();
    // Stops capture and lets go of the device. The formats stay.
    void close();

    const std::vector<CaptureFormat> &formats() const { return m_formats; }
    const CaptureFormat &currentFormat() const { return m_currentFormat; }
    // Takes effect at the next start.
    void setFormat(const CaptureFormat &format) { m_currentFormat = format; }

    // Sets the device to the current format, maps its buffers, turns the
    // stream on and starts the capture thread. False, logged, when the device
    // refuses (busy, say), and when the input is not open.
    bool start();
    // Joins the capture thread and turns the stream off. False when the input
    // is not open.
    bool stop();
    bool isRunning() const;

    FrameNotifier &frameNotifier() { return m_frameNotifier; }

private:
    struct Buffer
    {
        void *data = nullptr;
        std::size_t length = 0;
    };

    void listFormats();
    void releaseBuffers();
    void captureLoop();
    bool deliver(unsigned index, std::size_t bytesUsed);

    CaptureDeviceInfo m_device;
    V4L2DeviceIo *m_io = nullptr;
    int m_fd = -1;
    CaptureFormat m_currentFormat;
    std::vector<CaptureFormat> m_formats;
    std::vector<std::uint32_t> m_authorized;

    // What the device agreed to at start.
    std::uint32_t m_streamFormat = 0;
    std::int32_t m_streamWidth = 0;
    std::int32_t m_streamHeight = 0;
    std::int32_t m_streamBytesPerRow = 0;
    std::vector<Buffer> m_buffers;
    bool m_streaming = false;
    std::atomic<bool> m_running{false};
    std::thread m_thread;

    FrameNotifier m_frameNotifier{*this};
};
