#pragma once

#include "app/application.h"

class QTcpServer;

// A variant of the application object that also answers TCP connections with a
// short numbered message. The program constructs the plain Application, so no
// run opens this port; when constructed, it listens on the loopback interface
// only, on a port the system chooses.
class KorvaliteApplication : public Application
{
    Q_OBJECT

public:
    KorvaliteApplication(int &argc, char **argv);

    QTcpServer *server() const { return m_server; }

public Q_SLOTS:
    // Answers one waiting connection: a 16-bit length, then the text
    // "test <n>" in a version 7 data stream, then closes it.
    void sendFortune();

private:
    QTcpServer *m_server = nullptr;   // child of this
    // Shared by all instances: the number of the next message.
    static int s_messageCount;
};
