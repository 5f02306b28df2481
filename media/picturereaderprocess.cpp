#include "media/picturereaderprocess.h"

#include "core/log.h"
#include "media/bitmap/korbitmap.h"

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QRunnable>
#include <QtCore/QThreadPool>

#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <new>

namespace PictureReaderProcess {

namespace {

const char kReaderName[] = "korvalite-picture-reader";
// "KVPR", version, width, height, layout, bytes per row, name length.
constexpr int kHeaderBytes = 4 + 6 * 4;
constexpr int kMaxDescription = 256;
// Rows the program takes from the reader: within what the child may hold.
constexpr std::int64_t kMaxPixelBytes = std::int64_t(MemoryLimitMb) * 1024 * 1024;

// The bitmap code of each layout of the reader's answer, and its pixel size.
struct LayoutCode
{
    int code;
    int bytesPerPixel;
};
const LayoutCode kLayouts[] = {
    {KorBitmap::BGR888, 3},      {KorBitmap::BGRA8888, 4},   {KorBitmap::L16, 2},
    {KorBitmap::Float32R, 4},    {KorBitmap::Float32RGB, 12}, {KorBitmap::Float32RGBA, 16},
};

std::int32_t intAt(const QByteArray &bytes, int at)
{
    std::int32_t value = 0;
    std::memcpy(&value, bytes.constData() + at, sizeof value);
    return value;
}

// The longest one wait for the child lasts, so that a cancelled read stops
// soon after.
constexpr int kSliceMs = 50;

int sliceMs(const QDeadlineTimer &deadline)
{
    return int(qBound<qint64>(1, deadline.remainingTime(), kSliceMs));
}

bool stopped(const QDeadlineTimer &deadline, const std::atomic<bool> *cancelled)
{
    return deadline.hasExpired() || (cancelled && cancelled->load());
}

// Reads exactly size bytes of the child's output into target before the
// deadline; false when the child ends, the time runs out, the read is
// cancelled or it fails.
bool readExactly(QProcess &process, char *target, std::int64_t size, const QDeadlineTimer &deadline,
                 const std::atomic<bool> *cancelled)
{
    std::int64_t done = 0;
    while (done < size) {
        if (process.bytesAvailable() == 0) {
            // A finished child's output has all been taken in already.
            if (stopped(deadline, cancelled) || process.state() != QProcess::Running)
                return false;
            process.waitForReadyRead(sliceMs(deadline));
            continue;
        }
        const qint64 got = process.read(target + done, size - done);
        if (got < 0)
            return false;
        done += got;
    }
    return true;
}

bool waitStarted(QProcess &process, const QDeadlineTimer &deadline, const std::atomic<bool> *cancelled)
{
    while (!process.waitForStarted(sliceMs(deadline))) {
        if (process.state() != QProcess::Starting || stopped(deadline, cancelled))
            return false;
    }
    return true;
}

bool waitFinished(QProcess &process, const QDeadlineTimer &deadline, const std::atomic<bool> *cancelled)
{
    while (process.state() != QProcess::NotRunning) {
        if (stopped(deadline, cancelled))
            return false;
        process.waitForFinished(sliceMs(deadline));
    }
    return true;
}

// The files the reader found damaged, or gave up on at the wall-clock
// limit, lately, each with its size and time then: a file changed since is
// judged anew.
enum class Outcome { Read, Damaged, Unread };
struct Verdict
{
    QString path;
    Outcome outcome = Outcome::Damaged;
    qint64 size = -1;
    QDateTime modified;
};
constexpr std::size_t kVerdictsKept = 64;

struct Verdicts
{
    std::mutex lock;
    std::deque<Verdict> kept;
};
Q_GLOBAL_STATIC(Verdicts, verdicts)

void noteVerdict(const QString &path, Outcome outcome)
{
    Verdicts *all = verdicts();
    if (!all)
        return;
    const QFileInfo info(path);
    const std::lock_guard<std::mutex> lock(all->lock);
    for (auto it = all->kept.begin(); it != all->kept.end();) {
        if (it->path == path)
            it = all->kept.erase(it);
        else
            ++it;
    }
    if (outcome == Outcome::Read)
        return;
    all->kept.push_back(Verdict{path, outcome, info.size(), info.lastModified()});
    while (all->kept.size() > kVerdictsKept)
        all->kept.pop_front();
}

// Whether the last verdict kept on path, the file as it is now, is outcome.
bool lastVerdictIs(const QString &path, Outcome outcome)
{
    Verdicts *all = verdicts();
    if (!all)
        return false;
    const QFileInfo info(path);
    const std::lock_guard<std::mutex> lock(all->lock);
    for (const Verdict &verdict : all->kept) {
        if (verdict.path == path)
            return verdict.outcome == outcome && info.exists() && verdict.size == info.size()
                && verdict.modified == info.lastModified();
    }
    return false;
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(2000);
}

// The read of both entries; cancelled, when given, is polled at every wait.
Picture readWith(const QString &reader, const QString &path, bool toBgra8, const std::atomic<bool> *cancelled)
{
    Picture picture;
    if (reader.isEmpty()) {
        qLogMsg() << "Picture reader" << kReaderName << "not found beside the program: cannot read" << path;
        return picture;
    }
    const QDeadlineTimer deadline(WallLimitMs);
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(reader, {QString::number(MemoryLimitMb), QString::number(CpuLimitSeconds),
                           toBgra8 ? QStringLiteral("1") : QStringLiteral("0"), path});
    if (!waitStarted(process, deadline, cancelled)) {
        qLogMsg() << "Picture reader could not start for" << path << ":" << process.errorString();
        stop(process);
        return picture;
    }

    auto refuse = [&](const char *reason) {
        const bool late = deadline.hasExpired() && process.state() == QProcess::Running;
        const bool dropped = cancelled && cancelled->load();
        stop(process);
        if (dropped) {
            qLogMsg() << "Picture" << path << "no longer wanted: its reading stopped";
            return Picture();
        }
        // A file of a kind the reader does not read is no damaged picture
        // (the reader's exit code 3), nor one it did not finish in time (a
        // stopped or starved child: its limits end a runaway long before);
        // anything else it refused is.
        const bool unknownKind =
            !late && process.exitStatus() == QProcess::NormalExit && process.exitCode() == UnknownKindExitCode;
        noteVerdict(path, late ? Outcome::Unread : unknownKind ? Outcome::Read : Outcome::Damaged);
        if (late) {
            qLogMsg() << "Picture" << path << "not read: the reader stood" << WallLimitMs / 1000
                      << "s without an answer (not a damaged picture)";
            return Picture();
        }
        QString detail = QString::fromUtf8(process.readAllStandardError().left(200)).trimmed();
        if (process.exitStatus() == QProcess::CrashExit)
            detail = QStringLiteral("the reader crashed");
        qLogMsg() << "Picture" << path << "refused:" << reason << (detail.isEmpty() ? QString() : detail);
        return Picture();
    };

    QByteArray header(kHeaderBytes, '\0');
    if (!readExactly(process, header.data(), kHeaderBytes, deadline, cancelled))
        return refuse("no picture");
    const std::int32_t width = intAt(header, 8), height = intAt(header, 12), layout = intAt(header, 16);
    const std::int32_t bytesPerRow = intAt(header, 20), descriptionLength = intAt(header, 24);
    if (std::memcmp(header.constData(), "KVPR", 4) != 0 || intAt(header, 4) != 1 || layout < 0
        || layout >= int(sizeof kLayouts / sizeof kLayouts[0]) || width < 1 || height < 1
        || descriptionLength < 0 || descriptionLength > kMaxDescription
        || bytesPerRow < std::int64_t(width) * kLayouts[layout].bytesPerPixel
        || std::int64_t(bytesPerRow) * height > kMaxPixelBytes)
        return refuse("malformed answer");
    QByteArray description(descriptionLength, '\0');
    if (!readExactly(process, description.data(), descriptionLength, deadline, cancelled))
        return refuse("answer truncated");
    std::unique_ptr<KorBitmap> bitmap;
    try {
        bitmap.reset(KorBitmap::createPacked(width, height, kLayouts[layout].code, bytesPerRow));
    } catch (const std::bad_alloc &) {
        return refuse("no memory for the pixels");
    }
    if (!readExactly(process, reinterpret_cast<char *>(bitmap->planes[0].data), std::int64_t(bytesPerRow) * height,
                     deadline, cancelled))
        return refuse("answer truncated");
    if (!waitFinished(process, deadline, cancelled) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return refuse("the reader did not finish cleanly");
    picture.bitmap = std::move(bitmap);
    picture.description = QString::fromUtf8(description);
    noteVerdict(path, Outcome::Read);
    return picture;
}

// The readers' own threads: a read waits for its child there, never on the
// thread that asked.
// At the program's end they wait for the reads still running, which their
// owners have cancelled by then.
class ReaderThreads : public QThreadPool
{
public:
    ReaderThreads() { setMaxThreadCount(ConcurrentReads); }
};
Q_GLOBAL_STATIC(ReaderThreads, readerThreads)

} // namespace

QString readerPath()
{
    const QString given = qEnvironmentVariable("KORVALITE_PICTURE_READER");
    if (!given.isEmpty() && QFileInfo(given).isExecutable())
        return given;
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kReaderName);
    if (QFileInfo(beside).isExecutable())
        return beside;
#ifdef KORVALITE_PICTURE_READER_BUILT
    // Test programs of the build tree run from folders of their own.
    const QString built = QStringLiteral(KORVALITE_PICTURE_READER_BUILT);
    if (QFileInfo(built).isExecutable())
        return built;
#endif
    return QString();
}

Picture read(const QString &path, bool toBgra8)
{
    return readWith(readerPath(), path, toBgra8, nullptr);
}

Picture read(const QString &path, bool toBgra8, const std::atomic<bool> &stop)
{
    return readWith(readerPath(), path, toBgra8, &stop);
}

bool refusedAsDamaged(const QString &path)
{
    return lastVerdictIs(path, Outcome::Damaged);
}

bool endedUnread(const QString &path)
{
    return lastVerdictIs(path, Outcome::Unread);
}

void PendingRead::cancel()
{
    const std::lock_guard<std::mutex> lock(m_handOver);
    m_cancelled.store(true);
}

// One read of readLater() on a reader thread.
class ReadTask : public QRunnable
{
public:
    ReadTask(QString reader, QString path, bool toBgra8, QObject *receiver, Answer answer,
             std::shared_ptr<PendingRead> request)
        : m_reader(std::move(reader)), m_path(std::move(path)), m_toBgra8(toBgra8), m_receiver(receiver),
          m_answer(std::move(answer)), m_request(std::move(request))
    {
    }

    void run() override
    {
        try {
            readAndHandOver();
        } catch (const std::exception &e) {
            qLogMsg() << "Exception trapped reading picture" << m_path << e.what();
        } catch (...) {
            qLogMsg() << "Exception trapped reading picture" << m_path;
        }
    }

private:
    void readAndHandOver()
    {
        if (m_request->isCancelled())
            return;
        auto picture = std::make_shared<Picture>(readWith(m_reader, m_path, m_toBgra8, &m_request->m_cancelled));
        // The receiver is alive until it cancels, which waits for this lock:
        // the answer is posted to a living object or not at all. One posted
        // and not yet delivered when it goes is dropped with it.
        const std::lock_guard<std::mutex> lock(m_request->m_handOver);
        if (m_request->isCancelled())
            return;
        std::shared_ptr<PendingRead> request = m_request;
        Answer answer = std::move(m_answer);
        const QString path = m_path;
        QMetaObject::invokeMethod(
            m_receiver,
            [request, picture, answer, path] {
                try {
                    if (!request->isCancelled())
                        answer(*picture);
                } catch (const std::exception &e) {
                    qLogMsg() << "Exception trapped taking picture" << path << e.what();
                } catch (...) {
                    qLogMsg() << "Exception trapped taking picture" << path;
                }
            },
            Qt::QueuedConnection);
    }

    QString m_reader;
    QString m_path;
    bool m_toBgra8;
    QObject *m_receiver;
    Answer m_answer;
    std::shared_ptr<PendingRead> m_request;
};

std::shared_ptr<PendingRead> readLater(const QString &path, bool toBgra8, QObject *receiver, Answer answer)
{
    auto request = std::make_shared<PendingRead>();
    // The reader is chosen now, on the asking thread.
    readerThreads()->start(new ReadTask(readerPath(), path, toBgra8, receiver, std::move(answer), request));
    return request;
}

} // namespace PictureReaderProcess
