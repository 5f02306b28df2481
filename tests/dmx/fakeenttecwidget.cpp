/*
 * Plays the device end of a serial line. One background thread polls the master side, logs the raw
 * bytes, cuts complete frames out of them, wakes waiting tests and then answers the requests it
 * knows. Tests take copies of the log and the frames, or block until a frame is there. m_mutex
 * guards these buffers and also keeps writes to the master apart; it is not recursive, so code
 * that holds it must not call send(), received() or frames().
 */
#include "tests/dmx/fakeenttecwidget.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

// If no terminal can be made, m_master is left at -1 and no thread starts, so check isValid()
// first.
FakeEnttecWidget::FakeEnttecWidget(bool mk2) : m_mk2(mk2)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return;
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        ::close(m_master);
        m_master = -1;
        return;
    }
    m_path = ::ptsname(m_master);
    m_slave = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios attributes = {};
    if (m_slave >= 0 && ::tcgetattr(m_slave, &attributes) == 0) {
        // Raw from the start: nothing the test sends is echoed or translated
        // before the program sets the line up itself.
        ::cfmakeraw(&attributes);
        ::tcsetattr(m_slave, TCSANOW, &attributes);
    }
    // Started last, because run() reads m_master without a lock.
    m_thread = std::thread([this] { run(); });
}

FakeEnttecWidget::~FakeEnttecWidget()
{
    // The thread has to be joined before the master closes, or it would go on using a closed
    // descriptor. On an idle line it sees the flag within about 10 ms, the poll timeout.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

// Five bytes surround the payload, and the length goes low byte first: 513 bytes give 0x01, 0x02.
// The field has 16 bits, so a payload may hold at most 65535 bytes.
QByteArray FakeEnttecWidget::frame(int label, const QByteArray &payload)
{
    QByteArray bytes;
    bytes.append(char(0x7E));
    bytes.append(char(label));
    bytes.append(char(payload.size() & 0xFF));
    bytes.append(char((payload.size() >> 8) & 0xFF));
    bytes.append(payload);
    bytes.append(char(0xE7));
    return bytes;
}

void FakeEnttecWidget::send(int label, const QByteArray &payload)
{
    const QByteArray bytes = frame(label, payload);
    // Held for the whole write, so that a frame from the test and an answer from run() cannot mix
    // on the line.
    std::lock_guard<std::mutex> lock(m_mutex);
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(m_master, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (written <= 0)
            break;
        done += written;
    }
}

QByteArray FakeEnttecWidget::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

std::vector<FakeEnttecWidget::Frame> FakeEnttecWidget::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

std::vector<FakeEnttecWidget::Frame> FakeEnttecWidget::frames(int label) const
{
    std::vector<Frame> result;
    // frames() takes the lock itself; locking here as well would deadlock.
    for (const Frame &frame : frames()) {
        if (frame.label == label)
            result.push_back(frame);
    }
    return result;
}

void FakeEnttecWidget::clear()
{
    // m_pending is kept, so a frame that is half received now is still completed and turns up
    // later.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
    m_frames.clear();
}

// Counts every frame since the start or the last clear(), so frames that came before the call
// count too.
bool FakeEnttecWidget::waitForFrames(int label, int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        int found = 0;
        for (const Frame &frame : m_frames)
            found += frame.label == label ? 1 : 0;
        return found >= count;
    });
}

// An empty payloadStart matches any frame of the label, including one that is already recorded.
bool FakeEnttecWidget::waitForFrame(int label, const QByteArray &payloadStart, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const Frame &frame : m_frames) {
            if (frame.label == label && frame.payload.startsWith(payloadStart))
                return true;
        }
        return false;
    });
}

void FakeEnttecWidget::run()
{
    while (!m_stop) {
        pollfd entry = {m_master, POLLIN, 0};
        if (::poll(&entry, 1, 10) <= 0 || !(entry.revents & POLLIN))
            continue;
        char bytes[4096];
        const ssize_t count = ::read(m_master, bytes, sizeof bytes);
        if (count <= 0)
            continue;
        // Copies, because answer() runs after the lock is released (send() takes it again) and
        // clear() may empty m_frames meanwhile.
        std::vector<Frame> complete;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.append(bytes, int(count));
            m_pending.append(bytes, int(count));
            // parse() only appends: with 3 frames before and 5 after, those at index 3 and 4 are
            // new.
            const std::size_t before = m_frames.size();
            parse();
            complete.assign(m_frames.begin() + long(before), m_frames.end());
        }
        m_arrived.notify_all();
        for (const Frame &frame : complete)
            answer(frame);
    }
}

// Under the mutex: cuts whole frames off the front of what is pending.
void FakeEnttecWidget::parse()
{
    for (;;) {
        const int start = m_pending.indexOf(char(0x7E));
        if (start < 0) {
            m_pending.clear();
            return;
        }
        m_pending.remove(0, start);
        // Label and length are not complete yet; the bytes wait for the next read.
        if (m_pending.size() < 4)
            return;
        // quint8 keeps bytes above 0x7F from turning negative. 0x01, 0x02 give 513, so the whole
        // frame takes 518 bytes.
        const int length = quint8(m_pending[2]) | (quint8(m_pending[3]) << 8);
        if (m_pending.size() < length + 5)
            return;
        // No end byte where the length puts it, so this 0x7E did not start a frame. Only that byte
        // is dropped, as a real frame may begin right behind it.
        if (quint8(m_pending[length + 4]) != 0xE7) {
            m_pending.remove(0, 1);
            continue;
        }
        m_frames.push_back({quint8(m_pending[1]), m_pending.mid(4, length)});
        m_pending.remove(0, length + 5);
    }
}

void FakeEnttecWidget::answer(const Frame &frame)
{
    if (!m_answering)
        return;
    // A known label with another payload size is recorded but gets no answer.
    if (frame.label == 3 && frame.payload.size() == 2) {
        // Firmware 1.68, break 9 x 10.67 us, mark after break 10.67 us, 40 fps.
        send(3, QByteArray::fromHex("4401090128"));
    } else if (frame.label == 10 && frame.payload.isEmpty()) {
        send(10, QByteArray(reinterpret_cast<const char *>(SerialNumber), 4));
    } else if (frame.label == 14 && frame.payload.isEmpty()) {
        send(14, QByteArray(1, char(m_mk2 ? 2 : 1)));
    }
}
