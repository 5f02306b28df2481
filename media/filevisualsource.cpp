/*
 * Measures a file once when a source is built, publishes its path and size as attributes, and lets
 * the source open only if the file has content. FileVisualSource hands itself to ObjectWithFile as
 * the container, so VisualSource has to stay the first base: it must be constructed before
 * attributes are added.
 */
#include "media/filevisualsource.h"

#include "core/attributecontainer.h"
#include "core/attributekeys.h"

#include <QtCore/QFile>
#include <QtCore/QString>

#include <functional>

namespace {

// The size of what reading the file yields, measured by opening it; -1 when it
// cannot be opened for reading (missing, unreadable, a folder).
std::int64_t measureFileSize(const std::string &path)
{
    if (path.empty())
        return -1;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // An empty file gives 0, distinct from the -1 of an unreadable one; open() refuses both.
    return file.size();
}

} // namespace

ObjectWithFile::ObjectWithFile(const std::string &path, AttributeContainer *container)
    : m_path(path), m_fileSize(measureFileSize(path))
{
    m_filePathAttribute = container->addStringAttribute(AttributeKeys::FILE_PATH, path, "Filepath", 0);
    // The getter captures this and goes through the virtual fileSize(), so an override also
    // changes the published figure.
    container->addAttribute(AttributeKeys::DISK_SIZE,
                            std::make_shared<AttributeT<double, NA_DOUBLE>>(
                                std::function<double()>([this] { return static_cast<double>(fileSize()); })),
                            "Disk size", 0);
}

ObjectWithFile::~ObjectWithFile() = default;

std::int64_t ObjectWithFile::fileSize() const
{
    return m_fileSize;
}

FileVisualSource::FileVisualSource(const std::string &path, int visualType, const std::string &playerName)
    : VisualSource(displayNameForPath(path), path, visualType, playerName), ObjectWithFile(path, this)
{
}

FileVisualSource::~FileVisualSource() = default;

std::string FileVisualSource::displayNameForPath(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    // For "/movies/a.mov" the slash is at 7 and the name starts at 8; "/movies/" has nothing after
    // its last slash and is returned whole.
    if (slash == std::string::npos || slash + 1 == path.size())
        return path;
    return path.substr(slash + 1);
}

bool FileVisualSource::open()
{
    if (fileSize() <= 0)
        return false;
    return VisualSource::open();
}
