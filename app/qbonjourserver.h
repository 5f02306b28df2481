#pragma once

#include "control/devices/bonjourserver.h"

#include <map>
#include <memory>
#include <string>

class BonjourServiceRegister;

// The application's DNS-SD announcer: one registration per service name,
// kept until the name is unregistered. Under the loopback-only network
// policy nothing is announced (announcements are multicast on every
// interface); a log line says so.
class QBonjourServer : public BonjourServer
{
public:
    QBonjourServer();
    ~QBonjourServer();

    void registerService(const std::string &name, const std::string &type, std::uint16_t port) override;
    void unregisterService(const std::string &name) override;

    bool isRegistered(const std::string &name) const { return m_registers.count(name) != 0; }

private:
    std::map<std::string, std::unique_ptr<BonjourServiceRegister>> m_registers;
};
