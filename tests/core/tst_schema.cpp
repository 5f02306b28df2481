/*
 * Checks XML validation against a schema: the verdict, that nothing is printed or logged, and that
 * schema locations named inside a document are not followed. The same small fixture schema serves
 * most rows, while the documents vary. StderrCapture and LogCapture watch the two ways a message
 * could get out, and ConnectionRecorder counts connections to local servers that the documents
 * point to. The last tests use MessageHandler directly, first by calling it and then through a
 * QXmlSchema that fails to load.
 */
#include "core/schemavalidation.h"
#include "tests/support/connectionrecorder.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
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
    // Redirects the file descriptor itself, so output is caught however it is written. The
    // temporary file must be open before its handle can be used, and the flush sends text buffered
    // earlier to the real stream instead of into the capture.
    StderrCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }

    // Ends the capture: the stream is restored first, which also flushes the last buffered text
    // into the file. The seek is needed because the redirected descriptor shares its position with
    // the file, which stands at the end after the writes.
    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    // Runs from both text() and the destructor, so m_saved = -1 marks the work as done and makes a
    // second call do nothing. The flush has to come before the descriptor is switched back, or
    // buffered text would land on the real stream.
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

        // Rows that test the document keep this schema, and rows that test the schema keep the
        // good document, so each false has a single cause.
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
        // The name element is never closed, so this fails as XML before the schema matters.
        QTest::newRow("malformed document") << schema << QStringLiteral("<fixture><name>x</fixture>") << false;
        QTest::newRow("empty document") << schema << QString() << false;
        QTest::newRow("empty schema") << QString() << good << false;
        QTest::newRow("malformed schema") << QStringLiteral("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">")
                                          << good << false;
        // Well-formed XML, but its root is not a schema element.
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
        // Read before the first check, so stderr is back in place when a failing check leaves the
        // function.
        const QByteArray printed = console.text();
        QCOMPARE(result, valid);
        // The engine's findings go to its handler, not to the console or the log.
        QVERIFY2(printed.isEmpty(), printed.constData());
        QVERIFY2(capture.lines().isEmpty(), qPrintable(capture.texts().join(QLatin1Char('\n'))));
    }

    // The schemas a document names, wherever they are, are never loaded: no
    // connection reaches a host (one that answers nothing included, which
    // would hold the caller), no file is read, and the verdict is the given
    // schema's alone.
    void schemasADocumentNamesAreNotLoaded_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("valid");

        // The tail shared by most rows. It is valid for the fixture schema, so those rows expect
        // true even though the schema they name cannot be used.
        const QString good = QStringLiteral("<name>Spot</name><channel number=\"1\"/></fixture>");
        // The %1 takes the attribute of each row. The @closing/, @holding/ and @folder/ markers
        // stay in the text until the test runs, since the servers and the folder exist only then.
        const QString root = QStringLiteral(
            "<fixture xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" %1>");
        QTest::newRow("a host for documents without a namespace")
            << root.arg(QStringLiteral("xsi:noNamespaceSchemaLocation=\"@closing/fixture.xsd\"")) + good << true;
        QTest::newRow("a host that never answers")
            << root.arg(QStringLiteral("xsi:schemaLocation=\"urn:korvalite:fixture @holding/fixture.xsd\"")) + good
            << true;
        // schemaLocation holds pairs of namespace and location, so this one attribute names two
        // schemas.
        QTest::newRow("two hosts, one per namespace")
            << root.arg(QStringLiteral("xsi:schemaLocation=\"urn:a @closing/a.xsd urn:b @holding/b.xsd\"")) + good
            << true;
        // The empty argument leaves the root without a location; the only one sits on the channel
        // element, which catches handling that looks at the root alone.
        QTest::newRow("an inner element")
            << root.arg(QString())
                   + QStringLiteral("<name>Spot</name><channel number=\"1\" "
                                    "xsi:schemaLocation=\"urn:korvalite:channel @closing/channel.xsd\"/></fixture>")
            << true;
        // The prefix i is bound to the same namespace, so a search for the literal text xsi: would
        // miss this attribute.
        QTest::newRow("another prefix for the instance namespace")
            << QStringLiteral("<fixture xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" "
                              "i:noNamespaceSchemaLocation=\"@holding/fixture.xsd\">")
                   + good
            << true;
        QTest::newRow("a local file that is no schema")
            << root.arg(QStringLiteral("xsi:noNamespaceSchemaLocation=\"@folder/noise.xsd\"")) + good << true;
        // The fixture schema knows no lamp element, but lamp.xsd accepts it. A verdict of true
        // would therefore mean that the named file had been loaded.
        QTest::newRow("a local schema that would let the document in")
            << QStringLiteral("<lamp xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                              "xsi:noNamespaceSchemaLocation=\"@folder/lamp.xsd\">On</lamp>")
            << false;
    }

    void schemasADocumentNamesAreNotLoaded()
    {
        QFETCH(QString, document);
        QFETCH(bool, valid);

        ConnectionRecorder closing(ConnectionRecorder::Answer::Close);
        ConnectionRecorder holding(ConnectionRecorder::Answer::Never);
        QVERIFY(closing.isListening() && holding.isListening());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Gives false for a short write as well as for a failed open, so a test never goes on with
        // an incomplete file.
        const auto write = [&folder](const char *name, const QByteArray &bytes) {
            QFile file(folder.filePath(QLatin1String(name)));
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(write("noise.xsd", "\x01\x02 no schema"));
        QVERIFY(write("lamp.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                  "<xs:element name=\"lamp\" type=\"xs:string\"/></xs:schema>"));
        // QFETCH made a local copy, so the replacing does not touch the row. The slash is part of
        // the marker and is replaced with it, which is why the folder's URL gets one appended.
        document.replace(QLatin1String("@closing/"), closing.url(QString()))
            .replace(QLatin1String("@holding/"), holding.url(QString()))
            .replace(QLatin1String("@folder/"), QUrl::fromLocalFile(folder.path()).toString() + QLatin1Char('/'));

        LogCapture capture;
        StderrCapture console;
        QCOMPARE(validateXml(QString::fromUtf8(FixtureSchema), document), valid);
        // The reusable validator object must reach the same verdict as the free function, also
        // without output or connections.
        const SchemaValidator validator(QString::fromUtf8(FixtureSchema));
        QCOMPARE(validator.validate(document), valid);
        const QByteArray printed = console.text();
        QVERIFY2(printed.isEmpty(), printed.constData());
        QVERIFY2(capture.lines().isEmpty(), qPrintable(capture.texts().join(QLatin1Char('\n'))));
        // Whatever a connection would have been for, the events ran meanwhile.
        QCoreApplication::processEvents();
        QCOMPARE(closing.connections(), 0);
        QCOMPARE(holding.connections(), 0);
    }

    void handlerKeepsTheLastMessage()
    {
        TestHandler handler;
        // A new handler has no parent, an empty description and a null location, so a caller can
        // tell that nothing was reported.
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
        // QXmlSchema does not take ownership of its handler, so the handler is declared first and
        // destroyed last.
        MessageHandler handler;
        QXmlSchema schema;
        schema.setMessageHandler(&handler);
        LogCapture capture;
        // The text is well-formed XML, but bogus is no element of the schema language, so loading
        // fails and the engine has something to report.
        QVERIFY(!schema.load(QByteArrayLiteral("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:bogus/>"
                                               "</xs:schema>"),
                             QUrl()));
        QVERIFY(!handler.description().isEmpty());
        // QtXmlPatterns reports errors with the type QtFatalMsg.
        QCOMPARE(handler.messageType(), QtFatalMsg);
        QVERIFY(capture.lines().isEmpty());
    }
};

KORVALITE_TEST_MAIN(Testschema)
#include "tst_schema.moc"
