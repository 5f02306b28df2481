// The Art-Net routing tables as the application object restores them from the
// settings at start-up and when a new network interface appears. The
// interfaces are the test's own list, never the machine's.
#include "app/application.h"
#include "core/log.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpopulation.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"

#include <QtCore/QSettings>

#include <memory>

namespace {

// The addresses that the enumeration set in main() reports. A test that appends here makes an
// interface appear at the next registry update, and the entry stays for the tests that run after
// it.
std::vector<NetworkInterfaceAddress> g_listed;

// The tests look the result up under a longer name: entry("en0", ...) becomes the interface
// "Ethernet (en0)".
NetworkInterfaceAddress entry(const char *name, const char *address)
{
    NetworkInterfaceAddress result;
    result.systemName = name;
    result.addressText = address;
    result.hasNetmask = true;
    result.netmaskText = "255.0.0.0";
    return result;
}

// One table row in the form the settings store it. Only the long name and the universe vary, and
// the long name is what the tests compare.
QVariantMap row(const char *longName, int universe)
{
    return QVariantMap{{"ip", "127.0.0.2"}, {"shortName", "Node"}, {"longName", longName}, {"subnet", 0},
        {"universe", universe}, {"autodetected", 1}, {"active", 1}};
}

// The names come in table order, so a comparison checks the order of the rows as well as their
// presence.
QStringList rowNames(const ArtNetInterface *interface)
{
    QStringList names;
    for (const ArtNetPopulationItem *item : interface->population().items())
        names << QString::fromStdString(item->longName());
    return names;
}

ArtNetInterfaceRegistry *registry()
{
    return ArtNetInterfaceRegistry::instance();
}

} // namespace

class TestArtNetTables : public QObject
{
    Q_OBJECT

    QStringList m_startLog;

public:
    explicit TestArtNetTables(const QStringList &startLog) : m_startLog(startLog) {}

private Q_SLOTS:
    // The settings held the tables of lo and of an interface that is not
    // there; en0 had none.
    void startUpLoadsEveryTableItHas()
    {
        ArtNetInterface *lo = registry()->interfaceByName("Ethernet (lo)");
        ArtNetInterface *en0 = registry()->interfaceByName("Ethernet (en0)");
        QVERIFY(lo && en0);
        QCOMPARE(rowNames(lo), (QStringList{"Stage", "Bar"}));
        QVERIFY(rowNames(en0).isEmpty());
        // The filter matches part of a line, so this counts the lines about "tables" that the
        // application logged while it was being built.
        QCOMPARE(m_startLog.filter(QStringLiteral("Error: Failed to reload ArtNet routing tables")).size(), 1);
    }

    // Qt Test runs the slots in the order they are declared. This one relies on lo still holding
    // the two rows from start-up.
    void anEmptyMapFailsAndKeepsTheTable()
    {
        ArtNetInterface *lo = registry()->interfaceByName("Ethernet (lo)");
        QVERIFY(!Application::instance()->loadArtNetRoutingTables(QVariantMap()));
        QCOMPARE(rowNames(lo), (QStringList{"Stage", "Bar"}));
    }

    // An empty list is a table without rows: loading succeeds and clears what was there. A map
    // that has no entry for the interface is a failure.
    void anEmptyListEmptiesTheTable()
    {
        ArtNetInterface *lo = registry()->interfaceByName("Ethernet (lo)");
        ArtNetInterface *en0 = registry()->interfaceByName("Ethernet (en0)");
        const QVariantMap tables{{"Ethernet (lo)", QVariantList()}, {"Ethernet (en0)", QVariantList{row("Desk", 3)}}};
        QVERIFY(Application::instance()->loadArtNetRoutingTables(tables));
        QVERIFY(rowNames(lo).isEmpty());
        QCOMPARE(rowNames(en0), QStringList{"Desk"});
        // The map names only en0, so there is nothing to load for lo and the call returns false.
        QVERIFY(!Application::instance()->loadArtNetRoutingTable(lo, QVariantMap{{"Ethernet (en0)", QVariantList()}}));
        QVERIFY(rowNames(lo).isEmpty());
    }

    void aNewInterfaceGetsItsTable()
    {
        ManualClock clock;
        QSettings settings;
        // This has to be stored before updatedInterfaces(), which loads the tables of the
        // interfaces it finds. It replaces the whole start-up map, and en2 is left out on purpose
        // for the failure below.
        settings.setValue("artNetRoutingTables",
            QVariantMap{{"Ethernet (en1)", QVariantList{row("Truss", 1), row("Floor", 2)}}});
        LogCapture log;
        g_listed.push_back(entry("en1", "127.0.0.3"));
        g_listed.push_back(entry("en2", "127.0.0.4"));
        // A second passes on the manual clock, without real waiting, before the registry looks
        // again.
        clock.advanceMs(1000);
        registry()->updatedInterfaces();
        ArtNetInterface *en1 = registry()->interfaceByName("Ethernet (en1)");
        ArtNetInterface *en2 = registry()->interfaceByName("Ethernet (en2)");
        QVERIFY(en1 && en2);
        QCOMPARE(rowNames(en1), (QStringList{"Truss", "Floor"}));
        QVERIFY(rowNames(en2).isEmpty());
        // Only en2 had no table.
        QCOMPARE(log.texts().filter(QStringLiteral("Error: Failed to reload ArtNet routing table")).size(), 1);
    }
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    g_listed = {entry("lo", "127.0.0.1"), entry("en0", "127.0.0.2")};
    // Set before the application is built, because its start-up already lists the interfaces. The
    // lambda copies g_listed at each call, so later additions show up.
    ArtNetInterfaceRegistry::setEnumeration([](std::vector<NetworkInterfaceAddress> &addresses) {
        addresses = g_listed;
        return true;
    });
    {
        QSettings settings;
        settings.setValue("artNetRoutingTables",
            QVariantMap{{"Ethernet (lo)", QVariantList{row("Stage", 1), row("Bar", 2)}},
                {"Ethernet (gone)", QVariantList{row("Old", 1)}}});
    }
    LogCapture::install();
    QLog::recreate();
    QStringList startLog;
    std::unique_ptr<Application> app;
    {
        // The capture spans just the constructor, and the texts are copied out before it ends.
        LogCapture capture;
        app = std::make_unique<Application>(argc, argv);
        startLog = capture.texts();
    }
    TestArtNetTables tc(startLog);
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = TestSupport::run(&tc, argc, argv);
    app.reset();
    return result;
}

#include "tst_artnettables.moc"
