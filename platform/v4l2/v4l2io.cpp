/*
 * Carries device calls to libv4l2, translates between device formats and capture codes, and sends
 * printf-style log lines to Qt's message output. The calls add no checks of their own, so results
 * and errno reach the caller as the library left them.
 */
#include "platform/v4l2/v4l2io.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <cstdarg>

V4L2DeviceIo::~V4L2DeviceIo() = default;

namespace {

class SystemIo : public V4L2DeviceIo
{
public:
    int open(const char *path, int flags) override { return v4l2_open(path, flags); }
    int close(int fd) override { return v4l2_close(fd); }
    int ioctl(int fd, unsigned long request, void *argument) override { return v4l2_ioctl(fd, request, argument); }
    void *map(std::size_t length, int protection, int flags, int fd, std::int64_t offset) override
    {
        return v4l2_mmap(nullptr, length, protection, flags, fd, offset);
    }
    int unmap(void *address, std::size_t length) override { return v4l2_munmap(address, length); }
    int poll(struct pollfd *fds, unsigned long count, int timeoutMs) override
    {
        // The :: is needed: a plain poll would find this method and call itself without end.
        return ::poll(fds, nfds_t(count), timeoutMs);
    }
};

// The level number and category of the program's LOG lines.
constexpr int kLogLevel = 128;

} // namespace

V4L2DeviceIo *V4L2DeviceIo::system()
{
    // One shared object, made at the first call and kept until the program ends; callers must not
    // delete it.
    static SystemIo io;
    return &io;
}

std::uint32_t V4L2PixelFormats::captureCode(std::uint32_t v4l2Format)
{
    switch (v4l2Format) {
    case V4L2_PIX_FMT_NV12: return BiPlanar420VideoRange;
    case V4L2_PIX_FMT_UYVY: return Packed422CbYCrY;
    case V4L2_PIX_FMT_YUYV: return Packed422YCbYCr;
    case V4L2_PIX_FMT_BGR32: case V4L2_PIX_FMT_XBGR32: case V4L2_PIX_FMT_ABGR32: return BGRA32;
    default: return v4l2Format;
    }
}

std::uint32_t V4L2PixelFormats::deviceFormat(std::uint32_t captureCode)
{
    switch (captureCode) {
    case BiPlanar420VideoRange: return V4L2_PIX_FMT_NV12;
    case Packed422CbYCrY: return V4L2_PIX_FMT_UYVY;
    case Packed422YCbYCr: return V4L2_PIX_FMT_YUYV;
    // Not an exact inverse of captureCode: BGR32 and ABGR32 also become BGRA there, so they come
    // back as XBGR32.
    case BGRA32: return V4L2_PIX_FMT_XBGR32;
    default: return captureCode;
    }
}

void v4l2Log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Formatted here in full, so a % in the finished text is not read as a directive again.
    const QString text = QString::vasprintf(format, args);
    va_end(args);
    QMessageLogContext context(nullptr, 0, "qLog", "log");
    qt_message_output(QtMsgType(kLogLevel), context, text);
}
