// Two desks (or a desk and a visualiser) sending one Art-Net universe to the
// program's DMX input, as on a show network: "ArtNet In" listens to universe
// 0 of "Ethernet (lo)" (127.0.0.5), the virtual "Dmx Input" stands for it, and
// an opacity control is mapped to its channel 5. Desks at 127.0.0.2, .3 and .4
// send real ArtDmx datagrams; the control tick runs every 5 ms. The clock
// behind the senders' silence is the test's own.
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "core/cfvalue.h"
#include "dmx/artnetdevice.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpackets.h"
#include "dmx/dmxdevice.h"
#include "tests/dmx/artnetpeer.h"
#include "tests/support/logcapture.h"
#include "tests/support/loopbackartnet.h"
#include "tests/support/manualclock.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "ui/control/devicesdialog.h"
#include "ui/control/qdevicestablewidget.h"

#include <QtCore/QTimer>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t InterfaceAddress = 0x7f000005; // 127.0.0.5
constexpr std::uint32_t DeskAddresses[3] = {0x7f000002, 0x7f000003, 0x7f000004};
// The mapped channel, and one per desk that counts its datagrams, so that a
// test knows when a datagram has been taken.
constexpr int MappedChannel = 5;
constexpr int FirstCounterChannel = 100;
const int Timeout = 60000;

// One desk on loopback: its own universe 0, sent whole at each send.
class Desk
{
public:
    explicit Desk(int index) : m_index(index), m_peer(DeskAddresses[index], ArtNet::Port) {}
    bool isBound() const { return m_peer.isBound(); }

    bool send(std::uint8_t mapped)
    {
        m_data[MappedChannel - 1] = mapped;
        m_data[std::size_t(FirstCounterChannel - 1 + m_index)] = std::uint8_t(++m_count);
        std::vector<std::uint8_t> packet(ArtNet::DmxPacketSize);
        const int size = writeArtDmx(packet.data(), std::uint8_t(m_count), 0, m_data.data(), int(m_data.size()));
        return m_peer.sendTo(InterfaceAddress, ArtNet::Port,
            QByteArray(reinterpret_cast<const char *>(packet.data()), size));
    }
    // What the input shows on this desk's counter channel once its last
    // datagram has been taken.
    std::uint8_t count() const { return std::uint8_t(m_count); }
    int counterChannel() const { return FirstCounterChannel + m_index; }

private:
    int m_index;
    ArtNetPeer m_peer;
    std::array<std::uint8_t, 512> m_data{};
    int m_count = 0;
};

// Every opacity the mapping delivers, as the surface would take it.
class Delivered : public CFControlEventObserver<MappableControlNode>
{
public:
    explicit Delivered(MappableControlNode *node)
    {
        node->addValueObserver(
            this, [this](const MappableControlNode &, const CFValue &v) { values.push_back(v.doubleValue); });
    }
    std::vector<double> values;
};

} // namespace

class TestArtNetSources : public QObject
{
    Q_OBJECT

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ArtNetInDevice> m_artNetIn;
    std::unique_ptr<VirtualDmxInputDevice> m_dmxInput;
    std::unique_ptr<MappingTable> m_table;
    std::unique_ptr<ControlNodeRegistry> m_nodes;
    MappableControlNode *m_opacity = nullptr;
    std::vector<std::unique_ptr<Desk>> m_desks;
    std::unique_ptr<Delivered> m_delivered;
    QTimer m_tick;

    Desk &desk(int index) { return *m_desks[std::size_t(index)]; }

    // The input has taken the desk's last datagram.
    bool taken(const Desk &d) const { return m_artNetIn->universeData()[d.counterChannel() - 1] == d.count(); }

    // The last opacity the mapping delivered (the range is 0-1).
    double opacity() const { return m_opacity->position(); }

    // Sends from the desk and waits until the input took it.
    void sendFrom(int index, std::uint8_t mapped)
    {
        QVERIFY(desk(index).send(mapped));
        QTRY_VERIFY_WITH_TIMEOUT(taken(desk(index)), Timeout);
    }

    static double opacityOf(int dmx) { return dmx / 255.0; }

    QString statusOf(const DevicesDialog &dialog, const QString &deviceName) const
    {
        const QDevicesTableWidget *table = dialog.table();
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 0) && table->item(row, 0)->text() == deviceName)
                return table->item(row, 3)->text();
        }
        return QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        useProgramStyle();
        listOnlyLoopbackArtNet();
    }

    void init()
    {
        m_clock = std::make_unique<ManualClock>();
        m_artNetIn.reset(createArtNetInDevice("Korvalite", 0, "ArtNet In", LoopbackArtNetName, 0, 0));
        QVERIFY(m_artNetIn && m_artNetIn->start());
        m_dmxInput = std::make_unique<VirtualDmxInputDevice>("Dmx Input");
        QVERIFY(m_dmxInput->open() && m_dmxInput->start());
        m_dmxInput->setAliasedDevice(m_artNetIn.get());
        m_table = std::make_unique<MappingTable>();
        m_nodes = std::make_unique<ControlNodeRegistry>(m_table.get());
        m_opacity = m_nodes->root()->addMappableChildNode("opacity", "Opacity", CFValue(1.0, 0.0, 1.0), false);
        m_delivered = std::make_unique<Delivered>(m_opacity);
        QVERIFY(m_table->setMappingForUrl(m_opacity, "/dmxin/Dmx Input/" + std::to_string(MappedChannel)));
        for (int i = 0; i < 3; ++i) {
            m_desks.push_back(std::make_unique<Desk>(i));
            QVERIFY(m_desks.back()->isBound());
        }
        m_tick.setInterval(5);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            ControlDeviceRegistry::instance()->triggerAllDevices();
            m_table->applyPendingValues();
        });
        m_tick.start();
    }

    void cleanup()
    {
        m_tick.stop();
        m_tick.disconnect();
        m_desks.clear();
        m_delivered.reset();
        m_table->clear();
        m_nodes.reset();
        m_table.reset();
        m_dmxInput.reset();
        m_artNetIn.reset();
        m_clock.reset();
    }

    // The first desk holds the channel, the second sends another value on
    // it, at their own rates: the control holds the higher of the two and
    // never shows the other.
    void twoDesksMergeHighestFirst_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("second desk at 0") << 200 << 0;
        QTest::newRow("second desk higher") << 120 << 250;
        QTest::newRow("both at the same level") << 77 << 77;
    }

    void twoDesksMergeHighestFirst()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        const int merged = std::max(first, second);
        sendFrom(0, std::uint8_t(first));
        QTRY_COMPARE_WITH_TIMEOUT(opacity(), opacityOf(first), Timeout);
        sendFrom(1, std::uint8_t(second));
        QTRY_COMPARE_WITH_TIMEOUT(opacity(), opacityOf(merged), Timeout);
        m_delivered->values.clear();
        for (int round = 0; round < 10; ++round) {
            sendFrom(round % 2, std::uint8_t(round % 2 ? second : first));
            m_clock->advanceMs(40);
            QCOMPARE(opacity(), opacityOf(merged));
        }
        // Nothing else reached the control in between.
        for (double value : m_delivered->values)
            QCOMPARE(value, opacityOf(merged));
        QCOMPARE(m_artNetIn->inputSources(),
            (std::vector<std::uint32_t>{DeskAddresses[0], DeskAddresses[1]}));
    }

    // A desk that sent nothing for 10 s no longer counts: the other desk's
    // value holds the control again. Up to then its value is merged.
    void aSilentDeskIsDroppedAfterTenSeconds()
    {
        sendFrom(0, 100);
        sendFrom(1, 220);
        QTRY_COMPARE_WITH_TIMEOUT(opacity(), opacityOf(220), Timeout);
        // Only the first desk goes on sending.
        m_clock->advanceMs(ArtNetInterface::InputSourceTimeoutMs - 1);
        sendFrom(0, 100);
        QCOMPARE(opacity(), opacityOf(220));
        QCOMPARE(m_artNetIn->inputSources().size(), std::size_t(2));
        m_clock->advanceMs(1);
        QTRY_COMPARE_WITH_TIMEOUT(opacity(), opacityOf(100), Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(m_artNetIn->inputSources(), std::vector<std::uint32_t>{DeskAddresses[0]}, Timeout);
        // Back, it merges again.
        sendFrom(1, 180);
        QTRY_COMPARE_WITH_TIMEOUT(opacity(), opacityOf(180), Timeout);
    }

    // A third sender is ignored (and logged once) while two send; when one
    // of them falls silent it takes the place.
    void aThirdDeskIsIgnored()
    {
        LogCapture log;
        sendFrom(0, 100);
        sendFrom(1, 50);
        QTRY_COMPARE_WITH_TIMEOUT(opacity(), opacityOf(100), Timeout);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(desk(2).send(255));
            // The first desk's next datagram comes behind it: once that one
            // is taken, the third desk's has been handled.
            sendFrom(0, 100);
        }
        QCOMPARE(opacity(), opacityOf(100));
        QCOMPARE(m_artNetIn->inputSources(), (std::vector<std::uint32_t>{DeskAddresses[0], DeskAddresses[1]}));
        QStringList ignored;
        for (const QString &text : log.texts()) {
            if (text.contains(QLatin1String("ignoring the ArtDmx of 127.0.0.4")))
                ignored << text;
        }
        QCOMPARE(ignored.size(), 1);

        m_clock->advanceMs(ArtNetInterface::InputSourceTimeoutMs);
        sendFrom(0, 100);
        QVERIFY(desk(2).send(255));
        QTRY_COMPARE_WITH_TIMEOUT(opacity(), opacityOf(255), Timeout);
        QCOMPARE(m_artNetIn->inputSources(), (std::vector<std::uint32_t>{DeskAddresses[0], DeskAddresses[2]}));
    }

    // The control devices window shows on the input's row that two senders
    // are merged; the log says it once. When one goes, the row says no more.
    void theDevicesWindowShowsTheSecondSender()
    {
        DevicesDialog dialog;
        dialog.resize(1280, 800);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        LogCapture log;
        sendFrom(0, 200);
        QTRY_VERIFY_WITH_TIMEOUT(!statusOf(dialog, QStringLiteral("ArtNet In")).isEmpty(), Timeout);
        const QString alone = statusOf(dialog, QStringLiteral("ArtNet In"));
        QVERIFY(!alone.contains(QLatin1String("senders")));

        for (int round = 0; round < 6; ++round)
            sendFrom(round % 2, round % 2 ? 0 : 200);
        const QString notice = QStringLiteral(", 2 senders on universe 0:0 (127.0.0.2, 127.0.0.3) merged");
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog, QStringLiteral("ArtNet In")), alone + notice, Timeout);
        QStringList told;
        for (const QString &text : log.texts()) {
            if (text.contains(QLatin1String("merged, the highest value of each channel wins")))
                told << text;
        }
        QCOMPARE(told, QStringList{QStringLiteral(
            "LOG: ArtNet input ArtNet In: 2 senders on universe 0:0 (127.0.0.2, 127.0.0.3); merged, the highest "
            "value of each channel wins")});
        TestArtifacts::saveScreen(QStringLiteral("artnetsources-devices"));

        m_clock->advanceMs(ArtNetInterface::InputSourceTimeoutMs);
        sendFrom(0, 200);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog, QStringLiteral("ArtNet In")), alone, Timeout);
    }
};

KORVALITE_TEST_MAIN_PRIVATE_NETWORK(TestArtNetSources)
#include "tst_artnetsources.moc"
