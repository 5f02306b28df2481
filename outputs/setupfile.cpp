/*
 * Streams a set-up map to and from a device and checks its shape. Writing and reading set the same
 * version and byte order before the map passes through, because the data records neither. A map
 * that was read is handed out only after the shape check; writing makes no such check.
 */
#include "outputs/setupfile.h"

#include "core/variantstream.h"

#include <QtCore/QDataStream>

const int OutputSetupFile::StreamVersion = QDataStream::Qt_5_4;

namespace {

const QString kOutputsKey = QLatin1String(OutputSetupFile::OutputsKey);
const QString kBackgroundsKey = QLatin1String(OutputSetupFile::BackgroundsKey);
const QString kMasksKey = QLatin1String(OutputSetupFile::MasksKey);

bool isListOrAbsent(const QVariantMap &map, const QString &key)
{
    return !map.contains(key) || map.value(key).userType() == QMetaType::QVariantList;
}

} // namespace

bool OutputSetupFile::write(QIODevice *device, const QVariantMap &setup)
{
    QDataStream out(device);
    out.setVersion(StreamVersion);
    out.setByteOrder(QDataStream::BigEndian);
    out << setup;
    return out.status() == QDataStream::Ok;
}

bool OutputSetupFile::read(QIODevice *device, QVariantMap *setup)
{
    QDataStream in(device);
    in.setVersion(StreamVersion);
    in.setByteOrder(QDataStream::BigEndian);
    QVariantMap map;
    if (!VariantStream::readMap(in, &map) || !isSetupMap(map))
        return false;
    *setup = map;
    return true;
}

bool OutputSetupFile::isSetupMap(const QVariantMap &map)
{
    // A missing key yields an invalid variant, which is no list, so it fails here too. An empty
    // list passes: a set-up may have no outputs.
    const QVariant outputs = map.value(kOutputsKey);
    if (outputs.userType() != QMetaType::QVariantList)
        return false;
    for (const QVariant &output : outputs.toList()) {
        if (output.userType() != QMetaType::QVariantMap)
            return false;
    }
    return isListOrAbsent(map, kBackgroundsKey) && isListOrAbsent(map, kMasksKey);
}
