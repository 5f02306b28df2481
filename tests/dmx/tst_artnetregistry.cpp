// The Art-Net interface registry over interface lists the test gives it,
// never the machine's.
#include "core/ipaddress.h"
#include "core/network.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"

#include <QtCore/QScopeGuard>

#include <memory>

namespace {

// Builds one enumeration record from plain text. Nothing is parsed or checked here, so a case can
// hand the registry an IPv6 or malformed text and see how the registry deals with it. The defaults
// describe a wired interface with a 24-bit netmask.
NetworkInterfaceAddress entry(const char *name, const char *address, const char *netmask = "255.255.255.0",
    bool wireless = false)
{
    NetworkInterfaceAddress result;
    result.systemName = name;
    result.addressText = address;
    // Set for every record, whatever the netmask text says. A case that needs a missing netmask
    // clears the flag on its own copy.
    result.hasNetmask = true;
    result.netmaskText = netmask;
    result.wireless = wireless;
    return result;
}

// Turns each registry notification into one line of text, in order of arrival. The lambdas capture
// this, so a watcher has to stay where it is while it is registered.
class Watcher : public CFContainerObserver<ArtNetInterfaceRegistry, ArtNetInterface>
{
public:
    explicit Watcher(ArtNetInterfaceRegistry &registry)
    {
        registry.addObserver(
            this, [this](const ArtNetInterfaceRegistry &, ArtNetInterface &i) { note("added", i); },
            [this](const ArtNetInterfaceRegistry &, ArtNetInterface &i) { note("changed", i); },
            [this](const ArtNetInterfaceRegistry &, ArtNetInterface &i) { note("removed", i); });
    }
    void note(const char *what, const ArtNetInterface &i)
    {
        // The display name is read while the callback runs, so two notifications around a name
        // change leave two different entries.
        entries << QStringLiteral("%1 %2").arg(QLatin1String(what), QString::fromStdString(i.displayName()));
    }
    QStringList entries;
};

QStringList names(const std::vector<ArtNetInterface *> &interfaces)
{
    QStringList result;
    for (const ArtNetInterface *i : interfaces)
        result << QString::fromStdString(i->displayName());
    return result;
}

} // namespace

// Lets the vector travel through a QVariant, which QTest::addColumn and QFETCH need for the
// "listed" column.
Q_DECLARE_METATYPE(std::vector<NetworkInterfaceAddress>)

class TestArtNetRegistry : public QObject
{
    Q_OBJECT

    std::vector<NetworkInterfaceAddress> m_listed;
    // Counts every call of the enumeration, failed ones included, because the increment comes
    // before the failure check.
    int m_enumerations = 0;
    bool m_fails = false;

private Q_SLOTS:
    void initTestCase()
    {
        // The function is installed once and serves every registry the tests build. It reads the
        // members at the moment of the call, so assigning m_listed or m_fails decides what the
        // next pass sees.
        ArtNetInterfaceRegistry::setEnumeration([this](std::vector<NetworkInterfaceAddress> &addresses) {
            ++m_enumerations;
            // A failed call leaves the output list untouched and reports failure through the
            // return value alone.
            if (m_fails)
                return false;
            addresses = m_listed;
            return true;
        });
    }

    // Qt Test runs this before each test function and each data row, so every case starts with an
    // empty list, a zero count and a working enumeration. The installed function itself stays in
    // place.
    void init()
    {
        m_listed.clear();
        m_enumerations = 0;
        m_fails = false;
    }

    // Each row gives the enumerated records, the expected display names in the same order, the
    // name of the expected default and the network policy in force.
    void namesAndTheDefault_data()
    {
        QTest::addColumn<std::vector<NetworkInterfaceAddress>>("listed");
        QTest::addColumn<QStringList>("interfaces");
        QTest::addColumn<QString>("defaultName");
        QTest::addColumn<bool>("loopbackOnly");
        const auto lo = entry("lo", "127.0.0.1", "255.0.0.0");
        const auto en0 = entry("en0", "192.168.1.20");
        const auto en1 = entry("en1", "10.0.0.5", "255.0.0.0", true);
        QTest::newRow("three") << std::vector<NetworkInterfaceAddress>{lo, en0, en1}
                               << QStringList{"Ethernet (lo) - 127.0.0.1", "Ethernet (en0) - 192.168.1.20",
                                      "Wireless (en1) - 10.0.0.5"}
                               << "Wireless (en1)" << false;
        // Without such an address the loopback is passed over, so en0 is chosen although lo is
        // listed first.
        QTest::newRow("no Art-Net range") << std::vector<NetworkInterfaceAddress>{lo, en0}
                                          << QStringList{"Ethernet (lo) - 127.0.0.1", "Ethernet (en0) - 192.168.1.20"}
                                          << "Ethernet (en0)" << false;
        // The loopback is the last resort: it becomes the default when nothing else is listed.
        QTest::newRow("loopback only") << std::vector<NetworkInterfaceAddress>{lo}
                                       << QStringList{"Ethernet (lo) - 127.0.0.1"} << "Ethernet (lo)" << false;
        QTest::newRow("first of the ranges") << std::vector<NetworkInterfaceAddress>{en1, entry("en2", "2.0.0.1")}
                                             << QStringList{"Wireless (en1) - 10.0.0.5", "Ethernet (en2) - 2.0.0.1"}
                                             << "Wireless (en1)" << false;
        // Three ways to be unusable: an IPv6 address with an IPv6 mask, a record flagged as having
        // no netmask, and a netmask text that is no address. The registry has to end up empty,
        // with no default.
        NetworkInterfaceAddress v6 = entry("en0", "fe80::1", "ffff:ffff:ffff:ffff::");
        NetworkInterfaceAddress noMask = entry("en3", "10.1.1.1");
        noMask.hasNetmask = false;
        QTest::newRow("IPv6 and a missing netmask are skipped")
            << std::vector<NetworkInterfaceAddress>{v6, noMask, entry("en4", "10.2.2.2", "none")} << QStringList()
            << "" << false;
        // Under the loopback-only network policy nothing sent on another
        // interface can leave: the loopback interface comes first.
        QTest::newRow("three, loopback-only policy")
            << std::vector<NetworkInterfaceAddress>{en0, en1, lo}
            << QStringList{"Ethernet (en0) - 192.168.1.20", "Wireless (en1) - 10.0.0.5", "Ethernet (lo) - 127.0.0.1"}
            << "Ethernet (lo)" << true;
        // The policy prefers a loopback but does not demand one: with none listed the usual choice
        // applies and the 10.x.x.x address wins.
        QTest::newRow("no loopback, loopback-only policy")
            << std::vector<NetworkInterfaceAddress>{en0, en1}
            << QStringList{"Ethernet (en0) - 192.168.1.20", "Wireless (en1) - 10.0.0.5"} << "Wireless (en1)" << true;
    }

    void namesAndTheDefault()
    {
        QFETCH(std::vector<NetworkInterfaceAddress>, listed);
        QFETCH(QStringList, interfaces);
        QFETCH(QString, defaultName);
        QFETCH(bool, loopbackOnly);
        NetworkPolicy::setLoopbackOnly(loopbackOnly);
        // The test main's policy again afterwards.
        const auto restore = qScopeGuard([] { NetworkPolicy::setLoopbackOnly(true); });
        m_listed = listed;
        // The capture has to exist before the registry, whose constructor already enumerates and
        // writes the lines checked below.
        LogCapture log;
        ArtNetInterfaceRegistry registry;
        QCOMPARE(names(registry.interfaces()), interfaces);
        ArtNetInterface *chosen = registry.defaultInterface();
        // A null default becomes an empty string, which is what the row without usable interfaces
        // expects.
        QCOMPARE(chosen ? QString::fromStdString(chosen->name()) : QString(), defaultName);
        for (ArtNetInterface *i : registry.interfaces())
            QVERIFY(log.contains(QStringLiteral("Added ArtNet interface: ") + QString::fromStdString(i->name())));
        // Just the row of skipped records gets here. The second message quotes the netmask text
        // that could not be parsed.
        if (interfaces.isEmpty()) {
            QVERIFY(log.contains("ArtNet Interface error: failed to get INET network mask"));
            QVERIFY(log.contains("Could not get network mask: none"));
        }
    }

    void lookups()
    {
        m_listed = {entry("en0", "192.168.1.20")};
        ArtNetInterfaceRegistry registry;
        ArtNetInterface *en0 = registry.interfaces().front();
        QCOMPARE(en0->netmask(), 0xffffff00u);
        QCOMPARE(en0->broadcastAddress(), ipFromString("192.168.1.255"));
        // Lookup by name wants the exact name, case included and without the address that the
        // display name adds. Lookup by address compares text, so the same address written with
        // leading zeros is not found.
        QCOMPARE(registry.interfaceByName("Ethernet (en0)"), en0);
        QCOMPARE(registry.interfaceByName("ethernet (en0)"), nullptr);
        QCOMPARE(registry.interfaceByName("Ethernet (en0) - 192.168.1.20"), nullptr);
        QCOMPARE(registry.interfaceByAddressText("192.168.1.20"), en0);
        QCOMPARE(registry.interfaceByAddressText("192.168.001.020"), nullptr);
    }

    void refreshesAtMostEvery100Ms()
    {
        ManualClock clock;
        m_listed = {entry("en0", "192.168.1.20")};
        ArtNetInterfaceRegistry registry;
        // Construction runs the first pass itself, which starts the 100 ms interval.
        QCOMPARE(m_enumerations, 1);
        m_listed.push_back(entry("en1", "10.0.0.5"));
        // At 99 ms the old list comes back without an enumeration. One more millisecond makes
        // exactly 100, and the pass runs and finds en1.
        clock.advanceMs(99);
        QCOMPARE(int(registry.updatedInterfaces().size()), 1);
        QCOMPARE(m_enumerations, 1);
        clock.advanceMs(1);
        QCOMPARE(int(registry.updatedInterfaces().size()), 2);
        QCOMPARE(m_enumerations, 2);
    }

    void aNewAddressUpdatesTheSameObject()
    {
        ManualClock clock;
        m_listed = {entry("en0", "192.168.1.20"), entry("en1", "10.0.0.5")};
        ArtNetInterfaceRegistry registry;
        // The pointer is kept to prove that the refresh changes this object in place, since
        // callers hold on to interface pointers across passes.
        ArtNetInterface *en0 = registry.interfaces().front();
        // Registered after construction, so the initial additions are not among its entries.
        Watcher watcher(registry);
        LogCapture log;
        // One pass sees two changes: en0 has a new address and netmask, and en1 is gone from the
        // list.
        m_listed = {entry("en0", "192.168.1.21", "255.255.0.0")};
        clock.advanceMs(100);
        const std::vector<ArtNetInterface *> interfaces = registry.updatedInterfaces();
        QCOMPARE(int(interfaces.size()), 2);
        QCOMPARE(interfaces.front(), en0);
        QCOMPARE(en0->addressText(), std::string("192.168.1.21"));
        QCOMPARE(en0->displayName(), std::string("Ethernet (en0) - 192.168.1.21"));
        // The netmask of an interface stays what it was.
        QCOMPARE(en0->netmask(), 0xffffff00u);
        // Address, then display name: two notifications, both relayed.
        QCOMPARE(watcher.entries, (QStringList{"changed Ethernet (en0) - 192.168.1.20",
                                      "changed Ethernet (en0) - 192.168.1.21"}));
        QVERIFY(log.contains("Updated ArtNet interface IP address: Ethernet (en0) , new IP: 192.168.1.21"));
        // en1 disappeared and keeps its object and address.
        QCOMPARE(interfaces.back()->addressText(), std::string("10.0.0.5"));
    }

    void anObserverAskingDuringAPassGetsTheList()
    {
        ManualClock clock;
        // The list is still empty here, so every query has to cope with a registry that holds
        // nothing.
        ArtNetInterfaceRegistry registry;
        QVERIFY(registry.interfaces().empty());
        QCOMPARE(registry.defaultInterface(), nullptr);
        QCOMPARE(registry.interfaceByName("Ethernet (lo)"), nullptr);
        class Asking : public CFContainerObserver<ArtNetInterfaceRegistry, ArtNetInterface>
        {
        public:
            explicit Asking(ArtNetInterfaceRegistry &registry)
            {
                registry.addObserver(
                    this, [this, &registry](const ArtNetInterfaceRegistry &, ArtNetInterface &) {
                        // This call re-enters the registry from inside its own pass. It has to
                        // return the list as it stands, without starting a second pass.
                        sizes.push_back(int(registry.updatedInterfaces().size()));
                    },
                    [](const ArtNetInterfaceRegistry &, ArtNetInterface &) {},
                    [](const ArtNetInterfaceRegistry &, ArtNetInterface &) {});
            }
            std::vector<int> sizes;
        } asking(registry);
        m_listed = {entry("lo", "127.0.0.1", "255.0.0.0"), entry("en0", "10.0.0.5")};
        clock.advanceMs(100);
        QCOMPARE(int(registry.updatedInterfaces().size()), 2);
        // The callback ran after each addition, seeing one interface and then two. The count of 2
        // below is the construction plus a single pass, so the nested calls enumerated nothing.
        QCOMPARE(asking.sizes, (std::vector<int>{1, 2}));
        QCOMPARE(m_enumerations, 2);
    }

    void aFailedEnumerationChangesNothing()
    {
        ManualClock clock;
        m_listed = {entry("en0", "10.0.0.5")};
        ArtNetInterfaceRegistry registry;
        // The failure starts after construction, so the registry already holds en0 and has
        // something to lose.
        m_fails = true;
        LogCapture log;
        clock.advanceMs(100);
        QCOMPARE(int(registry.updatedInterfaces().size()), 1);
        QVERIFY(log.contains("ArtNet Interface error: failed to get local ip addresses"));
        m_fails = false;
        m_listed.push_back(entry("en1", "10.0.0.6"));
        // The failed pass must not block later ones: after another 100 ms the registry enumerates
        // again and picks up en1.
        clock.advanceMs(100);
        QCOMPARE(int(registry.updatedInterfaces().size()), 2);
    }

    // The one look at the machine: the system's list reads, and lo is there.
    void theSystemListHasTheLoopback()
    {
        std::vector<NetworkInterfaceAddress> addresses;
        // Calls the system enumeration directly, past the function installed in initTestCase.
        QVERIFY(ArtNetInterfaceRegistry::systemEnumeration(addresses));
        bool loopback = false;
        // Address, netmask and the wired flag have to match on one and the same record; other
        // interfaces of the machine do not matter.
        for (const NetworkInterfaceAddress &address : addresses)
            loopback = loopback || (address.addressText == "127.0.0.1" && address.netmaskText == "255.0.0.0"
                                       && !address.wireless);
        QVERIFY(loopback);
    }
};

KORVALITE_TEST_MAIN(TestArtNetRegistry)
#include "tst_artnetregistry.moc"
