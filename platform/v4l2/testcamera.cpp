/*
 * Plays a webcam in memory: open, ioctl, map and poll are answered from member state, and feed
 * supplies the pictures. A buffer index goes from VIDIOC_QBUF into m_queued, through feed into
 * m_done, and out by VIDIOC_DQBUF, after which the caller holds it until it queues it again. A
 * session runs in the order open, set format, request buffers, map and queue them, stream on. The
 * feeding and the capturing thread may differ, so m_mutex guards the streaming state and
 * m_frameReady wakes a waiting poll.
 */
#include "platform/v4l2/testcamera.h"

#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr int kDescriptor = 0x7e57;
constexpr unsigned kMaxBuffers = 8;
// A buffer's map offset is its index shifted left by this, a token and not a position in memory:
// buffer 2 gets 2 << 24 = 33554432, and map shifts it back to 2.
constexpr std::uint32_t kOffsetShift = 24;

// Clearing first leaves the text zero-terminated, since at most size - 1 bytes are copied: a
// 40-character name in a 32-byte field keeps 31. The size must be at least 1, or size - 1 wraps
// around.
void copyText(__u8 *field, std::size_t size, const std::string &text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Row length and frame size of a packed or NV12 frame; compressed formats get
// room for two bytes a pixel and no row length.
void layout(std::uint32_t format, int width, int height, std::int32_t *bytesPerRow, std::size_t *sizeImage)
{
    const std::size_t w = std::size_t(std::max(0, width));
    const std::size_t h = std::size_t(std::max(0, height));
    switch (format) {
    // Luma rows, then half as many equally long rows of interleaved chroma: 640x480 takes 307200 +
    // 153600 = 460800 bytes with rows of 640.
    case V4L2_PIX_FMT_NV12:
        *bytesPerRow = std::int32_t(w);
        *sizeImage = w * h + w * (h / 2);
        return;
    case V4L2_PIX_FMT_UYVY: case V4L2_PIX_FMT_YUYV:
        *bytesPerRow = std::int32_t(w * 2);
        *sizeImage = w * 2 * h;
        return;
    case V4L2_PIX_FMT_BGR32: case V4L2_PIX_FMT_XBGR32: case V4L2_PIX_FMT_ABGR32:
        *bytesPerRow = std::int32_t(w * 4);
        *sizeImage = w * 4 * h;
        return;
    default:
        *bytesPerRow = 0;
        *sizeImage = w * h * 2;
        return;
    }
}

} // namespace

V4L2TestCamera::V4L2TestCamera(const std::string &name, const std::string &uniqueId)
    : m_name(name)
    , m_uniqueId(uniqueId)
{
    AVFoundationSystem::instance()->addTestCamera(this);
}

V4L2TestCamera::~V4L2TestCamera()
{
    AVFoundationSystem::instance()->removeTestCamera(this);
}

void V4L2TestCamera::addFormat(std::uint32_t v4l2Format, const std::string &description, const std::vector<Size> &sizes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_formats.push_back(Format{v4l2Format, description, sizes});
}

void V4L2TestCamera::setIoctlError(unsigned long request, int error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (error)
        m_ioctlErrors[request] = error;
    else
        m_ioctlErrors.erase(request);
}

void V4L2TestCamera::unplug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unplugged = true;
    // Wakes a poll that is waiting, so it reports the loss at once and not at its timeout.
    m_frameReady.notify_all();
}

CaptureDeviceInfo V4L2TestCamera::info() const
{
    CaptureDeviceInfo device;
    device.name = m_name;
    device.uniqueId = m_uniqueId;
    device.node = "test:" + m_uniqueId;
    device.device = const_cast<V4L2TestCamera *>(this);
    return device;
}

std::uint32_t V4L2TestCamera::pixelFormat() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pixelFormat;
}

V4L2TestCamera::Size V4L2TestCamera::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Size{m_width, m_height};
}

std::int32_t V4L2TestCamera::bytesPerRow() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytesPerRow;
}

bool V4L2TestCamera::isStreaming() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_streaming;
}

std::size_t V4L2TestCamera::frameSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sizeImage;
}

bool V4L2TestCamera::feed(const void *data, std::size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without a queued buffer the frame is dropped, not kept for later, so a consumer that is slow
    // to requeue loses frames.
    if (!m_streaming || m_unplugged || m_queued.empty())
        return false;
    const unsigned index = m_queued.front();
    m_queued.pop_front();
    Buffer &buffer = m_buffers[index];
    // A longer frame is cut to the buffer, so 500000 bytes fed into a 460800-byte buffer count as
    // 460800. A shorter one leaves older bytes after it, and only bytesUsed tells them apart.
    const std::size_t copied = std::min(length, buffer.data.size());
    if (copied)
        std::memcpy(buffer.data.data(), data, copied);
    buffer.bytesUsed = copied;
    buffer.sequence = m_sequence++;
    m_done.push_back(index);
    m_frameReady.notify_all();
    return true;
}

int V4L2TestCamera::fail(int error) const
{
    errno = error;
    return -1;
}

int V4L2TestCamera::open(const char *, int)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_unplugged)
        return fail(ENODEV);
    if (m_openError)
        return fail(m_openError);
    ++m_openCount;
    return kDescriptor;
}

int V4L2TestCamera::close(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fd != kDescriptor || m_openCount == 0)
        return fail(EBADF);
    // Opens are counted because they share one descriptor. The last close frees the buffers, so
    // pointers from map are dead after it; the set format stays.
    if (--m_openCount == 0) {
        m_streaming = false;
        m_buffers.clear();
        m_queued.clear();
        m_done.clear();
    }
    return 0;
}

int V4L2TestCamera::ioctl(int fd, unsigned long request, void *argument)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fd != kDescriptor || m_openCount == 0)
        return fail(EBADF);
    if (m_unplugged)
        return fail(ENODEV);
    // Scripted errors come after the descriptor and unplug checks but before handle, so argument
    // is left untouched and the camera's state unchanged.
    const auto scripted = m_ioctlErrors.find(request);
    if (scripted != m_ioctlErrors.end())
        return fail(scripted->second);
    return handle(request, argument);
}

// Runs with m_mutex held by ioctl. With 640x480 and 1280x720 on offer in that order, a request for
// 800x600 sets 640x480. A camera without formats takes the requested code at size 0x0, and so a
// frame size of 0.
void V4L2TestCamera::setFormat(std::uint32_t v4l2Format, int width, int height)
{
    // A format or size the camera does not have gives its first one, as
    // drivers do.
    auto format = std::find_if(m_formats.begin(), m_formats.end(),
                               [v4l2Format](const Format &f) { return f.v4l2Format == v4l2Format; });
    if (format == m_formats.end())
        format = m_formats.begin();
    Size chosen;
    if (format != m_formats.end() && !format->sizes.empty()) {
        chosen = format->sizes.front();
        for (const Size &s : format->sizes) {
            if (s.width == width && s.height == height)
                chosen = s;
        }
    }
    m_pixelFormat = format != m_formats.end() ? format->v4l2Format : v4l2Format;
    m_width = chosen.width;
    m_height = chosen.height;
    layout(m_pixelFormat, m_width, m_height, &m_bytesPerRow, &m_sizeImage);
}

// Answers one request with m_mutex already held by ioctl; locking it here again would deadlock,
// since it is not recursive.
int V4L2TestCamera::handle(unsigned long request, void *argument)
{
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto *capability = static_cast<v4l2_capability *>(argument);
        std::memset(capability, 0, sizeof(*capability));
        copyText(capability->driver, sizeof(capability->driver), "korvalite-test");
        copyText(capability->card, sizeof(capability->card), m_name);
        copyText(capability->bus_info, sizeof(capability->bus_info), m_uniqueId);
        capability->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        capability->capabilities = capability->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto *description = static_cast<v4l2_fmtdesc *>(argument);
        // EINVAL past the end is what tells a caller that the enumeration is over: with two
        // formats, indexes 0 and 1 answer and 2 fails.
        if (description->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || description->index >= m_formats.size())
            return fail(EINVAL);
        const Format &format = m_formats[description->index];
        description->pixelformat = format.v4l2Format;
        description->flags = format.v4l2Format == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
        copyText(description->description, sizeof(description->description), format.description);
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto *size = static_cast<v4l2_frmsizeenum *>(argument);
        auto format = std::find_if(m_formats.begin(), m_formats.end(),
                                   [size](const Format &f) { return f.v4l2Format == size->pixel_format; });
        if (format == m_formats.end() || size->index >= format->sizes.size())
            return fail(EINVAL);
        size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size->discrete.width = __u32(format->sizes[size->index].width);
        size->discrete.height = __u32(format->sizes[size->index].height);
        return 0;
    }
    case VIDIOC_S_FMT: case VIDIOC_G_FMT: {
        auto *format = static_cast<v4l2_format *>(argument);
        if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail(EINVAL);
        if (request == VIDIOC_S_FMT) {
            // The buffers were sized for the old format, so it stays fixed until they are released
            // by VIDIOC_REQBUFS with a count of 0 or by the last close.
            if (m_streaming || !m_buffers.empty())
                return fail(EBUSY);
            setFormat(format->fmt.pix.pixelformat, int(format->fmt.pix.width), int(format->fmt.pix.height));
        }
        // Both requests return what is really set, which may differ from what was asked, so
        // callers must read the structure back.
        format->fmt.pix.pixelformat = m_pixelFormat;
        format->fmt.pix.width = __u32(m_width);
        format->fmt.pix.height = __u32(m_height);
        format->fmt.pix.bytesperline = __u32(m_bytesPerRow);
        format->fmt.pix.sizeimage = __u32(m_sizeImage);
        format->fmt.pix.field = V4L2_FIELD_NONE;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto *request = static_cast<v4l2_requestbuffers *>(argument);
        if (request->memory != V4L2_MEMORY_MMAP || request->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail(EINVAL);
        if (m_streaming)
            return fail(EBUSY);
        m_queued.clear();
        m_done.clear();
        m_buffers.clear();
        // A caller asking for 32 gets 8 and learns it from the count written back. A count of 0
        // just frees the buffers.
        const unsigned count = std::min<unsigned>(request->count, kMaxBuffers);
        m_buffers.resize(count);
        for (Buffer &buffer : m_buffers)
            buffer.data.assign(m_sizeImage, 0);
        request->count = count;
        return 0;
    }
    case VIDIOC_QUERYBUF: case VIDIOC_QBUF: case VIDIOC_DQBUF: {
        auto *buffer = static_cast<v4l2_buffer *>(argument);
        if (buffer->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer->memory != V4L2_MEMORY_MMAP)
            return fail(EINVAL);
        if (request == VIDIOC_DQBUF) {
            // Does not block, whatever flags open was given; waiting is the job of poll.
            if (m_done.empty())
                return fail(EAGAIN);
            const unsigned index = m_done.front();
            m_done.pop_front();
            buffer->index = index;
            buffer->bytesused = __u32(m_buffers[index].bytesUsed);
            buffer->sequence = m_buffers[index].sequence;
            buffer->flags = V4L2_BUF_FLAG_MAPPED;
            buffer->length = __u32(m_buffers[index].data.size());
            return 0;
        }
        if (buffer->index >= m_buffers.size())
            return fail(EINVAL);
        if (request == VIDIOC_QUERYBUF) {
            buffer->length = __u32(m_buffers[buffer->index].data.size());
            buffer->m.offset = buffer->index << kOffsetShift;
            return 0;
        }
        // An index queued twice must not be listed twice, or feed would put two frames into one
        // buffer.
        if (std::find(m_queued.begin(), m_queued.end(), buffer->index) == m_queued.end())
            m_queued.push_back(buffer->index);
        return 0;
    }
    case VIDIOC_STREAMON:
        if (m_buffers.empty())
            return fail(EINVAL);
        m_streaming = true;
        return 0;
    case VIDIOC_STREAMOFF:
        // The buffers stay allocated and mapped, but the caller has to queue them again before
        // frames can flow.
        m_streaming = false;
        // Every buffer comes back to the caller, filled or not.
        m_queued.clear();
        m_done.clear();
        return 0;
    default:
        return fail(ENOTTY);
    }
}

void *V4L2TestCamera::map(std::size_t length, int, int, int fd, std::int64_t offset)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::size_t index = std::size_t(offset >> kOffsetShift);
    if (fd != kDescriptor || index >= m_buffers.size() || length > m_buffers[index].data.size()) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // The caller gets the vector's own storage, so what feed writes shows up without another copy.
    // The pointer holds until buffers are requested anew or the last close drops them.
    return m_buffers[index].data.data();
}

int V4L2TestCamera::unmap(void *, std::size_t)
{
    return 0;
}

int V4L2TestCamera::poll(struct pollfd *fds, unsigned long count, int timeoutMs)
{
    if (count != 1 || fds[0].fd != kDescriptor)
        return fail(EINVAL);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The wait gives up the mutex, which lets feed and unplug in. The predicate is checked first,
    // so a frame already filled returns at once.
    m_frameReady.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_unplugged || !m_done.empty(); });
    fds[0].revents = 0;
    // Loss of the device outranks waiting frames; the caller's next ioctl then gets ENODEV.
    if (m_unplugged)
        fds[0].revents = POLLERR;
    else if (!m_done.empty())
        fds[0].revents = POLLIN;
    return fds[0].revents ? 1 : 0;
}
