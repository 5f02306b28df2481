/*
 * Turns a stored file name into a path that exists now, where one can be found. Names from the
 * constructor, a map or a stream all pass through setFileName(), which tries the name itself and
 * then the two project folders of the shared relinking handler; relink() asks that handler for a
 * replacement if the file is still missing. The handler's folders must therefore be set before
 * names are read. Maps carry the stored path as it is, while streams carry it relative to the
 * project folder.
 */
#include "core/filepath.h"

#include "core/log.h"
#include "core/relinking.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

// These keys are part of the stored form: with a changed key, maps written earlier would read as
// an empty path or a false flag.
const QString kFilePathKey = QStringLiteral("filepath");
const QString kPreserveRatioKey = QStringLiteral("preserveRatio");

// The cleaned absolute path of name inside folder (an absolute name stands for
// itself), or an empty string when nothing exists there.
QString existingIn(const QDir &folder, const QString &name)
{
    if (name.isEmpty())
        return QString();
    const QFileInfo info(folder.filePath(name));
    if (!info.exists())
        return QString();
    return QDir::cleanPath(info.absoluteFilePath());
}

} // namespace

// Takes the path as it stands without a new lookup, so a copy equals its source even if files have
// come or gone since.
FilePath::FilePath(const FilePath &other) : m_fileName(other.m_fileName)
{
    qLogMsg().nospace() << "FilePath::FilePath : " << other.m_fileName;
}

FilePath::FilePath(const QString &name)
{
    setFileName(name);
}

FilePath::~FilePath() = default;

bool FilePath::setFileName(const QString &name)
{
    DocumentResourcesRelinkingHandler *handler = DocumentResourcesRelinkingHandler::instance();
    const QDir newFolder = handler->newProjectFolder();
    const QDir oldFolder = handler->oldProjectFolder();

    qLogMsg().nospace() << "FilePath::setFileName : " << name;
    qLogMsg().nospace() << "FilePath::setFileName : Absolute static paths : " << newFolder.absolutePath()
                        << " - old : " << oldFolder.absolutePath();

    // Stays as given when every lookup fails, so the missing path can still be shown and relink()
    // has a name to search for.
    m_fileName = name;
    // An empty name, or one that ends in a separator, has no file name of its
    // own; looked up in a folder it would name the folder itself.
    if (!name.isEmpty()) {
        const QString base = QFileInfo(name).fileName();
        QString found;
        // The first hit wins. For "models/a.obj" the order is the name itself (a relative one
        // against the working directory), models/a.obj in the new and then the old folder, and
        // last a.obj directly in the new and then the old folder. A file still at its stored place
        // is thus preferred to one in the project folder.
        const QFileInfo itself(name);
        if (itself.exists())
            found = QDir::cleanPath(itself.absoluteFilePath());
        if (found.isEmpty())
            found = existingIn(newFolder, name);
        if (found.isEmpty())
            found = existingIn(oldFolder, name);
        if (found.isEmpty())
            found = existingIn(newFolder, base);
        if (found.isEmpty())
            found = existingIn(oldFolder, base);
        if (!found.isEmpty())
            m_fileName = found;
    }

    qLogMsg().nospace() << "FilePath::setFileName : Retained absolute path : " << m_fileName;
    return true;
}

bool FilePath::exists() const
{
    return !m_fileName.isEmpty() && QFileInfo::exists(m_fileName);
}

QString FilePath::displayName() const
{
    if (exists())
        return QFileInfo(m_fileName).fileName();
    return m_fileName;
}

QString FilePath::absoluteFolder() const
{
    if (exists())
        return QFileInfo(m_fileName).absolutePath();
    return m_fileName;
}

QString FilePath::relativeFilePath() const
{
    return DocumentResourcesRelinkingHandler::instance()->relativeFilePath(m_fileName);
}

bool FilePath::isBinaryFile(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    char block[1024];
    for (;;) {
        const qint64 count = file.read(block, sizeof(block));
        // read() gives 0 at the end and -1 on an error; both mean that no zero byte was found.
        if (count <= 0)
            return false;
        for (qint64 i = 0; i < count; ++i) {
            if (block[i] == 0)
                return true;
        }
    }
}

QVariantMap FilePath::toVariantMap() const
{
    QVariantMap map;
    map.insert(kFilePathKey, m_fileName);
    return map;
}

bool FilePath::fromVariantMap(const QVariantMap &map, bool relink)
{
    setFileName(map.value(kFilePathKey).toString());
    // The parameter hides the method of the same name, hence this->. The name must be set first,
    // as relink() returns at once when the stored file exists.
    if (relink)
        this->relink();
    return true;
}

void FilePath::relink()
{
    if (exists())
        return;
    const QString replacement = DocumentResourcesRelinkingHandler::instance()->locateFile(m_fileName);
    // The handler's answer is used only if that file exists; otherwise the old path is kept.
    if (!replacement.isEmpty() && QFileInfo::exists(replacement))
        setFileName(replacement);
}

QVariant FilePath::toVariant() const
{
    return QVariant::fromValue(*this);
}

QDataStream &operator<<(QDataStream &stream, const FilePath &path)
{
    stream << path.relativeFilePath();
    return stream;
}

QDataStream &operator>>(QDataStream &stream, FilePath &path)
{
    QString name;
    // If the read fails, name stays empty and the path becomes empty instead of keeping its former
    // value.
    stream >> name;
    path.setFileName(name);
    return stream;
}

BackgroundFilePath::BackgroundFilePath(const QString &name, bool preserveRatio)
    : FilePath(name), m_preserveRatio(preserveRatio)
{
}

QVariantMap BackgroundFilePath::toVariantMap() const
{
    // Extends the base map, so a plain FilePath can read the result and simply ignores the extra
    // key.
    QVariantMap map = FilePath::toVariantMap();
    map.insert(kPreserveRatioKey, m_preserveRatio);
    return map;
}

bool BackgroundFilePath::fromVariantMap(const QVariantMap &map, bool relink)
{
    FilePath::fromVariantMap(map, relink);
    // A map without the key resets the flag to false, whatever it was before.
    m_preserveRatio = map.value(kPreserveRatioKey, false).toBool();
    return true;
}
