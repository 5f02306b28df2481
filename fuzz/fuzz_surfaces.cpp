// Arbitrary bytes, read as a saved list of surface maps, into the surface
// factory; whatever loads is saved again. Fixtures resolve their definitions
// against a fixture definitions library, conflicts answered Ignore. Nothing
// may crash, hang or leak.
#include "core/variantstream.h"
#include "document/streamtypes.h"
#include "fuzz/fuzz_fixturesupport.h"
#include "surfaces/surface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

// Feeds the fuzzer's bytes through Qt's stream format into live surfaces and back into maps.
// One-time setup builds the application, stream types and fixture library that the runs rely on,
// or writes seed files and exits. The seed writer and the reader use the same stream version and
// byte order, so the seeds parse as lists.
QVariantList fuzzSeedSurfaces();

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

QByteArray serialize(const QVariantList &list)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    out.setByteOrder(QDataStream::BigEndian);
    out << list;
    return bytes;
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    const QVariantList maps = fuzzSeedSurfaces();
    int index = 0;
    // A seed holds a list of one map, since the target reads a list at top level.
    for (const QVariant &map : maps) {
        QFile file(QStringLiteral("%1/seed-%2").arg(folder).arg(index++));
        if (file.open(QIODevice::WriteOnly))
            file.write(serialize(QVariantList{map}));
    }
    QFile all(folder + QStringLiteral("/seed-all"));
    if (all.open(QIODevice::WriteOnly))
        all.write(serialize(maps));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Static, so the folder lasts until the process exits. It is set as the configuration home
    // before the application exists, which keeps later settings lookups out of the user's own
    // folder.
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    static QCoreApplication application(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalite"));
    QCoreApplication::setApplicationName(QStringLiteral("fuzz"));
    registerStreamTypes();
    qInstallMessageHandler(&quiet);
    installFuzzFixtureLibrary();

    const QByteArray seeds = qgetenv("KORVALITE_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Through the guarded reader that project files and the clipboard use.
    QVariantList maps;
    // Wraps the input without copying, which holds because data outlives the stream.
    QDataStream in(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    in.setVersion(QDataStream::Qt_4_8);
    in.setByteOrder(QDataStream::BigEndian);
    if (!VariantStream::readList(in, &maps))
        return 0;

    const QList<Surface *> surfaces = Surface::create(maps);
    for (Surface *surface : surfaces) {
        const QVariantMap saved = surface->toVariantMap();
        // If the saved map yields no surface, value(0) gives null, which the unique_ptr accepts.
        std::unique_ptr<Surface> again(Surface::create(QVariantList{saved}).value(0));
        delete surface;
    }
    // Comes after the surfaces are deleted, so definitions added by this input do not carry over
    // to the next.
    forgetAddedFixtureDefinitions();
    return 0;
}
