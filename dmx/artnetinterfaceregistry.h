#pragma once

#include "core/observers.h"
#include "core/singleton.h"

#include <QtCore/QtGlobal>

#include <functional>
#include <string>
#include <vector>

class ArtNetInterface;

// One address of a network interface as the system lists it.
struct NetworkInterfaceAddress
{
    // The system's interface name (eth0, lo, wlan0).
    std::string systemName;
    // The address as the system writes it in number form (IPv4 dotted, IPv6
    // with colons).
    std::string addressText;
    // False when the system could not write the netmask.
    bool hasNetmask = false;
    std::string netmaskText;
    bool wireless = false;
};

// Fills the list; false when the system could not enumerate.
using NetworkInterfaceEnumeration = std::function<bool(std::vector<NetworkInterfaceAddress> &)>;

// The process-wide list of the network interfaces Art-Net can run on: one
// ArtNetInterface per interface name ("Ethernet (eth0)", "Wireless (wlan0)"),
// created as the interface is first seen, kept and never deleted while the
// program runs, so that users may hold on to it. Settings name interfaces by
// name, so a stored choice survives a new address.
//
// Container observers hear of interfaces added and changed (a new address or
// display name); none is ever removed. Main thread only.
class ArtNetInterfaceRegistry : public CFSingleton<ArtNetInterfaceRegistry>,
                                public CFObservableContainer<ArtNetInterfaceRegistry, ArtNetInterface>,
                                public CFObjectObserver<ArtNetInterface>
{
public:
    // Enumerates at once.
    ArtNetInterfaceRegistry();
    ~ArtNetInterfaceRegistry() override;

    // Refreshes (at most once per 100 ms), then a copy of the list.
    std::vector<ArtNetInterface *> updatedInterfaces();
    const std::vector<ArtNetInterface *> &interfaces() const { return m_interfaces; }
    // Exact matches; no refresh.
    ArtNetInterface *interfaceByName(const std::string &name) const;
    ArtNetInterface *interfaceByAddressText(const std::string &addressText) const;
    // The first interface in 2.0.0.0/8 or 10.0.0.0/8, else the first outside
    // 127.0.0.0/8, else the first; null when there is none. Under the
    // loopback-only network policy the first in 127.0.0.0/8 comes before all.
    ArtNetInterface *defaultInterface() const;

    void refreshInterfaces();

    // Replaces the system's enumeration (getifaddrs); an empty function puts
    // it back. Tests list their own interfaces, never the machine's.
    static void setEnumeration(NetworkInterfaceEnumeration enumeration);
    static bool systemEnumeration(std::vector<NetworkInterfaceAddress> &addresses);

private:
    void addInterface(ArtNetInterface *interface);
    void onInterfaceChanged(ArtNetInterface &interface);
    void applyAddress(const NetworkInterfaceAddress &entry);

    std::vector<ArtNetInterface *> m_interfaces;
    // Clock::current() milliseconds of the last pass's start.
    qint64 m_lastRefreshMs = 0;
    bool m_refreshed = false;
    bool m_refreshing = false;
};
