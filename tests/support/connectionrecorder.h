#pragma once

#include <QtCore/QString>
#include <QtNetwork/QTcpServer>

#include <memory>

// A TCP server on 127.0.0.1 that counts the connections made to it, for the
// tests that show that nothing connects. It never answers a byte. Close drops
// each connection at once; Never holds it open without a reply, as a host that
// accepts and then hangs does. A held connection is dropped after HoldMs all
// the same, so that a run that did reach the server goes on to fail instead
// of waiting for ever. Main thread: it is served while the events run.
class ConnectionRecorder
{
public:
    enum class Answer { Close, Never };
    static const int HoldMs = 3000;

    explicit ConnectionRecorder(Answer answer);
    ~ConnectionRecorder();

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>/" followed by path.
    QString url(const QString &path) const;
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    Answer m_answer;
    int m_connections = 0;
};
