/*
 * Turns the text a control sent into a cleaned local path, or logs a reason and answers an empty
 * string. The text passes the tests common to every use first, then those of the requested use.
 * These work on the cleaned path, which is also the string returned, so what was tested is what
 * the caller gets. No state is kept between calls.
 */
#include "control/mapping/remotefilepath.h"

#include "core/fileformat.h"
#include "core/log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace {

// The first field of every project file the document writes.
constexpr qint32 ProjectMagic = 0x0BADBABE;
const QLatin1String ProjectSuffix("kor");

QString refuse(const std::string &nodePath, const std::string &text, const char *reason)
{
    // Quoted: QDebug escapes what the sender may have slipped into the text.
    qLogMsg() << "Refused file path from control" << QString::fromStdString(nodePath)
              << QString::fromStdString(text) << reason;
    return QString();
}

} // namespace

bool RemoteFilePath::isProjectFile(const QString &path)
{
    return fileStartsWithMagic(path, ProjectMagic);
}

QString RemoteFilePath::check(Use use, const std::string &nodePath, const std::string &text,
    const QSet<QString> &acceptedSuffixes)
{
    QString path = QString::fromStdString(text);
    if (path.isEmpty())
        return refuse(nodePath, text, "empty path");
    // A C string ends at its first zero, so lstat below would see a shorter name than the one
    // tested here.
    if (path.contains(QChar(0)))
        return refuse(nodePath, text, "not a path");
    if (path.contains(QLatin1String("://")) || path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return refuse(nodePath, text, "not a local path");
    // mid(1) keeps the slash: "~/a.kor" becomes the home folder plus "/a.kor". "~bob/a.kor" stays
    // as it is and fails the absolute test.
    if (path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    if (!QDir::isAbsolutePath(path))
        return refuse(nodePath, text, "not an absolute path");
    path = QDir::cleanPath(path);
    const QFileInfo info(path);
    // Only what follows the last dot, so "Show.KOR" gives "kor".
    const QString suffix = info.suffix().toLower();

    switch (use) {
    case Use::OpenProject:
        if (suffix != ProjectSuffix)
            return refuse(nodePath, text, "not a project file name");
        // isFile comes first, so a folder is refused before its content is looked at.
        if (!info.isFile() || !isProjectFile(path))
            return refuse(nodePath, text, "no project file there");
        return path;
    case Use::SaveProjectAs:
        // The bare name ".kor" also has the suffix "kor"; its 4 characters are not above 3 + 1,
        // while "a.kor" with 5 passes.
        if (suffix != ProjectSuffix || info.fileName().size() <= ProjectSuffix.size() + 1)
            return refuse(nodePath, text, "not a project file name");
        if (!info.absoluteDir().exists())
            return refuse(nodePath, text, "no such folder");
        // The name itself, not what it may point to: a symbolic link is
        // there even when its target is not.
        if (struct stat status; ::lstat(QFile::encodeName(path).constData(), &status) == 0 || errno != ENOENT)
            return refuse(nodePath, text, "would replace what is there");
        return path;
    case Use::Import:
        // With the default empty set every import is refused.
        if (!acceptedSuffixes.contains(suffix))
            return refuse(nodePath, text, "not a kind of file the program reads");
        if (!info.isFile() || !info.isReadable())
            return refuse(nodePath, text, "no readable file there");
        return path;
    }
    return refuse(nodePath, text, "unknown use");
}
