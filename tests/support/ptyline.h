#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// A pseudo-terminal playing a serial device: code under test opens the
// symbolic link (as it would open /dev/ttyACM0), the test reads and writes
// the master side. The slave side is held open by the line as well, so the
// master never sees a hang-up while the code under test closes and reopens.
class PtyLine
{
public:
    // Makes the pseudo-terminal and the link linkPath to its slave; an
    // existing file at linkPath is replaced.
    explicit PtyLine(const QString &linkPath);
    // Closes both sides and removes the link.
    ~PtyLine();
    PtyLine(const PtyLine &) = delete;
    PtyLine &operator=(const PtyLine &) = delete;

    bool isValid() const { return m_master >= 0 && m_linked; }
    const QString &linkPath() const { return m_linkPath; }
    const QString &slavePath() const { return m_slavePath; }

    // Bytes until count arrived or timeoutMs passed without reaching it.
    QByteArray read(int count, int timeoutMs);
    // Whatever arrives until quietMs pass without a byte, waiting at most
    // firstMs for the first one.
    QByteArray readBurst(int firstMs, int quietMs);
    // Discards everything already received.
    void drain();
    bool write(const QByteArray &bytes);
    // Suspends and resumes the slave side's output (as a device that stops
    // reading would): writes there stall until resumed.
    void suspendOutput();
    void resumeOutput();
    // The device is unplugged: writes on the slave side fail from now on.
    void hangUp();

private:
    QString m_linkPath;
    QString m_slavePath;
    int m_master = -1;
    int m_slave = -1;
    bool m_linked = false;
};
