/*
 * Keeps one owned announcement per service name; erasing the entry destroys it.
 */
#include "app/qbonjourserver.h"

#include "app/bonjourserviceregister.h"
#include "core/log.h"
#include "core/network.h"

QBonjourServer::QBonjourServer() = default;

// Defined here because the map's unique_ptr needs the complete BonjourServiceRegister to delete
// it.
QBonjourServer::~QBonjourServer() = default;

void QBonjourServer::registerService(const std::string &name, const std::string &type, std::uint16_t port)
{
    // A taken name is ignored, even with another type or port.
    if (m_registers.count(name))
        return;
    // Nothing is stored here, so the name can be registered later.
    if (NetworkPolicy::loopbackOnly()) {
        qLogMsg() << "Not announcing" << QString::fromStdString(name) << "over DNS-SD: loopback-only network policy";
        return;
    }
    // Kept whatever the outcome: a failed name stays taken until it is
    // unregistered.
    auto announcement = std::make_unique<BonjourServiceRegister>();
    announcement->registerService(
        BonjourRecord(QString::fromStdString(name), QString::fromStdString(type), QString()), port);
    m_registers[name] = std::move(announcement);
}

void QBonjourServer::unregisterService(const std::string &name)
{
    m_registers.erase(name);
}
