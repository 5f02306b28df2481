#pragma once

#include <functional>

class QIODevice;
class QString;

// Writing a file the user keeps: the bytes go to a temporary file beside it,
// which replaces the old file only when every byte reached the disk. On
// failure (no room, a file-size limit, the writer's own error) the old file
// stays as it was, the temporary file is removed, and *errorString (may be
// null) says why.
namespace SaveFile {

bool write(const QString &fileName, const std::function<bool(QIODevice *)> &writer, QString *errorString = nullptr);

} // namespace SaveFile
