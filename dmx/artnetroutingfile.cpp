#include "dmx/artnetroutingfile.h"

#include "core/log.h"
#include "core/savefile.h"
#include "core/variantstream.h"
#include "dmx/artnetpopulation.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>

namespace {

// Qt 4.6's serialisation, which the files have always used.
const int StreamVersion = QDataStream::Qt_4_6;

void setUpStream(QDataStream &stream)
{
    stream.setVersion(StreamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
}

// The entries of the file; false on a read error inside an entry. The count
// comes from the file and is trusted for nothing but the loop's end.
bool readEntries(QDataStream &stream, QVariantList &entries)
{
    if (stream.atEnd())
        return true;
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return false;
    for (quint32 i = 0; i < count && !stream.atEnd(); ++i) {
        QVariant entry;
        if (!VariantStream::readVariant(stream, &entry))
            return false;
        entries.append(entry);
    }
    return true;
}

} // namespace

bool readArtNetRoutingTable(const QString &path, ArtNetPopulation &population)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qLogMsg() << "Cannot open the ArtNet routing table" << path << ":" << file.errorString();
        return false;
    }
    QDataStream stream(&file);
    setUpStream(stream);

    QVariantList entries;
    if (!readEntries(stream, entries)) {
        qLogMsg() << "The ArtNet routing table" << path << "is damaged after" << entries.size() << "entries";
        return false;
    }
    // Every entry must make a row before the old rows go.
    for (int i = 0; i < entries.size(); ++i) {
        ArtNetPopulationItem trial;
        if (!trial.fromVariantMap(entries.at(i).toMap())) {
            qLogMsg() << "The ArtNet routing table" << path << ": entry" << i << "lacks a required key";
            return false;
        }
    }
    return artNetPopulationFromVariantList(entries, population);
}

bool writeArtNetRoutingTable(const QString &path, const ArtNetPopulation &population)
{
    const QVariantList entries = artNetPopulationToVariantList(population);
    QString error;
    const bool written = SaveFile::write(
        path,
        [&entries](QIODevice *device) {
            QDataStream stream(device);
            setUpStream(stream);
            stream << qint32(entries.size());
            for (const QVariant &entry : entries)
                stream << entry;
            return stream.status() == QDataStream::Ok;
        },
        &error);
    if (!written)
        qLogMsg() << "Cannot write the ArtNet routing table" << path << ":" << error;
    return written;
}
