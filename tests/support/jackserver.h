#pragma once

#include <QtCore/QString>

#include <memory>
#include <string>
#include <vector>

// A JACK server of the test's own: jackd from JACK 1 with the dummy driver,
// no real-time scheduling and a generous client time-out, under a server
// name of its own. That name is the test process's JACK_DEFAULT_SERVER, so
// every JACK client the process opens (the program's MIDI ports, the peers)
// reaches this server and no other; it is given to the server's environment
// too (JACK 1's metadata store otherwise crashes the server when a client
// closes). Started by the first test that asks, once the server answers;
// stopped when the process exits. A test may stop it under its clients and
// start it again under the same name.
class JackServer
{
public:
    // Null when the server cannot be started or does not answer within a
    // minute; error() says why.
    static JackServer *instance();
    static QString error();

    QString name() const { return m_name; }
    bool running() const { return m_pid > 0; }
    // Ends the server as a crash or a restart from a control panel does: its
    // clients are cut off. Returns once the process is gone.
    void stop();
    // Starts it again, once it answers; false (why says why) when it does
    // not within a minute.
    bool restart(QString *why);

    ~JackServer();

private:
    JackServer() = default;
    bool start(QString *why);

    QString m_name;
    QString m_logPath;
    long m_pid = 0;
};

// A MIDI controller on the test's JACK server: a client of its own whose
// source port (what the program lists as a MIDI input) and destination port
// (a MIDI output to the program) the test plugs and unplugs. What it is told
// to send goes out a bounded number of messages per cycle, as a device's
// cable carries them; what reaches its destination is kept. Its client is
// opened, activated and closed, and its ports plugged and unplugged, under
// the program's midiClientMutex(): the program's port thread opens clients
// of its own meanwhile, and JACK 1 cannot do both at once. A server that
// stops leaves the peer cut off (isOpen() false), as it does the program's
// clients; a new peer is made on the server started again.
class JackMidiPeer
{
public:
    // Opens the client on the test's server; isOpen() says whether it did.
    explicit JackMidiPeer(const QString &clientName);
    ~JackMidiPeer();

    bool isOpen() const;
    // Whether the server lists a MIDI port of that short name (after the
    // client's name and colon), of any client.
    bool hasPortNamed(const std::string &shortName) const;
    // The full names of the ports connected to the peer's port.
    std::vector<std::string> connections(const QString &port) const;
    // The full JACK name of the client's port "<client>:<port>", as the
    // program lists it.
    std::string portName(const QString &port) const;

    bool plugSource(const QString &port);
    void unplugSource();
    bool plugDestination(const QString &port);
    void unplugDestination();

    // Queued; sent over the next cycles, in order.
    void send(const std::vector<std::vector<unsigned char>> &messages);
    // Everything queued went out.
    bool sendingDone() const;
    std::vector<std::vector<unsigned char>> received() const;
    void clearReceived();

    struct Private;

private:
    std::unique_ptr<Private> d;
};
