/*
 * Turns the system's network addresses into a list of ArtNetInterface objects, which the registry
 * owns until its destructor. A refresh, run by the constructor and by updatedInterfaces(), takes
 * the addresses from an installed enumeration or from getifaddrs and matches each usable IPv4
 * entry by name: a known name is given the new address, an unknown one becomes a new object.
 * Interfaces that are no longer listed stay. The lookups search the list as last refreshed.
 */
#include "dmx/artnetinterfaceregistry.h"

#include "core/clock.h"
#include "core/ipaddress.h"
#include "core/log.h"
#include "core/network.h"
#include "dmx/artnetinterface.h"

#include <boost/bind/bind.hpp>

#include <QtCore/QFileInfo>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace {

constexpr qint64 RefreshIntervalMs = 100;

// Empty until setEnumeration fills it; refreshInterfaces then falls back to systemEnumeration.
// Being a function-local static, it is constructed on first use, whatever the order of static
// initialisation.
NetworkInterfaceEnumeration &installedEnumeration()
{
    static NetworkInterfaceEnumeration enumeration;
    return enumeration;
}

// The text getnameinfo gives in number form; false when it fails.
bool numericHost(const sockaddr *address, socklen_t length, std::string &text)
{
    char host[200];
    if (::getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return false;
    text = host;
    return true;
}

// Dotted IPv4 text (inet_aton's forms) to a host-order address.
bool parseInet(const std::string &text, std::uint32_t &address)
{
    in_addr parsed = {};
    if (::inet_aton(text.c_str(), &parsed) == 0)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

} // namespace

ArtNetInterfaceRegistry::ArtNetInterfaceRegistry()
{
    refreshInterfaces();
}

ArtNetInterfaceRegistry::~ArtNetInterfaceRegistry()
{
    for (ArtNetInterface *interface : m_interfaces) {
        // Detached before the delete, so that nothing the interface reports while it is destroyed
        // reaches this half-destroyed registry.
        interface->removeObserver(this);
        delete interface;
    }
}

void ArtNetInterfaceRegistry::setEnumeration(NetworkInterfaceEnumeration enumeration)
{
    installedEnumeration() = std::move(enumeration);
}

bool ArtNetInterfaceRegistry::systemEnumeration(std::vector<NetworkInterfaceAddress> &addresses)
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs also lists interfaces that have no address; their ifa_addr is null.
        if (!entry->ifa_addr || !entry->ifa_name)
            continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        NetworkInterfaceAddress address;
        address.systemName = entry->ifa_name;
        if (!numericHost(entry->ifa_addr, length, address.addressText))
            continue;
        // An entry without a readable mask is still listed; applyAddress logs and skips it if it
        // is IPv4.
        address.hasNetmask = entry->ifa_netmask && numericHost(entry->ifa_netmask, length, address.netmaskText);
        // Linux has no media-status request: a wireless interface has the
        // kernel's wireless attributes.
        address.wireless = QFileInfo::exists(
            QStringLiteral("/sys/class/net/%1/wireless").arg(QString::fromLocal8Bit(entry->ifa_name)));
        addresses.push_back(address);
    }
    ::freeifaddrs(list);
    return true;
}

std::vector<ArtNetInterface *> ArtNetInterfaceRegistry::updatedInterfaces()
{
    refreshInterfaces();
    return m_interfaces;
}

ArtNetInterface *ArtNetInterfaceRegistry::interfaceByName(const std::string &name) const
{
    for (ArtNetInterface *interface : m_interfaces) {
        if (interface->name() == name)
            return interface;
    }
    return nullptr;
}

ArtNetInterface *ArtNetInterfaceRegistry::interfaceByAddressText(const std::string &addressText) const
{
    for (ArtNetInterface *interface : m_interfaces) {
        if (interface->addressText() == addressText)
            return interface;
    }
    return nullptr;
}

ArtNetInterface *ArtNetInterfaceRegistry::defaultInterface() const
{
    // Under the loopback-only policy nothing sent on another interface can
    // leave (the sockets refuse it): the loopback interface is the one that
    // works.
    if (NetworkPolicy::loopbackOnly()) {
        for (ArtNetInterface *interface : m_interfaces) {
            if (interface->address() >> 24 == 127)
                return interface;
        }
    }
    for (ArtNetInterface *interface : m_interfaces) {
        const std::uint32_t top = interface->address() >> 24;
        if (top == 2 || top == 10)
            return interface;
    }
    for (ArtNetInterface *interface : m_interfaces) {
        if (interface->address() >> 24 != 127)
            return interface;
    }
    return m_interfaces.empty() ? nullptr : m_interfaces.front();
}

void ArtNetInterfaceRegistry::refreshInterfaces()
{
    // Observers notified by applyAddress may call updatedInterfaces(); the nested call returns
    // here and leaves the running pass alone.
    if (m_refreshing)
        return;
    const qint64 now = Clock::current().milliseconds();
    // A call 99 ms after the last refresh is skipped, one at 100 ms runs. The absolute difference
    // lets a clock set far back refresh at once instead of waiting to catch up.
    if (m_refreshed && std::llabs(now - m_lastRefreshMs) < RefreshIntervalMs)
        return;
    m_refreshing = true;
    m_refreshed = true;
    // Stamped before listing, so a failed attempt also waits out the interval.
    m_lastRefreshMs = now;

    std::vector<NetworkInterfaceAddress> addresses;
    const NetworkInterfaceEnumeration &enumeration = installedEnumeration();
    const bool listed = enumeration ? enumeration(addresses) : systemEnumeration(addresses);
    if (!listed) {
        qLogMsg() << "ArtNet Interface error: failed to get local ip addresses";
        m_refreshing = false;
        return;
    }
    try {
        for (const NetworkInterfaceAddress &entry : addresses)
            applyAddress(entry);
    } catch (...) {
        // Without this reset an exception would leave the flag set and block every later refresh.
        m_refreshing = false;
        throw;
    }
    m_refreshing = false;
}

void ArtNetInterfaceRegistry::applyAddress(const NetworkInterfaceAddress &entry)
{
    std::uint32_t address = 0;
    // IPv6 entries stop here: only IPv4 addresses are used.
    if (!parseInet(entry.addressText, address))
        return;
    if (!entry.hasNetmask) {
        qLogMsg() << "ArtNet Interface error: failed to get INET network mask";
        return;
    }
    std::uint32_t netmask = 0;
    if (!parseInet(entry.netmaskText, netmask)) {
        qLogMsg().noquote() << "Could not get network mask:" << QString::fromStdString(entry.netmaskText);
        return;
    }
    // The name is the key and leaves the address out, so "Ethernet (eth0)" finds the same object
    // after its address changes.
    const std::string name = (entry.wireless ? "Wireless (" : "Ethernet (") + entry.systemName + ")";
    const std::string addressText = ipToString(address);
    if (ArtNetInterface *interface = interfaceByName(name)) {
        // The usual case on a repeated refresh: sockets and observers are left undisturbed.
        if (interface->address() == address)
            return;
        // The object is kept, so pointers to it and its user count survive the change.
        interface->setAddress(address);
        interface->setDisplayName(name + " - " + addressText);
        qLogMsg().noquote() << "Updated ArtNet interface IP address:" << QString::fromStdString(name)
                            << ", new IP:" << QString::fromStdString(addressText);
        return;
    }
    auto *interface = new ArtNetInterface(name + " - " + addressText, name, addressText, ipToString(netmask));
    addInterface(interface);
    qLogMsg().noquote() << "Added ArtNet interface:" << QString::fromStdString(name);
}

void ArtNetInterfaceRegistry::addInterface(ArtNetInterface *interface)
{
    // Listed before the notification, so an observer that searches the registry already finds it.
    m_interfaces.push_back(interface);
    notifyItemAdded(*interface);
    interface->addObserver(this, boost::bind(&ArtNetInterfaceRegistry::onInterfaceChanged, this,
        boost::placeholders::_1));
}

void ArtNetInterfaceRegistry::onInterfaceChanged(ArtNetInterface &interface)
{
    notifyItemChanged(interface);
}
