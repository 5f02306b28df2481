/*
 * Completes typed file names with a format's suffix, asks through Dialogs before the completed
 * name replaces a file, and recognises binary files by their first four bytes.
 */
#include "core/fileformat.h"

#include "core/dialogs.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

// With the suffix korart, "show" and "show." both become "show.korart", while "show.v2" stays,
// since v2 counts as a suffix.
QString withFormatSuffix(const QString &path, const QString &suffix)
{
    if (path.isEmpty() || suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    // A name that ends in a dot has an empty suffix too: no second dot.
    return path.endsWith(QLatin1Char('.')) ? path + suffix : path + QLatin1Char('.') + suffix;
}

QString exportPathWithSuffix(QWidget *parent, const QString &title, const QString &typed, const QString &suffix)
{
    const QString path = withFormatSuffix(typed, suffix);
    // An unchanged name was already settled in the save dialog, and a completed name that does not
    // exist replaces nothing.
    if (path == typed || !QFileInfo::exists(path))
        return path;
    const QString text = QCoreApplication::translate("Dialogs", "%1 already exists.\nDo you want to replace it?")
                             .arg(QFileInfo(path).fileName());
    // Any answer but Yes stops the export, including the refusals Dialogs gives when no person is
    // asked.
    if (Dialogs::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return QString();
    return path;
}

bool fileStartsWithMagic(const QString &path, qint32 magic)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    in.setByteOrder(QDataStream::BigEndian);
    qint32 read = 0;
    in >> read;
    // A file shorter than four bytes fails the status check, so an empty file does not match a
    // magic of 0.
    return in.status() == QDataStream::Ok && read == magic;
}
