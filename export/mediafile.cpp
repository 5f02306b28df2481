#include "export/mediafile.h"

#include "core/log.h"
#include "core/savefile.h"
#include "media/bitmap/korbitmap.h"
#include "media/picturereaderprocess.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QIODevice>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QImage>

namespace {

QString &storedEncoderPath()
{
    static QString path;
    return path;
}

QString &storedProbePath()
{
    static QString path;
    return path;
}

QString locate(const QString &name)
{
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    const QFileInfo info(beside);
    if (info.isFile() && info.isExecutable())
        return beside;
    const QString onPath = QStandardPaths::findExecutable(name);
    // Not found: the bare name, which then fails to start and says so.
    return onPath.isEmpty() ? name : onPath;
}

} // namespace

QString encoderProgramPath()
{
    return storedEncoderPath();
}

QString probeProgramPath()
{
    return storedProbePath();
}

void locateMiniKorPrograms()
{
    storedEncoderPath() = locate(QStringLiteral("ffmpeg"));
    storedProbePath() = locate(QStringLiteral("ffprobe"));
}

QString localFileAddress(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return QString();
    return QStringLiteral("file:") + info.absoluteFilePath();
}

MediaFile::~MediaFile() = default;

ImageFile::ImageFile(const QString &path) : MediaFile(path)
{
    name = fileNameOf(path);
}

ImageFile::~ImageFile() = default;

namespace {

// The reader's 32-bit BGRA answer, which holds the picture as the views show
// it (grey in all three colours whatever its depth, floats clamped and
// rounded, linear light through the sRGB transfer), as a QImage with pixels
// of its own; an opaque picture as RGB, so that its PNG carries no alpha.
QImage shownPicture(const KorBitmap &decoded, QString *error)
{
    if (decoded.format != KorBitmap::BGRA8888 || decoded.planes.empty() || !decoded.planes[0].data
        || decoded.width < 1 || decoded.height < 1 || decoded.planes[0].bytesPerRow < decoded.width * 4) {
        *error = QStringLiteral("the picture reader gave no 32-bit picture");
        return QImage();
    }
    const QImage wrapped(decoded.planes[0].data, decoded.width, decoded.height, decoded.planes[0].bytesPerRow,
        QImage::Format_ARGB32);
    bool opaque = true;
    for (int y = 0; y < wrapped.height() && opaque; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(wrapped.constScanLine(y));
        for (int x = 0; x < wrapped.width(); ++x)
            if (qAlpha(row[x]) != 255) {
                opaque = false;
                break;
            }
    }
    // Both conversions copy: the image outlives the bitmap.
    const QImage image = opaque ? wrapped.convertToFormat(QImage::Format_RGB32) : wrapped.copy();
    if (image.isNull())
        *error = QStringLiteral("no memory for a picture of %1 x %2").arg(decoded.width).arg(decoded.height);
    return image;
}

} // namespace

bool writePictureAsPng(const QString &source, const QString &target, QString *error, const std::atomic<bool> *stop)
{
    QString why;
    const auto fail = [&](const QString &reason) {
        qLogMsg() << "Picture" << source << "not written to" << target << ":" << reason;
        if (error)
            *error = reason;
        return false;
    };
    if (localFileAddress(source).isEmpty())
        return fail(QStringLiteral("the picture file is missing"));
    // In 8 bits as the views show it: the reader codes every depth for the
    // display before it rounds.
    const auto stopped = [stop] { return stop && stop->load(); };
    const PictureReaderProcess::Picture decoded =
        stop ? PictureReaderProcess::read(source, true, *stop) : PictureReaderProcess::read(source, true);
    if (stopped())
        return fail(QStringLiteral("the export was stopped"));
    if (!decoded.bitmap)
        return fail(QStringLiteral("the picture could not be read"));
    const QImage image = shownPicture(*decoded.bitmap, &why);
    if (image.isNull())
        return fail(why);
    // Encoding a large picture takes a while: not for a run that has ended.
    if (stopped())
        return fail(QStringLiteral("the export was stopped"));
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            return fail(QStringLiteral("the picture could not be encoded as PNG"));
    }
    if (!SaveFile::write(target,
            [&encoded](QIODevice *device) { return device->write(encoded) == qint64(encoded.size()); }, &why))
        return fail(why.isEmpty() ? QStringLiteral("the file could not be written") : why);
    return true;
}

MovieFile::MovieFile(const QString &path) : QObject(nullptr), MediaFile(path)
{
    probeProcess = new QProcess(this);
    connect(probeProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [this](int exitCode, QProcess::ExitStatus) { infoQueryingFinished(exitCode); });
    connect(probeProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && !infoReady)
            markUnsupported();
    });
    name = fileNameOf(path);
}

MovieFile::~MovieFile()
{
    // The process is a child: deleting it kills a probe still running, and
    // nothing of it may reach this half-destroyed object meanwhile.
    if (probeProcess)
        probeProcess->disconnect(this);
}

void MovieFile::queryInfo()
{
    const QString address = localFileAddress(path);
    if (address.isEmpty()) {
        qLogMsg() << "Not a local movie file, not probed:" << path;
        markUnsupported();
        return;
    }
    probeProcess->setProcessChannelMode(QProcess::MergedChannels);
    probeProcess->start(probeProgramPath(),
        {QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-count_frames"),
            QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"),
            QStringLiteral("default=nokey=1:noprint_wrappers=1"), address},
        QIODevice::ReadWrite);
    // Nothing is ever typed to the probe: it must never wait for an answer.
    probeProcess->closeWriteChannel();
}

void MovieFile::infoQueryingFinished(int exitCode)
{
    Q_UNUSED(exitCode)
    if (infoReady)
        return;
    bool decodable = false;
    if (!parseProbeOutput(probeProcess->readAll(), &info, &decodable)) {
        // Too little output to read: never waited for again.
        markUnsupported();
        return;
    }
    supported = decodable;
    infoReady = true;
    emit ready();
}

void MovieFile::markUnsupported()
{
    supported = false;
    infoReady = true;
    emit ready();
}
