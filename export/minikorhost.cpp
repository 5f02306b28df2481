/*
 * Keeps three process-wide settings behind accessors: the installed export host, a replacement
 * source of volumes and the path of the update archive. Volumes come from the replacement when one
 * is set, else from QStorageInfo, and diskOf maps a device to its whole disk. Nothing here locks,
 * so setting and reading from different threads needs ordering by the callers.
 */
#include "export/minikorhost.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStorageInfo>

namespace {

// Borrowed, not owned: install does not delete the host it replaces.
MiniKorExportHost *g_host = nullptr;

MiniKorVolumes::Provider &provider()
{
    static MiniKorVolumes::Provider stored;
    return stored;
}

QString &updateArchive()
{
    static QString path;
    return path;
}

} // namespace

MiniKorExportHost::~MiniKorExportHost()
{
    // A host that a later install has replaced must not clear its successor when it is destroyed.
    if (g_host == this)
        g_host = nullptr;
}

void MiniKorExportHost::install(MiniKorExportHost *host)
{
    g_host = host;
}

MiniKorExportHost *MiniKorExportHost::current()
{
    return g_host;
}

QList<MiniKorVolume> MiniKorVolumes::mounted()
{
    // A provider replaces the system's list entirely; setting one that tests false brings the
    // system's list back.
    if (provider())
        return provider()();
    QList<MiniKorVolume> volumes;
    const QList<QStorageInfo> infos = QStorageInfo::mountedVolumes();
    for (const QStorageInfo &info : infos) {
        if (!info.isValid() || !info.isReady())
            continue;
        MiniKorVolume volume;
        volume.name = info.name();
        volume.rootPath = info.rootPath();
        volume.fileSystemType = QString::fromLatin1(info.fileSystemType());
        volume.device = QString::fromLocal8Bit(info.device());
        volume.bytesTotal = info.bytesTotal();
        volumes.append(volume);
    }
    return volumes;
}

void MiniKorVolumes::setProvider(Provider newProvider)
{
    provider() = std::move(newProvider);
}

QString MiniKorVolumes::diskOf(const QString &device)
{
    const QString name = QFileInfo(device).fileName();
    // The kernel knows: a partition's folder lies inside its disk's.
    const QFileInfo block(QStringLiteral("/sys/class/block/") + name);
    // With an empty name the path would be the class folder itself, which exists.
    if (!name.isEmpty() && block.exists()) {
        const QString canonical = block.canonicalFilePath();
        // The class entries are links, so the path is resolved first: "sdb1" then lies in a folder
        // "sdb", and "/dev/sdb1" gives "/dev/sdb". A device without a "partition" entry is
        // returned unchanged.
        if (QFileInfo::exists(canonical + QStringLiteral("/partition")))
            return QFileInfo(device).absolutePath() + QLatin1Char('/') + QFileInfo(canonical).dir().dirName();
        return device;
    }
    // Else by the naming rules: "mmcblk0p1" and "nvme0n1p2" end in p and a
    // number after a digit, "sdb1" in a number after a letter.
    static const QRegularExpression numbered(QStringLiteral("^(.*\\d)p\\d+$"));
    static const QRegularExpression lettered(QStringLiteral("^(.*\\D)\\d+$"));
    // This pattern must come first: the lettered one also matches "/dev/mmcblk0p1" and would leave
    // "/dev/mmcblk0p" instead of "/dev/mmcblk0".
    QRegularExpressionMatch match = numbered.match(device);
    if (match.hasMatch())
        return match.captured(1);
    match = lettered.match(device);
    if (match.hasMatch())
        return match.captured(1);
    return device;
}

QString miniKorUpdateArchive()
{
    return updateArchive();
}

void setMiniKorUpdateArchive(const QString &path)
{
    updateArchive() = path;
}
