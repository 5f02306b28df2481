#pragma once

#include <cstddef>
#include <cstdint>

struct pollfd;

// The calls that reach a Video4Linux2 device: the capture layer makes every
// open, ioctl, mmap and poll through one of these, so that a device of our own
// (the test camera) can answer them in place of a kernel driver.
class V4L2DeviceIo
{
public:
    virtual ~V4L2DeviceIo();

    // As the system calls: -1 (or MAP_FAILED for map) with errno set on failure.
    virtual int open(const char *path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void *argument) = 0;
    virtual void *map(std::size_t length, int protection, int flags, int fd, std::int64_t offset) = 0;
    virtual int unmap(void *address, std::size_t length) = 0;
    virtual int poll(struct pollfd *fds, unsigned long count, int timeoutMs) = 0;

    // The kernel's devices through libv4l2 (which also converts the formats of
    // cameras that need it).
    static V4L2DeviceIo *system();
};

// The Video4Linux2 pixel formats the capture layer knows and their codes in the
// capture records (four characters packed big-endian): NV12 '420v', UYVY
// '2vuy', YUYV 'yuvs', 32-bit B, G, R, X/A 'BGRA'. Others keep their own
// four-character code.
namespace V4L2PixelFormats {

constexpr std::uint32_t fourCC(char a, char b, char c, char d)
{
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

constexpr std::uint32_t BiPlanar420VideoRange = fourCC('4', '2', '0', 'v');
constexpr std::uint32_t Packed422CbYCrY = fourCC('2', 'v', 'u', 'y');
constexpr std::uint32_t Packed422YCbYCr = fourCC('y', 'u', 'v', 's');
constexpr std::uint32_t BGRA32 = fourCC('B', 'G', 'R', 'A');

// The capture code of a device format; the device's own code when none fits.
std::uint32_t captureCode(std::uint32_t v4l2Format);
// The device format to ask for a capture code (NV12, UYVY, YUYV, XBGR32), or
// the code itself when it is none of the four.
std::uint32_t deviceFormat(std::uint32_t captureCode);

} // namespace V4L2PixelFormats

// A LOG line of the program's log (the platform layer sits below it, so the
// line goes through Qt's message output the way the log expects it).
void v4l2Log(const char *format, ...) __attribute__((format(printf, 1, 2)));
