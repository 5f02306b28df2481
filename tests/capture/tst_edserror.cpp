// The names of the still-camera interface's result codes in failure warnings.
#include "capture/edserror.h"
#include "tests/support/testmain.h"

// Checks a table of result codes against the exact text edsErrorToString gives for each: the code
// in lowercase hexadecimal without leading zeros, then a name, or one shared fallback word when
// the code has none.
class TestEdsError : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void text_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("success") << 0u << "(0x0) EDS_ERR_OK";
        QTest::newRow("busy") << 0x81u << "(0x81) EDS_ERR_DEVICE_BUSY";
        QTest::newRow("not ready") << 0xA102u << "(0xa102) EDS_ERR_OBJECT_NOTREADY";
        QTest::newRow("focus failed") << 0x8D01u << "(0x8d01) EDS_ERR_TAKE_PICTURE_AF_NG";
        QTest::newRow("gap in the properties group") << 0x52u << "(0x52) unkwnown";
        QTest::newRow("file group end") << 0x2Eu << "(0x2e) EDS_ERR_FILE_NAMING_NA";
        QTest::newRow("transfer group") << 0x2007u << "(0x2007) EDS_ERR_INCOMPLETE_TRANSFER";
        // All 32 bits set: the column is quint32, so the value arrives unsigned and prints as
        // eight digits.
        QTest::newRow("largest 32-bit code") << 0xFFFFFFFFu << "(0xffffffff) unkwnown";
    }
    void text()
    {
        QFETCH(quint32, code);
        QFETCH(QString, text);
        QCOMPARE(edsErrorToString(code), text);
    }

};

KORVALITE_TEST_MAIN(TestEdsError)
#include "tst_edserror.moc"
