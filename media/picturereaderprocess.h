#pragma once

#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class KorBitmap;
class QObject;

// Decodes a still picture in the picture reader, a child process of the
// program (korvalite-picture-reader, beside the program), so that a damaged
// file which crashes, hangs or exhausts memory inside FreeImage costs that
// process and a refusal, never the show. The child is bounded by what it
// uses, memory and CPU time, by its own limits; a runaway is killed there.
// The wall-clock limit here only ends a child that stands (stopped, or
// waiting on a file that never comes): it lies far above any sound
// picture's time on a busy machine, and a read it ends is not a damaged
// picture.
//
// Two entries: read() waits for the answer on the calling thread (for
// threads that may wait: the export's worker, tools, the fuzz target);
// readLater() never waits: the child runs and its answer is taken in on a
// thread of the readers' own, and handed to the caller's thread through its
// event loop (the main thread's way, so that the show goes on meanwhile).
namespace PictureReaderProcess {

// The child's address space, in megabytes: an 8192 x 8192 float RGBA picture
// and its conversion fit, a header that declares gigabytes does not.
constexpr int MemoryLimitMb = 3072;
// CPU time counts the kernel's too: a 16384 x 16384 PNG converted to BGRA
// takes 2 s in the decoder and 3 s in the kernel clearing its pages.
constexpr int CpuLimitSeconds = 15;
// The longest a read (the decode and the hand-over of its rows) may stand
// before the child is killed, whatever else runs on the machine.
constexpr int WallLimitMs = 120000;
// The reader's exit code for a file of a kind it does not read.
constexpr int UnknownKindExitCode = 3;
// Children that readLater() runs at once; later reads wait their turn, so
// that a show of many pictures does not hold many children of up to
// MemoryLimitMb each.
constexpr int ConcurrentReads = 2;

struct Picture
{
    std::unique_ptr<KorBitmap> bitmap;   // row 0 at the top
    QString description;                 // the library's name of the format
};

// The decoded picture, or a null bitmap and a log line naming the file and
// the reason (no reader, crash, time limit, refusal). Waits for the child,
// WallLimitMs at most: any thread that may wait, never the main thread of a
// running show.
Picture read(const QString &path, bool toBgra8);

// The same, given up as soon as stop is set (looked at every 50 ms at most):
// the child is killed, the picture refused with a log line, and the file is
// judged neither way. For a worker whose owner may stop it mid-read.
Picture read(const QString &path, bool toBgra8, const std::atomic<bool> &stop);

// Whether the reader's last read of path, the file as it is now, refused it
// as a damaged picture of a kind it reads (a header check refused it, neither
// of its decoders read it, it crashed, ran out of CPU time or memory), rather
// than as a file of a kind it does not read. Such a file is offered to no
// other reader. The verdicts on the last few dozen files are kept. Any thread.
bool refusedAsDamaged(const QString &path);

// Whether the reader's last read of path, the file as it is now, was ended
// by the wall-clock limit: no verdict on the file, which is not damaged, but
// one no other reader is offered either (they would read it in the asking
// process). Any thread.
bool endedUnread(const QString &path);

// A read started by readLater().
class PendingRead
{
public:
    // From the thread that started the read: once this returns the answer is
    // never handed over, and a child still running is killed within about
    // 50 ms. Cancelling again does nothing.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

private:
    friend class ReadTask;
    // Held while the answer is handed over, so that cancel() and the hand-over
    // never cross.
    std::mutex m_handOver;
    std::atomic<bool> m_cancelled{false};
};

// Called with the answer (a null bitmap when refused, with its log line
// written) on the receiver's thread.
using Answer = std::function<void(Picture &picture)>;

// Starts reading path and returns at once. answer runs later on receiver's
// thread, from its event loop, unless the read was cancelled first; receiver
// must cancel its reads before it goes. At most ConcurrentReads children run
// at once, in the order asked.
std::shared_ptr<PendingRead> readLater(const QString &path, bool toBgra8, QObject *receiver, Answer answer);

// The reader executable that read() runs: KORVALITE_PICTURE_READER when it
// names an executable (tests put a reader that stalls or dies in its place),
// else the one beside the program, else the one of the build tree; empty
// when none is found.
QString readerPath();

} // namespace PictureReaderProcess
