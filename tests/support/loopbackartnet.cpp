/*
 * Swaps the interface registry's enumeration for a callback that yields one fixed entry, and
 * separately asks Qt which interfaces the process really sees.
 */
#include "tests/support/loopbackartnet.h"

#include <QtNetwork/QNetworkInterface>

const char *const LoopbackArtNetName = "Ethernet (lo)";

NetworkInterfaceAddress loopbackArtNetAddress(const std::string &systemName, const std::string &address)
{
    NetworkInterfaceAddress entry;
    entry.systemName = systemName;
    entry.addressText = address;
    entry.hasNetmask = true;
    entry.netmaskText = "255.255.255.0";
    return entry;
}

void listOnlyLoopbackArtNet()
{
    ArtNetInterfaceRegistry::setEnumeration([](std::vector<NetworkInterfaceAddress> &addresses) {
        // Assignment drops whatever the vector already held, so the fixed entry stands alone.
        addresses = {loopbackArtNetAddress()};
        return true;
    });
}

bool seesOnlyLoopback()
{
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (!interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            return false;
    }
    // An empty interface list also ends here and counts as loopback only.
    return true;
}
