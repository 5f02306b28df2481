#pragma once

// A pseudo-terminal standing in for an Enttec DMX USB Pro (or Pro Mk2) behind
// a USB serial adapter. The program opens the terminal's slave side as it
// opens /dev/ttyUSB0; a thread of this object reads the master side, records
// every frame the program writes and answers the identification requests as
// the widget does: the parameters (label 3), the serial number (label 10) and
// the hardware version (label 14). The test sends received DMX with send().

#include <QtCore/QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeEnttecWidget
{
public:
    struct Frame {
        int label = 0;
        QByteArray payload;
    };

    explicit FakeEnttecWidget(bool mk2 = false);
    ~FakeEnttecWidget();
    FakeEnttecWidget(const FakeEnttecWidget &) = delete;
    FakeEnttecWidget &operator=(const FakeEnttecWidget &) = delete;

    bool isValid() const { return m_master >= 0; }
    // The slave side, /dev/pts/N.
    const std::string &path() const { return m_path; }

    // Off: requests go unanswered, as on a port with something else behind it.
    void setAnswering(bool answering) { m_answering = answering; }

    // Everything written by the program so far, and its frames.
    QByteArray received() const;
    std::vector<Frame> frames() const;
    std::vector<Frame> frames(int label) const;
    void clear();

    // Waits until at least count frames of the label arrived; false on timeout.
    bool waitForFrames(int label, int count, int timeoutMs) const;
    // Waits for a frame of the label whose payload starts with the bytes.
    bool waitForFrame(int label, const QByteArray &payloadStart, int timeoutMs) const;

    // A frame from the widget to the program.
    void send(int label, const QByteArray &payload);
    static QByteArray frame(int label, const QByteArray &payload);

    // The serial number reply, least significant byte first.
    static constexpr std::uint8_t SerialNumber[4] = {0x78, 0x56, 0x34, 0x12};

private:
    void run();
    void parse();
    void answer(const Frame &frame);

    bool m_mk2 = false;
    int m_master = -1;
    // Held open so that the terminal does not hang up when the program closes
    // its side between the probe and the start.
    int m_slave = -1;
    std::string m_path;
    std::atomic<bool> m_answering{true};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    QByteArray m_received;
    QByteArray m_pending;
    std::vector<Frame> m_frames;
    std::thread m_thread;
};
