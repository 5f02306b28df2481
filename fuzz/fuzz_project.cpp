// Arbitrary bytes, as a project file, into the document's project reader; a
// project that loads is saved again. Media open as stand-in sources (no file,
// device or network is touched), fixtures resolve their definitions against a
// fixture definitions library, and every dialog is answered No, Ignore or
// cancelled.
// Nothing may crash, hang or leak, and a file that is refused must leave the
// open project as it was.
#include "control/controllers/presetmodel.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "core/variantstream.h"
#include "document/streamtypes.h"
#include "fixtures/fixture.h"
#include "fuzz/fuzz_fixturesupport.h"
#include "media/camerasource.h"
#include "surface3d/surface3d.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QUndoStack>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

class StandInSource : public CameraSource
{
public:
    explicit StandInSource(const std::string &url) : CameraSource(url, url, "FuzzStandIn") {}

    std::int64_t memorySize() const override { return 0; }
    int outputKind() const override { return BitmapOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    KorBitmap *snapshot(int, int) override { return nullptr; }

protected:
    void updateFrame(const boost::posix_time::ptime &) override {}
};

// Answers every media URL, so that no real player opens anything.
class StandInMedia : public CameraSourceService
{
public:
    std::vector<CameraSourceInfo> listSources() override { return {}; }
    std::shared_ptr<CameraSource> openSource(const std::string &url) override
    {
        return std::shared_ptr<CameraSource>(new StandInSource(url));
    }
    void releaseSource(CameraSource *) override {}
};

QString g_folder;

QString projectPath(const QString &name)
{
    return g_folder + QLatin1Char('/') + name;
}

// A small model file in the folder, for the 3D surface of the seed.
QString writeModel(const QString &folder)
{
    const QString path = folder + QStringLiteral("/model.obj");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 1\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
               "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n");
    return path;
}

// A project with a group, its member, a fixture, a 3D surface on a model file
// of the folder, a preset and two outputs.
void fillSeedDocument(Document &document, const QString &folder)
{
    document.beginSurfaceInsertion(0);
    auto *group = new SurfaceGroup(false);
    group->setName(QStringLiteral("G"));
    document._insertSurface(0, -1, group);
    document.endSurfaceInsertion();
    document.beginSurfaceInsertion(1);
    document._insertSurface(1, 0, new Quad(QStringLiteral("M")));
    document.endSurfaceInsertion();
    document.beginSurfaceInsertion(2);
    document._insertSurface(2, -1, new Quad(QStringLiteral("Q")));
    document.endSurfaceInsertion();
    document.beginSurfaceInsertion(3);
    auto *fixture = new Fixture(fuzzFixtureDefinition(), 0, 0, 1, 5);
    fixture->setSliderValue(3, 0.25f);
    document._insertSurface(3, -1, fixture);
    document.endSurfaceInsertion();
    const int meshRow = document.addMesh3DFile(writeModel(folder));
    if (meshRow < 0)
        std::abort();
    auto *surface3D = new Surface3D;
    surface3D->setName(QStringLiteral("T"));
    surface3D->setMeshPath(document.mesh3DFiles()->entry(meshRow));
    Surface3D::MeshModifications edits;
    edits.insert(qMakePair(0, 1), QVector3D(0.5f, 0.25f, 0.0f));
    surface3D->setMeshModifications(edits);
    document.beginSurfaceInsertion(4);
    document._insertSurface(4, -1, surface3D);
    document.endSurfaceInsertion();
    document.selectionGroups().insert(QStringLiteral("S"), {QPersistentModelIndex(document.index(2))});
    Preset preset;
    preset.name = QStringLiteral("P");
    preset.setSurfaces(document.surfaces());
    document.presetModel()->insertPreset(0, preset);
    document.addOutput();
    document.addOutput();
}

QVariantMap readProjectMap(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_4_6);
    in.setByteOrder(QDataStream::BigEndian);
    qint32 magic = 0;
    qint32 version = 0;
    in >> magic >> version;
    QVariantMap map;
    if (!VariantStream::readMap(in, &map))
        std::abort();
    return map;
}

void writeProjectMap(const QString &path, const QVariantMap &map)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_4_6);
    out.setByteOrder(QDataStream::BigEndian);
    out << qint32(0x0BADBABE) << qint32(5) << map;
}

QVariantList repeatedList(const QVariant &entry, int count)
{
    QVariantList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(entry);
    return list;
}

// Every integer of a light, a line surface and a quad that sizes a loop or
// an allocation, far past its control's range.
QVariantMap withHugeCounts(QVariantMap surface)
{
    QVariantList lights = surface.value(QStringLiteral("lights")).toList();
    for (QVariant &entry : lights) {
        QVariantMap light = entry.toMap();
        light.insert(QStringLiteral("shadowMapSamples"), 1000000);
        light.insert(QStringLiteral("shadowMapSize"), 1 << 30);
        entry = light;
    }
    if (!lights.isEmpty())
        surface.insert(QStringLiteral("lights"), lights);
    QVariantMap settings;
    for (int slot = 0; slot < 3; ++slot)
        settings.insert(QStringLiteral("subdivisions%1").arg(slot), 2147483647);
    surface.insert(QStringLiteral("settings"), settings);
    surface.insert(QStringLiteral("warping_subdivisionlevel"), 2147483647);
    return surface;
}

// Large seeds, for the pass of large inputs: the seed project's records
// repeated until the file is megabytes long, so that work that grows with
// the count of records (damaged or not) shows as a slow unit.
void writeLargeSeeds(const QString &folder, const QVariantMap &seed)
{
    const QVariantList surfaces = seed.value(QStringLiteral("surfaces")).toList();
    const QVariantList presets = seed.value(QStringLiteral("presets")).toList();

    // Thousands of surfaces, named alike, with one relation each.
    QVariantMap many = seed;
    QVariantList manySurfaces;
    QVariantList relations;
    while (manySurfaces.size() < 2500) {
        for (const QVariant &surface : surfaces) {
            manySurfaces.append(surface);
            relations.append(-1);
        }
    }
    many.insert(QStringLiteral("surfaces"), manySurfaces);
    many.insert(QStringLiteral("surfacesRelations"), relations);
    writeProjectMap(folder + QStringLiteral("/large-surfaces"), many);

    // Every surface and light asking for the most of everything, repeated.
    QVariantMap huge = seed;
    QVariantList hugeSurfaces;
    while (hugeSurfaces.size() < 2000) {
        for (const QVariant &surface : surfaces)
            hugeSurfaces.append(withHugeCounts(surface.toMap()));
    }
    huge.insert(QStringLiteral("surfaces"), hugeSurfaces);
    writeProjectMap(folder + QStringLiteral("/large-counts"), huge);

    // A selection group naming one surface a hundred thousand times.
    QVariantMap groups = seed;
    QVariantMap group;
    group.insert(QStringLiteral("S"), repeatedList(QStringLiteral("Q"), 100000));
    groups.insert(QStringLiteral("selectionGroups"), group);
    writeProjectMap(folder + QStringLiteral("/large-groups"), groups);

    // Two hundred presets of the seed's surfaces, and links to outputs that
    // are not there.
    QVariantMap presetsMap = seed;
    if (!presets.isEmpty())
        presetsMap.insert(QStringLiteral("presets"), repeatedList(presets.first(), 200));
    presetsMap.insert(QStringLiteral("linkedS3Ds"), repeatedList(4, 100000));
    presetsMap.insert(QStringLiteral("linkedOutputs"), repeatedList(7, 100000));
    writeProjectMap(folder + QStringLiteral("/large-presets"), presetsMap);
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    Document document;
    fillSeedDocument(document, folder);
    const QString seed = folder + QStringLiteral("/seed-project");
    document.saveProject(seed);
    Document empty;
    empty.saveProject(folder + QStringLiteral("/seed-empty"));
    writeLargeSeeds(folder, readProjectMap(seed));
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
    static StandInMedia media;
    CameraSourceServiceRegistry::instance()->addService(&media);
    installFuzzFixtureLibrary();
    // Stored names resolve against a folder that holds only the model file
    // of the seed document (written with it).
    static QTemporaryDir project;
    g_folder = project.path();
    QDir::setCurrent(g_folder);

    const QByteArray seeds = qgetenv("KORVALITE_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One document for the whole run, as the program keeps one for every
    // project it opens.
    static Document *document = [] {
        auto *created = new Document;
        fillSeedDocument(*created, g_folder);
        return created;
    }();

    const QString input = projectPath(QStringLiteral("input.kor"));
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    const int rows = document->rowCount();
    const int outputs = document->outputModel()->rowCount();
    const int presets = document->presetModel()->rowCount();
    const int steps = document->undoStack()->count();
    if (!document->loadProject(input)) {
        // A refused file leaves the project as it was.
        if (document->rowCount() != rows || document->outputModel()->rowCount() != outputs
            || document->presetModel()->rowCount() != presets || document->undoStack()->count() != steps)
            std::abort();
        forgetAddedFixtureDefinitions();
        return 0;
    }
    if (document->outputModel()->rowCount() < 1)
        std::abort();
    if (!document->saveProject(projectPath(QStringLiteral("saved.kor"))))
        std::abort();
    if (!document->loadProject(projectPath(QStringLiteral("saved.kor"))))
        std::abort();
    forgetAddedFixtureDefinitions();
    return 0;
}
