#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

class QSize;
class QSizeF;

// What the export dialog asks of the window that opens it: which surfaces lie
// on an output and how many the player can show, the writer of the mapping
// file, and the pixel size of a stage size. The window installs itself while
// the dialog runs; without a host every count is 0 and nothing is written.
class MiniKorExportHost
{
public:
    virtual ~MiniKorExportHost();

    virtual bool isSurfaceOnOutput(int row, int outputRow) const = 0;
    virtual int countSurfacesOnOutput(int outputRow) const = 0;
    virtual int countQuadsOnOutput(int outputRow) const = 0;
    virtual int countTrianglesOnOutput(int outputRow) const = 0;
    virtual bool isMiniKorCompatibleSurface(int row) const = 0;
    // Writes "mapping.minikor"; false, with *error (may be null) saying why,
    // when the file was not written.
    virtual bool exportMiniKorMapping(const QString &path, int outputRow, const QSize &resolution, int frequency,
        const QString &version, const QString &media, int audio, QString *error) const = 0;
    // A size in stage units as pixels of the output preview's scene.
    virtual QSizeF mapSizeFromNormalized(const QSizeF &size) const = 0;

    // Installs a host (not owned); null removes it.
    static void install(MiniKorExportHost *host);
    static MiniKorExportHost *current();
};

// A mounted volume as the card watch sees it.
struct MiniKorVolume {
    QString name;
    QString rootPath;
    QString fileSystemType;
    // The block device, such as "/dev/mmcblk0p1".
    QString device;
    qint64 bytesTotal = 0;
};

namespace MiniKorVolumes {

using Provider = std::function<QList<MiniKorVolume>()>;

// The mounted volumes: QStorageInfo's, or the installed provider's.
QList<MiniKorVolume> mounted();
// Replaces the system's list (tests put a list of folders in); an empty
// function brings it back.
void setProvider(Provider provider);

// The whole disk a partition device belongs to: "/dev/sdb1" gives "/dev/sdb",
// "/dev/mmcblk0p1" gives "/dev/mmcblk0".
QString diskOf(const QString &device);

} // namespace MiniKorVolumes

// The archive of the player software an out-dated card is updated from; the
// application sets it at start-up (its resources folder + "/MiniKor_update.zip").
QString miniKorUpdateArchive();
void setMiniKorUpdateArchive(const QString &path);
