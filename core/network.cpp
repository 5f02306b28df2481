/*
 * Answers whether an address may be contacted, from one process-wide atomic switch that is read
 * from the environment on first use unless it was set before.
 */
#include "core/network.h"

#include <QtCore/QByteArray>
#include <QtNetwork/QHostAddress>

#include <atomic>

namespace {

// -1: not read yet; 0 or 1 afterwards.
std::atomic<int> g_loopbackOnly{-1};

} // namespace

bool NetworkPolicy::loopbackOnly()
{
    int value = g_loopbackOnly.load();
    if (value < 0) {
        // An unset or non-numeric variable reads as 0, leaving other addresses allowed.
        value = qEnvironmentVariableIntValue("KORVALITE_LOOPBACK_ONLY") != 0 ? 1 : 0;
        g_loopbackOnly.store(value);
    }
    return value == 1;
}

void NetworkPolicy::setLoopbackOnly(bool on)
{
    g_loopbackOnly.store(on ? 1 : 0);
}

bool NetworkPolicy::mayReach(const QHostAddress &address)
{
    if (address.isNull())
        return false;
    if (!loopbackOnly())
        return true;
    // isLoopback covers 127.0.0.0/8 and ::1, and IPv4-mapped forms of them.
    return address.isLoopback();
}
