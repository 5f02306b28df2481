#pragma once

#include "platform/v4l2/avfoundationsystem.h"
#include "platform/v4l2/v4l2io.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A camera of our own that answers the Video4Linux2 calls the way a webcam's
// driver does, fed frame by frame by whoever made it (the tests). It is in the
// capture device list while it exists. Calls can be made to fail with an
// errno, to play a busy or unplugged device.
class V4L2TestCamera : public V4L2DeviceIo
{
public:
    struct Size
    {
        int width = 0;
        int height = 0;
    };

    // Listed under name with uniqueId as its bus.
    V4L2TestCamera(const std::string &name, const std::string &uniqueId);
    ~V4L2TestCamera() override;

    // Offers a Video4Linux2 pixel format (V4L2_PIX_FMT_*) in the given sizes,
    // after those added before.
    void addFormat(std::uint32_t v4l2Format, const std::string &description, const std::vector<Size> &sizes);

    // From now on, open or an ioctl request (VIDIOC_*) fails with error; 0
    // lets it succeed again.
    void setOpenError(int error) { std::lock_guard<std::mutex> lock(m_mutex); m_openError = error; }
    void setIoctlError(unsigned long request, int error);
    // Every call fails with ENODEV from now on, as for a camera pulled out.
    void unplug();

    CaptureDeviceInfo info() const;

    // The format the capture layer set: pixel format (V4L2), size and row length.
    std::uint32_t pixelFormat() const;
    Size size() const;
    std::int32_t bytesPerRow() const;
    bool isStreaming() const;
    // The bytes one frame of the set format takes.
    std::size_t frameSize() const;

    // Hands one frame to the capture layer: copied into the next free buffer,
    // which is then ready to dequeue; length may differ from frameSize() (a
    // short or truncated frame). False when streaming is off or every buffer
    // is out with the capture layer.
    bool feed(const void *data, std::size_t length);

    // V4L2DeviceIo
    int open(const char *path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void *argument) override;
    void *map(std::size_t length, int protection, int flags, int fd, std::int64_t offset) override;
    int unmap(void *address, std::size_t length) override;
    int poll(struct pollfd *fds, unsigned long count, int timeoutMs) override;

private:
    struct Format
    {
        std::uint32_t v4l2Format = 0;
        std::string description;
        std::vector<Size> sizes;
    };
    struct Buffer
    {
        std::vector<std::uint8_t> data;
        std::size_t bytesUsed = 0;
        std::uint32_t sequence = 0;
    };

    int fail(int error) const;
    int handle(unsigned long request, void *argument);
    void setFormat(std::uint32_t v4l2Format, int width, int height);

    std::string m_name;
    std::string m_uniqueId;
    std::vector<Format> m_formats;

    mutable std::mutex m_mutex;
    std::condition_variable m_frameReady;
    int m_openError = 0;
    std::map<unsigned long, int> m_ioctlErrors;
    bool m_unplugged = false;
    int m_openCount = 0;

    std::uint32_t m_pixelFormat = 0;
    int m_width = 0;
    int m_height = 0;
    std::int32_t m_bytesPerRow = 0;
    std::size_t m_sizeImage = 0;
    std::vector<Buffer> m_buffers;
    std::deque<unsigned> m_queued;   // given to the camera to fill
    std::deque<unsigned> m_done;     // filled, waiting to be dequeued
    bool m_streaming = false;
    std::uint32_t m_sequence = 0;
};
