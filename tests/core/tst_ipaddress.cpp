// The canonical text of IPv4 addresses, shared by Art-Net and the OSC feedback.
#include "core/ipaddress.h"
#include "tests/support/testmain.h"

class TestIpAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toText_data()
    {
        QTest::addColumn<uint>("address");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0u << "0.0.0.0";
        QTest::newRow("all ones") << 0xffffffffu << "255.255.255.255";
        // The top byte comes first: 0x0a000105 splits into 0x0a, 0x00, 0x01 and 0x05, which reads
        // 10.0.1.5.
        QTest::newRow("first octet first") << 0x0a000105u << "10.0.1.5";
    }

    void toText()
    {
        QFETCH(uint, address);
        QTEST(QString::fromStdString(ipToString(address)), "text");
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("canonical");
        QTest::addColumn<uint>("address");
        QTest::newRow("canonical") << "192.168.1.10" << true << 0xc0a8010au;
        QTest::newRow("loopback") << "127.0.0.1" << true << 0x7f000001u;
        // Zero is a valid address here and also the value the refused rows expect, so the
        // canonical column has to tell the two apart.
        QTest::newRow("any") << "0.0.0.0" << true << 0u;
        QTest::newRow("leading zeros") << "192.168.001.010" << false << 0u;
        QTest::newRow("leading zero in the last octet") << "192.168.1.020" << false << 0u;
        QTest::newRow("blank") << " 127.0.0.1" << false << 0u;
        QTest::newRow("trailing text") << "127.0.0.1x" << false << 0u;
        QTest::newRow("host name") << "localhost" << false << 0u;
        QTest::newRow("too big") << "256.0.0.1" << false << 0u;
        // 4294967297 is 2^32 + 1. An octet summed up in 32 bits would wrap to 1 and pass as
        // 1.0.0.1.
        QTest::newRow("huge") << "4294967297.0.0.1" << false << 0u;
        QTest::newRow("three parts") << "127.0.1" << false << 0u;
        QTest::newRow("negative") << "-1.0.0.1" << false << 0u;
        QTest::newRow("plus sign") << "+1.0.0.1" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, canonical);
        QFETCH(uint, address);
        // A start value that no row expects as an address, so a refused text can be seen to leave
        // the output argument untouched.
        std::uint32_t parsed = 12345;
        QCOMPARE(parseIpAddress(text.toStdString(), parsed), canonical);
        QCOMPARE(uint(parsed), canonical ? address : 12345u);
        // ipFromString has no flag to report failure: it gives 0 for refused text, the same as for
        // 0.0.0.0.
        QCOMPARE(uint(ipFromString(text.toStdString())), address);
    }
};

KORVALITE_TEST_MAIN(TestIpAddress)
#include "tst_ipaddress.moc"
