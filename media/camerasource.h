#pragma once

#include "core/observers.h"
#include "core/singleton.h"
#include "media/visualsource.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KorBitmap;

// A visual source whose frames arrive on their own (cameras, capture cards,
// shared frames from other programs).
class LiveVisualSource : public VisualSource
{
public:
    LiveVisualSource(const std::string &name, const std::string &url, const std::string &playerName);
    ~LiveVisualSource() override;
};

// The base of the camera sources. Their capture threads fill buffers of their
// own; updateFrame takes the newest frame on the main thread and stamps the
// frame time, and the base getTexture uploads it. Camera sources deliver
// bitmaps.
class CameraSource : public LiveVisualSource
{
public:
    // Announces captured frames to observers: during a notification source()
    // is the camera and bitmap() the frame (or null), valid for that call only.
    // Observers may come and go while the capture thread announces: the two
    // calls below and announce take the notifier's lock.
    class FrameNotifier : public CFObservableObject<FrameNotifier>
    {
    public:
        explicit FrameNotifier(CameraSource &source) : m_source(source) {}

        CameraSource &source() const { return m_source; }
        KorBitmap *bitmap() const { return m_bitmap; }

        void addObserver(Observer *observer, Callback callback);
        void removeObserver(Observer *observer);

        // Tells the observers of bitmap, on the calling thread.
        void announce(KorBitmap *bitmap);

    private:
        CameraSource &m_source;
        KorBitmap *m_bitmap = nullptr;
        // Recursive: an observer may unregister from inside its callback.
        std::recursive_mutex m_mutex;
    };

    CameraSource(const std::string &name, const std::string &url, const std::string &playerName);
    ~CameraSource() override;

    // Applies the device's current capture format again; the base has no
    // device and does nothing.
    virtual void reapplyFormat();

    FrameNotifier &frameNotifier() { return m_frameNotifier; }

private:
    FrameNotifier m_frameNotifier{*this};
};

// One camera a service offers: the name to show and the URL that opens it,
// which names the service and the device.
struct CameraSourceInfo
{
    std::string name;
    std::string url;

    bool operator==(const CameraSourceInfo &other) const { return name == other.name && url == other.url; }
    bool operator!=(const CameraSourceInfo &other) const { return !(*this == other); }
};

// A kind of camera (a capture API, a card driver) that lists and opens its
// devices. Services live for the whole process once registered.
class CameraSourceService
{
public:
    virtual ~CameraSourceService();

    virtual std::vector<CameraSourceInfo> listSources() = 0;
    // The source for url, not started; empty when url is not this service's.
    // The pointer's deleter calls releaseSource.
    virtual std::shared_ptr<CameraSource> openSource(const std::string &url) = 0;
    // Forgets a source whose last user let go.
    virtual void releaseSource(CameraSource *source) = 0;
};

// The process-wide list of camera services and of the cameras they offered at
// the last refresh. Observers are told of each camera added or removed by a
// refresh. Main thread only.
class CameraSourceServiceRegistry : public CFSingleton<CameraSourceServiceRegistry>,
                                    public CFObservableContainer<CameraSourceServiceRegistry, CameraSourceInfo>
{
public:
    // Public so that tests can build registries of their own; the program uses
    // instance().
    CameraSourceServiceRegistry();
    ~CameraSourceServiceRegistry() override;

    // Appends service (not owned) unless it is registered already.
    void addService(CameraSourceService *service);
    // The cameras of the last refresh: services in registration order, each
    // service's cameras in its own order.
    const std::vector<CameraSourceInfo> &sources() const { return m_sources; }
    // The first non-empty answer of the services, asked in registration
    // order; empty when no service knows url.
    std::shared_ptr<CameraSource> openSource(const std::string &url);
    // Lists every service's cameras again, then tells the observers of each
    // camera that appeared and then of each that went (a camera is matched by
    // name and URL together, so a renamed one goes and comes).
    void refreshSources();

private:
    std::vector<CameraSourceService *> m_services;
    std::vector<CameraSourceInfo> m_sources;
};
