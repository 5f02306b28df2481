/*
 * Opens a pseudo-terminal pair, links a chosen path to its slave and moves bytes through the
 * non-blocking master. Reads wait in poll() first, and both descriptors are -1 when there is no
 * line, which the methods check before using them.
 */
#include "tests/support/ptyline.h"

#include <QtCore/QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyLine::PtyLine(const QString &linkPath) : m_linkPath(linkPath)
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    // The master side passes bytes as they are.
    termios attributes{};
    if (::tcgetattr(m_master, &attributes) == 0) {
        ::cfmakeraw(&attributes);
        ::tcsetattr(m_master, TCSANOW, &attributes);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Creating a link fails when the name is taken, so an old entry goes first.
    QFile::remove(linkPath);
    m_linked = QFile::link(m_slavePath, linkPath);
}

PtyLine::~PtyLine()
{
    hangUp();
    if (m_linked)
        QFile::remove(m_linkPath);
}

QByteArray PtyLine::read(int count, int timeoutMs)
{
    QByteArray out;
    if (m_master < 0)
        return out;
    char buffer[4096];
    while (out.size() < count) {
        pollfd entry{m_master, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0)
            break;
        // Asks for no more than is missing: with 6 of 10 bytes in, at most 4, leaving later bytes
        // for the next read.
        const ssize_t got = ::read(m_master, buffer, std::min<std::size_t>(sizeof buffer, std::size_t(count - out.size())));
        if (got <= 0)
            break;
        out.append(buffer, int(got));
    }
    return out;
}

QByteArray PtyLine::readBurst(int firstMs, int quietMs)
{
    QByteArray out;
    if (m_master < 0)
        return out;
    char buffer[4096];
    int wait = firstMs;
    for (;;) {
        pollfd entry{m_master, POLLIN, 0};
        if (::poll(&entry, 1, wait) <= 0)
            break;
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        out.append(buffer, int(got));
        // After the first chunk, each further wait is the quiet time.
        wait = quietMs;
    }
    return out;
}

void PtyLine::drain()
{
    // Zero waits make poll() return at once, so only bytes already there are taken.
    readBurst(0, 0);
}

bool PtyLine::write(const QByteArray &bytes)
{
    // A full buffer gives a short count or -1, hence false, though some bytes may have gone out.
    return m_master >= 0 && ::write(m_master, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
}

void PtyLine::suspendOutput()
{
    if (m_slave >= 0)
        ::tcflow(m_slave, TCOOFF);
}

void PtyLine::resumeOutput()
{
    if (m_slave >= 0)
        ::tcflow(m_slave, TCOON);
}

void PtyLine::hangUp()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    // Lets the destructor call this again after a test did, without closing a reused descriptor
    // number.
    m_master = m_slave = -1;
}
