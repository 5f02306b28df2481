#include "media/camerasource.h"

#include <algorithm>

LiveVisualSource::LiveVisualSource(const std::string &name, const std::string &url, const std::string &playerName)
    : VisualSource(name, url, Live, playerName)
{
}

LiveVisualSource::~LiveVisualSource() = default;

void CameraSource::FrameNotifier::addObserver(Observer *observer, Callback callback)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    CFObservableObject<FrameNotifier>::addObserver(observer, std::move(callback));
}

void CameraSource::FrameNotifier::removeObserver(Observer *observer)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    CFObservableObject<FrameNotifier>::removeObserver(observer);
}

void CameraSource::FrameNotifier::announce(KorBitmap *bitmap)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_bitmap = bitmap;
    try {
        notify();
    } catch (...) {
        m_bitmap = nullptr;
        throw;
    }
    m_bitmap = nullptr;
}

CameraSource::CameraSource(const std::string &name, const std::string &url, const std::string &playerName)
    : LiveVisualSource(name, url, playerName)
{
}

CameraSource::~CameraSource() = default;

void CameraSource::reapplyFormat() {}

CameraSourceService::~CameraSourceService() = default;

CameraSourceServiceRegistry::CameraSourceServiceRegistry() = default;

CameraSourceServiceRegistry::~CameraSourceServiceRegistry() = default;

void CameraSourceServiceRegistry::addService(CameraSourceService *service)
{
    if (std::find(m_services.begin(), m_services.end(), service) == m_services.end())
        m_services.push_back(service);
}

std::shared_ptr<CameraSource> CameraSourceServiceRegistry::openSource(const std::string &url)
{
    for (CameraSourceService *service : m_services) {
        if (std::shared_ptr<CameraSource> source = service->openSource(url))
            return source;
    }
    return std::shared_ptr<CameraSource>();
}

void CameraSourceServiceRegistry::refreshSources()
{
    std::vector<CameraSourceInfo> fresh;
    for (CameraSourceService *service : m_services) {
        const std::vector<CameraSourceInfo> listed = service->listSources();
        fresh.insert(fresh.end(), listed.begin(), listed.end());
    }

    const std::vector<CameraSourceInfo> old = std::move(m_sources);
    m_sources = std::move(fresh);

    // Observers may refresh again from their callbacks: walk copies.
    const std::vector<CameraSourceInfo> current = m_sources;
    for (const CameraSourceInfo &info : current) {
        if (std::find(old.begin(), old.end(), info) == old.end()) {
            CameraSourceInfo item = info;
            notifyItemAdded(item);
        }
    }
    for (const CameraSourceInfo &info : old) {
        if (std::find(current.begin(), current.end(), info) == current.end()) {
            CameraSourceInfo item = info;
            notifyItemRemoved(item);
        }
    }
}
