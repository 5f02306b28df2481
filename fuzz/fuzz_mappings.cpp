// Arbitrary bytes, as the stored mappings list of a project (a QVariantList in
// stream version 12), loaded onto the control tree of a populated project and
// saved again. Nothing may crash, leak or leave the table inactive, and what is
// saved must load back to the same list.
#include "control/controllers/applicationcontroller.h"
#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "control/controllers/surfacecontroller.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingsettings.h"
#include "control/mapping/mappingtable.h"
#include "core/variantstream.h"
#include "document/document.h"
#include "document/streamtypes.h"
#include "surface3d/surface3d.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/quad.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void insert(Document &document, Surface *surface, const QString &name)
{
    const int row = document.rowCount();
    surface->setName(name);
    document.beginSurfaceInsertion(row);
    document._insertSurface(row, -1, surface);
    document.endSurfaceInsertion();
}

// Surfaces of three kinds, a preset keeping a surface the project no longer
// has, and the application commands.
Document *populatedDocument()
{
    auto *document = new Document;
    insert(*document, new Quad(QStringLiteral("Quad 1")), QStringLiteral("Quad 1"));
    insert(*document, new LineContainer(QString()), QStringLiteral("Lines"));
    insert(*document, new Surface3D, QStringLiteral("Model"));
    insert(*document, new Quad(QStringLiteral("Kept")), QStringLiteral("Kept"));
    Preset preset;
    preset.name = QStringLiteral("P");
    preset.setSurfaces(document->surfaces());
    document->presetModel()->insertPreset(0, preset);
    document->_removeSurface(3, true);
    new ApplicationController(document);
    return document;
}

QByteArray streamed(const QVariantList &list)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_6);
    out.setByteOrder(QDataStream::BigEndian);
    out << list;
    return bytes;
}

MappingSettings settingsFor(const std::string &url, int kind)
{
    MappingSettings settings;
    settings.channelInfos.url = url;
    settings.channelInfos.device.kind = kind;
    settings.filterSettings.setFilterType(2);
    return settings;
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    Document *document = populatedDocument();
    ControlNodeRegistry *registry = document->controlNodeRegistry();
    MappingTable *table = document->mappingTable();
    table->setMapping(registry->findMappableNode("/surfaces/Quad 1/handles/2/x"), settingsFor("/midiin/a/1/cc7", 1));
    table->setMapping(registry->findMappableNode("/application/file/save"), settingsFor("/key/all/s", 0));
    table->setMapping(registry->findMappableNode("/surfaces/Kept/opacity"), settingsFor("/osc/o/x", 3));
    table->setMapping(registry->findMappableNode("/surfaces/Lines/animSlot2/speed"), settingsFor("/osc/o/y", 3));
    QVariantList list = saveMappingTable(*table);
    QFile seed(folder + QStringLiteral("/seed-mappings"));
    if (seed.open(QIODevice::WriteOnly))
        seed.write(streamed(list));
    // An older form: the channel by URL.
    QVariantMap legacy = list.at(1).toMap();
    legacy.insert(QStringLiteral("channel"), QStringLiteral("/key/all/q"));
    QFile older(folder + QStringLiteral("/seed-legacy"));
    if (older.open(QIODevice::WriteOnly))
        older.write(streamed(QVariantList{list.at(0), legacy}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    qputenv("QT_QPA_PLATFORM", "minimal");
    static QApplication application(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalite"));
    QCoreApplication::setApplicationName(QStringLiteral("fuzz"));
    registerStreamTypes();
    qInstallMessageHandler(&quiet);

    const QByteArray seeds = qgetenv("KORVALITE_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Document *document = populatedDocument();

    // Decoded as the project reader decodes its variant tree: Qt's own list
    // reader sizes the list from the count in the bytes and throws on a count
    // past the address space, which no project file ever reaches the loader with.
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(QDataStream::Qt_4_6);
    in.setByteOrder(QDataStream::BigEndian);
    QVariantList list;
    if (!VariantStream::readList(in, &list))
        list.clear();

    MappingTable *table = document->mappingTable();
    ControlNodeRegistry *registry = document->controlNodeRegistry();
    if (!loadMappingTable(*table, list, registry, true) || !table->isActive())
        std::abort();
    const QVariantList saved = saveMappingTable(*table);
    if (saved.size() % 2 != 0)
        std::abort();
    // Saved settings are complete and finite: they load back unchanged.
    if (!loadMappingTable(*table, saved, registry, true) || !table->isActive())
        std::abort();
    if (saveMappingTable(*table) != saved)
        std::abort();
    // Merging the input on top keeps the table usable.
    if (!loadMappingTable(*table, list, registry, false) || !table->isActive())
        std::abort();
    table->applyPendingValues();
    return 0;
}
