/*
 * Ties each service's presence in the registry to its lifetime: the constructor lists it and the
 * destructor removes it. Starting and stopping run the subclass hooks and record the state, which
 * decides whether a rescan reaches the service. The registry deletes the services still listed
 * when it is destroyed, so they must be allocated with new.
 */
#include "control/devices/controlservice.h"

#include <algorithm>

ControlService::ControlService(const std::string &identifier, int kind) : m_kind(kind), m_identifier(identifier)
{
    ControlServiceRegistry::instance()->addService(this);
}

ControlService::~ControlService()
{
    ControlServiceRegistry::instance()->removeService(this);
}

std::string ControlService::name() const
{
    static const char *const Names[] = {"Keyboard Service", "Midi Service", "DMX Service", "OSC Service",
        "HID Service", "Audio input Service", "LED Service", "GPIO Service", "", "Other"};
    return m_kind >= 0 && m_kind <= 9 ? Names[m_kind] : std::string();
}

void ControlService::start()
{
    // A doStart that returns false leaves the service marked as stopped.
    m_started = doStart();
}

void ControlService::stop()
{
    doStop();
    m_started = false;
}

ControlServiceRegistry::ControlServiceRegistry() = default;

ControlServiceRegistry::~ControlServiceRegistry()
{
    while (!m_services.empty()) {
        ControlService *service = m_services.front();
        // The service's destructor normally unlists it. The check below keeps the loop moving if
        // it did not, and compares the pointer without dereferencing it.
        delete service;
        if (!m_services.empty() && m_services.front() == service)
            m_services.erase(m_services.begin());
    }
}

void ControlServiceRegistry::addService(ControlService *service)
{
    m_services.push_back(service);
    notifyItemAdded(*service);
}

void ControlServiceRegistry::removeService(ControlService *service)
{
    const auto found = std::find(m_services.begin(), m_services.end(), service);
    if (found == m_services.end())
        return;
    notifyItemRemoved(*service);
    // Looked up again because an observer that adds a service during the notice can invalidate the
    // iterator found above.
    m_services.erase(std::find(m_services.begin(), m_services.end(), service));
}

void ControlServiceRegistry::updateServices(bool requested)
{
    for (std::size_t i = 0; i < m_services.size(); ++i) {
        if (m_services[i]->isStarted())
            m_services[i]->update(requested);
    }
}

ControlService *ControlServiceRegistry::findService(const std::string &identifier) const
{
    for (ControlService *service : m_services) {
        if (service->identifier() == identifier)
            return service;
    }
    return nullptr;
}

ControlService *ControlServiceRegistry::findServiceOfKind(int kind) const
{
    for (ControlService *service : m_services) {
        if (service->kind() == kind)
            return service;
    }
    return nullptr;
}
