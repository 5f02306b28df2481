/*
 * The constructor ties the server's newConnection signal to sendFortune, which builds the whole
 * message in memory, writes it and leaves the socket to delete itself once it has disconnected.
 */
#include "app/tcpapplication.h"

#include <QtCore/QByteArray>
#include <QtCore/QDataStream>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

int KorvaliteApplication::s_messageCount = 0;

KorvaliteApplication::KorvaliteApplication(int &argc, char **argv)
    : Application(argc, argv)
    , m_server(new QTcpServer(this))
{
    // Loopback only: nothing on the network is meant to reach this service.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qWarning() << tr("Unable to start the server: %1.").arg(m_server->errorString());
    connect(m_server, &QTcpServer::newConnection, this, &KorvaliteApplication::sendFortune);
}

void KorvaliteApplication::sendFortune()
{
    QTcpSocket *connection = m_server->nextPendingConnection();
    if (!connection)
        return;

    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);   // stream version 7
    // Holds the place of the length, which is known only after the text is written. For "test 0"
    // the text takes 4 + 12 bytes, the block 18, and the length put here is 16.
    out << quint16(0);
    out << QStringLiteral("test %1").arg(s_messageCount++);
    out.device()->seek(0);
    out << quint16(block.size() - int(sizeof(quint16)));

    connect(connection, &QAbstractSocket::disconnected, connection, &QObject::deleteLater);
    connection->write(block);
    connection->disconnectFromHost();
}
