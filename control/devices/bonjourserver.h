#pragma once

#include "core/installable.h"

#include <cstdint>
#include <string>

// The announcer of network services over DNS Service Discovery, installed by
// the application at start-up (none in tests that do not install one). The
// OSC devices announce their input port through it; they never talk to
// DNS-SD themselves. Main thread only; the installed instance is never deleted.
class BonjourServer : public CFInstallable<BonjourServer>
{
public:
    // name and type in UTF-8 ("Korvalite:8000", "_osc._udp"); port in host order.
    virtual void registerService(const std::string &name, const std::string &type, std::uint16_t port) = 0;
    virtual void unregisterService(const std::string &name) = 0;

protected:
    ~BonjourServer() = default;
};
