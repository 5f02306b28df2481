#include "outputs/conversions.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>

QString applicationLocalizedName()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QString displayName = QGuiApplication::applicationDisplayName();
        if (!displayName.isEmpty())
            return displayName;
    }
    return QCoreApplication::applicationName();
}

bool revealInFinder(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    // The freedesktop file managers offer no portable way to select a file
    // without D-Bus; the folder that holds it is the closest common answer.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

QUrl resolveDroppedFileUrl(const QUrl &url)
{
    if (QFileInfo::exists(url.path(QUrl::FullyDecoded)))
        return url;
    if (!url.isLocalFile())
        return QUrl();
    return QUrl::fromLocalFile(url.toLocalFile());
}
