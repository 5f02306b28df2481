#include "platform/v4l2/avfoundationsystem.h"

#include "platform/v4l2/testcamera.h"
#include "platform/v4l2/v4l2io.h"

#include <linux/videodev2.h>

#include <QtCore/QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

std::string fieldText(const __u8 *field, std::size_t size)
{
    const char *text = reinterpret_cast<const char *>(field);
    return std::string(text, strnlen(text, size));
}

// The capture nodes of the kernel, by node number.
std::vector<CaptureDeviceInfo> deviceNodes()
{
    QStringList names = QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.midRef(5).toInt() < b.midRef(5).toInt();
    });
    std::vector<CaptureDeviceInfo> devices;
    V4L2DeviceIo *io = V4L2DeviceIo::system();
    for (const QString &name : names) {
        const std::string node = "/dev/" + name.toStdString();
        const int fd = io->open(node.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0)
            continue;
        v4l2_capability capability{};
        const bool queried = io->ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
        io->close(fd);
        if (!queried)
            continue;
        const __u32 caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                            : capability.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
            continue;
        CaptureDeviceInfo info;
        info.name = fieldText(capability.card, sizeof(capability.card));
        info.uniqueId = fieldText(capability.bus_info, sizeof(capability.bus_info));
        info.node = node;
        info.device = io;
        const bool known = std::any_of(devices.begin(), devices.end(),
                                       [&info](const CaptureDeviceInfo &d) { return d.uniqueId == info.uniqueId; });
        if (!known)
            devices.push_back(info);
    }
    return devices;
}

} // namespace

AVFoundationSystem *AVFoundationSystem::instance()
{
    static AVFoundationSystem *system = new AVFoundationSystem;
    return system;
}

AVFoundationSystem::~AVFoundationSystem() = default;

std::vector<CaptureDeviceInfo> AVFoundationSystem::videoDevices(const std::vector<std::string> &excluded)
{
    std::vector<CaptureDeviceInfo> all;
    if (m_scanNodes)
        all = deviceNodes();
    for (V4L2TestCamera *camera : m_testCameras)
        all.push_back(camera->info());

    // Devices that came or went, told to every open input.
    std::set<std::string> listed;
    for (const CaptureDeviceInfo &device : all)
        listed.insert(device.uniqueId);
    if (m_listedOnce && m_openInputs > 0) {
        for (const std::string &id : listed) {
            if (!m_lastListed.count(id))
                for (int i = 0; i < m_openInputs; ++i)
                    v4l2Log("AVFoundationVideoInput: device was connected");
        }
        for (const std::string &id : m_lastListed) {
            if (!listed.count(id))
                for (int i = 0; i < m_openInputs; ++i)
                    v4l2Log("AVFoundationVideoInput: device was disconnected");
        }
    }
    m_lastListed = std::move(listed);
    m_listedOnce = true;

    std::vector<CaptureDeviceInfo> devices;
    for (const CaptureDeviceInfo &device : all) {
        const bool hidden = std::any_of(excluded.begin(), excluded.end(), [&device](const std::string &word) {
            return device.name.find(word) != std::string::npos;
        });
        if (!hidden)
            devices.push_back(device);
    }
    return devices;
}

void AVFoundationSystem::addTestCamera(V4L2TestCamera *camera)
{
    if (std::find(m_testCameras.begin(), m_testCameras.end(), camera) == m_testCameras.end())
        m_testCameras.push_back(camera);
}

void AVFoundationSystem::removeTestCamera(V4L2TestCamera *camera)
{
    m_testCameras.erase(std::remove(m_testCameras.begin(), m_testCameras.end(), camera), m_testCameras.end());
}

void AVFoundationSystem::inputOpened()
{
    ++m_openInputs;
}

void AVFoundationSystem::inputClosed()
{
    if (m_openInputs > 0)
        --m_openInputs;
}
