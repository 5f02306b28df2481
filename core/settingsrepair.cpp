#include "core/settingsrepair.h"

#include "core/log.h"
#include "core/savefile.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QIODevice>
#include <QtCore/QSettings>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <new>

namespace {

// Larger than any store the program writes by a wide margin.
constexpr qint64 kMostRepairedBytes = 16 * 1024 * 1024;
// Binary values looked at one by one; a store holds a few dozen. A file with
// more is set aside whole rather than read again for each.
constexpr int kMostProbedLines = 4096;
// Keys named one by one in the log; the rest are counted.
constexpr int kMostNamedKeys = 20;

// Whether the store's reader takes the whole file at path.
bool readable(const QString &path)
{
    try {
        const QSettings settings(path, QSettings::IniFormat);
        settings.allKeys();
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    } catch (...) {
        return false;
    }
}

// The text of a line of the file up to its "=", for the log.
QString keyOf(const QByteArray &section, const QByteArray &line)
{
    const int equals = line.indexOf('=');
    const QByteArray key = (equals < 0 ? line : line.left(equals)).trimmed().left(200);
    const QByteArray group = section.mid(1, section.size() - 2);
    return QString::fromLatin1(group.isEmpty() || group == "General" ? key : group + '/' + key);
}

} // namespace

bool SettingsRepair::repairStore()
{
    QString path;
    {
        const QSettings settings;
        path = settings.fileName();
    }
    const QFileInfo info(path);
    if (!info.isFile() || readable(path))
        return true;

    QByteArray text;
    {
        QFile file(path);
        if (info.size() <= kMostRepairedBytes && file.open(QIODevice::ReadOnly))
            text = file.read(kMostRepairedBytes + 1);
    }

    // Each line read on its own, under its section, in a file of its own (the
    // store keeps what it read of a file by its name).
    QStringList said;
    QStringList leftOut;
    QByteArray repaired;
    QTemporaryDir scratch;
    int probed = 0;
    // Every line looked at: only then may the repaired text replace the file.
    bool complete = !text.isEmpty() && text.size() <= kMostRepairedBytes && scratch.isValid();
    if (complete) {
        QByteArray section;
        for (const QByteArray &line : text.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const bool isSection = trimmed.startsWith('[') && trimmed.endsWith(']');
            if (isSection)
                section = trimmed;
            // Only a binary value ("@Type(...)") is decoded as it is read.
            const int equals = trimmed.indexOf('=');
            const bool binary = equals > 0 && trimmed.mid(equals + 1).trimmed().startsWith('@');
            if (isSection || !binary) {
                repaired += line + '\n';
                continue;
            }
            const QString probe = scratch.filePath(QStringLiteral("line%1.ini").arg(++probed));
            QFile lineFile(probe);
            if (probed > kMostProbedLines || !lineFile.open(QIODevice::WriteOnly)
                || lineFile.write(section + '\n' + line + '\n') < 0) {
                complete = false;
                break;
            }
            lineFile.close();
            if (readable(probe))
                repaired += line + '\n';
            else
                leftOut << keyOf(section, line);
            QFile::remove(probe);
        }
    }
    if (complete) {
        for (const QString &key : leftOut.mid(0, kMostNamedKeys))
            said << QStringLiteral("The setting %1 in %2 cannot be read: it is left out").arg(key, path);
        if (leftOut.size() > kMostNamedKeys)
            said << QStringLiteral("%1 more settings in %2 cannot be read: they are left out")
                        .arg(leftOut.size() - kMostNamedKeys)
                        .arg(path);
    }

    // The file as it was stays beside it; a rename needs no room on the disk.
    const QString kept = path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
    if (!QFile::rename(path, kept)) {
        // Not through the log, which would read the store.
        std::fprintf(stderr, "The settings file %s cannot be read and cannot be set aside\n", qPrintable(path));
        return false;
    }
    // Only a file that then reads whole takes its place; else the program
    // starts with the defaults.
    const bool rewritten = complete && !leftOut.isEmpty()
        && SaveFile::write(path, [&repaired](QIODevice *device) {
               return device->write(repaired) == qint64(repaired.size());
           })
        && readable(path);
    if (!rewritten) {
        QFile::remove(path);
        said << QStringLiteral("The settings file %1 cannot be read: the program starts with the default settings")
                    .arg(path);
    }
    said << QStringLiteral("The settings file as it was is kept as %1").arg(kept);
    // Logged only now: the log reads the store when it starts.
    for (const QString &line : qAsConst(said))
        qLogMsg().noquote() << line;
    return false;
}
