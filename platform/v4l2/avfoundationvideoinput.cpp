#include "platform/v4l2/avfoundationvideoinput.h"

#include "platform/v4l2/v4l2io.h"

#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

constexpr unsigned kBufferCount = 4;
// How long the capture thread waits for a frame before it looks at its stop
// flag again.
constexpr int kPollTimeoutMs = 20;
// Dequeues that fail one after the other before the capture thread gives up.
constexpr int kMaxDequeueFailures = 50;

int xioctl(V4L2DeviceIo *io, int fd, unsigned long request, void *argument)
{
    int result = 0;
    do {
        result = io->ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

std::string descriptionText(const v4l2_fmtdesc &description)
{
    const char *text = reinterpret_cast<const char *>(description.description);
    return std::string(text, strnlen(text, sizeof(description.description)));
}

std::string sizeLabel(int width, int height, const std::string &name)
{
    return std::to_string(width) + "x" + std::to_string(height) + " - " + name;
}

} // namespace

// --- FrameNotifier ------------------------------------------------------------

void AVFoundationVideoInput::FrameNotifier::addObserver(const void *observer, Callback callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observers[observer] = std::move(callback);
}

void AVFoundationVideoInput::FrameNotifier::removeObserver(const void *observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observers.erase(observer);
}

bool AVFoundationVideoInput::FrameNotifier::hasObserver(const void *observer) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_observers.count(observer) != 0;
}

void AVFoundationVideoInput::FrameNotifier::announce(const CaptureFrame *frame)
{
    // Held during the walk: an observer that goes waits for the frame in hand.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frame = frame;
    for (auto &entry : m_observers) {
        if (entry.second)
            entry.second(*this);
    }
    m_frame = nullptr;
}

// --- AVFoundationVideoInput ------------------------------------------------------

AVFoundationVideoInput::AVFoundationVideoInput(const CaptureDeviceInfo &device)
    : m_device(device)
    , m_io(device.device ? device.device : V4L2DeviceIo::system())
{
}

AVFoundationVideoInput::~AVFoundationVideoInput()
{
    close();
}

bool AVFoundationVideoInput::open()
{
    if (m_fd >= 0)
        return true;
    const int fd = m_io->open(m_device.node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        v4l2Log("AVFoundationVideoInput: cannot open %s (%s): %s", m_device.name.c_str(), m_device.node.c_str(),
                std::strerror(errno));
        return false;
    }
    m_fd = fd;
    AVFoundationSystem::instance()->inputOpened();

    v4l2_capability capability{};
    if (xioctl(m_io, m_fd, VIDIOC_QUERYCAP, &capability) < 0) {
        v4l2Log("AVFoundationVideoInput: cannot query %s: %s", m_device.name.c_str(), std::strerror(errno));
        return false;
    }
    listFormats();
    if (m_formats.empty())
        return false;
    m_currentFormat = m_formats.front();
    return true;
}

void AVFoundationVideoInput::listFormats()
{
    for (__u32 index = 0;; ++index) {
        v4l2_fmtdesc description{};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(m_io, m_fd, VIDIOC_ENUM_FMT, &description) < 0)
            break;
        const std::uint32_t code = V4L2PixelFormats::captureCode(description.pixelformat);
        const std::string name = descriptionText(description);

        // Each size the device offers in this pixel format is one format;
        // stepwise ranges count with their largest size.
        std::vector<std::pair<int, int>> sizes;
        for (__u32 sizeIndex = 0;; ++sizeIndex) {
            v4l2_frmsizeenum size{};
            size.index = sizeIndex;
            size.pixel_format = description.pixelformat;
            if (xioctl(m_io, m_fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0)
                break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.emplace_back(int(size.discrete.width), int(size.discrete.height));
            } else {
                sizes.emplace_back(int(size.stepwise.max_width), int(size.stepwise.max_height));
                break;
            }
        }
        for (const auto &size : sizes) {
            if (!m_authorized.empty() && std::find(m_authorized.begin(), m_authorized.end(), code) == m_authorized.end()) {
                v4l2Log("The device supports %d format that's not authorized by the application", int(code));
                continue;
            }
            CaptureFormat format;
            format.label = sizeLabel(size.first, size.second, name);
            format.width = size.first;
            format.height = size.second;
            format.pixelFormat = code;
            m_formats.push_back(format);
        }
    }
}

void AVFoundationVideoInput::close()
{
    if (m_fd < 0)
        return;
    stop();
    m_io->close(m_fd);
    m_fd = -1;
    AVFoundationSystem::instance()->inputClosed();
}

bool AVFoundationVideoInput::start()
{
    if (m_fd < 0)
        return false;
    if (m_streaming)
        return true;

    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = __u32(std::max(0, m_currentFormat.width));
    format.fmt.pix.height = __u32(std::max(0, m_currentFormat.height));
    format.fmt.pix.pixelformat = V4L2PixelFormats::deviceFormat(m_currentFormat.pixelFormat);
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(m_io, m_fd, VIDIOC_S_FMT, &format) < 0) {
        v4l2Log("AVFoundationVideoInput: cannot set the format of %s: %s", m_device.name.c_str(), std::strerror(errno));
        return false;
    }
    // The driver may have chosen another size or format: frames say what they are.
    m_streamFormat = V4L2PixelFormats::captureCode(format.fmt.pix.pixelformat);
    m_streamWidth = std::int32_t(format.fmt.pix.width);
    m_streamHeight = std::int32_t(format.fmt.pix.height);
    m_streamBytesPerRow = std::int32_t(format.fmt.pix.bytesperline);

    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (xioctl(m_io, m_fd, VIDIOC_REQBUFS, &request) < 0 || request.count == 0) {
        v4l2Log("AVFoundationVideoInput: cannot get capture buffers from %s: %s", m_device.name.c_str(),
                std::strerror(errno));
        return false;
    }
    for (__u32 i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        void *data = MAP_FAILED;
        if (xioctl(m_io, m_fd, VIDIOC_QUERYBUF, &buffer) == 0)
            data = m_io->map(buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
        if (data == MAP_FAILED || xioctl(m_io, m_fd, VIDIOC_QBUF, &buffer) < 0) {
            v4l2Log("AVFoundationVideoInput: cannot map the capture buffers of %s: %s", m_device.name.c_str(),
                    std::strerror(errno));
            if (data != MAP_FAILED)
                m_io->unmap(data, buffer.length);
            releaseBuffers();
            return false;
        }
        m_buffers.push_back(Buffer{data, buffer.length});
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_io, m_fd, VIDIOC_STREAMON, &type) < 0) {
        v4l2Log("AVFoundationVideoInput: cannot start capture on %s: %s", m_device.name.c_str(), std::strerror(errno));
        releaseBuffers();
        return false;
    }
    m_streaming = true;
    v4l2Log("AVFoundationVideoInput: device did start running");
    m_running = true;
    m_thread = std::thread([this] { captureLoop(); });
    return true;
}

bool AVFoundationVideoInput::stop()
{
    if (m_fd < 0)
        return false;
    if (!m_streaming)
        return true;
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(m_io, m_fd, VIDIOC_STREAMOFF, &type);
    releaseBuffers();
    m_streaming = false;
    v4l2Log("AVFoundationVideoInput: device did stop running");
    return true;
}

bool AVFoundationVideoInput::isRunning() const
{
    return m_fd >= 0 && m_streaming;
}

void AVFoundationVideoInput::releaseBuffers()
{
    for (const Buffer &buffer : m_buffers)
        m_io->unmap(buffer.data, buffer.length);
    const bool hadBuffers = !m_buffers.empty();
    m_buffers.clear();
    if (hadBuffers) {
        v4l2_requestbuffers request{};
        request.count = 0;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        xioctl(m_io, m_fd, VIDIOC_REQBUFS, &request);
    }
}

void AVFoundationVideoInput::captureLoop()
{
    int failures = 0;
    while (m_running) {
        pollfd descriptor{};
        descriptor.fd = m_fd;
        descriptor.events = POLLIN;
        const int ready = m_io->poll(&descriptor, 1, kPollTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            continue;

        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (ready < 0 || xioctl(m_io, m_fd, VIDIOC_DQBUF, &buffer) < 0) {
            if (errno == EAGAIN)
                continue;
            if (errno == ENODEV) {
                v4l2Log("AVFoundationVideoInput: device was disconnected");
                break;
            }
            v4l2Log("AVFoundationVideoInput: runtime error");
            if (++failures >= kMaxDequeueFailures)
                break;
            continue;
        }
        failures = 0;
        if (!(buffer.flags & V4L2_BUF_FLAG_ERROR))
            deliver(buffer.index, buffer.bytesused);
        xioctl(m_io, m_fd, VIDIOC_QBUF, &buffer);
    }
}

bool AVFoundationVideoInput::deliver(unsigned index, std::size_t bytesUsed)
{
    if (index >= m_buffers.size())
        return false;
    const Buffer &buffer = m_buffers[index];
    CaptureFrame frame;
    frame.width = m_streamWidth;
    frame.height = m_streamHeight;
    frame.pixelFormat = m_streamFormat;
    frame.length = std::min(bytesUsed, buffer.length);
    auto *data = static_cast<std::uint8_t *>(buffer.data);
    frame.planes[0].bytesPerRow = m_streamBytesPerRow;
    frame.planes[0].data = data;
    frame.planeCount = 1;
    if (m_streamFormat == V4L2PixelFormats::BiPlanar420VideoRange) {
        // One buffer: the luma rows, then the interleaved chroma rows of the
        // same length.
        frame.planar = true;
        frame.planeCount = 2;
        frame.planes[1].bytesPerRow = m_streamBytesPerRow;
        frame.planes[1].data = data + std::size_t(std::max(0, m_streamBytesPerRow)) * std::size_t(std::max(0, m_streamHeight));
    }
    m_frameNotifier.announce(&frame);
    return true;
}
