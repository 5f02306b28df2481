// Opening a project of thousands of surfaces in the shown main window, the way
// File > Open does it (MainWindow::loadFile, then the first pass of events that
// paints the result), against reading the same file into its variant map, the
// least any open must do. The project: a group, two quads, a fixture and a 3D
// surface on a small model file, written 500 times over under the same five
// names, as an old show file or a merged one holds them. Each round opens into
// an empty project and reads the file, the order swapped every round; the
// median of the per-round ratios is reported with the median times, wall and
// main-thread CPU. Compare the ratio, not the times. Needs an X display
// (xvfb-run). Arguments: [rounds] [copies of the five surfaces].
#include "document/document.h"
#include "document/streamtypes.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/surface3d.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/variantcompare.h"
#include "ui/mainwindow/mainwindow.h"

#include "benchstats.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

void insert(Document &document, Surface *surface, int parentRow = -1)
{
    const int row = document.rowCount();
    document.beginSurfaceInsertion(row);
    document._insertSurface(row, parentRow, surface);
    document.endSurfaceInsertion();
}

bool writeMap(const QString &path, const QVariantMap &map)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_4_6);
    out.setByteOrder(QDataStream::BigEndian);
    out << qint32(0x0BADBABE) << qint32(5) << map;
    return out.status() == QDataStream::Ok;
}

// The five surfaces saved once, then their records repeated.
QString writeProject(const QString &folder, int copies)
{
    const QString model = folder + QStringLiteral("/model.obj");
    {
        QFile file(model);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 1\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                   "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n");
    }
    FixtureDefinition definition;
    definition.setGroup(QStringLiteral("Bench"));
    definition.setProductName(QStringLiteral("Strip"));
    definition.setPixelSize(4);
    definition.setComponentName(3, QStringLiteral("Dim"));
    definition.setComponentType(3, FixtureDefinition::Slider);
    definition.setWidth(8);
    const QString seed = folder + QStringLiteral("/seed.kor");
    {
        Document document;
        auto *group = new SurfaceGroup(false);
        group->setName(QStringLiteral("G"));
        insert(document, group);
        insert(document, new Quad(QStringLiteral("M")), 0);
        insert(document, new Quad(QStringLiteral("Q")));
        insert(document, new Fixture(&definition, 0, 0, 1, 5));
        const int meshRow = document.addMesh3DFile(model);
        if (meshRow < 0)
            return QString();
        auto *surface3D = new Surface3D;
        surface3D->setName(QStringLiteral("T"));
        surface3D->setMeshPath(document.mesh3DFiles()->entry(meshRow));
        insert(document, surface3D);
        if (!document.saveProject(seed))
            return QString();
    }
    QVariantMap map = savedProjectMap(seed);
    const QVariantList surfaces = map.value(QStringLiteral("surfaces")).toList();
    QVariantList many;
    QVariantList relations;
    for (int copy = 0; copy < copies; ++copy) {
        for (const QVariant &surface : surfaces) {
            many.append(surface);
            relations.append(-1);
        }
    }
    map.insert(QStringLiteral("surfaces"), many);
    map.insert(QStringLiteral("surfacesRelations"), relations);
    const QString path = folder + QStringLiteral("/large.kor");
    return writeMap(path, map) ? path : QString();
}

struct Times {
    double wallMs = 0.0;
    double cpuMs = 0.0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    registerStreamTypes();
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int copies = argc > 2 ? std::max(1, atoi(argv[2])) : 500;

    QTemporaryDir folder;
    const QString path = writeProject(folder.path(), copies);
    if (path.isEmpty()) {
        std::fprintf(stderr, "the project could not be written\n");
        return 1;
    }

    MainWindow window;
    window.setGeometry(0, 0, 1400, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window never showed\n");
        return 1;
    }

    auto open = [&]() -> Times {
        window.newFileNoConfirmation();
        QCoreApplication::processEvents();
        Times times;
        QElapsedTimer timer;
        const double cpu = 1e3 * benchstats::threadCpuSeconds();
        timer.start();
        const bool opened = window.loadFile(path);
        // The first pass of events paints what was opened.
        QCoreApplication::processEvents();
        times.wallMs = timer.nsecsElapsed() / 1e6;
        times.cpuMs = 1e3 * benchstats::threadCpuSeconds() - cpu;
        if (!opened || window.document()->rowCount() != 5 * copies)
            std::fprintf(stderr, "the project did not open whole\n");
        return times;
    };
    auto read = [&]() -> Times {
        Times times;
        QElapsedTimer timer;
        const double cpu = 1e3 * benchstats::threadCpuSeconds();
        timer.start();
        const QVariantMap map = savedProjectMap(path);
        times.wallMs = timer.nsecsElapsed() / 1e6;
        times.cpuMs = 1e3 * benchstats::threadCpuSeconds() - cpu;
        if (map.value(QStringLiteral("surfaces")).toList().size() != 5 * copies)
            std::fprintf(stderr, "the project did not read whole\n");
        return times;
    };

    std::vector<double> openWall, openCpu, readWall, ratios;
    for (int round = 0; round < rounds; ++round) {
        Times opened, readOnly;
        if (round % 2 == 0) {
            opened = open();
            readOnly = read();
        } else {
            readOnly = read();
            opened = open();
        }
        openWall.push_back(opened.wallMs);
        openCpu.push_back(opened.cpuMs);
        readWall.push_back(readOnly.wallMs);
        ratios.push_back(opened.wallMs / readOnly.wallMs);
        std::printf("round %d: open %.0f ms (cpu %.0f ms), read %.1f ms\n", round, opened.wallMs, opened.cpuMs,
            readOnly.wallMs);
        std::fflush(stdout);
    }
    std::printf("%d surfaces, %d rounds, load %.2f\n", 5 * copies, rounds, benchstats::loadAverage());
    std::printf("open %.0f ms (main-thread cpu %.0f ms), read %.1f ms, ratio %.1f\n", benchstats::median(openWall),
        benchstats::median(openCpu), benchstats::median(readWall), benchstats::median(ratios));
    return 0;
}
