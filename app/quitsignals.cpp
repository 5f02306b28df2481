#include "app/quitsignals.h"

#include "core/log.h"

#include <QtCore/QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

const int kQuitSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The pipe's writing end, for the handler; -1 while no instance is there.
std::atomic<int> g_writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

// Runs on whichever thread the signal reached: write() is all it does. A
// full pipe (thousands of signals unread) drops the signal, which changes
// nothing, since the ones before it already ask to quit.
void onQuitSignal(int signal)
{
    const int savedErrno = errno;
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        const ssize_t written = ::write(fd, &number, 1);
        (void)written;
    }
    errno = savedErrno;
}

const char *signalName(int signal)
{
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    default: return "signal";
    }
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qLogMsg() << "No pipe for the quit signals:" << std::strerror(errno)
                  << "- SIGTERM, SIGHUP and SIGINT end the program at once";
        return;
    }
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    g_writeEnd.store(m_writeEnd);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    // A read or a wait in progress goes on where the system allows it.
    action.sa_flags = SA_RESTART;
    for (int signal : kQuitSignals) {
        struct sigaction previous;
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(signal, &action, nullptr) != 0)
            qLogMsg() << "Could not take over" << signalName(signal) << ":" << std::strerror(errno);
    }

    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
}

QuitSignals::~QuitSignals()
{
    if (m_writeEnd < 0)
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kQuitSignals) {
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == &onQuitSignal)
            ::sigaction(signal, &action, nullptr);
    }
    // No handler writes any more: the pipe can go.
    g_writeEnd.store(-1);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_readEnd);
    ::close(m_writeEnd);
}

void QuitSignals::start()
{
    if (m_notifier)
        m_notifier->setEnabled(true);
}

void QuitSignals::readPipe()
{
    // A bounded number per pass: the event loop goes on between them.
    unsigned char numbers[16];
    const ssize_t count = ::read(m_readEnd, numbers, sizeof numbers);
    for (ssize_t i = 0; i < count; ++i) {
        const int signal = numbers[i];
        qLogMsg().noquote() << QStringLiteral("%1 received: quitting").arg(QLatin1String(signalName(signal)));
        Q_EMIT quitRequested(signal);
    }
}
