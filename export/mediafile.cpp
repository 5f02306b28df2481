#include "export/mediafile.h"

#include "core/log.h"
#include "core/savefile.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QIODevice>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <FreeImage.h>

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
    const QByteArray encoded = path.toUtf8();
    const FREE_IMAGE_FORMAT type = FreeImage_GetFileType(encoded.constData(), 0);
    if (type == FIF_UNKNOWN) {
        qDebugPrintf("FreeImageSource: Unknown image file format (%s)", encoded.constData());
        return;
    }
    bitmap = FreeImage_Load(type, encoded.constData(), 0);
    if (!bitmap)
        return;
    width = int(FreeImage_GetWidth(bitmap));
    height = int(FreeImage_GetHeight(bitmap));
    valid = width > 0 && height > 0;
    name = fileNameOf(path);
}

ImageFile::~ImageFile()
{
    if (bitmap)
        FreeImage_Unload(bitmap);
}

bool ImageFile::saveAsPng(const QString &target, QString *error) const
{
    if (!bitmap) {
        if (error)
            *error = QStringLiteral("no picture was loaded");
        return false;
    }
    FIMEMORY *memory = FreeImage_OpenMemory();
    if (!memory) {
        if (error)
            *error = QStringLiteral("out of memory");
        return false;
    }
    BYTE *data = nullptr;
    DWORD size = 0;
    const bool encoded = FreeImage_SaveToMemory(FIF_PNG, bitmap, memory, PNG_DEFAULT)
        && FreeImage_AcquireMemory(memory, &data, &size) && data && size > 0;
    bool written = false;
    if (!encoded) {
        if (error)
            *error = QStringLiteral("the picture could not be encoded as PNG");
    } else {
        written = SaveFile::write(target,
            [data, size](QIODevice *device) {
                return device->write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
            },
            error);
    }
    FreeImage_CloseMemory(memory);
    return written;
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
