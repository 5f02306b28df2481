#include "core/savefile.h"

#include <QtCore/QSaveFile>
#include <QtCore/QString>

bool SaveFile::write(const QString &fileName, const std::function<bool(QIODevice *)> &writer, QString *errorString)
{
    QSaveFile file(fileName);
    auto fail = [&](const QString &reason) {
        if (errorString)
            *errorString = reason;
        // Destroying an uncommitted QSaveFile removes its temporary file.
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (!writer(&file))
        return fail(file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("the data could not be written"));
    // commit() (Qt 5.15) only sees failures of writes that left the file's
    // buffer before it; the last buffered bytes are written by its close,
    // whose failure it ignores, and a cut file would replace the old one.
    // flush() reports that failure.
    if (!file.flush())
        return fail(file.errorString());
    if (!file.commit()) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    return true;
}
