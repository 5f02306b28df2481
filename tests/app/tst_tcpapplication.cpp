/*
 * Runs the application with its own local server, connects to it as a client from the same thread
 * and checks where it listens and what a connection receives. One helper gathers the bytes until
 * the server hangs up; the other takes them apart as a 16-bit length and a serialized string.
 * Replies are numbered from 0, so the numbering test relies on no earlier connection having been
 * made.
 */
#include "app/korstyle.h"
#include "app/tcpapplication.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>

// Runs with the TCP variant as the application object.
class TestTcpApplication : public QObject
{
    Q_OBJECT

private:
    // Connects and returns what arrived when the server hung up. The server
    // answers from this thread's event loop, which the spy's wait runs.
    static QByteArray fetch(quint16 port)
    {
        QTcpSocket socket;
        QSignalSpy closed(&socket, &QAbstractSocket::disconnected);
        socket.connectToHost(QHostAddress::LocalHost, port);
        // On a timeout the result is empty; message() then reads past the end and yields
        // "<damaged>" instead of a text.
        if (!closed.wait(5000))
            return QByteArray();
        return socket.readAll();
    }

    static QString message(const QByteArray &bytes, quint16 *length)
    {
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_4_0);
        QString text;
        in >> *length >> text;
        return in.status() == QDataStream::Ok ? text : QStringLiteral("<damaged>");
    }

private Q_SLOTS:
    void listensOnLoopbackOnly()
    {
        auto *app = qobject_cast<KorvaliteApplication *>(QCoreApplication::instance());
        QVERIFY(app);
        QVERIFY(app->server()->isListening());
        QCOMPARE(app->server()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
        QVERIFY(app->server()->serverPort() > 0);
    }

    void eachConnectionGetsTheNextNumberedMessage()
    {
        auto *app = qobject_cast<KorvaliteApplication *>(QCoreApplication::instance());
        const quint16 port = app->server()->serverPort();
        for (int i = 0; i < 2; ++i) {
            const QByteArray bytes = fetch(port);
            quint16 length = 0;
            QCOMPARE(message(bytes, &length), QStringLiteral("test %1").arg(i));
            // The length leaves out its own two bytes. "test 0" takes 4 bytes for the string size
            // and 6 × 2 for its characters, so the length is 16 and the reply 18 bytes.
            QCOMPARE(int(length), bytes.size() - 2);
        }
    }
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    QApplication::setStyle(new KorStyle);
    KorvaliteApplication app(argc, argv);
    TestTcpApplication tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::run(&tc, argc, argv);
}

#include "tst_tcpapplication.moc"
