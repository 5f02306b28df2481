#include "core/schemavalidation.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QTemporaryFile>
#include <QtCore/QUrl>
#include <QtXmlPatterns/QXmlSchema>

#include <cstdio>
#include <unistd.h>

namespace {

// A fixture definition in miniature: a name and one or more channels with a
// number attribute.
const char *const FixtureSchema =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
    "  <xs:element name=\"fixture\">\n"
    "    <xs:complexType>\n"
    "      <xs:sequence>\n"
    "        <xs:element name=\"name\" type=\"xs:string\"/>\n"
    "        <xs:element name=\"channel\" maxOccurs=\"unbounded\">\n"
    "          <xs:complexType>\n"
    "            <xs:attribute name=\"number\" type=\"xs:positiveInteger\" use=\"required\"/>\n"
    "          </xs:complexType>\n"
    "        </xs:element>\n"
    "      </xs:sequence>\n"
    "    </xs:complexType>\n"
    "  </xs:element>\n"
    "</xs:schema>\n";

// Collects what is written to the standard error stream while it lives: the
// schema engine's default handler prints there directly, past the log.
class StderrCapture
{
public:
    StderrCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }

    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

// Exposes the handler's entry point the schema engine calls.
class TestHandler : public MessageHandler
{
public:
    using MessageHandler::handleMessage;
};

} // namespace

class Testschema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void validation_data()
    {
        QTest::addColumn<QString>("schema");
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("valid");

        const QString schema = QString::fromUtf8(FixtureSchema);
        const QString good = QStringLiteral(
            "<fixture><name>Spot Ä</name><channel number=\"1\"/><channel number=\"2\"/></fixture>");

        QTest::newRow("valid document") << schema << good << true;
        QTest::newRow("missing required element")
            << schema << QStringLiteral("<fixture><channel number=\"1\"/></fixture>") << false;
        QTest::newRow("attribute of the wrong type")
            << schema << QStringLiteral("<fixture><name>x</name><channel number=\"zero\"/></fixture>") << false;
        QTest::newRow("unknown root element")
            << schema << QStringLiteral("<lamp><name>x</name></lamp>") << false;
        QTest::newRow("malformed document") << schema << QStringLiteral("<fixture><name>x</fixture>") << false;
        QTest::newRow("empty document") << schema << QString() << false;
        QTest::newRow("empty schema") << QString() << good << false;
        QTest::newRow("malformed schema") << QStringLiteral("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">")
                                          << good << false;
        QTest::newRow("not a schema") << QStringLiteral("<fixture/>") << good << false;
    }

    void validation()
    {
        QFETCH(QString, schema);
        QFETCH(QString, document);
        QFETCH(bool, valid);

        LogCapture capture;
        StderrCapture console;
        const bool result = validateXml(schema, document);
        const QByteArray printed = console.text();
        QCOMPARE(result, valid);
        // The engine's findings go to its handler, not to the console or the log.
        QVERIFY2(printed.isEmpty(), printed.constData());
        QVERIFY2(capture.lines().isEmpty(), qPrintable(capture.texts().join(QLatin1Char('\n'))));
    }

    void handlerKeepsTheLastMessage()
    {
        TestHandler handler;
        QVERIFY(!handler.parent());
        QVERIFY(handler.description().isEmpty());
        QVERIFY(handler.sourceLocation().isNull());

        const QUrl uri(QStringLiteral("file:///schema.xsd"));
        handler.handleMessage(QtWarningMsg, QStringLiteral("first"), QUrl(), QSourceLocation(uri, 3, 7));
        handler.handleMessage(QtFatalMsg, QStringLiteral("second"), QUrl(), QSourceLocation(uri, 12, 1));

        QCOMPARE(handler.messageType(), QtFatalMsg);
        QCOMPARE(handler.description(), QStringLiteral("second"));
        QCOMPARE(handler.sourceLocation().line(), qint64(12));
        QCOMPARE(handler.sourceLocation().column(), qint64(1));
    }

    void handlerReceivesTheEnginesMessages()
    {
        MessageHandler handler;
        QXmlSchema schema;
        schema.setMessageHandler(&handler);
        LogCapture capture;
        QVERIFY(!schema.load(QByteArrayLiteral("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:bogus/>"
                                               "</xs:schema>"),
                             QUrl()));
        QVERIFY(!handler.description().isEmpty());
        QCOMPARE(handler.messageType(), QtFatalMsg);
        QVERIFY(capture.lines().isEmpty());
    }
};

KORVALITE_TEST_MAIN(Testschema)
#include "tst_schema.moc"
