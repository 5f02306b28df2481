/*
 * Lists capture devices as camera URLs and hands out shared sources for them. A URL already in use
 * gives the same source again; otherwise a new input and source are made, the input owned by
 * m_opened and the source by its callers. When the last caller lets go, releaseSource frees both.
 * Installation can depend on the kernel release.
 */
#include "inputs/avfoundationcamerasourceservice.h"

#include "inputs/avfoundationcamerasource.h"
#include "platform/v4l2/avfoundationsystem.h"
#include "platform/v4l2/avfoundationvideoinput.h"

#include <cstdio>

template <class Source>
AVFoundationCameraSourceService_t<Source>::AVFoundationCameraSourceService_t() = default;

template <class Source>
AVFoundationCameraSourceService_t<Source>::~AVFoundationCameraSourceService_t() = default;

template <class Source>
std::vector<CameraSourceInfo> AVFoundationCameraSourceService_t<Source>::listSources()
{
    std::vector<CameraSourceInfo> sources;
    for (const CaptureDeviceInfo &device : AVFoundationSystem::instance()->videoDevices(m_excludedNames))
        sources.push_back(CameraSourceInfo{device.name, urlOf(device.uniqueId)});
    return sources;
}

template <class Source>
std::shared_ptr<CameraSource> AVFoundationCameraSourceService_t<Source>::openSource(const std::string &url)
{
    for (const OpenedSource &opened : m_opened) {
        if (urlOf(opened.input->deviceUniqueId()) != url)
            continue;
        // lock() fails once the last owner has let go; the search then goes on and can end in a
        // fresh source.
        if (std::shared_ptr<Source> source = opened.source.lock())
            return source;
    }
    for (const CaptureDeviceInfo &device : AVFoundationSystem::instance()->videoDevices(m_excludedNames)) {
        if (urlOf(device.uniqueId) != url)
            continue;
        OpenedSource opened;
        opened.input.reset(new AVFoundationVideoInput(device));
        // The deleter captures this, so the service must outlive the sources it gives out.
        std::shared_ptr<Source> source(new Source(opened.input.get()),
                                       [this](Source *s) { releaseSource(s); });
        opened.source = source;
        m_opened.push_back(std::move(opened));
        return source;
    }
    return std::shared_ptr<CameraSource>();
}

template <class Source>
void AVFoundationCameraSourceService_t<Source>::releaseSource(CameraSource *source)
{
    // The source goes before its input: its destructor stops capture.
    delete source;
    for (auto it = m_opened.begin(); it != m_opened.end(); ++it) {
        // The deleter runs after the last owner is gone, so this source's weak pointer has already
        // expired; erasing the entry frees its input.
        if (it->source.expired()) {
            m_opened.erase(it);
            return;
        }
    }
}

template class AVFoundationCameraSourceService_t<AVFoundationCameraSource_t<TripleBufferedBitmapStrategy>>;

bool kernelReleaseAllowsCameraService(const char *release)
{
    int major = 0, minor = 0, patch = 0;
    // All three numbers must parse: "11.4.2" gives 3 and goes on to the test of 11, while "11.4"
    // gives 2 and is refused.
    if (!release || std::sscanf(release, "%d.%d.%d", &major, &minor, &patch) != 3)
        return false;
    return major >= 11;
}

bool installAVFoundationCameraService(CameraSourceServiceRegistry &registry, const char *kernelRelease)
{
    // A null release skips the test and installs the service.
    if (kernelRelease && !kernelReleaseAllowsCameraService(kernelRelease))
        return false;
    AVFoundationCameraSourceService *service = AVFoundationCameraSourceService::instance();
    service->setExcludedNames({"Blackmagic", "Decklink"});
    registry.addService(service);
    return true;
}
