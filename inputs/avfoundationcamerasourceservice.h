#pragma once

#include "core/singleton.h"
#include "media/camerasource.h"

#include <memory>
#include <string>
#include <vector>

class AVFoundationVideoInput;
class CameraSourceServiceRegistry;
template <class Strategy>
class AVFoundationCameraSource_t;
class TripleBufferedBitmapStrategy;

// The capture devices of the machine as cameras: "/camera/avfoundation/" and
// the device's bus as URL. A device opened once is shared while anybody holds
// its source; the service keeps each source's input until the source goes.
// Main thread only.
template <class Source>
class AVFoundationCameraSourceService_t : public CameraSourceService,
                                          public CFSingleton<AVFoundationCameraSourceService_t<Source>>
{
public:
    // Public so that tests can have services of their own; the program uses
    // instance().
    AVFoundationCameraSourceService_t();
    ~AVFoundationCameraSourceService_t() override;

    std::vector<CameraSourceInfo> listSources() override;
    std::shared_ptr<CameraSource> openSource(const std::string &url) override;
    void releaseSource(CameraSource *source) override;

    // Devices whose name contains one of these are not this service's.
    void setExcludedNames(const std::vector<std::string> &names) { m_excludedNames = names; }
    const std::vector<std::string> &excludedNames() const { return m_excludedNames; }

    // How many opened sources it keeps an input for.
    std::size_t openedCount() const { return m_opened.size(); }

    static std::string urlOf(const std::string &uniqueId) { return "/camera/avfoundation/" + uniqueId; }

private:
    struct OpenedSource
    {
        std::weak_ptr<Source> source;
        std::unique_ptr<AVFoundationVideoInput> input;
    };

    std::vector<OpenedSource> m_opened;
    std::vector<std::string> m_excludedNames;
};

using AVFoundationCameraSourceService =
    AVFoundationCameraSourceService_t<AVFoundationCameraSource_t<TripleBufferedBitmapStrategy>>;

// Whether a kernel release text ("%d.%d.%d") is new enough for the camera
// service: all three numbers read and the first at least 11.
bool kernelReleaseAllowsCameraService(const char *release);

// Registers the service (hiding "Blackmagic" and "Decklink" devices, which the
// capture-card service serves) with registry. With a release text the service
// is registered only when kernelReleaseAllowsCameraService passes it; without
// one (this platform's kernels number otherwise) it always is. True when
// registered.
bool installAVFoundationCameraService(CameraSourceServiceRegistry &registry, const char *kernelRelease);
