// Arbitrary bytes as a routing table file (".korart") into a table that
// holds one row. Nothing may crash, leak or overflow; a refused file leaves
// that row alone, and a table that was read is written and reads back the
// same.
#include "dmx/artnetpopulation.h"
#include "dmx/artnetroutingfile.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

// Discards all Qt messages; Qt still aborts the process after a fatal one, so those go on ending
// the run.
void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// Set once in LLVMFuzzerInitialize, before the first input; until then pathOf would give paths
// directly under the root folder.
QString g_folder;

QString pathOf(const char *name) { return g_folder + QLatin1Char('/') + QLatin1String(name); }

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// The row must be identical on each call: isOnlySentinel and the reread in LLVMFuzzerTestOneInput
// both compare tables that started from it.
void addSentinel(ArtNetPopulation &table)
{
    table.addItem(new ArtNetPopulationItem("Keep", "Kept row", "10.9.8.7", 3, 4, false));
}

// Compares by value with a freshly built row, so a changed field is noticed as well as a lost or
// added row. The count is tested first, which keeps items()[0] off an empty table.
bool isOnlySentinel(const ArtNetPopulation &table)
{
    ArtNetPopulation expected;
    addSentinel(expected);
    return table.itemCount() == 1 && *table.items()[0] == *expected.items()[0];
}

// Order counts: row i is compared with row i only. Equal counts are settled first, so the index
// stays valid in both tables.
bool sameRows(const ArtNetPopulation &a, const ArtNetPopulation &b)
{
    if (a.itemCount() != b.itemCount())
        return false;
    for (int i = 0; i < a.itemCount(); ++i) {
        if (*a.items()[i] != *b.items()[i] || a.items()[i]->originalShortName() != b.items()[i]->originalShortName())
            return false;
    }
    return true;
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    ArtNetPopulation table;
    auto *found = new ArtNetPopulationItem("NodeA", "Node A", "192.168.1.20", 2, 7, true);
    found->setRemapped(true);
    found->setRemappedSubnet(4);
    found->setRemappedUniverse(9);
    found->setSupportsJumboFrames(true);
    table.addItem(found);
    table.addItem(new ArtNetPopulationItem("Dev", "Device", "10.1.1.1", 0, 3, false));
    writeArtNetRoutingTable(folder + QStringLiteral("/seed-two-rows"), table);
    ArtNetPopulation empty;
    writeArtNetRoutingTable(folder + QStringLiteral("/seed-empty"), empty);

    // Flags written as booleans, as some files have them.
    QVariantMap flags = table.items()[1]->toVariantMap();
    flags[QStringLiteral("autodetected")] = true;
    flags[QStringLiteral("active")] = false;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The version has to be set before the first write, because it decides how the QVariant is
    // encoded.
    out.setVersion(QDataStream::Qt_4_6);
    out << qint32(1) << QVariant(flags);
    writeFile(folder + QStringLiteral("/seed-boolean-flags"), bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Static, so the folder lasts for the whole run and is removed at exit, also after std::exit.
    // On Linux /dev/shm is held in memory, which spares the disk a write per input.
    static QTemporaryDir home(QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/korvalite-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/korvalite-fuzz-XXXXXX"));
    static QCoreApplication application(*argc, *argv);
    qInstallMessageHandler(&quiet);
    g_folder = home.path();

    const QByteArray seeds = qgetenv("KORVALITE_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = pathOf("input.korart");
    writeFile(input, QByteArray(reinterpret_cast<const char *>(data), int(size)));

    ArtNetPopulation table;
    addSentinel(table);
    if (!readArtNetRoutingTable(input, table)) {
        if (!isOnlySentinel(table))
            std::abort();
        return 0;
    }

    const QString output = pathOf("output.korart");
    if (!writeArtNetRoutingTable(output, table))
        std::abort();
    ArtNetPopulation reread;
    // Starting from the kept row also tests that a read replaces what the table held. If it merely
    // appended, a two-row file would give 1 + 2 = 3 rows, and reading those back 1 + 3 = 4, so
    // sameRows would fail.
    addSentinel(reread);
    if (!readArtNetRoutingTable(output, reread) || !sameRows(table, reread))
        std::abort();
    return 0;
}
