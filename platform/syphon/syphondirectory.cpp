#include "platform/syphon/syphondirectory.h"

#include "platform/syphon/framefile.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace syphon;

namespace {

// Reads the header of a live server's file; false (logged once per file
// state by the caller) for a dead, foreign or damaged one.
enum class FileState { Live, Dead, Refused };

FileState inspect(const QString &path, SyphonServerDescription *description, std::string *why)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info{};
    const int fd = openFrameFile(name.constData(), O_RDONLY, &info, why);
    if (fd < 0)
        return FileState::Refused;
    // The server holds an exclusive lock for its whole life; getting one
    // here means nobody serves this file any more.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::unlink(name.constData());
        ::close(fd);
        return FileState::Dead;
    }
    alignas(FrameFileHeader) unsigned char buffer[sizeof(FrameFileHeader)];
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    if (got != ssize_t(sizeof buffer)) {
        *why = "file shorter than its header";
        return FileState::Refused;
    }
    HeaderInfo header;
    // The slots must fit in the file as it is now.
    if (!readHeader(buffer, std::size_t(info.st_size) < sizeof buffer ? sizeof buffer : std::size_t(info.st_size),
            &header, why)) {
        return FileState::Refused;
    }
    if (std::size_t(info.st_size) < fileSizeFor(header.slotCapacity)) {
        *why = "file shorter than its slots";
        return FileState::Refused;
    }
    if (path.section(QLatin1Char('/'), -1) != QString::fromStdString(header.uuid) + QStringLiteral(".kvframes")) {
        *why = "file name and UUID differ";
        return FileState::Refused;
    }
    description->uuid = header.uuid;
    description->name = header.name;
    description->appName = header.appName;
    description->path = path.toStdString();
    return FileState::Live;
}

// Where frames live when the runtime folder is on a disk.
const char kMemoryRoot[] = "/dev/shm";

// Whether the files of the folder live in memory only. A shared writable
// mapping of a file on a disk is written back to that disk: every published
// frame would become disk writes.
bool inMemory(const QString &folder)
{
    struct statfs info{};
    if (::statfs(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
}

// The frame folder of a runtime folder: "korvalite-syphon" in it when it is in
// memory, else one of this user in memory named after the runtime folder, so
// that the programs of one runtime folder still find each other and no others.
QString frameFolderOf(const QString &runtime)
{
    if (inMemory(runtime))
        return runtime + QStringLiteral("/korvalite-syphon");
    static std::mutex logMutex;
    static QString loggedRuntime;
    std::lock_guard<std::mutex> lock(logMutex);
    const QString memory = QString::fromLatin1(kMemoryRoot);
    if (!inMemory(memory)) {
        if (loggedRuntime != runtime)
            qWarning().noquote() << "Syphon: neither" << runtime << "nor" << memory
                                 << "is in memory; frames are written to disk";
        loggedRuntime = runtime;
        return runtime + QStringLiteral("/korvalite-syphon");
    }
    const QString canonical = QDir(runtime).canonicalPath();
    const QByteArray key = QCryptographicHash::hash(QFile::encodeName(canonical.isEmpty() ? runtime : canonical),
        QCryptographicHash::Sha1).toHex().left(16);
    const QString path = QStringLiteral("%1/korvalite-syphon-%2-%3")
                             .arg(memory)
                             .arg(uint(::getuid()))
                             .arg(QString::fromLatin1(key));
    if (loggedRuntime != runtime)
        qInfo().noquote() << "Syphon: runtime folder" << runtime << "is on a disk; frames go to" << path;
    loggedRuntime = runtime;
    return path;
}

} // namespace

struct SyphonServerDirectory::Private {
    QFileSystemWatcher watcher;
    QTimer lockCheck;
    // Refused files already logged, so that a damaged file costs one line.
    QStringList refusedLogged;
};

SyphonServerDirectory *SyphonServerDirectory::sharedDirectory()
{
    static SyphonServerDirectory *directory = new SyphonServerDirectory;
    return directory;
}

QString SyphonServerDirectory::folder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        qWarning() << "Syphon: no runtime folder";
        return QString();
    }
    const QString path = frameFolderOf(runtime);
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        qWarning().noquote() << "Syphon: cannot make" << path << std::strerror(errno);
        return QString();
    }
    struct stat info{};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
        qWarning().noquote() << "Syphon:" << path << "is not a folder of this user";
        return QString();
    }
    // The listing asks once a second: one line per refusal, not per look.
    static std::mutex logMutex;
    static QString loggedRefusal;
    std::lock_guard<std::mutex> lock(logMutex);
    // Frames are private to the user: a folder others may enter or list was
    // not made here, or was opened up since, and is left alone.
    const mode_t mode = info.st_mode & 07777;
    if (mode != 0700) {
        const QString refusal = QStringLiteral("Syphon: frame folder %1 refused: mode 0%2, not 0700")
                                    .arg(path)
                                    .arg(uint(mode), 3, 8, QLatin1Char('0'));
        if (refusal != loggedRefusal)
            qWarning().noquote() << refusal;
        loggedRefusal = refusal;
        return QString();
    }
    loggedRefusal.clear();
    return path;
}

SyphonServerDirectory::SyphonServerDirectory() : d(new Private)
{
    const QString path = folder();
    if (!path.isEmpty())
        d->watcher.addPath(path);
    connect(&d->watcher, &QFileSystemWatcher::directoryChanged, this, &SyphonServerDirectory::refresh);
    connect(&d->lockCheck, &QTimer::timeout, this, &SyphonServerDirectory::refresh);
    d->lockCheck.start(1000);
    refresh();
}

SyphonServerDirectory::~SyphonServerDirectory() = default;

void SyphonServerDirectory::refresh()
{
    try {
        const QString path = folder();
        std::vector<SyphonServerDescription> found;
        if (!path.isEmpty()) {
            const QStringList files =
                QDir(path).entryList({QStringLiteral("*.kvframes")}, QDir::Files | QDir::Hidden, QDir::Name);
            for (const QString &file : files) {
                const QString filePath = path + QLatin1Char('/') + file;
                SyphonServerDescription description;
                std::string why;
                switch (inspect(filePath, &description, &why)) {
                case FileState::Live:
                    found.push_back(description);
                    break;
                case FileState::Dead:
                    qInfo().noquote() << "Syphon: dropped the file of a dead server" << filePath;
                    break;
                case FileState::Refused:
                    if (!d->refusedLogged.contains(filePath)) {
                        d->refusedLogged.append(filePath);
                        qWarning().noquote() << "Syphon: refused frame file" << filePath << QString::fromStdString(why);
                    }
                    break;
                }
            }
        }
        // Servers known before keep their place; new ones come after them.
        std::vector<SyphonServerDescription> ordered;
        for (const SyphonServerDescription &known : m_servers) {
            if (std::find(found.begin(), found.end(), known) != found.end())
                ordered.push_back(known);
        }
        for (const SyphonServerDescription &server : found) {
            if (std::find(ordered.begin(), ordered.end(), server) == ordered.end())
                ordered.push_back(server);
        }
        if (ordered == m_servers)
            return;
        m_servers = std::move(ordered);
        Q_EMIT serversChanged();
    } catch (const std::exception &e) {
        qWarning() << "Syphon: listing servers failed:" << e.what();
    } catch (...) {
        qWarning() << "Syphon: listing servers failed";
    }
}
