#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One HID device as the system lists it.
struct HidDeviceInfo
{
    std::string path;
    int vendorId = 0;
    int productId = 0;
    std::wstring productString;
};

// The HID calls the game-pad family makes (hidapi over hidraw in the
// program); tests install pads of their own that deliver report bytes.
// Handles are opaque; main thread only.
class HidBackend
{
public:
    virtual ~HidBackend();

    virtual int init() = 0;
    virtual std::vector<HidDeviceInfo> enumerate() = 0;
    // Null when the device cannot be opened.
    virtual void *open(const std::string &path) = 0;
    virtual void setNonBlocking(void *handle) = 0;
    // Bytes of one queued report, 0 when none waits, -1 on an error.
    virtual int read(void *handle, unsigned char *buffer, std::size_t length) = 0;
    virtual void close(void *handle) = 0;

    // The installed backend, else hidapi.
    static HidBackend *current();
    // Not owned; null puts hidapi back.
    static void install(HidBackend *backend);
};
