// The bytes of the Art-Net packets this program builds, and the text of the
// name fields it reads from a node's reply.
#include "dmx/artnetinterface.h"
#include "dmx/artnetpackets.h"
#include "tests/support/testmain.h"

#include <vector>

namespace {

// The explicit size keeps zero bytes in the copy, so packets full of NULs compare whole, and a
// failing QCOMPARE shows both sides as bytes.
QByteArray bytesOf(const std::uint8_t *data, int size)
{
    return QByteArray(reinterpret_cast<const char *>(data), size);
}

} // namespace

class TestArtNetPackets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void artPoll()
    {
        // After the eight ID bytes the opcode is stored low byte first (00 20 is 0x2000), while
        // the version that follows is high byte first (00 0e is 14).
        const auto poll = buildArtPoll();
        QCOMPARE(bytesOf(poll.data(), int(poll.size())),
            QByteArray::fromHex("4172742d4e6574000020000e0000"));
    }

    void artDmx()
    {
        ArtNetInterface net("Ethernet (lo) - 127.0.0.5", "Ethernet (lo)", "127.0.0.5", "255.255.255.0");
        std::vector<std::uint8_t> data(ArtNet::Channels);
        // The cast wraps the pattern at 256: channel 37 holds 259 - 256 = 3. Neighbouring channels
        // always differ, so data copied from the wrong offset fails the comparison.
        for (int i = 0; i < ArtNet::Channels; ++i)
            data[std::size_t(i)] = std::uint8_t(i * 7);
        ArtNet::DmxPacket packet = {};
        // The return value is the datagram's length: 18 header bytes plus 300 channels. In the
        // header, 0x37 is subnet 3 in the high four bits and universe 7 in the low four, and 01 2c
        // is the length 300, high byte first.
        QCOMPARE(net.buildArtDmx(packet.data(), 3, 7, data.data(), 300), 318);
        QCOMPARE(bytesOf(packet.data(), 18), QByteArray::fromHex("4172742d4e6574000050000e00003700012c"));
        QCOMPARE(bytesOf(packet.data() + 18, 300), bytesOf(data.data(), 300));
        // The rest of the packet is left alone.
        QCOMPARE(int(packet[318]), 0);
        // Each packet advances the universe's counter, wrapping after 255.
        QCOMPARE(int(net.sequence(3, 7)), 1);
        // The call above sent sequence 0 and left the counter at 1. These 255 calls send 1 to 255,
        // so byte 12 ends at 255 and the next packet starts again at 0.
        for (int i = 1; i < 256; ++i)
            net.buildArtDmx(packet.data(), 3, 7, data.data(), 512);
        QCOMPARE(int(packet[12]), 255);
        net.buildArtDmx(packet.data(), 3, 7, data.data(), 512);
        QCOMPARE(int(packet[12]), 0);
        QCOMPARE(bytesOf(packet.data() + 16, 2), QByteArray::fromHex("0200"));
        // Counters are kept per subnet and universe: 257 packets for (3, 7) leave the one for (3,
        // 6) at 0.
        QCOMPARE(int(net.sequence(3, 6)), 0);
    }

    void pollReplyTemplate()
    {
        const std::vector<std::uint8_t> reply = buildArtPollReply("Korvalite", "ArtNet In", "Ethernet (en0)", 0, 3, 7);
        QCOMPARE(int(reply.size()), 239);
        QCOMPARE(bytesOf(reply.data(), 10), QByteArray::fromHex("4172742d4e6574000021"));
        QCOMPARE(bytesOf(reply.data() + 10, 4), QByteArray(4, '\0'));
        // The port is stored low byte first: 36 19 is 0x1936, or 6454.
        QCOMPARE(bytesOf(reply.data() + 14, 2), QByteArray::fromHex("3619"));
        QCOMPARE(int(reply[17]), 1);
        QCOMPARE(int(reply[19]), 3);
        // This QByteArray constructor reads up to the first NUL, so the comparison also needs the
        // text to be terminated inside its field.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&reply[26])), QByteArray("Korvalite"));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&reply[44])),
            QByteArray("Korvalite/ArtNet In on Ethernet (en0)"));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&reply[108])), QByteArray("#0001 [0001] Ready"));
        QCOMPARE(int(reply[173]), 1);
        QCOMPARE(int(reply[174]), 0x80);
        QCOMPARE(int(reply[182]), 0x80);
        QCOMPARE(int(reply[190]), 0x37);
        QCOMPARE(int(reply[200]), 2);
        // Every byte not set above is 0.
        int set = 0;
        // Counting the non-zero bytes catches a stray value at an offset no line above looks at.
        // ID and OpCode add 8, not 10, because the ID's closing NUL and the opcode's low byte are
        // 0.
        for (std::uint8_t byte : reply)
            set += byte != 0;
        // ID and OpCode, Port, VersInfo, SubSwitch, the three texts, the port bytes and Style.
        QCOMPARE(set, 8 + 2 + 1 + 1 + 9 + 37 + 18 + 4 + 1);
    }

    void longNamesAreCut()
    {
        const std::string longApplication(40, 'a');
        // Both texts are too long for their fields. The short name has bytes 26 to 43, so 17 of
        // its 40 characters fit before the NUL. The long one would be 40 + 1 + 40 + 4 + 14 = 99
        // characters and is cut to 63, with its NUL at byte 107.
        const std::vector<std::uint8_t> reply =
            buildArtPollReply(longApplication, std::string(40, 'd'), "Ethernet (en0)", 0x1234, 15, 15);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&reply[26])).size(), 17);
        QCOMPARE(int(reply[43]), 0);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&reply[44])).size(), 63);
        QCOMPARE(int(reply[107]), 0);
        // Unlike the port, this number is stored high byte first: 0x1234 gives 12, then 34.
        QCOMPARE(int(reply[20]), 0x12);
        QCOMPARE(int(reply[21]), 0x34);
        QCOMPARE(int(reply[190]), 0xff);
    }

    void fieldText_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("text");
        // Each field is 18 bytes, the width fieldText() insists on. Literals with an inner NUL
        // pass their length explicitly, since QByteArray would otherwise stop there. Taken
        // together, the rows show that three spaces in a row end the text when another character
        // follows them before the terminator: "Node   B" gives "Node", but "ab   " keeps its tail.
        QTest::newRow("name padded with spaces, no NUL") << QByteArray("Node A            ", 18) << "Node A";
        QTest::newRow("three spaces at the end are kept") << QByteArray("ab   \0", 6) + QByteArray(12, '\0')
                                                          << "ab   ";
        QTest::newRow("no NUL: the last byte counts as one") << QByteArray("ABCDEFGHIJKLMNOPQR", 18)
                                                             << "ABCDEFGHIJKLMNOPQ";
        QTest::newRow("a run of spaces inside ends the text") << QByteArray("Node   B\0", 9) + QByteArray(9, '\0')
                                                              << "Node";
        QTest::newRow("two spaces are kept") << QByteArray("Node  B\0", 8) + QByteArray(10, '\0') << "Node  B";
        QTest::newRow("three characters are never cut") << QByteArray("   \0", 4) + QByteArray(14, '\0') << "   ";
        QTest::newRow("empty") << QByteArray(18, '\0') << "";
    }

    void fieldText()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, text);
        QCOMPARE(field.size(), 18);
        QCOMPARE(QString::fromStdString(artNetFieldText(reinterpret_cast<const std::uint8_t *>(field.constData()), 18)),
            text);
    }

    void opCode_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("opCode");
        // The opcode is read low byte first, so 00 50 gives 0x5000. A datagram whose eight ID
        // bytes do not match, the closing NUL included, gives 0.
        QTest::newRow("ArtDmx") << QByteArray::fromHex("4172742d4e6574000050") << 0x5000;
        QTest::newRow("ArtInput") << QByteArray::fromHex("4172742d4e6574000070") << 0x7000;
        QTest::newRow("nine bytes") << QByteArray::fromHex("4172742d4e60740000") << 0;
        QTest::newRow("byte 7 not NUL") << QByteArray::fromHex("4172742d4e6574200050") << 0;
        QTest::newRow("other ID") << QByteArray::fromHex("4172742d4e6575000050") << 0;
    }

    void opCode()
    {
        QFETCH(QByteArray, datagram);
        QTEST(int(artNetOpCode(reinterpret_cast<const std::uint8_t *>(datagram.constData()), datagram.size())),
            "opCode");
    }
};

KORVALITE_TEST_MAIN(TestArtNetPackets)
#include "tst_artnetpackets.moc"
