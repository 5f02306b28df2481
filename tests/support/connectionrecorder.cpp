/*
 * Accepts connections on a loopback port picked by the system, counts each one in the handler set
 * up by the constructor, and aborts it at once or after a delay.
 */
#include "tests/support/connectionrecorder.h"

#include <QtCore/QTimer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>

ConnectionRecorder::ConnectionRecorder(Answer answer) : m_answer(answer)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            if (m_answer == Answer::Close) {
                socket->abort();
                socket->deleteLater();
            } else {
                // With the socket as the timer's context, the shot is dropped if the socket is
                // destroyed first.
                QTimer::singleShot(HoldMs, socket, [socket] {
                    socket->abort();
                    socket->deleteLater();
                });
            }
        }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
}

ConnectionRecorder::~ConnectionRecorder() = default;

QString ConnectionRecorder::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(port()).arg(path);
}
