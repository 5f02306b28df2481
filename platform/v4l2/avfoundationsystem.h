#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class V4L2DeviceIo;
class V4L2TestCamera;

// One capture device as listed: the card's name, the bus it hangs on (stable
// while the device stays plugged in) and how to reach it.
struct CaptureDeviceInfo
{
    std::string name;
    std::string uniqueId;
    // The device node ("/dev/video0") and the calls that reach it.
    std::string node;
    V4L2DeviceIo *device = nullptr;
};

// One capture format of a device.
struct CaptureFormat
{
    // "%dx%d - %s" (width, height, the driver's name of the pixel format).
    std::string label;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The capture code ('420v', '2vuy', 'yuvs', 'BGRA', or the device's own).
    std::uint32_t pixelFormat = 0;
};

// The machine's video capture devices: the Video4Linux2 nodes that capture
// and stream, then the test cameras. Main thread only.
class AVFoundationSystem
{
public:
    static AVFoundationSystem *instance();
    virtual ~AVFoundationSystem();

    // The devices in node order, one per device (a device's further nodes are
    // left out), then the test cameras in the order they were made. A device
    // whose name contains one of excluded (case-sensitive) is left out. While
    // inputs are open, a device that appeared or went since the last listing
    // is logged.
    std::vector<CaptureDeviceInfo> videoDevices(const std::vector<std::string> &excluded);

    // Whether the kernel's device nodes are scanned (tests switch it off to see
    // their cameras alone).
    void setScanDeviceNodes(bool on) { m_scanNodes = on; }

    // Kept by the test cameras themselves.
    void addTestCamera(V4L2TestCamera *camera);
    void removeTestCamera(V4L2TestCamera *camera);
    // Kept by the inputs: how many are open.
    void inputOpened();
    void inputClosed();

private:
    AVFoundationSystem() = default;

    std::vector<V4L2TestCamera *> m_testCameras;
    std::set<std::string> m_lastListed;
    bool m_listedOnce = false;
    bool m_scanNodes = true;
    int m_openInputs = 0;
};
