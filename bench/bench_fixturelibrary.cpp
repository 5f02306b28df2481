// Loading the definitions library: 250 and 1000 definitions read from a
// library file into an empty library (readBinaryFile: the guarded map reader,
// the definitions decoded, each merged and inserted, every insert rebuilding
// the rows), against decoding the same maps alone with
// FixtureDefinition::fromVariantMap. One load of each in turn per round, the
// order swapped every round so that both see the same machine load; prints
// the median times, the median of the per-round ratios and the load average.
// Compare the ratios, not the times; nothing is asserted.
#include "bench/benchstats.h"
#include "core/probes.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int DefinitionsPerGroup = 25;

using benchstats::median;

template <typename Work>
double millisecondsOf(Work &&work)
{
    return 1e3 * benchstats::secondsOf(work);
}

QByteArray emptyLibraryFile()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_6);
    out.setByteOrder(QDataStream::BigEndian);
    out << qint32(0x05C0FFEE) << qint32(3) << QVariantMap{{QStringLiteral("definitions"), QVariantList()}};
    return bytes;
}

// A library reading nothing but an empty library file.
std::unique_ptr<FixtureDefinitionsLibrary> emptyLibrary()
{
    static const QByteArray empty = emptyLibraryFile();
    QDir().mkpath(dataLocation());
    QFile file(dataLocation() + QStringLiteral("/LEDFixtureLib.kflb"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(empty);
    file.close();
    return std::make_unique<FixtureDefinitionsLibrary>();
}

// `count` definitions of assorted sizes and types in groups of 25, written
// by a library to `path`; returns their maps in file order.
QVariantList writeLibrary(int count, const QString &path)
{
    const std::unique_ptr<FixtureDefinitionsLibrary> library = emptyLibrary();
    for (int i = 0; i < count; ++i) {
        auto *definition = new FixtureDefinition;
        definition->setGroup(QStringLiteral("Group %1").arg(i / DefinitionsPerGroup, 3, 10, QLatin1Char('0')));
        definition->setProductName(QStringLiteral("Product %1").arg(i));
        definition->setPixelType(i % 26);
        definition->setWidth(1 + i % 16);
        definition->setHeight(1 + i % 4);
        definition->setAutoMapping(2 + i % 16);
        library->addDefinition(definition);
    }
    library->exportAll(path);
    QVariantList maps;
    for (const QString &group : library->groups()) {
        for (const FixtureDefinition *definition : library->definitionsOfGroup(group))
            maps.append(definition->toVariantMap());
    }
    return maps;
}

void run(int count, int rounds, const QString &folder)
{
    const QString path = folder + QStringLiteral("/bench-%1.kflb").arg(count);
    const QVariantList maps = writeLibrary(count, path);

    std::vector<double> loadTimes;
    std::vector<double> decodeTimes;
    std::vector<double> ratios;
    int loaded = 0;
    for (int round = 0; round < rounds; ++round) {
        std::unique_ptr<FixtureDefinitionsLibrary> library = emptyLibrary();
        std::vector<FixtureDefinition *> decoded;
        decoded.reserve(std::size_t(maps.size()));
        auto load = [&] { library->readBinaryFile(path); };
        auto decode = [&] {
            for (const QVariant &map : maps) {
                auto *definition = new FixtureDefinition;
                definition->fromVariantMap(map.toMap());
                decoded.push_back(definition);
            }
        };
        double l = 0.0;
        double d = 0.0;
        if (round % 2 == 0) {
            l = millisecondsOf(load);
            d = millisecondsOf(decode);
        } else {
            d = millisecondsOf(decode);
            l = millisecondsOf(load);
        }
        loaded = library->definitionCount();
        qDeleteAll(decoded);
        loadTimes.push_back(l);
        decodeTimes.push_back(d);
        ratios.push_back(d > 0.0 ? l / d : 0.0);
    }
    std::printf("%4d definitions (%d loaded): library file %.2f ms, fromVariantMap alone %.2f ms "
                "(medians of %d rounds)\n",
        count, loaded, median(loadTimes), median(decodeTimes), rounds);
    std::printf("     ratio library file/fromVariantMap: %.2f\n", median(ratios));
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

} // namespace

int main(int argc, char **argv)
{
    // Settings and data of this run only: the user's library stays untouched.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalite"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_fixturelibrary"));
    QStandardPaths::setTestModeEnabled(true);
    qInstallMessageHandler(&quiet);

    run(250, 11, home.path());
    run(1000, 7, home.path());

    double load[3] = {0.0, 0.0, 0.0};
    const int loads = getloadavg(load, 3);
    if (loads > 0)
        std::printf("load average: %.2f %.2f %.2f on %d cores\n", load[0], load[1], load[2],
            QThread::idealThreadCount());
    return 0;
}
