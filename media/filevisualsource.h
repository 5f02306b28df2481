#pragma once

#include "media/visualsource.h"

#include <cstdint>
#include <memory>
#include <string>

class AttributeContainer;

// The part of a source that reads a file: publishes "FILE_PATH" and the
// file's size on disk ("DISK_SIZE"), measured once at construction.
class ObjectWithFile
{
public:
    // Adds the attributes to container, which must outlive this object (it is
    // the owner's own container).
    ObjectWithFile(const std::string &path, AttributeContainer *container);
    virtual ~ObjectWithFile();

    ObjectWithFile(const ObjectWithFile &) = delete;
    ObjectWithFile &operator=(const ObjectWithFile &) = delete;

    // Bytes on disk when the object was built; -1 when the file could not be
    // opened for reading.
    virtual std::int64_t fileSize() const;

    const std::string &filePath() const { return m_path; }
    const std::shared_ptr<AttributeT<std::string, NA_STRING>> &filePathAttribute() const
    {
        return m_filePathAttribute;
    }

private:
    std::string m_path;
    std::int64_t m_fileSize = -1;
    std::shared_ptr<AttributeT<std::string, NA_STRING>> m_filePathAttribute;
};

// A visual source read from a file (movies, still images, compositions). Its
// display name is the file name, its URL the path.
class FileVisualSource : public VisualSource, public ObjectWithFile
{
public:
    FileVisualSource(const std::string &path, int visualType, const std::string &playerName);
    ~FileVisualSource() override;

    // The text after the last "/" of path; the whole path when it has none or
    // ends with "/".
    static std::string displayNameForPath(const std::string &path);

protected:
    // False for a file that is empty or could not be read.
    bool open() override;
};
