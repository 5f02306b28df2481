#include "tests/support/jackserver.h"

#include "platform/rtmidi/jackmidi.h"
#include "platform/rtmidi/midiports.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <cerrno>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::unique_ptr<JackServer> &serverSlot()
{
    static std::unique_ptr<JackServer> server;
    return server;
}

QString &startError()
{
    static QString error;
    return error;
}

void stopServerAtExit()
{
    serverSlot().reset();
}

// The program's lock over JACK clients, taken for every call of the test's
// own that opens, activates, closes a client or changes its ports: JACK 1
// cannot do two of those at once in one process (a program's port thread
// opens its clients while a test plugs its peer). Bounded, as the program's.
std::unique_lock<std::timed_mutex> lockJackClients()
{
    std::unique_lock<std::timed_mutex> lock(midiClientMutex(), std::defer_lock);
    lock.try_lock_for(MidiClientLockWait);
    return lock;
}

bool processRunning(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

} // namespace

JackServer *JackServer::instance()
{
    static bool tried = false;
    if (tried)
        return serverSlot().get();
    tried = true;
    std::unique_ptr<JackServer> server(new JackServer);
    QString why;
    if (!server->start(&why)) {
        startError() = why;
        return nullptr;
    }
    serverSlot() = std::move(server);
    std::atexit(&stopServerAtExit);
    return serverSlot().get();
}

QString JackServer::error()
{
    return startError();
}

bool JackServer::start(QString *why)
{
    if (m_name.isEmpty())
        m_name = QStringLiteral("korvalite-test-%1").arg(QCoreApplication::applicationPid());
    qputenv("JACK_DEFAULT_SERVER", m_name.toLocal8Bit());
    // The clients of this process never start a server of their own.
    qputenv("JACK_NO_START_SERVER", "1");
    m_logPath = QDir::temp().filePath(m_name + QStringLiteral(".log"));

    const QByteArray name = m_name.toLocal8Bit();
    // -r: no real-time scheduling; -t: a client may be 30 s late before the
    // server drops it (a loaded test machine); -p 256: short cycles, so that
    // bytes cross quickly.
    std::vector<std::string> args{"jackd", "-n", name.toStdString(), "-r", "-t", "30000", "-d", "dummy", "-r",
        "48000", "-p", "256"};
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const QByteArray log = m_logPath.toLocal8Bit();
    // The environment set above goes to the server too. The server ends with
    // the test process, even one that crashed.
    const pid_t pid = fork();
    if (pid < 0) {
        *why = QStringLiteral("cannot start jackd: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int out = open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        if (in >= 0)
            dup2(in, 0);
        execvp("jackd", argv.data());
        _exit(127);
    }
    m_pid = pid;

    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        {
            const std::unique_lock<std::timed_mutex> lock = lockJackClients();
            if (!lock.owns_lock())
                continue;
            jack_status_t status = jack_status_t(0);
            const SigpipeHeld held;
            jack_client_t *probe = jack_client_open(
                "test probe", jack_options_t(JackNoStartServer | JackServerName), &status, name.constData());
            if (probe) {
                jack_client_close(probe);
                return true;
            }
        }
        if (!processRunning(pid)) {
            m_pid = 0;
            QFile file(m_logPath);
            file.open(QIODevice::ReadOnly);
            *why = QStringLiteral("jackd (from the jackd1 package) ended: ") + QString::fromLocal8Bit(file.readAll());
            return false;
        }
        QThread::msleep(20);
    }
    *why = QStringLiteral("jackd did not answer within a minute");
    return false;
}

JackServer::~JackServer()
{
    stop();
}

bool JackServer::restart(QString *why)
{
    if (running())
        return true;
    return start(why);
}

void JackServer::stop()
{
    if (m_pid <= 0)
        return;
    const pid_t pid = pid_t(m_pid);
    m_pid = 0;
    kill(pid, SIGTERM);
    // Bounded: a server that does not end on its own is ended.
    for (int i = 0; i < 500 && processRunning(pid); ++i)
        usleep(10000);
    if (processRunning(pid)) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    QFile::remove(m_logPath);
}

// The peer.

struct JackMidiPeer::Private {
    jack_client_t *client = nullptr;
    QString clientName;
    // Set by JACK's thread when the server goes: without a shutdown handler
    // JACK 1's library would end the test process.
    std::atomic<bool> gone{false};
    // Guards the ports and the queues; the process callback takes it too.
    mutable std::mutex mutex;
    jack_port_t *source = nullptr;
    jack_port_t *destination = nullptr;
    std::deque<std::vector<unsigned char>> outgoing;
    std::vector<std::vector<unsigned char>> received;

    static int process(jack_nframes_t frames, void *arg);
    static void shutdown(void *arg) { static_cast<Private *>(arg)->gone.store(true); }
};

int JackMidiPeer::Private::process(jack_nframes_t frames, void *arg)
{
    auto *d = static_cast<Private *>(arg);
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->source) {
        void *buffer = jack_port_get_buffer(d->source, frames);
        jack_midi_clear_buffer(buffer);
        // A bounded number per cycle, one frame apart, as a cable carries
        // them; the rest waits for the next cycles.
        for (jack_nframes_t frame = 0; frame < frames && frame < 64 && !d->outgoing.empty(); ++frame) {
            const std::vector<unsigned char> &message = d->outgoing.front();
            if (jack_midi_event_write(buffer, frame, message.data(), message.size()) != 0)
                break;
            d->outgoing.pop_front();
        }
    }
    if (d->destination) {
        void *buffer = jack_port_get_buffer(d->destination, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) == 0 && d->received.size() < 100000)
                d->received.emplace_back(event.buffer, event.buffer + event.size);
        }
    }
    return 0;
}

JackMidiPeer::JackMidiPeer(const QString &clientName) : d(std::make_unique<Private>())
{
    d->clientName = clientName;
    if (!JackServer::instance())
        return;
    const std::unique_lock<std::timed_mutex> lock = lockJackClients();
    if (!lock.owns_lock())
        return;
    const SigpipeHeld held;
    jack_status_t status = jack_status_t(0);
    d->client = jack_client_open(clientName.toUtf8().constData(), JackUseExactName, &status);
    if (!d->client)
        return;
    jack_on_shutdown(d->client, &Private::shutdown, d.get());
    jack_set_process_callback(d->client, &Private::process, d.get());
    if (jack_activate(d->client) != 0) {
        jack_client_close(d->client);
        d->client = nullptr;
    }
}

JackMidiPeer::~JackMidiPeer()
{
    if (!d->client)
        return;
    const std::unique_lock<std::timed_mutex> lock = lockJackClients();
    // Left open when the lock is held up: a test failing elsewhere then
    // says why, instead of crashing here.
    if (lock.owns_lock()) {
        const SigpipeHeld held;
        jack_client_close(d->client);
    }
}

bool JackMidiPeer::isOpen() const
{
    return d->client && !d->gone.load();
}

bool JackMidiPeer::hasPortNamed(const std::string &shortName) const
{
    if (!isOpen())
        return false;
    const std::unique_lock<std::timed_mutex> lock = lockJackClients();
    const SigpipeHeld held;
    bool found = false;
    if (const char **ports = jack_get_ports(d->client, nullptr, JACK_DEFAULT_MIDI_TYPE, 0)) {
        for (const char **port = ports; *port; ++port) {
            const char *colon = std::strchr(*port, ':');
            found = found || (colon && shortName == colon + 1);
        }
        jack_free(ports);
    }
    return found;
}

std::vector<std::string> JackMidiPeer::connections(const QString &port) const
{
    std::vector<std::string> names;
    if (!isOpen())
        return names;
    const std::unique_lock<std::timed_mutex> lock = lockJackClients();
    const SigpipeHeld held;
    const jack_port_t *own = jack_port_by_name(d->client, portName(port).c_str());
    if (!own)
        return names;
    if (const char **connected = jack_port_get_all_connections(d->client, own)) {
        for (const char **name = connected; *name; ++name)
            names.emplace_back(*name);
        jack_free(connected);
    }
    return names;
}

std::string JackMidiPeer::portName(const QString &port) const
{
    return (d->clientName + QLatin1Char(':') + port).toStdString();
}

namespace {

// Registered outside the peer's own lock (the server may need a cycle of
// this client), under the program's.
jack_port_t *registerPort(jack_client_t *client, const QString &port, unsigned long flags)
{
    if (!client)
        return nullptr;
    const std::unique_lock<std::timed_mutex> lock = lockJackClients();
    if (!lock.owns_lock())
        return nullptr;
    const SigpipeHeld held;
    return jack_port_register(client, port.toUtf8().constData(), JACK_DEFAULT_MIDI_TYPE, flags, 0);
}

void unregisterPort(jack_client_t *client, jack_port_t *port)
{
    if (!port)
        return;
    const std::unique_lock<std::timed_mutex> lock = lockJackClients();
    const SigpipeHeld held;
    if (lock.owns_lock())
        jack_port_unregister(client, port);
}

} // namespace

bool JackMidiPeer::plugSource(const QString &port)
{
    jack_port_t *registered = registerPort(d->client, port, JackPortIsOutput);
    if (!registered)
        return false;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->source = registered;
    return true;
}

void JackMidiPeer::unplugSource()
{
    jack_port_t *port = nullptr;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        std::swap(port, d->source);
    }
    unregisterPort(d->client, port);
}

bool JackMidiPeer::plugDestination(const QString &port)
{
    jack_port_t *registered = registerPort(d->client, port, JackPortIsInput);
    if (!registered)
        return false;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->destination = registered;
    return true;
}

void JackMidiPeer::unplugDestination()
{
    jack_port_t *port = nullptr;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        std::swap(port, d->destination);
    }
    unregisterPort(d->client, port);
}

void JackMidiPeer::send(const std::vector<std::vector<unsigned char>> &messages)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->outgoing.insert(d->outgoing.end(), messages.begin(), messages.end());
}

bool JackMidiPeer::sendingDone() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->outgoing.empty();
}

std::vector<std::vector<unsigned char>> JackMidiPeer::received() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->received;
}

void JackMidiPeer::clearReceived()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->received.clear();
}
