// The application commands "addFixture" and "addFixtureLine" sent as OSC
// messages by a real sender (oscsend) on loopback to the running program: the
// main window's fixture panel adds a fixture on the library's default
// definition, one undo step each.
#include "app/application.h"
#include "core/installable.h"
#include "document/document.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"
#include "fixtures/fixtureline.h"
#include "tests/support/testmain.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtNetwork/QUdpSocket>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// Binding to port 0 lets the system pick an unused port. The socket closes on return, which frees
// the port for the program to listen on.
int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

} // namespace

class TestFixtureCommands : public QObject
{
    Q_OBJECT

public:
    // Must be the port main saved as "oscPort", or the messages would not reach the program.
    explicit TestFixtureCommands(int oscPort) : m_oscPort(oscPort) {}

private:
    // Waits for oscsend to finish and returns true only if it could be started and exited with 0.
    // That says the message was sent, not that the program has handled it, which is why the
    // callers go on to poll the document.
    bool oscSend(const QStringList &message)
    {
        // The resulting command line is the host, the port, the OSC path and the type string. "T"
        // is the OSC type for true and needs no value after it.
        QStringList arguments{QStringLiteral("127.0.0.1"), QString::number(m_oscPort)};
        arguments += message;
        return QProcess::execute(QStringLiteral("oscsend"), arguments) == 0;
    }

    int m_oscPort = 0;

private Q_SLOTS:
    void oscAddsFixturesThroughThePanel()
    {
        FixtureDefinitionsLibrary *library = CFInstallable<FixtureDefinitionsLibrary>::installed();
        QVERIFY(library);
        QVERIFY(library->definitionCount() > 0);
        // The name is taken before anything is added, to compare with the definition of the new
        // fixture.
        const QString definition = library->defaultDefinition()->fullName();

        // The application command tree comes with scripting.
        QSettings().setValue(QStringLiteral("enableScripting"), true);
        MainWindow window;
        window.refreshTimer()->stop();
        window.setGeometry(40, 40, 1100, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Document *document = window.document();
        // Starting from an empty document lets the row counts 1 and 2 below stand for exactly the
        // fixtures added here.
        QCOMPARE(document->rowCount(), 0);

        QVERIFY(oscSend({QStringLiteral("/application/surfaces/addFixture"), QStringLiteral("T")}));
        // Keeps processing events while it waits, for at most 10 seconds, so that the message can
        // arrive and be carried out.
        QTRY_COMPARE_WITH_TIMEOUT(document->rowCount(), 1, 10000);
        auto *fixture = dynamic_cast<Fixture *>(document->surfaceAt(0));
        QVERIFY(fixture);
        // The dynamic_cast would also accept a class derived from Fixture; comparing the typeid
        // requires a plain Fixture.
        QCOMPARE(typeid(*fixture), typeid(Fixture));
        QCOMPARE(fixture->name(), QStringLiteral("Fixture 1"));
        QCOMPARE(fixture->fixtureDefinition()->fullName(), definition);
        // One command must give one undo step. The count reaches 2 after the second command, whose
        // text is then at index 1.
        QCOMPARE(document->undoStack()->count(), 1);
        QCOMPARE(document->undoStack()->text(0), QStringLiteral("Add Fixture"));

        QVERIFY(oscSend({QStringLiteral("/application/surfaces/addFixtureLine"), QStringLiteral("T")}));
        QTRY_COMPARE_WITH_TIMEOUT(document->rowCount(), 2, 10000);
        bool line = false;
        // Searches every row, so the test does not depend on where in the document the new line is
        // inserted.
        for (int row = 0; row < document->rowCount(); ++row)
            line = line || dynamic_cast<FixtureLine *>(document->surfaceAt(row));
        QVERIFY(line);
        QCOMPARE(document->undoStack()->count(), 2);
        QCOMPARE(document->undoStack()->text(1), QStringLiteral("Add Line Fixture"));
    }
};

// The port is saved before the Application is made, and the same number goes to the test object,
// so that sender and receiver agree.
int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    const int oscPort = freeUdpPort();
    QSettings().setValue(QStringLiteral("oscPort"), oscPort);
    int result = 0;
    {
        // The block ends the application before main returns. The test object is declared after it
        // and so is destroyed first.
        Application app(argc, argv);
        TestFixtureCommands tc(oscPort);
        QTEST_SET_MAIN_SOURCE_PATH
        result = TestSupport::run(&tc, argc, argv);
    }
    return result;
}

#include "tst_fixturecommands.moc"
