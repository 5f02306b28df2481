// The routing table window over a real interface on loopback while nodes
// answer the program's polls: "Ethernet (lo)" at 127.0.0.5 with the
// program's own "ArtNet In" and an output on universe 0 sending unicast.
// Nodes at 127.0.0.2 and 127.0.0.3 answer with real ArtPollReply datagrams
// and receive what the program sends; the control tick runs every 5 ms.
#include "control/devices/channel.h"
#include "control/devices/controldeviceregistry.h"
#include "dmx/artnetdevice.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpackets.h"
#include "dmx/artnetpopulation.h"
#include "tests/dmx/artnetpeer.h"
#include "tests/support/loopbackartnet.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "ui/dmx/qartnetpopulationtablewidget.h"
#include "ui/dmx/qartnetpopulationwidget.h"

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractItemDelegate>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QStyleOptionViewItem>

#include <cstring>
#include <memory>

namespace {

using Table = QArtNetPopulationTableWidget;

constexpr std::uint32_t InterfaceAddress = 0x7f000005; // 127.0.0.5
constexpr std::uint32_t BroadcastAddress = 0x7f0000ff; // 127.0.0.255
constexpr std::uint32_t NodeAddress = 0x7f000002;      // 127.0.0.2
constexpr std::uint32_t OtherNodeAddress = 0x7f000003; // 127.0.0.3
const int Timeout = 60000;

// A node's ArtPollReply with one output port on (net, SwOut).
QByteArray pollReply(const char *shortName, const char *longName, int net, int swOut)
{
    std::vector<std::uint8_t> bytes(ArtNet::PollReplySize, 0);
    writeArtNetHeader(bytes.data(), ArtNet::OpPollReply);
    std::memcpy(&bytes[ArtNet::ReplyShortName], shortName, std::strlen(shortName));
    std::memcpy(&bytes[ArtNet::ReplyLongName], longName, std::strlen(longName));
    bytes[ArtNet::ReplyNetSwitch] = std::uint8_t(net);
    bytes[19] = std::uint8_t(swOut >> 4); // SubSwitch
    bytes[ArtNet::ReplyGoodOutput] = 0x80;
    bytes[ArtNet::ReplySwOut] = std::uint8_t(swOut);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

QString textAt(const Table &table, int row, int column)
{
    const QTableWidgetItem *cell = table.item(row, column);
    return cell ? cell->text() : QStringLiteral("<none>");
}

QCheckBox *checkBoxAt(const Table &table, int row, int column)
{
    QWidget *holder = table.cellWidget(row, column);
    return holder ? holder->findChild<QCheckBox *>() : nullptr;
}

int rowNamed(const Table &table, const QString &name)
{
    for (int row = 0; row < table.rowCount(); ++row) {
        if (textAt(table, row, Table::NameColumn) == name)
            return row;
    }
    return -1;
}

QStringList names(const ArtNetPopulation &population)
{
    QStringList out;
    for (const ArtNetPopulationItem *item : population.items())
        out << QString::fromStdString(item->longName());
    return out;
}

} // namespace

class TestArtNetDiscovery : public QObject
{
    Q_OBJECT

    std::unique_ptr<ArtNetInDevice> m_input;
    std::unique_ptr<ArtNetOutDevice> m_output;
    std::unique_ptr<QArtNetPopulationWidget> m_window;
    QTimer m_tick;

    ArtNetInterface *net() const { return ArtNetInterfaceRegistry::instance()->interfaceByName(LoopbackArtNetName); }
    Table &table() const { return *m_window->table(); }

private Q_SLOTS:
    void initTestCase()
    {
        useProgramStyle();
        listOnlyLoopbackArtNet();
        ArtNetInterfaceRegistry::instance()->refreshInterfaces();
        QVERIFY(net());
        QCOMPARE(net()->address(), InterfaceAddress);
    }

    void init()
    {
        net()->population().clear();
        m_input.reset(createArtNetInDevice("Korvalite", 0, "ArtNet In", LoopbackArtNetName, 0, 0));
        QVERIFY(m_input && m_input->start());
        m_output.reset(createArtNetOutDevice("Korvalite", "ArtNetOut-1", LoopbackArtNetName, 0, 0));
        QVERIFY(m_output && m_output->start());
        net()->setUnicast(true);
        m_window = std::make_unique<QArtNetPopulationWidget>();
        m_window->setArtNetInterface(QString::fromLatin1(LoopbackArtNetName), &net()->population());
        m_window->resize(1280, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_tick.setInterval(5);
        connect(&m_tick, &QTimer::timeout, this, [] { ControlDeviceRegistry::instance()->triggerAllDevices(); });
        m_tick.start();
    }

    void cleanup()
    {
        m_tick.stop();
        m_tick.disconnect();
        m_window.reset();
        net()->setUnicast(false);
        m_output.reset();
        m_input.reset();
        net()->population().clear();
        QCOMPARE(net()->userCount(), 0);
    }

    // The program's poll reaches its own input, which answers it: that
    // answer is no node, and output universe 0 is not sent back to the
    // program. Another program at the same address is a node and is listed.
    void theProgramsOwnReplyIsNoRow()
    {
        // The desk polls too, asking for the answer itself: once it has the
        // answer, the answer to the program's own poll, sent before, waits
        // in the program's socket.
        ArtNetPeer desk(NodeAddress, ArtNet::Port);
        ArtNetPeer visualiser(InterfaceAddress, ArtNet::Port + 1);
        QVERIFY(desk.isBound() && visualiser.isBound());
        auto poll = buildArtPoll();
        poll[12] = 0x01; // TalkToMe: reply to the sender
        const QByteArray deskPoll(reinterpret_cast<const char *>(poll.data()), int(poll.size()));

        for (const char *name : {"Visualiser", "Visualiser 2"}) {
            desk.received.clear();
            net()->sendPoll();
            QVERIFY(desk.sendTo(BroadcastAddress, ArtNet::Port, deskPoll));
            QTRY_VERIFY_WITH_TIMEOUT((desk.drain(), !withOpCode(desk.received, ArtNet::OpPollReply).empty()), Timeout);
            const QByteArray own = withOpCode(desk.received, ArtNet::OpPollReply).front().bytes;
            QVERIFY(own.mid(ArtNet::ReplyLongName).startsWith("Korvalite/ArtNet In on Ethernet (lo)"));
            // Read in the same pass as the program's own answer at the latest.
            QVERIFY(visualiser.sendTo(InterfaceAddress, ArtNet::Port,
                pollReply("Vis", name, 0, std::string(name) == "Visualiser" ? 0x01 : 0x02)));
            QTRY_VERIFY_WITH_TIMEOUT(rowNamed(table(), QString::fromLatin1(name)) >= 0, Timeout);
        }
        TestArtifacts::saveScreen(QStringLiteral("artnetdiscovery-own-reply"));

        QCOMPARE(names(net()->population()), (QStringList{"Visualiser", "Visualiser 2"}));
        QCOMPARE(table().rowCount(), 2);
        QCOMPARE(textAt(table(), 0, Table::IpColumn), QStringLiteral("127.0.0.5"));
        QVERIFY(net()->population().activeItemsFor(0, 0).empty());
    }

    // A node whose port is on another Net than 0 is listed, but as not
    // reachable: it gets no active row and nothing is sent to it. A node on
    // Net 0 beside it is fed.
    void aNodeOnAnotherNetIsListedAsUnreachable_data()
    {
        QTest::addColumn<int>("netSwitch");
        QTest::newRow("Net 0") << 0;
        QTest::newRow("Net 1") << 1;
        QTest::newRow("Net 127") << 127;
    }

    void aNodeOnAnotherNetIsListedAsUnreachable()
    {
        QFETCH(int, netSwitch);
        const bool reachable = netSwitch == 0;
        ArtNetPeer fed(NodeAddress, ArtNet::Port);
        ArtNetPeer other(OtherNodeAddress, ArtNet::Port);
        QVERIFY(fed.isBound() && other.isBound());
        QVERIFY(fed.sendTo(InterfaceAddress, ArtNet::Port, pollReply("Strip", "Strips A", 0, 0x00)));
        QVERIFY(other.sendTo(InterfaceAddress, ArtNet::Port, pollReply("Strip", "Strips B", netSwitch, 0x00)));
        QTRY_COMPARE_WITH_TIMEOUT(table().rowCount(), 2, Timeout);
        const int rowA = rowNamed(table(), QStringLiteral("Strips A"));
        const int rowB = rowNamed(table(), QStringLiteral("Strips B"));
        QVERIFY(rowA >= 0 && rowB >= 0);
        QCOMPARE(textAt(table(), rowA, Table::StatusColumn), QStringLiteral("Online"));
        QVERIFY(checkBoxAt(table(), rowA, Table::ActiveColumn)->isChecked());
        QCOMPARE(textAt(table(), rowB, Table::StatusColumn),
            reachable ? QStringLiteral("Online") : QStringLiteral("Unreachable: Net %1").arg(netSwitch));
        const QString reason = table().item(rowB, Table::StatusColumn)->toolTip();
        QCOMPARE(reason, reachable ? QString()
                                   : QStringLiteral("Its ports are on Art-Net Net %1; only Net 0 is sent, so nothing "
                                                    "reaches it")
                                         .arg(netSwitch));
        // The status is read whole.
        const QModelIndex status = table().model()->index(rowB, Table::StatusColumn);
        QStyleOptionViewItem option;
        option.initFrom(&table());
        option.font = table().font();
        QVERIFY(table().itemDelegate()->sizeHint(option, status).width() <= table().columnWidth(Table::StatusColumn));
        QCheckBox *active = checkBoxAt(table(), rowB, Table::ActiveColumn);
        QCOMPARE(active->isChecked(), reachable);
        QCOMPARE(active->isEnabled(), reachable);
        QCOMPARE(int(net()->population().activeItemsFor(0, 0).size()), reachable ? 2 : 1);
        TestArtifacts::saveScreen(QStringLiteral("artnetdiscovery-net-%1").arg(netSwitch));

        // Output universe 0 leaves: a few passes reach the node on Net 0;
        // the other gets them only when on Net 0 as well.
        Channel *channel = m_output->getChannel("1", true);
        QVERIFY(channel);
        channel->setInt(99);
        QTRY_VERIFY_WITH_TIMEOUT((fed.drain(), withOpCode(fed.received, ArtNet::OpDmx).size() >= 3), Timeout);
        QTRY_VERIFY_WITH_TIMEOUT((other.drain(), !reachable || withOpCode(other.received, ArtNet::OpDmx).size() >= 3),
            Timeout);
        QCOMPARE(withOpCode(other.received, ArtNet::OpDmx).empty(), !reachable);
        for (const PeerDatagram &packet : withOpCode(fed.received, ArtNet::OpDmx))
            QCOMPARE(int(std::uint8_t(packet.bytes.at(15))), 0); // Net
    }
};

KORVALITE_TEST_MAIN_PRIVATE_NETWORK(TestArtNetDiscovery)
#include "tst_artnetdiscovery.moc"
