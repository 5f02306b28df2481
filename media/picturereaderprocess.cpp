#include "media/picturereaderprocess.h"

#include "core/log.h"
#include "media/bitmap/korbitmap.h"

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <cstdint>
#include <cstring>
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

// Reads exactly size bytes of the child's output into target before the
// deadline; false when the child ends, the time runs out or it fails.
bool readExactly(QProcess &process, char *target, std::int64_t size, const QDeadlineTimer &deadline)
{
    std::int64_t done = 0;
    while (done < size) {
        if (process.bytesAvailable() == 0) {
            // A finished child's output has all been taken in already.
            if (deadline.hasExpired() || process.state() != QProcess::Running)
                return false;
            process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            continue;
        }
        const qint64 got = process.read(target + done, size - done);
        if (got < 0)
            return false;
        done += got;
    }
    return true;
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(2000);
}

} // namespace

QString readerPath()
{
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
    Picture picture;
    const QString reader = readerPath();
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
    if (!process.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime())))) {
        qLogMsg() << "Picture reader could not start for" << path << ":" << process.errorString();
        stop(process);
        return picture;
    }

    auto refuse = [&](const char *reason) {
        const bool late = deadline.hasExpired() && process.state() == QProcess::Running;
        stop(process);
        QString detail = QString::fromUtf8(process.readAllStandardError().left(200)).trimmed();
        if (late)
            detail = QStringLiteral("no answer within %1 ms").arg(WallLimitMs);
        else if (process.exitStatus() == QProcess::CrashExit)
            detail = QStringLiteral("the reader crashed");
        qLogMsg() << "Picture" << path << "refused:" << reason << (detail.isEmpty() ? QString() : detail);
        return Picture();
    };

    QByteArray header(kHeaderBytes, '\0');
    if (!readExactly(process, header.data(), kHeaderBytes, deadline))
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
    if (!readExactly(process, description.data(), descriptionLength, deadline))
        return refuse("answer truncated");
    std::unique_ptr<KorBitmap> bitmap;
    try {
        bitmap.reset(KorBitmap::createPacked(width, height, kLayouts[layout].code, bytesPerRow));
    } catch (const std::bad_alloc &) {
        return refuse("no memory for the pixels");
    }
    if (!readExactly(process, reinterpret_cast<char *>(bitmap->planes[0].data), std::int64_t(bytesPerRow) * height,
                     deadline))
        return refuse("answer truncated");
    if (!process.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())))
        || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return refuse("the reader did not finish cleanly");
    picture.bitmap = std::move(bitmap);
    picture.description = QString::fromUtf8(description);
    return picture;
}

} // namespace PictureReaderProcess
